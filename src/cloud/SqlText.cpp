/*
 * Turns a table description and a parsed condition into SQL text for either dialect. The fixed
 * statements depend on the table alone, while a read's text grows with the condition, whose
 * compared values go into the caller's vector and leave a numbered placeholder in the text. The
 * table's column order ties the pieces together, so code that binds or reads by position has to
 * follow it. No state is kept here.
 */
#include "cloud/SqlText.h"

namespace cloud {
namespace {

// One character joined as a char, not a one-letter string: GCC 12 at -O3 falsely warns (-Wrestrict)
// of an overlapping copy on the latter.
std::string quoted(std::string_view name) {
  return '"' + std::string(name) + '"';
}

std::string placeholder(Dialect dialect, size_t index) {
  return (dialect == Dialect::Sqlite ? '?' : '$') + std::to_string(index);
}

const char* sqlType(ColumnType type, Dialect dialect) {
  const bool lite = dialect == Dialect::Sqlite;
  switch (type) {
    case ColumnType::Text:
      return "TEXT";
    case ColumnType::Number:
      return lite ? "REAL" : "DOUBLE PRECISION";
    case ColumnType::Flag:
      return lite ? "INTEGER" : "BOOLEAN";
    case ColumnType::Time:
      return lite ? "INTEGER" : "BIGINT";
  }
  return "TEXT";
}

// Reads take their values by position from this order and inserts bind by it, so a column's place
// in the table is its index in both.
std::string columnList(const Table& table) {
  std::string list;
  for (const Column& c : table.columns) list += (list.empty() ? "" : ", ") + quoted(c.name);
  return list;
}

// Walks the condition tree depth first. A value is pushed before its placeholder is written, so
// the vector's size is that placeholder's number at any depth: And{a = x, Or{b = y, c is null}}
// gives ("a" = ?1 AND ("b" = ?2 OR "c" IS NULL)) with x and y in `params`.
void appendWhere(std::string& sql, const Condition& c, Dialect dialect, std::vector<Literal>& params) {
  switch (c.kind) {
    case Condition::Kind::All:
      sql += "1 = 1";
      return;
    case Condition::Kind::IsNull:
      sql += quoted(c.column) + " IS NULL";
      return;
    case Condition::Kind::Equals:
      params.push_back(c.value);
      sql += quoted(c.column) + " = " + placeholder(dialect, params.size());
      return;
    case Condition::Kind::And:
    case Condition::Kind::Or:
      sql += "(";
      for (size_t i = 0; i < c.parts.size(); ++i) {
        if (i) sql += c.kind == Condition::Kind::And ? " AND " : " OR ";
        appendWhere(sql, c.parts[i], dialect, params);
      }
      // An empty And matches every record and an empty Or none; bare parentheses would be a syntax
      // error.
      if (c.parts.empty()) sql += c.kind == Condition::Kind::And ? "1 = 1" : "1 = 0";
      sql += ")";
      return;
  }
}

}  // namespace

Statements statementsFor(const Table& table, Dialect dialect) {
  const bool lite = dialect == Dialect::Sqlite;
  const std::string name = quoted(table.name);
  Statements s;

  // `seq` keeps the order of creation, which a random objectId does not.
  std::string create = "CREATE TABLE IF NOT EXISTS " + name + " (" +
                       (lite ? "\"seq\" INTEGER PRIMARY KEY" : "\"seq\" BIGSERIAL PRIMARY KEY");
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const Column& c = table.columns[i];
    create += ", " + quoted(c.name) + " " + sqlType(c.type, dialect);
    if (c.name == kObjectId) create += " NOT NULL UNIQUE";
    if (i < Table::kServiceColumns && c.name != kObjectId) create += " NOT NULL";
  }
  s.create.push_back(create + ")");
  const std::string ownerIndex = std::string(table.name) + "_" + std::string(table.owner);
  if (table.uniqueOwner) {
    // The unique index takes the place of the plain one that databases made before it.
    s.create.push_back("DROP INDEX IF EXISTS " + quoted(ownerIndex));
    s.uniqueIndexName = ownerIndex + "_unique";
    s.uniqueIndex = "CREATE UNIQUE INDEX IF NOT EXISTS " + quoted(s.uniqueIndexName) + " ON " + name + " (" +
                    quoted(table.owner) + ")";
    const std::string side = quoted(std::string(table.name) + "Duplicates");
    // Picks each record for which one with the same owner and a smaller `seq` exists, so the
    // oldest stays: of 1, 4 and 9 with one owner, 4 and 9 move. Records without an owner stay too.
    const std::string younger = " WHERE " + quoted(table.owner) + " IS NOT NULL AND EXISTS (SELECT 1 FROM " +
                                name + " AS older WHERE older." + quoted(table.owner) + " = " + name + "." +
                                quoted(table.owner) + " AND older.\"seq\" < " + name + ".\"seq\")";
    // The copy takes the column layout but not the unique constraints. INSERT and DELETE share one
    // condition and must run in one transaction, or a record could be lost or doubled.
    s.moveDuplicates = {
        "CREATE TABLE IF NOT EXISTS " + side + " AS SELECT * FROM " + name + " WHERE 1 = 0",
        "INSERT INTO " + side + " SELECT * FROM " + name + younger,
        "DELETE FROM " + name + younger,
    };
    s.ownerTaken = "SELECT 1 FROM " + name + " WHERE " + quoted(table.owner) + " = " +
                   placeholder(dialect, 1) + " AND \"objectId\" <> " + placeholder(dialect, 2);
  } else {
    s.create.push_back("CREATE INDEX IF NOT EXISTS " + quoted(ownerIndex) + " ON " + name + " (" +
                       quoted(table.owner) + ")");
  }

  std::string values;
  for (size_t i = 0; i < table.columns.size(); ++i) values += (i ? ", " : "") + placeholder(dialect, i + 1);
  s.insert = "INSERT INTO " + name + " (" + columnList(table) + ") VALUES (" + values + ")";
  // PostgreSQL then inserts no row for a taken owner instead of raising an error, which would
  // abort the transaction. The SQLite store asks `ownerTaken` first.
  if (table.uniqueOwner && !lite) s.insert += " ON CONFLICT (" + quoted(table.owner) + ") DO NOTHING";

  s.selectById = "SELECT " + columnList(table) + " FROM " + name +
                 " WHERE \"objectId\" = " + placeholder(dialect, 1) + (lite ? "" : " FOR UPDATE");

  s.update = "UPDATE " + name + " SET " + quoted(kUpdated) + " = " + placeholder(dialect, 1);
  // Placeholder 1 is the update time, so two game columns take 2 and 3, and the objectId takes 4.
  size_t index = 1;
  for (size_t i = Table::kServiceColumns; i < table.columns.size(); ++i) {
    s.update += ", " + quoted(table.columns[i].name) + " = " + placeholder(dialect, ++index);
  }
  s.update += " WHERE \"objectId\" = " + placeholder(dialect, ++index);
  return s;
}

std::string selectWhere(const Table& table, const Condition& where, Dialect dialect,
                        std::vector<Literal>& params) {
  const std::string columns = columnList(table);
  std::string sql = "SELECT " + columns + ", \"seq\" FROM " + quoted(table.name) + " WHERE ";
  appendWhere(sql, where, dialect, params);
  if (table.readLimit == 0) return sql + " ORDER BY \"seq\" DESC";
  // The inner query chooses which records survive the limit, the outer one orders them by
  // creation. With a limit of 2 and `newestBy` values 30, 10, 20 for `seq` 1, 2, 3, it keeps 1 and
  // 3 and returns 3, then 1.
  sql += " ORDER BY " + quoted(table.newestBy) + " DESC NULLS LAST, \"seq\" DESC LIMIT " +
         std::to_string(table.readLimit);
  return "SELECT " + columns + " FROM (" + sql + ") AS newest ORDER BY \"seq\" DESC";
}

}  // namespace cloud
