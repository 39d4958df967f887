/*
 * Runs the benchmark's operations on a SQLite file holding a table of subscribers, its three
 * indexes and a table of streets. BulkLoad creates the file, and the other operations expect it to
 * be there. OpenReader prepares the read statements once on a read-only connection, the keystroke,
 * point, scan and count calls then bind, step and reset them, and CloseReader drops them, so those
 * calls are valid only between the two. OpenFirst and SharedInsert open connections of their own.
 * Reads return a sum of row checksums or a count, and a SQLite error in preparing or stepping a
 * statement is thrown as an exception.
 */
#include "bench/sqlite_side.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "bench/text_1251.h"

namespace tools {
namespace {

constexpr const char* kFileName = "base2.sqlite";
// The name column collates as the Torvik name index does: by windows-1251
// letters without regard to case.
constexpr const char* kCollation = "ru_nocase";
constexpr const char* kColumns = "id, numtel, name, kodul, dom, korp";

// Bytes are compared after folding, and the first difference decides. When one text is the
// beginning of the other, the lengths decide: 2 against 3 gives -1, so the shorter sorts first.
// The by_name index is ordered by this function, so a change to it makes files written before
// unusable for name searches.
int CompareNoCase(void*, int length_a, const void* a, int length_b, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  const int common = std::min(length_a, length_b);
  for (int i = 0; i < common; ++i) {
    const int difference = FoldCase1251(x[i]) - FoldCase1251(y[i]);
    if (difference != 0) return difference;
  }
  return length_a - length_b;
}

// Owns one prepared statement and finalizes it. It must be gone before its connection closes.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const std::string& sql);
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(Statement&& other) noexcept : statement_(other.statement_) {
    other.statement_ = nullptr;
  }
  // The swap hands the old statement to the source object, whose destructor finalizes it.
  // Assigning {} thus releases a statement at once, which CloseReader relies on.
  Statement& operator=(Statement&& other) noexcept {
    std::swap(statement_, other.statement_);
    return *this;
  }

  void BindText(int index, std::string_view text) {
    // SQLITE_STATIC makes SQLite keep the pointer without a copy, so the text must stay alive and
    // unchanged until Reset clears the bindings.
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  // True while a row is there.
  bool Step();
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
  // The columns of kColumns into a row image.
  void ReadRow(RowImage& row) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
  // sqlite3_errmsg describes the latest failed call on the connection, so this has to be called
  // before any other use of it.
  throw std::runtime_error("sqlite: " + std::string(what) + ": " + sqlite3_errmsg(db));
}

Statement::Statement(sqlite3* db, const std::string& sql) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) Fail(db, sql);
}

bool Statement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  Fail(sqlite3_db_handle(statement_), "step");
}

void Statement::ReadRow(RowImage& row) const {
  auto text = [this](int column, auto& destination) {
    SetText(destination, sqlite3_column_text(statement_, column),
            sqlite3_column_bytes(statement_, column));
  };
  row.id = static_cast<int32_t>(sqlite3_column_int(statement_, 0));
  text(1, row.numtel);
  text(2, row.name);
  text(3, row.kodul);
  text(4, row.dom);
  text(5, row.korp);
  // The street's name of a joined query; none where the street is missing.
  if (sqlite3_column_count(statement_) > 6 && sqlite3_column_type(statement_, 6) != SQLITE_NULL) {
    text(6, row.street);
  } else {
    // Callers reuse one row image for many rows, so without this the street of the row before
    // would remain and enter the checksum.
    row.street[0] = '\0';
  }
}

class Connection {
 public:
  Connection(const std::filesystem::path& file, bool read_only);
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }
  void Execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db_, sql);
  }

 private:
  sqlite3* db_ = nullptr;
};

Connection::Connection(const std::filesystem::path& file, bool read_only) {
  const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // SQLite normally hands out a connection even when opening fails, which lets Fail read the
  // message from it.
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) Fail(db_, "open");
  // Collations belong to the connection and are not stored in the file, so every connection,
  // readers too, registers it before preparing a statement that compares names.
  if (sqlite3_create_collation(db_, kCollation, SQLITE_UTF8, nullptr, CompareNoCase) != SQLITE_OK) {
    Fail(db_, "collation");
  }
  if (!read_only) {
    // Writers keep no rollback journal and do not wait for the disk, so the insert figures leave
    // out the cost of durable commits.
    Execute("PRAGMA journal_mode=OFF");
    Execute("PRAGMA synchronous=OFF");
  }
}

std::string Select(std::string_view rest) {
  return "SELECT " + std::string(kColumns) + " FROM subscribers " + std::string(rest);
}

// The grid's query with the street's name beside each row.
std::string WithStreets(std::string_view rest) {
  // The LEFT JOIN keeps subscribers whose street is not in the table; their street name comes back
  // as NULL.
  return "SELECT s.id, s.numtel, s.name, s.kodul, s.dom, s.korp, t.name FROM subscribers s "
         "LEFT JOIN streets t ON t.kodul = s.kodul " +
         std::string(rest);
}

void InsertStreets(Connection& connection, std::span<const Street> streets) {
  Statement insert(connection.get(), "INSERT INTO streets(kodul, name) VALUES(?,?)");
  for (const Street& street : streets) {
    insert.BindText(1, street.kodul);
    insert.BindText(2, street.name);
    // An insert returns no row: Step gives false on success and throws on failure. Reset then
    // makes the statement ready for the next binding.
    insert.Step();
    insert.Reset();
  }
}

// Adds the rows through one prepared statement; the record IDs come from
// the table, as AutoInc values do.
void InsertRows(Connection& connection, std::span<const Subscriber> rows) {
  Statement insert(connection.get(),
                   "INSERT INTO subscribers(numtel, name, kodul, dom, korp) VALUES(?,?,?,?,?)");
  for (const Subscriber& row : rows) {
    insert.BindText(1, row.numtel);
    insert.BindText(2, row.name);
    insert.BindText(3, row.kodul);
    insert.BindText(4, row.dom);
    insert.BindText(5, row.korp);
    insert.Step();
    insert.Reset();
  }
}

uint64_t CountRecords(Connection& connection) {
  Statement count(connection.get(), "SELECT count(*) FROM subscribers");
  count.Step();
  return static_cast<uint64_t>(count.Integer(0));
}

// The first text after every text that begins with the prefix, in the name
// column's collation; empty when there is none. Folded texts hold only bytes
// that fold to themselves, so the last byte steps to the next such byte.
std::string PrefixEnd(std::string_view prefix) {
  std::string end = FoldCase1251(prefix);
  while (!end.empty()) {
    // If the folded prefix ends in 0x42 and 0x43 folds to itself, the end is the same text with
    // 0x43 last. Bytes that fold to another one are passed over, since they would compare as that
    // other byte. When nothing above the last byte qualifies, as after 0xFF, that byte is dropped
    // and the one before it is raised instead.
    for (int next = static_cast<unsigned char>(end.back()) + 1; next <= 0xFF; ++next) {
      if (FoldCase1251(static_cast<unsigned char>(next)) == next) {
        end.back() = static_cast<char>(next);
        return end;
      }
    }
    end.pop_back();
  }
  return end;
}

class SqliteSide : public EngineSide {
 public:
  std::string_view Name() const override { return "sqlite"; }
  std::string Version() const override { return sqlite3_libversion(); }

  uint64_t BulkLoad(const std::filesystem::path& directory,
                    std::span<const Subscriber> rows) override {
    Connection connection(directory / kFileName, false);
    // There is no IF NOT EXISTS, so a second load into the same file fails. The collation is
    // declared on the column, and both by_name and the comparisons on name take it from there.
    connection.Execute(
        "CREATE TABLE subscribers(id INTEGER PRIMARY KEY, numtel TEXT NOT NULL, "
        "name TEXT COLLATE ru_nocase, kodul TEXT, dom TEXT, korp TEXT)");
    // One transaction spans the load, so the rows are not committed one by one.
    connection.Execute("BEGIN");
    InsertRows(connection, rows);
    // The indexes are created after the rows, which lets SQLite build each from sorted entries
    // instead of updating three trees on every insert.
    connection.Execute("CREATE INDEX by_numtel ON subscribers(numtel)");
    connection.Execute("CREATE INDEX by_address ON subscribers(kodul, dom, korp)");
    connection.Execute("CREATE INDEX by_name ON subscribers(name)");
    connection.Execute("CREATE TABLE streets(kodul TEXT PRIMARY KEY, name TEXT) WITHOUT ROWID");
    InsertStreets(connection, StreetsOf(rows));
    connection.Execute("COMMIT");
    return CountRecords(connection);
  }

  void OpenReader(const std::filesystem::path& directory) override {
    reader_ = std::make_unique<Connection>(directory / kFileName, true);
    sqlite3* db = reader_->get();
    // Each search for a nearest key needs two statements: one for up to ten rows from the key on,
    // and one for the last row when the first finds none.
    by_number_from_ = Statement(db, Select("WHERE numtel >= ?1 ORDER BY numtel LIMIT 10"));
    last_by_number_ = Statement(db, Select("ORDER BY numtel DESC LIMIT 1"));
    // The row values compare column by column, the house number only when the street codes are
    // equal. The columns are text, so house "10" comes before house "9".
    by_address_from_ = Statement(db, Select("WHERE (kodul, dom, korp) >= (?1, ?2, ?3) "
                                            "ORDER BY kodul, dom, korp LIMIT 10"));
    last_by_address_ = Statement(db, Select("ORDER BY kodul DESC, dom DESC, korp DESC LIMIT 1"));
    by_name_from_ = Statement(db, Select("WHERE name >= ?1 ORDER BY name LIMIT 10"));
    by_number_with_streets_from_ =
        Statement(db, WithStreets("WHERE s.numtel >= ?1 ORDER BY s.numtel LIMIT 10"));
    last_by_number_with_streets_ = Statement(db, WithStreets("ORDER BY s.numtel DESC LIMIT 1"));
    last_by_name_ = Statement(db, Select("ORDER BY name DESC LIMIT 1"));
    by_number_ = Statement(db, Select("WHERE numtel = ?1"));
    in_number_order_ = Statement(db, Select("ORDER BY numtel"));
    name_prefix_count_ =
        Statement(db, "SELECT count(*) FROM subscribers WHERE name >= ?1 AND name < ?2");
    name_prefix_all_ = Statement(db, "SELECT count(*) FROM subscribers WHERE name >= ?1");
    house_count_ = Statement(db, "SELECT count(*) FROM subscribers WHERE dom = ?1");
  }

  void CloseReader() override {
    // The statements go before the connection, because sqlite3_close refuses to close one that
    // still has prepared statements.
    by_number_from_ = {};
    last_by_number_ = {};
    by_address_from_ = {};
    last_by_address_ = {};
    by_name_from_ = {};
    last_by_name_ = {};
    by_number_with_streets_from_ = {};
    last_by_number_with_streets_ = {};
    by_number_ = {};
    in_number_order_ = {};
    name_prefix_count_ = {};
    name_prefix_all_ = {};
    house_count_ = {};
    reader_.reset();
  }

  uint64_t Keystroke(std::string_view number_key) override {
    return NearestRows(by_number_from_, last_by_number_, number_key);
  }
  uint64_t NameKeystroke(std::string_view name_text) override {
    return NearestRows(by_name_from_, last_by_name_, name_text);
  }
  uint64_t StreetKeystroke(std::string_view number_key) override {
    return NearestRows(by_number_with_streets_from_, last_by_number_with_streets_, number_key);
  }
  uint64_t AddressKeystroke(const AddressQuery& address) override {
    by_address_from_.BindText(1, address.kodul);
    by_address_from_.BindText(2, address.dom);
    by_address_from_.BindText(3, address.korp);
    uint64_t rows = 0;
    const uint64_t checksum = ReadRows(by_address_from_, &rows);
    // The number of rows decides, not the checksum, as a sum of 0 would not prove that nothing was
    // found.
    return rows > 0 ? checksum : ReadRows(last_by_address_);
  }
  uint64_t Point(std::string_view number) override {
    by_number_.BindText(1, number);
    return ReadRows(by_number_);
  }
  uint64_t Scan() override { return ReadRows(in_number_order_); }

  uint64_t CountNamePrefix(std::string_view prefix) override {
    const std::string end = PrefixEnd(prefix);
    // An empty end means no text can serve as upper bound, so the count runs to the end of the
    // index through the statement with one parameter.
    Statement& count = end.empty() ? name_prefix_all_ : name_prefix_count_;
    count.BindText(1, prefix);
    // The end is bound without a copy; it lives until CountOf has reset the statement.
    if (!end.empty()) count.BindText(2, end);
    return CountOf(count);
  }

  uint64_t CountHouse(std::string_view dom) override {
    house_count_.BindText(1, dom);
    return CountOf(house_count_);
  }

  uint64_t OpenFirst(const std::filesystem::path& directory) override {
    Connection connection(directory / kFileName, true);
    // Declared after the connection, so it is finalized before the connection closes. An empty
    // table gives 0.
    Statement first(connection.get(), Select("ORDER BY numtel LIMIT 1"));
    RowImage row;
    if (!first.Step()) return 0;
    first.ReadRow(row);
    return RowChecksum(row);
  }

  uint64_t SharedInsert(const std::filesystem::path& directory,
                        std::span<const Subscriber> rows) override {
    Connection connection(directory / kFileName, false);
    // No BEGIN here: each insert is a transaction of its own, unlike in BulkLoad.
    InsertRows(connection, rows);
    return CountRecords(connection);
  }

 private:
  // The rows from the first key at or after the text; a text after every
  // key lands on the last row, as a nearest-key search does.
  static uint64_t NearestRows(Statement& from, Statement& last, std::string_view text) {
    from.BindText(1, text);
    uint64_t rows = 0;
    const uint64_t checksum = ReadRows(from, &rows);
    return rows > 0 ? checksum : ReadRows(last);
  }

  // The checksum of every row of the bound statement.
  static uint64_t ReadRows(Statement& statement, uint64_t* rows = nullptr) {
    uint64_t checksum = 0;
    RowImage row;
    while (statement.Step()) {
      statement.ReadRow(row);
      // The sum wraps on overflow and does not depend on the order of the rows, so rows with equal
      // keys may come in either order.
      checksum += RowChecksum(row);
      if (rows != nullptr) ++*rows;
    }
    statement.Reset();
    return checksum;
  }

  static uint64_t CountOf(Statement& count) {
    // count(*) without grouping yields exactly one row, also for an empty table, so the result of
    // Step needs no test.
    count.Step();
    const auto result = static_cast<uint64_t>(count.Integer(0));
    count.Reset();
    return result;
  }

  // Declared before the statements: members are destroyed in reverse order, so the statements are
  // finalized first even when CloseReader was not called.
  std::unique_ptr<Connection> reader_;
  Statement by_number_from_;
  Statement last_by_number_;
  Statement by_address_from_;
  Statement last_by_address_;
  Statement by_name_from_;
  Statement last_by_name_;
  Statement by_number_with_streets_from_;
  Statement last_by_number_with_streets_;
  Statement by_number_;
  Statement in_number_order_;
  Statement name_prefix_count_;
  Statement name_prefix_all_;
  Statement house_count_;
};

}  // namespace

std::unique_ptr<EngineSide> MakeSqliteSide() { return std::make_unique<SqliteSide>(); }

}  // namespace tools
