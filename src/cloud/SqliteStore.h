#pragma once
// The SQLite back end: one database file in WAL mode with full sync. Reads run on a connection per
// worker thread; writes go to one writer thread, which commits whatever has arrived together in one
// transaction, so one fsync makes a whole group of requests durable before any of them is answered.
#include <memory>
#include <string>

#include "cloud/Store.h"

namespace cloud {

kf::ErrorOr<std::unique_ptr<Store>> openSqliteStore(const std::string& path);

}  // namespace cloud
