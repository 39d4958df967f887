// A table's three files (see table_files.h) as the engine finds them: placed
// as in-memory files of a session, opened by a cursor, checked by the table
// checker (every record, the free chain, every index against the records,
// the BLOB references), and then every field of every record slot read,
// BLOB values included, through the cursor.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/file_session.h"
#include "engine/data/data_file.h"
#include "engine/data/record_pin.h"
#include "engine/data/table_checker.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/table_files.h"

using namespace torvik;
using namespace torvik::fuzzing;

namespace {

// Bytes read of one BLOB value at most: a damaged file may claim any length.
constexpr uint32_t kBlobReadLimit = 1 << 16;
constexpr uint32_t kBlobChunk = 4096;
constexpr int kBlobReadOnly = 1;

void ReadBlob(TDataFile& table, uint16_t field_number, std::span<uint8_t> record) {
  if (table.OpenBlob(TFieldList::FieldList, field_number, kBlobReadOnly, record) != 0) return;
  uint32_t length = 0;
  table.GetBlobSize(TFieldList::FieldList, field_number, length, record);
  std::vector<uint8_t> chunk(kBlobChunk);
  for (uint32_t position = 0; position < std::min(length, kBlobReadLimit); position += kBlobChunk) {
    uint32_t read = 0;
    if (table.ReadBlob(TFieldList::FieldList, field_number, read, kBlobChunk, chunk.data(),
                       position, record) != 0 ||
        read == 0) {
      break;
    }
  }
  table.FreeBlob(TFieldList::FieldList, field_number, record);
}

// Every field of the slot's record, read from a copy of its buffer as the
// table layer reads it.
void ReadSlot(TDataFile& table, uint32_t record_number) {
  bool changed = false;
  std::vector<uint8_t> copy;
  {
    const TRecordPin record(
        table.FetchRecord(record_number, TReadAhead::Plain, TReadDirection::Forward, changed));
    if (!record) return;
    copy.assign(record->Buffer().begin(), record->Buffer().end());
  }
  std::vector<uint8_t> value(256);
  for (uint16_t number = 1; number <= table.FieldCount(); ++number) {
    if (table.GetFieldDesc(TFieldList::FieldList, number).type_code == eftBlob) {
      ReadBlob(table, number, copy);
    } else {
      table.GetField(TFieldList::FieldList, number, value.data(), copy);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzing::TTableFiles files = SplitTableFiles(std::span(data, size));
  const TFuzzSession session;
  // The password of the seed corpus's encrypted table.
  GetCurrentSession()->AddPassword("secret");
  PlaceMemoryFile("fuzz.DAT", files.data);
  PlaceMemoryFile("fuzz.IDX", files.index);
  if (!files.blob.empty()) PlaceMemoryFile("fuzz.BLB", files.blob);

  TDataFile table;
  table.SetInMemory(true);
  table.SetExclusive(true);
  table.SetFileName("fuzz.DAT");
  if (!Completes([&] { table.Open(); })) return 0;
  Completes([&] { TTableChecker(table).Check(); });
  for (uint32_t number = 1; number < table.Header().next_record_number; ++number) {
    Completes([&] { ReadSlot(table, number); });
  }
  Completes([&] { table.Close(); });
  return 0;
}
