#pragma once
// The PostgreSQL back end, for several service processes sharing one database: a connection per
// worker thread, prepared statements, and each update in its own transaction (the record is locked
// from its read to its write). A reply goes out only after the commit.
#include <memory>
#include <string>

#include "cloud/Store.h"

namespace cloud {

// `uri` is a libpq connection URI (postgresql://…); it may hold a password, so it is never logged.
kf::ErrorOr<std::unique_ptr<Store>> openPostgresStore(const std::string& uri);

}  // namespace cloud
