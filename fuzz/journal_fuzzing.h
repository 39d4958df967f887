// The files a rollback-journal input is rolled back over, shared by the
// target and the seed generator, and the input's form:
//
//   0      options: bit 0 set makes the target write every checksum afresh
//          (the header's and each record's, walking the records as a
//          rollback does), so that the fuzzer reaches past them
//   1..    the journal file's bytes
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvik::fuzzing {

using TBytes = std::vector<uint8_t>;

inline constexpr uint8_t kSealJournal = 1;

// A private directory in the temporary one, removed with the object, holding
// the three files of a table "t" as a change left them: a data file, an
// index file and no BLOB file.
class TJournalScratch {
 public:
  static constexpr size_t kFileCount = 3;
  using TFileStates = std::array<std::optional<TBytes>, kFileCount>;

  TJournalScratch();
  ~TJournalScratch();
  TJournalScratch(const TJournalScratch&) = delete;
  TJournalScratch& operator=(const TJournalScratch&) = delete;

  // Puts the files back in their first state and removes any journal.
  void Reset() const;
  // The bytes of each file, none for a file that does not exist.
  TFileStates Files() const;
  // Each file's length, none for a file that does not exist.
  std::array<std::optional<uint64_t>, kFileCount> Lengths() const;

  const std::vector<std::string>& FileNames() const { return file_names_; }
  const std::string& JournalName() const { return journal_name_; }

 private:
  std::filesystem::path directory_;
  std::vector<std::string> file_names_;
  std::string journal_name_;
};

// Writes the journal's checksums as its writer would (kSealJournal).
void SealJournal(TBytes& journal);

// The original length of each file as the journal's header records it
// (none: the file did not exist), when the header is whole: the magic, the
// version, a file count and chunk size within their limits and the header's
// checksum. A journal without a whole header means nothing.
std::optional<std::array<std::optional<uint64_t>, TJournalScratch::kFileCount>> RecordedLengths(
    std::span<const uint8_t> journal);

}  // namespace torvik::fuzzing
