#include "engine/base/rollback_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_testing.h"
#include "engine/base/file_handler.h"
#include "platform/os/fault_injection.h"
#include "platform/os/file.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed);
  return bytes;
}

std::optional<Bytes> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void PutFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class RollbackJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Start("journal");
    files_ = {Path("t.DAT"), Path("t.IDX"), Path("t.BLB")};
    // Two files over several chunks, the third absent.
    originals_ = {Pattern(3 * TRollbackJournal::kChunkSize + 1000, 1),
                  Pattern(TRollbackJournal::kChunkSize + 17, 2), std::nullopt};
    for (size_t i = 0; i < files_.size(); ++i) {
      if (originals_[i]) PutFile(files_[i], *originals_[i]);
    }
  }
  void TearDown() override { scratch_.Stop(); }

  std::string Path(const std::string& name) const { return scratch_.Directory() + "/" + name; }
  std::string JournalName() const { return Path("t.JNL"); }

  static void WriteAt(TFileHandler& file, int64_t offset, const Bytes& bytes) {
    file.Seek(offset, 0);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  // What a change does, through the file handler: writes across a chunk
  // boundary, beyond the end, a cut, an emptied file written anew and a
  // file created.
  void Change() {
    TFileHandler data;
    data.SetFileName(files_[0]);
    data.SetExclusive(true);
    data.Open();
    WriteAt(data, TRollbackJournal::kChunkSize - 10, Pattern(30, 9));
    WriteAt(data, static_cast<int64_t>(originals_[0]->size()) + 5000, Pattern(100, 8));
    WriteAt(data, 2 * TRollbackJournal::kChunkSize + 3, Pattern(5, 7));
    data.Seek(TRollbackJournal::kChunkSize / 2, 0);
    data.Write(nullptr, 0);
    WriteAt(data, 100, Pattern(40, 6));
    data.Close();
    TFileHandler index;
    index.SetFileName(files_[1]);
    index.SetExclusive(true);
    index.CreateNew();
    WriteAt(index, 0, Pattern(4096, 5));
    index.Close();
    TFileHandler blob;
    blob.SetFileName(files_[2]);
    blob.SetExclusive(true);
    blob.CreateNew();
    WriteAt(blob, 0, Pattern(300, 4));
    blob.Close();
  }

  // Runs the change in a child that ends without committing, as a killed
  // process would: the journal stays behind.
  void ChangeAndDie() {
    ASSERT_TRUE(RanInDyingChild([this] {
      new TRollbackJournal(JournalName(), files_);  // never ended: the process dies under it
      Change();
    }));
  }

  void ExpectOriginals() {
    for (size_t i = 0; i < files_.size(); ++i) {
      EXPECT_EQ(FileBytes(files_[i]), originals_[i]) << files_[i];
    }
    EXPECT_FALSE(fs::exists(JournalName()));
  }

  TEngineScratch scratch_;
  std::vector<std::string> files_;
  std::vector<std::optional<Bytes>> originals_;
};

TEST_F(RollbackJournalTest, ARollbackUndoesEveryKindOfWrite) {
  {
    TRollbackJournal journal(JournalName(), files_);
    EXPECT_TRUE(fs::exists(JournalName()));
    Change();
    EXPECT_TRUE(journal.Written());
    EXPECT_NE(FileBytes(files_[0]), originals_[0]);
    journal.RollBack();
  }
  ExpectOriginals();

  // Unended, the journal rolls back as it goes.
  {
    TRollbackJournal journal(JournalName(), files_);
    Change();
  }
  ExpectOriginals();
}

TEST_F(RollbackJournalTest, ACommitKeepsTheChangeAndRemovesTheJournal) {
  TRollbackJournal journal(JournalName(), files_);
  Change();
  journal.Commit();
  EXPECT_FALSE(fs::exists(JournalName()));
  EXPECT_EQ(FileBytes(files_[1]), Pattern(4096, 5));
  EXPECT_EQ(FileBytes(files_[2]), Pattern(300, 4));
  EXPECT_FALSE(RollBackJournalFile(JournalName(), files_));
}

TEST_F(RollbackJournalTest, AJournalLeftByADeadProcessIsRolledBack) {
  ChangeAndDie();
  ASSERT_TRUE(fs::exists(JournalName()));
  EXPECT_NE(FileBytes(files_[0]), originals_[0]);
  EXPECT_TRUE(RollBackJournalFile(JournalName(), files_));
  ExpectOriginals();
}

TEST_F(RollbackJournalTest, ATornJournalRollsBackWhatItHoldsWhole) {
  ChangeAndDie();
  const Bytes journal = *FileBytes(JournalName());
  const std::vector<std::optional<Bytes>> changed = {FileBytes(files_[0]), FileBytes(files_[1]),
                                                     FileBytes(files_[2])};
  // Cut at every point of the header and around the end of each record.
  std::vector<size_t> cuts;
  for (size_t n = 0; n <= 64; n += 8) cuts.push_back(n);
  for (size_t n = 64; n < journal.size(); n += journal.size() / 12) cuts.push_back(n);
  cuts.push_back(journal.size() - 1);
  for (const size_t cut : cuts) {
    SCOPED_TRACE("journal cut to " + std::to_string(cut) + " bytes");
    for (size_t i = 0; i < files_.size(); ++i) {
      if (changed[i]) PutFile(files_[i], *changed[i]);
    }
    PutFile(JournalName(), Bytes(journal.begin(), journal.begin() + static_cast<ptrdiff_t>(cut)));
    EXPECT_TRUE(RollBackJournalFile(JournalName(), files_));
    EXPECT_FALSE(fs::exists(JournalName()));
    if (cut < 64) {
      // Nothing was written while the header was not whole: the files stay.
      EXPECT_EQ(FileBytes(files_[0]), changed[0]);
      continue;
    }
    // The lengths come back whatever records are whole; every byte is the
    // original, the changed one or a zero the lengthening gave. (A real
    // torn record protects a write that was never made; here every write
    // was made, so the cut records' bytes stay changed.)
    for (size_t i = 0; i < 2; ++i) {
      const std::optional<Bytes> now = FileBytes(files_[i]);
      ASSERT_TRUE(now);
      ASSERT_EQ(now->size(), originals_[i]->size());
      for (size_t b = 0; b < now->size(); b += 97) {
        const bool as_changed = b < changed[i]->size() && (*now)[b] == (*changed[i])[b];
        ASSERT_TRUE((*now)[b] == (*originals_[i])[b] || as_changed || (*now)[b] == 0)
            << "byte " << b;
      }
    }
    EXPECT_FALSE(fs::exists(files_[2]));
  }
}

TEST_F(RollbackJournalTest, DamagedJournalBytesNeverGiveMoreThanAnEngineError) {
  ChangeAndDie();
  const Bytes journal = *FileBytes(JournalName());
  const Bytes changed = *FileBytes(files_[0]);
  for (size_t at = 0; at < journal.size(); at += at < 80 ? 3 : journal.size() / 16) {
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0xFF}}) {
      Bytes damaged = journal;
      damaged[at] ^= flip;
      PutFile(JournalName(), damaged);
      PutFile(files_[0], changed);
      // A damaged header means nothing; a damaged record ends the journal.
      EXPECT_TRUE(RollBackJournalFile(JournalName(), files_));
      const size_t size = FileBytes(files_[0])->size();
      ASSERT_TRUE(size == changed.size() || size == originals_[0]->size()) << "byte " << at;
      EXPECT_EQ(size == changed.size(), at < 64) << "byte " << at;
    }
  }
}

TEST_F(RollbackJournalTest, AJournalHeldByItsChangeIsLeftAlone) {
  ChangeAndDie();
  const std::optional<Bytes> changed = FileBytes(files_[0]);
  // Held without sharing, as the change that is alive holds it.
  platform::os::FileOpenOptions unshared;
  unshared.share = platform::os::FileShare::None;
  const platform::os::FileHandle held = platform::os::OpenExistingFile(JournalName(), unshared);
  ASSERT_NE(held, platform::os::kInvalidFileHandle);
  EXPECT_FALSE(TLeftoverJournal::Find(JournalName()));
  EXPECT_FALSE(RollBackJournalFile(JournalName(), files_));
  EXPECT_EQ(FileBytes(files_[0]), changed);
  EXPECT_TRUE(fs::exists(JournalName()));
  platform::os::CloseFile(held);
  // Let go (its process died): two users may hold it for the rollback.
  std::optional<TLeftoverJournal> first = TLeftoverJournal::Find(JournalName());
  std::optional<TLeftoverJournal> second = TLeftoverJournal::Find(JournalName());
  ASSERT_TRUE(first && second);
  first->RollBack(files_);
  // The second finds it emptied and puts nothing back.
  PutFile(files_[1], Pattern(10, 3));
  second->RollBack(files_);
  EXPECT_EQ(FileBytes(files_[1]), Pattern(10, 3));
  PutFile(files_[1], *originals_[1]);
  ExpectOriginals();
}

TEST_F(RollbackJournalTest, AJournalThatCannotBeRolledBackFailsNamingIt) {
  ChangeAndDie();
  // A table file that cannot be written.
  ASSERT_EQ(chmod(files_[0].c_str(), 0444), 0);
  EXPECT_EQ(CodeOf([&] { RollBackJournalFile(JournalName(), files_); }), kErrAccessDenied);
  EXPECT_TRUE(fs::exists(JournalName()));
  ASSERT_EQ(chmod(files_[0].c_str(), 0644), 0);
  EXPECT_TRUE(RollBackJournalFile(JournalName(), files_));
  ExpectOriginals();
}

TEST_F(RollbackJournalTest, OnlyTheFirstWriteOfAChunkIsJournaled) {
  TRollbackJournal journal(JournalName(), files_);
  TFileHandler data;
  data.SetFileName(files_[0]);
  data.SetExclusive(true);
  data.Open();
  for (int round = 0; round < 50; ++round) WriteAt(data, 10 + round, Pattern(8, 3));
  data.Close();
  // The header and one chunk record.
  EXPECT_EQ(platform::os::GetFileSizeAt(JournalName()), 64 + 13 + TRollbackJournal::kChunkSize + 4);
  // In-memory files and files the journal does not cover write as before.
  TFileHandler other;
  other.SetFileName(Path("other"));
  other.SetExclusive(true);
  other.CreateNew();
  WriteAt(other, 0, Pattern(10, 1));
  other.Close();
  EXPECT_EQ(platform::os::GetFileSizeAt(JournalName()), 64 + 13 + TRollbackJournal::kChunkSize + 4);
  journal.RollBack();
  ExpectOriginals();
  EXPECT_EQ(FileBytes(Path("other")), Pattern(10, 1));
}

// Making a file anew saves all of it first. Whichever step of it fails, the
// rollback puts the file back, never through the handle that read it for
// the saving (closed by then, its number free for any other file).
TEST_F(RollbackJournalTest, AFileMadeAnewIsPutBackWhateverStepOfItFails) {
  namespace os = platform::os;
  const unsigned steps = (os::FileOperation::Open | os::FileOperation::Read) |
                         (os::FileOperation::Write | os::FileOperation::Flush);
  for (uint64_t k = 1;; ++k) {
    SCOPED_TRACE("step " + std::to_string(k) + " fails");
    bool fired = false;
    {
      TRollbackJournal journal(JournalName(), files_);
      TFileHandler data;
      data.SetFileName(files_[0]);
      data.SetExclusive(true);
      {
        const os::ScopedFaultInjection fault(os::FaultPlan{steps, k});
        try {
          data.CreateNew();
          WriteAt(data, 0, Pattern(100, 9));
        } catch (const ETorvikEngineError&) {
          // The change fails here; the rollback below undoes what it did.
        }
        fired = os::FaultInjectionFired();
      }
      if (data.IsOpen()) data.Close();
      EXPECT_NO_THROW(journal.RollBack());
    }
    ExpectOriginals();
    if (!fired) break;
  }
}

}  // namespace
}  // namespace torvik
