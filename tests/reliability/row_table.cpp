/*
 * Builds, changes and reads back a table whose records follow wholly from a key and a version, so
 * that a record read later can be checked without a log of what was written. RowValues is the
 * common source: the image and the writer store what it gives, and ReadRows computes it again from
 * the key and version it finds. A TRowImage holds one record's bytes and works through a cursor it
 * does not own; TRowWriter owns its cursor and repeats changes that meet a lock error. The BLOB
 * value has its own order of calls: WriteMemo opens a handle in the image, the record is then
 * appended or modified, and CloseMemo frees the handle.
 */
#include "tests/reliability/row_table.h"

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/data/table_creation.h"

namespace torvik::reliability {

namespace {

// Lock errors in a row before a writer gives up; each already waited the
// cursor's own tries.
constexpr int kMaxLockRetries = 50;

TFieldDescriptor Field(std::string name, uint8_t type_code, uint8_t declared_size = 0,
                       uint8_t subtype_code = estNone) {
  TFieldDescriptor field;
  field.name = std::move(name);
  field.type_code = type_code;
  field.declared_size = declared_size;
  field.subtype_code = subtype_code;
  return field;
}

TIndexDefinition Index(std::string name, uint16_t field, bool primary, bool unique) {
  TIndexDefinition index;
  index.name = std::move(name);
  index.field_numbers = {field};
  index.primary = primary;
  index.unique = unique;
  return index;
}

// Turns the cursor calls that return a code into exceptions, so that a lock error from them
// reaches the retry in TRowWriter::Write like one that was thrown.
void CheckCode(int code) {
  if (code != 0) throw ETorvikEngineError(code);
}

}  // namespace

// Token and group depend on the generation, version / 2, while the memo depends on the version
// itself. Versions 2 and 3 of a key thus share the token and the group, and a change from 2 to 3
// leaves the indexed fields alone; 3 to 4 gives another token. The same arguments must give the
// same values each time, because ReadRows compares against a fresh call.
TRowValues RowValues(int32_t key, int32_t version) {
  TRowValues values;
  const int32_t generation = version / 2;
  std::array<char, 32> token{};
  // The key stands in the token, so two keys cannot collide in the unique ByToken index even
  // though the generation wraps at 100. Key 7 with version 5 gives 000000007.2.
  std::snprintf(token.data(), token.size(), "%09d.%d", key, generation % 100);
  values.token = token.data();
  values.group = static_cast<int16_t>((key + generation) % kGroupCount);
  // Lengths from none to a few blocks; every byte depends on both numbers.
  const uint32_t mix = static_cast<uint32_t>(key) * 2654435761u + static_cast<uint32_t>(version);
  // Key 1 with version 0 gives mix 2654435761: mix >> 7 leaves 4 modulo 5, so the value is not
  // empty, and mix >> 11 is 1296111, which modulo 1800 gives 111 bytes. The longest value has 1799
  // bytes.
  const uint32_t length = (mix >> 7) % 5 == 0 ? 0 : (mix >> 11) % 1800;
  values.memo.resize(length);
  for (uint32_t i = 0; i < length; ++i)
    values.memo[i] = static_cast<uint8_t>((mix >> (i % 24)) + i);
  return values;
}

// The next even version, which starts a new generation: 2 and 3 both give 4. An absent record's -1
// gives 2, not 0, since -1 / 2 is 0.
int32_t NextFullVersion(int32_t version) { return (version / 2 + 1) * 2; }

std::string MakePrivateDirectory(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X characters in place, so the pattern itself is the
  // result. The caller has to remove the directory.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void CreateRowTable(const std::string& table_name) {
  TTableDefinition definition;
  definition.table_name = table_name;
  // The order of the fields must agree with the field constants, by which the indexes below and
  // TRowImage address them.
  definition.fields = {Field("Key", eftInteger), Field("Token", eftString, 15),
                       Field("Group", eftSmallInt), Field("Version", eftInteger),
                       Field("Memo", eftBlob, 0, estMemo)};
  definition.indexes = {Index("", kKeyField, true, true),
                        Index("ByToken", kTokenField, false, true),
                        Index("ByGroup", kGroupField, false, false)};
  // Small blocks, so that values take chains of several.
  definition.blob_block_size = 128;
  CreateTable(definition);
}

// Only these codes make TRowWriter::Write try again; a locked file (kErrFileLocked) is not among
// them.
bool IsLockError(uint16_t code) { return code == kErrRecordLocked || code == kErrLockFailure; }

// The buffer takes its size from the cursor here, once, and the image keeps a reference, so the
// cursor must outlive it.
TRowImage::TRowImage(TDataFile& cursor) : cursor_(cursor), bytes_(cursor.RecordSize()) {
  cursor_.InitRecord(bytes_);
}

void TRowImage::SetKey(int32_t key) {
  std::array<uint8_t, 4> bytes{};
  StoreLittleEndian<int32_t>(bytes.data(), key);
  cursor_.PutField(TFieldList::FieldList, kKeyField, false, bytes.data(), bytes_);
}

void TRowImage::SetToken(std::string_view token) {
  std::vector<uint8_t> bytes(cursor_.GetFieldDesc(TFieldList::FieldList, kTokenField).data_size);
  // Copies at most one byte less than the field holds; the buffer starts zeroed, so a cut token
  // still ends with a zero.
  std::copy_n(token.begin(), std::min(token.size(), bytes.size() - 1), bytes.begin());
  cursor_.PutField(TFieldList::FieldList, kTokenField, false, bytes.data(), bytes_);
}

void TRowImage::SetGroup(int16_t group) {
  std::array<uint8_t, 2> bytes{};
  StoreLittleEndian<int16_t>(bytes.data(), group);
  cursor_.PutField(TFieldList::FieldList, kGroupField, false, bytes.data(), bytes_);
}

// Sets everything but the memo, which goes through a BLOB handle and is written separately by
// WriteMemo.
void TRowImage::SetFields(int32_t key, int32_t version) {
  const TRowValues values = RowValues(key, version);
  SetKey(key);
  SetToken(values.token);
  SetGroup(values.group);
  std::array<uint8_t, 4> bytes{};
  StoreLittleEndian<int32_t>(bytes.data(), version);
  cursor_.PutField(TFieldList::FieldList, kVersionField, false, bytes.data(), bytes_);
}

int32_t TRowImage::Key() const {
  std::array<uint8_t, 4> bytes{};
  cursor_.GetField(TFieldList::FieldList, kKeyField, bytes.data(), bytes_);
  return LoadLittleEndian<int32_t>(bytes.data());
}

int32_t TRowImage::Version() const {
  std::array<uint8_t, 4> bytes{};
  cursor_.GetField(TFieldList::FieldList, kVersionField, bytes.data(), bytes_);
  return LoadLittleEndian<int32_t>(bytes.data());
}

std::string TRowImage::Token() const {
  // One zeroed byte more than the field, so the text ends even when the field is full.
  std::vector<char> bytes(cursor_.GetFieldDesc(TFieldList::FieldList, kTokenField).data_size + 1);
  cursor_.GetField(TFieldList::FieldList, kTokenField, reinterpret_cast<uint8_t*>(bytes.data()),
                   bytes_);
  return bytes.data();
}

int16_t TRowImage::Group() const {
  std::array<uint8_t, 2> bytes{};
  cursor_.GetField(TFieldList::FieldList, kGroupField, bytes.data(), bytes_);
  return LoadLittleEndian<int16_t>(bytes.data());
}

// Leaves the handle open for the append or modify that follows, also when a step throws; the
// caller must call CloseMemo on both paths.
void TRowImage::WriteMemo(const std::vector<uint8_t>& memo) {
  CheckCode(cursor_.OpenBlob(TFieldList::FieldList, kMemoField, 2, bytes_));
  // Without this, a shorter value would keep the tail of a longer old one. It is also all that an
  // empty memo needs.
  CheckCode(cursor_.TruncateBlob(TFieldList::FieldList, kMemoField, 0, bytes_));
  if (!memo.empty()) {
    CheckCode(cursor_.WriteBlob(TFieldList::FieldList, kMemoField,
                                static_cast<uint32_t>(memo.size()), memo.data(), 0, bytes_));
  }
}

std::vector<uint8_t> TRowImage::ReadMemo() {
  // A null field reads as an empty memo, so the two compare equal in ReadRows.
  if (cursor_.GetField(TFieldList::FieldList, kMemoField, nullptr, bytes_)) return {};
  CheckCode(cursor_.OpenBlob(TFieldList::FieldList, kMemoField, 1, bytes_));
  uint32_t length = 0;
  CheckCode(cursor_.GetBlobSize(TFieldList::FieldList, kMemoField, length, bytes_));
  std::vector<uint8_t> memo(length);
  uint32_t delivered = 0;
  CheckCode(cursor_.ReadBlob(TFieldList::FieldList, kMemoField, delivered, length, memo.data(), 0,
                             bytes_));
  CloseMemo();
  return memo;
}

// Does nothing when no handle is open, so error paths may call it wherever the failure came.
void TRowImage::CloseMemo() {
  if (cursor_.IsBlobOpen(TFieldList::FieldList, kMemoField, bytes_)) {
    cursor_.FreeBlob(TFieldList::FieldList, kMemoField, bytes_);
  }
}

TRowWriter::TRowWriter(const std::string& table_name, bool exclusive) {
  cursor_.SetFileName(table_name);
  cursor_.SetExclusive(exclusive);
  cursor_.Open();
  cursor_.SelectIndex(kPrimaryIndex);
}

TRowWriter::~TRowWriter() {
  // An exception leaving a destructor would end the process.
  try {
    cursor_.Close();
  } catch (...) {
    // A writer that failed is closed without its unwritten changes.
  }
}

// Runs the write at most 51 times: the first try and kMaxLockRetries more. Other engine errors are
// thrown on at once, and exceptions of other types pass through uncaught. As the write may run
// again, it must build its image anew each time.
void TRowWriter::Write(const std::function<void()>& write, const std::function<bool()>& done) {
  for (int attempt = 0;; ++attempt) {
    try {
      write();
      return;
    } catch (const ETorvikEngineError& error) {
      // Comes before the rethrow, so that a failed try leaves no record locks behind, whether it
      // is repeated or given up.
      cursor_.UnlockAllRecords();
      if (!IsLockError(error.Code()) || attempt == kMaxLockRetries) throw;
      ++lock_retries_;
    }
    // The check reads and may meet a lock error of its own: that try then
    // counts as a retry too.
    try {
      // A lock error does not prove that nothing was written. If the change is already there,
      // repeating it would be wrong: a second append would meet its own key, and a second delete
      // would find no record.
      if (done()) return;
    } catch (const ETorvikEngineError& error) {
      if (!IsLockError(error.Code())) throw;
    }
  }
}

// The image serves as search key and as result: when the key is found it holds the record, and the
// cursor stands on it for Modify and Delete. The search relies on the primary index the
// constructor selected.
bool TRowWriter::GoTo(int32_t key, TRowImage& image) {
  image.SetKey(key);
  return cursor_.FindKey(false, image.Bytes(), image.Bytes(), 0, false, 0);
}

// Gives -1 for a missing record, which is how Delete recognises that it is done, so real versions
// must not be negative.
int32_t TRowWriter::VersionOf(int32_t key) {
  TRowImage image(cursor_);
  return GoTo(key, image) ? image.Version() : -1;
}

void TRowWriter::Append(int32_t key, int32_t version) {
  Write(
      [&] {
        TRowImage image(cursor_);
        image.SetFields(key, version);
        try {
          image.WriteMemo(RowValues(key, version).memo);
          cursor_.AppendRecord(image.Bytes());
        } catch (...) {
          image.CloseMemo();
          throw;
        }
        image.CloseMemo();
      },
      [&] { return VersionOf(key) == version; });
}

void TRowWriter::Modify(int32_t key, int32_t version) {
  Write(
      [&] {
        TRowImage image(cursor_);
        if (!GoTo(key, image)) throw std::logic_error("no record " + std::to_string(key));
        // The current record must be in the image before the new fields are set, because WriteMemo
        // then works on the memo this record already has.
        CheckCode(cursor_.ReadCurrent(image.Bytes(), true));
        image.SetFields(key, version);
        try {
          image.WriteMemo(RowValues(key, version).memo);
          cursor_.ModifyRecord(image.Bytes(), true, true);
        } catch (...) {
          image.CloseMemo();
          throw;
        }
        image.CloseMemo();
      },
      [&] { return VersionOf(key) == version; });
}

void TRowWriter::Delete(int32_t key) {
  Write(
      [&] {
        TRowImage image(cursor_);
        if (!GoTo(key, image)) throw std::logic_error("no record " + std::to_string(key));
        cursor_.DeleteRecord(true);
      },
      [&] { return VersionOf(key) == -1; });
}

namespace {

// Walks the index in its order; the visitor gets every record image.
void WalkIndex(TDataFile& cursor, uint8_t index_number,
               const std::function<void(TRowImage&)>& visit) {
  // The selection stays changed after the walk. One image is reused for all records, so a visitor
  // must copy what it wants to keep.
  cursor.SelectIndex(index_number);
  cursor.First();
  TRowImage image(cursor);
  while (cursor.ReadNext(image.Bytes()) == 0) visit(image);
}

}  // namespace

// Collects damage to the content as problems instead of stopping at the first, while engine errors
// outside the memo read are thrown to the caller.
TTableReading ReadRows(const std::string& table_name) {
  TTableReading reading;
  TDataFile cursor;
  cursor.SetFileName(table_name);
  cursor.SetReadOnly(true);
  cursor.Open();
  const auto problem = [&](std::string text) { reading.problems.push_back(std::move(text)); };
  WalkIndex(cursor, kPrimaryIndex, [&](TRowImage& image) {
    const int32_t key = image.Key();
    const int32_t version = image.Version();
    // For a key given twice the first version stays in rows, and the count check below compares
    // against distinct keys.
    if (!reading.rows.emplace(key, version).second) {
      problem("the primary index gives key " + std::to_string(key) + " twice");
    }
    const TRowValues values = RowValues(key, version);
    if (image.Token() != values.token || image.Group() != values.group) {
      reading.bad_values.insert(key);
      problem("record " + std::to_string(key) + " version " + std::to_string(version) +
              " has the token " + image.Token() + " and the group " +
              std::to_string(image.Group()));
    }
    bool memo_sound = false;
    try {
      memo_sound = image.ReadMemo() == values.memo;
    } catch (const ETorvikEngineError&) {
      // ReadMemo leaves its handle open when it throws, and the same image goes on to the next
      // record.
      image.CloseMemo();
    }
    if (!memo_sound) {
      reading.bad_values.insert(key);
      problem("record " + std::to_string(key) + " version " + std::to_string(version) +
              " has another BLOB value");
    }
  });
  if (cursor.RecordCount() != reading.rows.size()) {
    problem("the cursor counts " + std::to_string(cursor.RecordCount()) + " records, the index " +
            "gives " + std::to_string(reading.rows.size()));
  }
  // The secondary indexes give the same records, in their order.
  std::string last_token;
  TRows by_token;
  WalkIndex(cursor, kTokenIndex, [&](TRowImage& image) {
    // Equal tokens are reported too, since this index is unique; ByGroup below allows equal
    // neighbours and reports only a falling group.
    if (image.Token() <= last_token) problem("ByToken is out of order at " + image.Token());
    last_token = image.Token();
    by_token.emplace(image.Key(), image.Version());
  });
  int16_t last_group = -1;
  TRows by_group;
  WalkIndex(cursor, kGroupIndex, [&](TRowImage& image) {
    if (image.Group() < last_group) problem("ByGroup is out of order at " + image.Token());
    last_group = image.Group();
    by_group.emplace(image.Key(), image.Version());
  });
  for (const auto& [name, rows] : {std::pair{"ByToken", &by_token}, {"ByGroup", &by_group}}) {
    for (const std::string& difference : CompareRows(reading.rows, *rows)) {
      problem(std::string(name) + ": " + difference);
    }
  }
  cursor.Close();
  return reading;
}

// An empty result means equal tables. Expected {2: 2, 3: 0} against found {2: 0, 4: 0} gives three
// lines: 2 has version 0, not 2; 3 is missing; 4 should not exist.
std::vector<std::string> CompareRows(const TRows& expected, const TRows& found) {
  std::vector<std::string> differences;
  for (const auto& [key, version] : expected) {
    const auto it = found.find(key);
    if (it == found.end()) {
      differences.push_back("record " + std::to_string(key) + " is missing");
    } else if (it->second != version) {
      differences.push_back("record " + std::to_string(key) + " has version " +
                            std::to_string(it->second) + ", not " + std::to_string(version));
    }
  }
  for (const auto& [key, version] : found) {
    if (!expected.contains(key)) {
      differences.push_back("record " + std::to_string(key) + " should not exist");
    }
  }
  return differences;
}

}  // namespace torvik::reliability
