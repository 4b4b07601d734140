#pragma once
// Leaves a SQLite statement reset and unbound when the scope ends, so that no read stays open across
// calls and no bound text outlives the call that bound it. For the game's store and the cloud service's.
#include <sqlite3.h>

namespace kf {

class StatementScope {
 public:
  explicit StatementScope(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementScope() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;

 private:
  sqlite3_stmt* statement_;
};

}  // namespace kf
