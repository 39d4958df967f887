/*
 * Keeps a scratch table on the real disk for rollbacks to work on, and reads and seals journal
 * bytes independently of the engine. Each input starts from the same file contents, which Reset
 * writes back. SealJournal makes the checksums match whatever the fuzzer put in the bytes, and
 * RecordedLengths then tells from the header what lengths the files should have after a rollback.
 * Both depend on the layout constants below agreeing with the engine's journal format.
 */
#include "fuzz/journal_fuzzing.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "engine/base/little_endian.h"
#include "fuzz/fuzz_support.h"

namespace torvik::fuzzing {

namespace {

namespace fs = std::filesystem;

// The journal's layout (engine/base/rollback_journal.cpp).
constexpr size_t kHeaderSize = 64;
// The checksum fills bytes 60 to 63, the end of the header, and covers the 60 bytes before it.
constexpr size_t kHeaderChecksumAt = 60;
// Three lengths of 8 bytes fill 16 to 39, right up to the chunk size at 40.
constexpr size_t kLengthsAt = 16;
constexpr size_t kChunkSizeAt = 40;
// A record is this head, whose last 4 bytes (9 to 12) give the data length, then the data and a
// 4-byte checksum. With 100 data bytes it takes 117.
constexpr size_t kRecordHeadSize = 13;
constexpr size_t kRecordLengthAt = 9;
constexpr size_t kChecksumSize = 4;
constexpr uint32_t kLargestChunk = 1u << 20;
constexpr uint64_t kAbsent = UINT64_MAX;
constexpr uint8_t kMagic[] = {'T', 'V', 'K', 'J', 'R', 'N', 'L', '1'};

// CRC-32 of the bytes, continuing from `crc`; the journal's checksum is the
// common one (reflected polynomial 0xEDB88320).
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Reads bytes 40 to 43 without a check of its own; callers first make sure that the whole header
// is there.
uint32_t ChunkSize(std::span<const uint8_t> journal) {
  return LoadLittleEndian<uint32_t>(journal.data() + kChunkSizeAt);
}

TBytes Pattern(size_t size, uint8_t seed) {
  TBytes bytes(size);
  // i * 13 alone would repeat every 256 bytes; i / 509 adds one more after every 509 bytes, so
  // that data put back at the wrong place shows. With seed 1, byte 0 is 1 and byte 512 is 2.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 509 + seed);
  return bytes;
}

// The files' first state: small ones, so that the journals of changes of
// them are small inputs (a chunk is as long as what the file has of it).
const std::array<std::optional<TBytes>, TJournalScratch::kFileCount>& FirstStates() {
  static const std::array<std::optional<TBytes>, TJournalScratch::kFileCount> states = {
      Pattern(6000, 1), Pattern(1500, 2), std::nullopt};
  return states;
}

}  // namespace

TJournalScratch::TJournalScratch() {
  std::string pattern = (fs::temp_directory_path() / "torvik-journal-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so the directory's name is taken from `pattern`
  // only after the call.
  Require(mkdtemp(pattern.data()) != nullptr, "a scratch directory for the journal's files");
  directory_ = pattern;
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    file_names_.push_back((directory_ / ("t" + std::string(extension))).string());
  }
  journal_name_ = (directory_ / "t.JNL").string();
  Reset();
}

TJournalScratch::~TJournalScratch() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

void TJournalScratch::Reset() const {
  // Removing a file that does not exist is no error, so this also works when the rollback has
  // already removed the journal.
  fs::remove(journal_name_);
  for (size_t i = 0; i < kFileCount; ++i) {
    const std::optional<TBytes>& state = FirstStates()[i];
    if (!state) {
      fs::remove(file_names_[i]);
      continue;
    }
    std::ofstream out(file_names_[i], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(state->data()),
              static_cast<std::streamsize>(state->size()));
  }
}

TJournalScratch::TFileStates TJournalScratch::Files() const {
  TFileStates states;
  for (size_t i = 0; i < kFileCount; ++i) {
    std::ifstream in(file_names_[i], std::ios::binary);
    // A file that cannot be opened stays without a value, while an empty one gets an empty vector,
    // so the two compare as different.
    if (in) states[i] = TBytes(std::istreambuf_iterator<char>(in), {});
  }
  return states;
}

std::array<std::optional<uint64_t>, TJournalScratch::kFileCount> TJournalScratch::Lengths() const {
  std::array<std::optional<uint64_t>, kFileCount> lengths;
  for (size_t i = 0; i < kFileCount; ++i) {
    std::error_code error;
    const uintmax_t size = fs::file_size(file_names_[i], error);
    if (!error) lengths[i] = size;
  }
  return lengths;
}

void SealJournal(TBytes& journal) {
  if (journal.size() < kHeaderSize) return;
  // The chunk size and the salt used below lie in the header, but sealing changes only its
  // checksum field, so both keep the input's values.
  StoreLittleEndian(journal.data() + kHeaderChecksumAt,
                    Crc32(0, std::span(journal).first(kHeaderChecksumAt)));
  const uint32_t chunk_size = ChunkSize(journal);
  const uint8_t* salt = journal.data() + 12;
  size_t at = kHeaderSize;
  while (at + kRecordHeadSize <= journal.size()) {
    const uint32_t length = LoadLittleEndian<uint32_t>(journal.data() + at + kRecordLengthAt);
    // The walk stops at the first record that is empty, longer than a chunk or cut short, and
    // leaves the rest as it is. The loop's condition keeps the subtraction from wrapping: in a
    // journal of 100 bytes, a record at 64 has 23 left after its head, so at most 19 of data.
    if (length == 0 || length > chunk_size ||
        journal.size() - at - kRecordHeadSize < size_t{length} + kChecksumSize) {
      return;
    }
    // The checksum runs over the header's 4 salt bytes first and then the record's head and data,
    // which ties a record to its own journal.
    const std::span<const uint8_t> record(journal.data() + at, kRecordHeadSize + length);
    StoreLittleEndian(journal.data() + at + record.size(),
                      Crc32(Crc32(0, std::span(salt, 4)), record));
    at += record.size() + kChecksumSize;
  }
}

std::optional<std::array<std::optional<uint64_t>, TJournalScratch::kFileCount>> RecordedLengths(
    std::span<const uint8_t> journal) {
  // The size is tested first, since the comparison and the loads after it read fixed places in the
  // header.
  if (journal.size() < kHeaderSize ||
      !std::equal(std::begin(kMagic), std::end(kMagic), journal.begin())) {
    return std::nullopt;
  }
  const uint16_t version = LoadLittleEndian<uint16_t>(journal.data() + 8);
  const uint16_t file_count = LoadLittleEndian<uint16_t>(journal.data() + 10);
  const uint32_t chunk_size = ChunkSize(journal);
  if (version != 1 || file_count == 0 || file_count > TJournalScratch::kFileCount ||
      chunk_size == 0 || chunk_size > kLargestChunk ||
      LoadLittleEndian<uint32_t>(journal.data() + kHeaderChecksumAt) !=
          Crc32(0, journal.first(kHeaderChecksumAt))) {
    return std::nullopt;
  }
  std::array<std::optional<uint64_t>, TJournalScratch::kFileCount> lengths;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const uint64_t length = LoadLittleEndian<uint64_t>(journal.data() + kLengthsAt + 8 * i);
    if (length != kAbsent) lengths[i] = length;
  }
  return lengths;
}

}  // namespace torvik::fuzzing
