// A data file's bytes as a cursor opening it reads them: the header decoded,
// the descriptor block and the file length checked into the table's layout,
// and then every field of every record slot read, by the stored descriptors
// from the slot's image and by the cursor's field list from a record buffer
// holding it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_encryption.h"
#include "engine/data/data_format/table_layout.h"
#include "fuzz/fuzz_support.h"

using namespace torvik;
using namespace torvik::fuzzing;

namespace {

constexpr std::string_view kFileName = "fuzz.DAT";

// Calculated fields live in the record buffer only; the stored descriptors
// give them no place in the image.
void ReadFields(const TFieldDescriptors& fields, std::span<const uint8_t> record,
                bool stored_only) {
  std::vector<uint8_t> value(256);
  for (const TFieldDescriptor& field : fields) {
    if (stored_only && field.IsCalculated()) continue;
    GetFieldValue(field, record, value.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kDataFileHeaderSize) return 0;
  const TFuzzSession session;
  const std::span<const uint8_t> file(data, size);
  std::optional<TTableLayout> layout;
  if (!Completes([&] {
        const TDataFileHeader header =
            DecodeDataFileHeader(file.first<kDataFileHeaderSize>(), kFileName);
        layout.emplace(
            TTableLayout::FromFile(header, file.subspan(kDataFileHeaderSize), size, kFileName));
      })) {
    return 0;
  }
  // The layout has checked the length: every slot lies inside the file.
  const TDataFileHeader& header = layout->Header();
  std::vector<uint8_t> buffer(layout->RecordBufferSize());
  for (uint32_t slot = 1; slot < header.next_record_number; ++slot) {
    const uint64_t offset = header.RecordSlotOffset(slot);
    Require(offset + header.record_size <= size, "a record slot lies beyond the file");
    std::fill(buffer.begin(), buffer.end(), 0);
    std::copy_n(data + offset, header.record_size, buffer.begin());
    const std::span<uint8_t> image(buffer.data(), header.record_size);
    if (header.IsEncrypted()) ScrambleRecordImage(image);
    if (!Completes([&] {
          RecordStatusByte(image);
          RecordLink(image);
          RecordId(image);
          ReadFields(layout->StoredDescriptors(), image, true);
          ReadFields(layout->FieldList(), buffer, false);
        })) {
      Fail("a field of a checked layout does not lie inside its record");
    }
  }
  return 0;
}
