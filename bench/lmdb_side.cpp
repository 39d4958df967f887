/*
 * Runs the benchmark's table on LMDB as four key-ordered databases in one environment: the records
 * under a 4-byte ID, and indexes by number, address and case-folded name that lead back to it.
 * Reading a row through an index takes two lookups, one for the ID and one for the record, which
 * is decoded and checksummed. The reading workloads share one read-only transaction, renewed
 * before and reset after each operation, so they need OpenReader first. Loading, inserting and the
 * open-and-read-first operation each open an environment of their own.
 */
#include "bench/lmdb_side.h"

#include <lmdb.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "bench/text_1251.h"

namespace tools {
namespace {

constexpr const char* kRecords = "records";
constexpr const char* kByNumber = "numtel";
constexpr const char* kByAddress = "address";
constexpr const char* kByName = "name";

void Check(int result, std::string_view what) {
  if (result != MDB_SUCCESS) {
    throw std::runtime_error("lmdb: " + std::string(what) + ": " + mdb_strerror(result));
  }
}

// The value borrows the bytes, so the text behind it must outlive the LMDB call. The cast is there
// because MDB_val has no const form.
MDB_val Value(std::string_view bytes) {
  return MDB_val{bytes.size(), const_cast<char*>(bytes.data())};
}
// For data LMDB returned, the view points into the mapped file and is valid only while the
// transaction's snapshot lasts.
std::string_view Bytes(const MDB_val& value) {
  return {static_cast<const char*>(value.mv_data), value.mv_size};
}

// Record IDs big-endian, so that byte order is number order.
std::string IdKey(uint32_t id) {
  // ID 258 becomes the bytes 0, 0, 1, 2; the list form keeps the zero bytes in the string.
  return {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
          static_cast<char>(id)};
}
uint32_t IdOf(std::string_view key) {
  // Read as unsigned, since a signed char of 0x80 or more would spread its sign over the higher
  // bytes. The key must hold at least four bytes.
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A record: each field as a length byte and its characters.
std::string EncodeRecord(const Subscriber& row) {
  std::string record;
  for (const std::string* field : {&row.numtel, &row.name, &row.kodul, &row.dom, &row.korp}) {
    // One byte holds lengths up to 255, which no field may exceed. DecodeRecord reads the fields
    // in this same order, so the two change together.
    record.push_back(static_cast<char>(field->size()));
    record += *field;
  }
  return record;
}

void DecodeRecord(uint32_t id, std::string_view record, RowImage& row) {
  row.id = static_cast<int32_t>(id);
  size_t at = 0;
  auto next = [&](auto& destination) {
    if (at >= record.size()) throw std::runtime_error("lmdb: short record");
    const size_t length = static_cast<unsigned char>(record[at]);
    // A length of 2 at offset 0 needs a record of at least 0 + 1 + 2 = 3 bytes.
    if (at + 1 + length > record.size()) throw std::runtime_error("lmdb: short record");
    SetText(destination, record.data() + at + 1, length);
    // Moves on by the stored length even where SetText cut the copy short, so the next read starts
    // at a length byte.
    at += 1 + length;
  };
  next(row.numtel);
  next(row.name);
  next(row.kodul);
  next(row.dom);
  next(row.korp);
}

// Keys of the non-unique indexes end with the record ID after a zero byte,
// which sorts a text before every longer text it begins.
std::string AddressKey(const Subscriber& row, uint32_t id) {
  // Street code "12", house "5", no korpus and ID 1 give "12", 0, "5", 0, 0 and the four ID bytes.
  // The ID keeps two subscribers at one address from sharing a key, where the second put would
  // replace the first.
  std::string key = row.kodul;
  key += '\0';
  key += row.dom;
  key += '\0';
  key += row.korp;
  key += '\0';
  return key + IdKey(id);
}
std::string NameKey(std::string_view name, uint32_t id) {
  // The stored name is folded, so a search text has to be folded the same way before it is
  // compared.
  std::string key = FoldCase1251(name);
  key += '\0';
  return key + IdKey(id);
}
// Counts back from the end instead of looking for the zero byte, because the ID may contain zero
// bytes itself.
uint32_t IdAtEnd(std::string_view key) { return IdOf(key.substr(key.size() - 4)); }

// Owns the LMDB environment, which must outlive the transactions and cursors opened in it.
class Environment {
 public:
  Environment(const std::filesystem::path& directory, bool read_only, size_t map_bytes);
  ~Environment() { mdb_env_close(env_); }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  MDB_env* get() const { return env_; }

 private:
  MDB_env* env_ = nullptr;
};

Environment::Environment(const std::filesystem::path& directory, bool read_only, size_t map_bytes) {
  Check(mdb_env_create(&env_), "create");
  // One slot for each named database; a fifth would need a higher limit. LMDB accepts this setting
  // only before the environment is opened.
  Check(mdb_env_set_maxdbs(env_, 4), "maxdbs");
  Check(mdb_env_set_mapsize(env_, map_bytes), "mapsize");
  // A writing environment does not flush to disk at commit: committed data survives a crash of the
  // program, but perhaps not one of the system.
  const unsigned flags = read_only ? MDB_RDONLY : MDB_NOSYNC;
  Check(mdb_env_open(env_, directory.c_str(), flags, 0644), "open");
}

// Aborts when destroyed uncommitted, so an exception halfway through a load or an insert leaves
// the stored data as it was.
class Transaction {
 public:
  Transaction(MDB_env* env, bool read_only) {
    Check(mdb_txn_begin(env, nullptr, read_only ? MDB_RDONLY : 0, &txn_), "begin");
  }
  ~Transaction() {
    if (txn_ != nullptr) mdb_txn_abort(txn_);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  MDB_txn* get() const { return txn_; }
  void Commit() {
    // LMDB frees the handle even when the commit fails, so it is given up first; otherwise the
    // destructor would abort a freed transaction.
    MDB_txn* txn = std::exchange(txn_, nullptr);
    Check(mdb_txn_commit(txn), "commit");
  }

 private:
  MDB_txn* txn_ = nullptr;
};

struct Databases {
  MDB_dbi records = 0;
  MDB_dbi by_number = 0;
  MDB_dbi by_address = 0;
  MDB_dbi by_name = 0;

  // Without create, a database that does not exist makes the call throw.
  void Open(MDB_txn* txn, bool create) {
    const unsigned flags = create ? MDB_CREATE : 0;
    Check(mdb_dbi_open(txn, kRecords, flags, &records), kRecords);
    Check(mdb_dbi_open(txn, kByNumber, flags, &by_number), kByNumber);
    Check(mdb_dbi_open(txn, kByAddress, flags, &by_address), kByAddress);
    Check(mdb_dbi_open(txn, kByName, flags, &by_name), kByName);
  }
};

void Put(MDB_txn* txn, MDB_dbi dbi, std::string_view key, std::string_view data, unsigned flags) {
  MDB_val k = Value(key);
  MDB_val d = Value(data);
  Check(mdb_put(txn, dbi, &k, &d, flags), "put");
}

uint64_t EntryCount(MDB_txn* txn, MDB_dbi dbi) {
  MDB_stat stat;
  Check(mdb_stat(txn, dbi, &stat), "stat");
  return stat.ms_entries;
}

// Adds the entries to an empty database in key order.
void AppendSorted(MDB_txn* txn, MDB_dbi dbi,
                  std::vector<std::pair<std::string, std::string>>& entries) {
  // MDB_APPEND refuses a key that is not greater than the last one, so the entries must be sorted,
  // and two equal keys make the load throw. std::string compares bytes as unsigned values, as
  // LMDB's default order does.
  std::sort(entries.begin(), entries.end());
  for (const auto& [key, data] : entries) Put(txn, dbi, key, data, MDB_APPEND);
}

class Cursor {
 public:
  Cursor() = default;
  Cursor(MDB_txn* txn, MDB_dbi dbi) { Check(mdb_cursor_open(txn, dbi, &cursor_), "cursor"); }
  ~Cursor() {
    if (cursor_ != nullptr) mdb_cursor_close(cursor_);
  }
  Cursor(Cursor&& other) noexcept : cursor_(std::exchange(other.cursor_, nullptr)) {}
  Cursor& operator=(Cursor&& other) noexcept {
    // The old handle passes to the right-hand object, whose destructor closes it; assigning {} in
    // CloseReader therefore closes the cursor.
    std::swap(cursor_, other.cursor_);
    return *this;
  }
  void Renew(MDB_txn* txn) { Check(mdb_cursor_renew(txn, cursor_), "cursor renew"); }
  // False at the end of the database.
  bool Get(MDB_val& key, MDB_val& data, MDB_cursor_op op) {
    const int result = mdb_cursor_get(cursor_, &key, &data, op);
    if (result == MDB_NOTFOUND) return false;
    Check(result, "cursor get");
    return true;
  }

 private:
  MDB_cursor* cursor_ = nullptr;
};

// 64 MiB plus 2 KiB a row: 1,000 rows give 67,108,864 + 2,048,000 = 69,156,864 bytes. This is the
// ceiling for the data, and a put that needs more fails.
size_t MapBytes(size_t rows) { return (size_t{64} << 20) + rows * size_t{2048}; }

class LmdbSide : public EngineSide {
 public:
  std::string_view Name() const override { return "lmdb"; }
  std::string Version() const override { return mdb_version(nullptr, nullptr, nullptr); }

  uint64_t BulkLoad(const std::filesystem::path& directory,
                    std::span<const Subscriber> rows) override {
    map_bytes_ = MapBytes(rows.size());
    Environment env(directory, false, map_bytes_);
    Transaction txn(env.get(), false);
    Databases dbs;
    dbs.Open(txn.get(), true);
    std::vector<std::pair<std::string, std::string>> by_number, by_address, by_name;
    by_number.reserve(rows.size());
    by_address.reserve(rows.size());
    by_name.reserve(rows.size());
    uint32_t id = 0;
    for (const Subscriber& row : rows) {
      ++id;
      // IDs count up from 1, so the records arrive in key order and can be appended at once; the
      // index entries are collected and sorted first.
      Put(txn.get(), dbs.records, IdKey(id), EncodeRecord(row), MDB_APPEND);
      by_number.emplace_back(row.numtel, IdKey(id));
      by_address.emplace_back(AddressKey(row, id), std::string());
      by_name.emplace_back(NameKey(row.name, id), std::string());
    }
    AppendSorted(txn.get(), dbs.by_number, by_number);
    AppendSorted(txn.get(), dbs.by_address, by_address);
    AppendSorted(txn.get(), dbs.by_name, by_name);
    // Counted before the commit, which gives up the transaction handle.
    const uint64_t count = EntryCount(txn.get(), dbs.records);
    txn.Commit();
    return count;
  }

  void OpenReader(const std::filesystem::path& directory) override {
    env_ = std::make_unique<Environment>(directory, true, map_bytes_);
    // Database handles become usable by other transactions once the one that opened them commits.
    // It must also end before the reader begins, as LMDB by default allows a thread one read
    // transaction at a time.
    Transaction txn(env_->get(), true);
    dbs_.Open(txn.get(), false);
    txn.Commit();
    reader_ = std::make_unique<Transaction>(env_->get(), true);
    by_number_ = Cursor(reader_->get(), dbs_.by_number);
    by_address_ = Cursor(reader_->get(), dbs_.by_address);
    by_name_ = Cursor(reader_->get(), dbs_.by_name);
    records_ = Cursor(reader_->get(), dbs_.records);
    // Gives up the snapshot but keeps the handle, ready for the renewal in Reading.
    mdb_txn_reset(reader_->get());
  }

  void CloseReader() override {
    // Cursors go before their transaction, and the transaction before its environment.
    by_number_ = {};
    by_address_ = {};
    by_name_ = {};
    records_ = {};
    reader_.reset();
    env_.reset();
  }

  uint64_t Keystroke(std::string_view number_key) override {
    return Reading(&by_number_, [&] {
      // The number index holds the ID as its data; the address and name indexes hold it at the end
      // of the key and have empty data.
      return NearestRows(by_number_, number_key,
                         [](const MDB_val&, const MDB_val& data) { return IdOf(Bytes(data)); });
    });
  }

  uint64_t NameKeystroke(std::string_view name_text) override {
    // No zero byte is added, so the beginning of a name finds the first name that starts with it.
    const std::string folded = FoldCase1251(name_text);
    return Reading(&by_name_, [&] {
      return NearestRows(by_name_, folded,
                         [](const MDB_val& key, const MDB_val&) { return IdAtEnd(Bytes(key)); });
    });
  }

  // The three texts, each ended by its zero byte: the first entry from
  // there is the first with these fields or after them.
  uint64_t AddressKeystroke(const AddressQuery& address) override {
    std::string key = address.kodul;
    key += '\0';
    key += address.dom;
    key += '\0';
    key += address.korp;
    key += '\0';
    return Reading(&by_address_, [&] {
      return NearestRows(by_address_, key, [](const MDB_val& entry, const MDB_val&) {
        return IdAtEnd(Bytes(entry));
      });
    });
  }

  uint64_t Point(std::string_view number) override {
    return Reading(nullptr, [&] {
      MDB_val key = Value(number), data;
      const int result = mdb_get(reader_->get(), dbs_.by_number, &key, &data);
      // An unknown number yields 0. The return leaves just the lambda, so Reading still resets the
      // transaction.
      if (result == MDB_NOTFOUND) return uint64_t{0};
      Check(result, "get");
      return ReadRecord(IdOf(Bytes(data)));
    });
  }

  uint64_t Scan() override {
    return Reading(&by_number_, [&] {
      MDB_val key, data;
      uint64_t checksum = 0;
      for (bool more = by_number_.Get(key, data, MDB_FIRST); more;
           more = by_number_.Get(key, data, MDB_NEXT)) {
        checksum += ReadRecord(IdOf(Bytes(data)));
      }
      return checksum;
    });
  }

  uint64_t CountNamePrefix(std::string_view prefix) override {
    const std::string folded = FoldCase1251(prefix);
    return Reading(&by_name_, [&] {
      MDB_val key = Value(folded), data;
      uint64_t count = 0;
      // Names with a common prefix stand side by side, so the count can stop at the first that
      // lacks it. Get overwrites key with the entry found, which is what the condition tests.
      for (bool more = by_name_.Get(key, data, MDB_SET_RANGE);
           more && Bytes(key).starts_with(folded); more = by_name_.Get(key, data, MDB_NEXT)) {
        ++count;
      }
      return count;
    });
  }

  uint64_t CountHouse(std::string_view dom) override {
    return Reading(&records_, [&] {
      MDB_val key, data;
      uint64_t count = 0;
      RowImage row;
      for (bool more = records_.Get(key, data, MDB_FIRST); more;
           more = records_.Get(key, data, MDB_NEXT)) {
        // The house number's offset depends on the lengths of the fields before it, so the record
        // is decoded from its start.
        DecodeRecord(IdOf(Bytes(key)), Bytes(data), row);
        if (dom == row.dom) ++count;
      }
      return count;
    });
  }

  uint64_t OpenFirst(const std::filesystem::path& directory) override {
    Environment env(directory, true, map_bytes_);
    Transaction txn(env.get(), true);
    Databases dbs;
    dbs.Open(txn.get(), false);
    Cursor by_number(txn.get(), dbs.by_number);
    MDB_val key, data;
    if (!by_number.Get(key, data, MDB_FIRST)) return 0;
    // The index data is already in the form of a records key.
    MDB_val id_key = data, record;
    Check(mdb_get(txn.get(), dbs.records, &id_key, &record), "get");
    RowImage row;
    DecodeRecord(IdOf(Bytes(data)), Bytes(record), row);
    return RowChecksum(row);
  }

  uint64_t SharedInsert(const std::filesystem::path& directory,
                        std::span<const Subscriber> rows) override {
    Environment env(directory, false, map_bytes_);
    Databases dbs;
    {
      Transaction txn(env.get(), true);
      dbs.Open(txn.get(), false);
      txn.Commit();
    }
    for (const Subscriber& row : rows) {
      Transaction txn(env.get(), false);
      // LMDB admits one write transaction at a time, so no other writer can take this ID before
      // the commit.
      const uint32_t id = LastId(txn.get(), dbs.records) + 1;
      Put(txn.get(), dbs.records, IdKey(id), EncodeRecord(row), MDB_APPEND);
      // A number already present makes this put throw, and the abort then takes back the record
      // put just before.
      Put(txn.get(), dbs.by_number, row.numtel, IdKey(id), MDB_NOOVERWRITE);
      Put(txn.get(), dbs.by_address, AddressKey(row, id), {}, 0);
      Put(txn.get(), dbs.by_name, NameKey(row.name, id), {}, 0);
      txn.Commit();
    }
    Transaction txn(env.get(), true);
    return EntryCount(txn.get(), dbs.records);
  }

 private:
  static uint32_t LastId(MDB_txn* txn, MDB_dbi records) {
    // Closed on return, before the caller's write transaction ends. An empty database gives 0, so
    // the first ID is 1.
    Cursor cursor(txn, records);
    MDB_val key, data;
    return cursor.Get(key, data, MDB_LAST) ? IdOf(Bytes(key)) : 0;
  }

  // One read transaction per operation, as each engine takes its read locks
  // per operation; the cursor the operation walks is renewed with it.
  template <typename Operation>
  uint64_t Reading(Cursor* cursor, Operation&& operation) {
    // The transaction is renewed before the cursor, which is then bound to the new snapshot. Index
    // entries and records read by the operation thus come from the same state of the data.
    Check(mdb_txn_renew(reader_->get()), "renew");
    if (cursor != nullptr) cursor->Renew(reader_->get());
    const uint64_t result = operation();
    mdb_txn_reset(reader_->get());
    return result;
  }

  // The rows from the first key at or after the text; a text after every
  // key lands on the last entry, as a nearest-key search does.
  template <typename IdOfEntry>
  uint64_t NearestRows(Cursor& index, std::string_view text, IdOfEntry id_of) {
    MDB_val key = Value(text), data;
    if (!index.Get(key, data, MDB_SET_RANGE)) {
      // Past the last key just one row is read, with none following it.
      return index.Get(key, data, MDB_LAST) ? ReadRecord(id_of(key, data)) : 0;
    }
    uint64_t checksum = ReadRecord(id_of(key, data));
    // Starts at 1 because the found row is already counted: at most 9 more follow, fewer near the
    // end.
    for (int i = 1; i < kVisibleRows && index.Get(key, data, MDB_NEXT); ++i) {
      checksum += ReadRecord(id_of(key, data));
    }
    return checksum;
  }

  uint64_t ReadRecord(uint32_t id) {
    // Kept in a local because key merely points at these bytes during the lookup. An ID without a
    // record throws.
    const std::string id_key = IdKey(id);
    MDB_val key = Value(id_key), data;
    Check(mdb_get(reader_->get(), dbs_.records, &key, &data), "get");
    RowImage row;
    DecodeRecord(id, Bytes(data), row);
    return RowChecksum(row);
  }

  // Room for an object that opens a table before loading one; BulkLoad replaces it.
  size_t map_bytes_ = MapBytes(0);
  // Members are destroyed in reverse order, so even without CloseReader the cursors close first,
  // then the transaction, then the environment.
  std::unique_ptr<Environment> env_;
  Databases dbs_;
  std::unique_ptr<Transaction> reader_;
  Cursor by_number_;
  Cursor by_address_;
  Cursor by_name_;
  Cursor records_;
};

}  // namespace

std::unique_ptr<EngineSide> MakeLmdbSide() { return std::make_unique<LmdbSide>(); }

}  // namespace tools
