#pragma once
// The SQL both back ends run, built from the tables' own column names and a parsed condition. Every
// value of a request travels as a bound parameter; nothing a client sends becomes statement text.
//
//   Dialect        SQLite (?1, ?2 …) or PostgreSQL ($1, $2 …), and their column types
//   Statements     a table's fixed statements: create, insert, select by id, update by id
//   selectWhere    every column of the records a condition matches, newest first
#include <string>
#include <vector>

#include "cloud/Condition.h"
#include "cloud/Tables.h"

namespace cloud {

enum class Dialect { Sqlite, Postgres };

struct Statements {
  std::vector<std::string> create;  // the table and its indexes, each only when missing
  // With a unique owner: the statements that move every record whose owner an older record already
  // has into a side table (`GameDataDuplicates`), so the unique index can be made; the count of
  // records moved is the last statement's. Run before `uniqueIndex`, when it is missing.
  std::vector<std::string> moveDuplicates;
  std::string uniqueIndex;  // CREATE UNIQUE INDEX …; empty without a unique owner
  std::string uniqueIndexName;
  std::string ownerTaken;  // parameters: owner, objectId; a row when another record has that owner
  std::string insert;      // parameters: every column in table order
  std::string selectById;  // parameter: objectId; PostgreSQL locks the row for the update
  std::string update;      // parameters: updated, the game's columns in order, objectId last
};

Statements statementsFor(const Table& table, Dialect dialect);
// The condition's values are appended to `params` in placeholder order. The rows come newest first
// (the table's read limit applied); a reply is built by reading them until it is full, then reversing.
std::string selectWhere(const Table& table, const Condition& where, Dialect dialect,
                        std::vector<Literal>& params);

}  // namespace cloud
