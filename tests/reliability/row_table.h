// The table the reliability tests write, and the writer and reader they use.
//
// Every value of a record follows from two numbers, its key and its
// version, so a log of the keys and versions that were written is enough to
// say what the table must hold. The table has a primary index on the key, a
// unique index on a token, a non-unique index on a group and a BLOB field.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"

namespace torvik::reliability {

constexpr uint16_t kKeyField = 1;      // Integer, the primary index
constexpr uint16_t kTokenField = 2;    // String, the unique index "ByToken"
constexpr uint16_t kGroupField = 3;    // SmallInt, the non-unique index "ByGroup"
constexpr uint16_t kVersionField = 4;  // Integer
constexpr uint16_t kMemoField = 5;     // BLOB memo
constexpr uint8_t kTokenIndex = 1;
constexpr uint8_t kGroupIndex = 2;
constexpr int16_t kGroupCount = 13;

// The values of a record. The token and the group change with every second
// version only: going from an even version to the next odd one rewrites
// nothing but the BLOB value.
struct TRowValues {
  std::string token;
  int16_t group = 0;
  // Empty is a null field.
  std::vector<uint8_t> memo;
};
TRowValues RowValues(int32_t key, int32_t version);
// The next version that changes the token and the group too.
int32_t NextFullVersion(int32_t version);

// key -> version of every record.
using TRows = std::map<int32_t, int32_t>;

// A fresh private directory under the temporary directory (mkdtemp).
std::string MakePrivateDirectory(std::string_view prefix);
void CreateRowTable(const std::string& table_name);

// The engine's lock errors: a record or a table lock not obtained after the
// cursor's own tries. The writers retry on them.
bool IsLockError(uint16_t code);

// A record image of the cursor's table holding a row.
class TRowImage {
 public:
  explicit TRowImage(TDataFile& cursor);
  std::span<uint8_t> Bytes() { return bytes_; }
  void SetKey(int32_t key);
  void SetToken(std::string_view token);
  void SetGroup(int16_t group);
  // Key, token, group and version; the BLOB field is left alone.
  void SetFields(int32_t key, int32_t version);
  int32_t Key() const;
  int32_t Version() const;
  std::string Token() const;
  int16_t Group() const;
  // Writes the value through a BLOB handle put into the image.
  void WriteMemo(const std::vector<uint8_t>& memo);
  std::vector<uint8_t> ReadMemo();
  // Closes a BLOB handle the image holds.
  void CloseMemo();

 private:
  TDataFile& cursor_;
  std::vector<uint8_t> bytes_;
};

// A cursor writing rows by key, on the primary index. A write that fails
// with a lock error is retried; before each retry the writer looks whether
// the failed write reached the table after all (an unlock may fail after
// the write is done).
class TRowWriter {
 public:
  TRowWriter(const std::string& table_name, bool exclusive);
  ~TRowWriter();

  void Append(int32_t key, int32_t version);
  void Modify(int32_t key, int32_t version);
  void Delete(int32_t key);
  // The version of the record with the key, -1 when there is none.
  int32_t VersionOf(int32_t key);

  TDataFile& Cursor() { return cursor_; }
  void Close() { cursor_.Close(); }
  uint64_t LockRetries() const { return lock_retries_; }

 private:
  // Runs the write until it succeeds or done() says a failed try reached the
  // table; lock errors beyond the retries are raised.
  void Write(const std::function<void()>& write, const std::function<bool()>& done);
  // Makes the record with the key current; false when there is none.
  bool GoTo(int32_t key, TRowImage& image);

  TDataFile cursor_;
  uint64_t lock_retries_ = 0;
};

// What a table holds, read through every index by a cursor of its own.
struct TTableReading {
  TRows rows;
  // Records whose values do not follow from key and version, and indexes
  // that disagree with the primary index.
  std::vector<std::string> problems;
  // The keys of the records whose values do not follow.
  std::set<int32_t> bad_values;
};
TTableReading ReadRows(const std::string& table_name);

// Differences between what the table holds and what it should, one text
// each.
std::vector<std::string> CompareRows(const TRows& expected, const TRows& found);

}  // namespace torvik::reliability
