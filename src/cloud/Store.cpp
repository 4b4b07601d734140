/*
 * Turns the --database text into an address and opens the back end it names, so that callers hold
 * only a Store. Parsing comes first: the prefix decides the kind, and openStore goes by that kind
 * without looking at the target again. Two separate helpers report moved duplicates and turn
 * stored doubles into JSON numbers.
 */
#include "cloud/Store.h"

#include <cmath>
#include <cstdio>

#include "cloud/PostgresStore.h"
#include "cloud/SqliteStore.h"

namespace cloud {

kf::ErrorOr<DatabaseAddress> parseDatabaseAddress(const std::string& text) {
  DatabaseAddress address;
  if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) {
    address.kind = DatabaseAddress::Kind::Postgres;
    address.target = text;
  } else if (text.rfind("sqlite:", 0) == 0) {
    // 7 is the length of "sqlite:". "sqlite:saves.db" gives saves.db; a bare "sqlite:" leaves an
    // empty target, refused below.
    address.target = text.substr(7);
  } else if (text.find("://") == std::string::npos) {
    address.target = text;
  } else {
    return kf::Error{"--database: expected sqlite:PATH or postgresql://…"};
  }
  if (address.target.empty()) return kf::Error{"--database: the SQLite file path is empty"};
  return address;
}

kf::ErrorOr<std::unique_ptr<Store>> openStore(const DatabaseAddress& address) {
  return address.kind == DatabaseAddress::Kind::Sqlite ? openSqliteStore(address.target)
                                                       : openPostgresStore(address.target);
}

void reportMoved(const Table& table, int64_t moved) {
  if (moved <= 0) return;
  std::fprintf(
      stderr,
      "keyfall-cloud: %lld %s records had the %s of an older record; each %s keeps its oldest record "
      "(the one the game reads) and the %lld others were moved, unchanged, to %sDuplicates\n",
      static_cast<long long>(moved), std::string(table.name).c_str(), std::string(table.owner).c_str(),
      std::string(table.owner).c_str(), static_cast<long long>(moved), std::string(table.name).c_str());
}

nlohmann::json numberValue(double number) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  // 5.0 becomes 5, while 2.5, infinities and NaN (unequal to itself) stay doubles. The range test
  // also keeps the cast defined.
  if (std::trunc(number) == number && std::fabs(number) <= kExactIntegers) {
    return static_cast<int64_t>(number);
  }
  return number;
}

}  // namespace cloud
