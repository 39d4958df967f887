// A rollback journal as the next opener of a table finds it, left by a change
// that did not end or damaged on the disk: rolled back over the table's
// three files (fuzz/journal_fuzzing.h gives the input's form).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engine/base/rollback_journal.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/journal_fuzzing.h"

using namespace torvik;
using namespace torvik::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TFuzzSession session;
  static const TJournalScratch scratch;
  scratch.Reset();
  TBytes journal(data + 1, data + size);
  if ((data[0] & kSealJournal) != 0) SealJournal(journal);
  {
    std::ofstream out(scratch.JournalName(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(journal.data()),
              static_cast<std::streamsize>(journal.size()));
  }
  const TJournalScratch::TFileStates before = scratch.Files();

  bool rolled_back = false;
  if (!Completes(
          [&] { rolled_back = RollBackJournalFile(scratch.JournalName(), scratch.FileNames()); })) {
    return 0;
  }
  Require(rolled_back, "a journal left behind is rolled back or refused");
  Require(!std::filesystem::exists(scratch.JournalName()), "a journal rolled back is removed");
  const auto recorded = RecordedLengths(journal);
  if (!recorded) {
    Require(scratch.Files() == before, "a journal without a whole header changes nothing");
    return 0;
  }
  Require(scratch.Lengths() == *recorded, "every file gets back its recorded length");
  return 0;
}
