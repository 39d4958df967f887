/*
 * Tests table creation from three sides. A new table's files are compared byte by byte with the
 * format and then opened and checked like any other table; definitions that break one rule must
 * raise the expected code and leave no data file; and replacing an existing table is repeated with
 * a different file operation failing each time. The last test relies on CodeOf giving 0 when
 * nothing was raised, and on symbolic links to show that files are written over in place.
 */
#include "engine/data/table_creation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/data/data_file_testing.h"
#include "engine/data/table_journal.h"
#include "engine/index/index_checker.h"
#include "platform/os/fault_injection.h"

namespace torvik {
namespace {

using namespace data_testing;

class TableCreationTest : public DataFileTest {
 protected:
  // The index cases below refer to these fields by number: 2 is a short text, 4 the BLOB, 5 a text
  // of 252 stored bytes, and 6 is one past the end.
  TFieldDescriptors SampleFields() const {
    return {Field("Id", eftInteger, 0, estAutoInc), Field("Name", eftString, 30),
            Field("Street", eftSmallInt), Field("Photo", eftBlob, 0, estGraphic),
            Field("Long", eftString, 250)};
  }
};

TEST_F(TableCreationTest, NewFilesFollowTheFormat) {
  TTableDefinition definition =
      Definition(SampleFields(), {PrimaryIndex({1}), Index("ByName", {2, 3})});
  definition.indexes[1].compression = 3;
  // One flag per key field: Name ascending, Street descending. The second flag is read back below.
  definition.indexes[1].field_descending = {false, true};
  definition.language_id = 0x0419;
  CreateTable(definition);

  const std::vector<uint8_t> data = ReadFile(DataPath());
  // Header and five descriptors, 3967 bytes in all: a new table has no record slots.
  ASSERT_EQ(data.size(), 127u + 5 * 768u);
  EXPECT_EQ(data[8], 3);
  EXPECT_EQ(LoadLittleEndian<uint32_t>(data.data() + 13), 1u) << "next record number";
  // The record size is 301. Id adds nothing to the sum, because the auto-increment field lies at
  // offset 5, inside the 9 bytes that begin a record; Name follows at offset 9.
  EXPECT_EQ(LoadLittleEndian<uint16_t>(data.data() + 21), 9 + 32 + 3 + 5 + 252);
  EXPECT_EQ(LoadLittleEndian<uint16_t>(data.data() + 25), 1) << "BLOB fields";
  EXPECT_EQ(LoadLittleEndian<uint16_t>(data.data() + 103), 0x0419);
  EXPECT_EQ(std::filesystem::file_size(IndexPath()), 4096u);
  EXPECT_TRUE(std::filesystem::exists(TableName() + ".BLB"));

  // From here on the table is read through the engine, which shows that the files also pass the
  // checks made on opening.
  TDataFile& cursor = OpenCursor();
  EXPECT_EQ(cursor.GetFieldDesc(TFieldList::Stored, 1).offset, 5);
  EXPECT_EQ(cursor.GetFieldDesc(TFieldList::Stored, 2).offset, 9);
  EXPECT_FALSE(cursor.IndexFile().HasNoPrimaryIndex());
  EXPECT_EQ(cursor.IndexFile().SecondaryIndexCount(), 1);
  // Descriptor 0 is the primary index, so the first secondary index is descriptor 1.
  const TIndexDescriptor& by_name = cursor.IndexFile().Header().Descriptor(1);
  EXPECT_EQ(by_name.name, "ByName");
  // 39 bytes: 32 for Name, 3 for Street and 4 more that belong to no key field.
  EXPECT_EQ(by_name.key_size, 32 + 3 + 4);
  EXPECT_EQ(by_name.compression, 3);
  EXPECT_EQ(by_name.field_descending[1], 1);
  EXPECT_TRUE(cursor.IndexFile().Header().Descriptor(0).unique);
  EXPECT_NE(cursor.BlobFile(), nullptr);
  EXPECT_TRUE(TIndexChecker(cursor.IndexFile()).Check().empty());
  EXPECT_TRUE(TTableChecker(cursor).Check().empty());
}

// Index position 0 stays reserved without a primary index, so ByName is still counted as one
// secondary index. With no BLOB field in the header, no BLOB file is made.
TEST_F(TableCreationTest, TableWithoutPrimaryIndex) {
  CreateTable(Definition({Field("Name", eftString, 10)}, {Index("ByName", {1})}));
  TDataFile& cursor = OpenCursor();
  EXPECT_TRUE(cursor.IndexFile().HasNoPrimaryIndex());
  EXPECT_EQ(cursor.IndexFile().SecondaryIndexCount(), 1);
  EXPECT_EQ(cursor.BlobFile(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(TableName() + ".BLB"));
}

TEST_F(TableCreationTest, DefinitionsThatBreakARuleAreRefused) {
  // An index on Name that is valid apart from the name under test.
  const auto named = [](std::string name) {
    TIndexDefinition index = Index(std::move(name), {2});
    return index;
  };
  std::vector<TIndexDefinition> thirty_one;
  // I0 to I30, each valid by itself, so that the number of indexes is what gets refused.
  for (int i = 0; i < 31; ++i) thirty_one.push_back(named("I" + std::to_string(i)));
  TIndexDefinition seventeen_fields = Index("Wide", std::vector<uint16_t>(17, 2));
  TIndexDefinition bad_compression = named("Squeezed");
  bad_compression.compression = 4;
  // Five times the 252 bytes of field 5 make 1260, beyond the limit of 1036; four times would be
  // 1008.
  TIndexDefinition too_long_key = Index("Huge", {5, 5, 5, 5, 5});

  struct Case {
    const char* what;
    std::vector<TIndexDefinition> indexes;
    uint16_t code;
  };
  const std::vector<Case> cases = {
      {"31 secondary indexes", thirty_one, kErrIndexLimits},
      {"17 key fields", {seventeen_fields}, kErrIndexLimits},
      {"no key field", {Index("Empty", {})}, kErrIndexLimits},
      {"compression mode 4", {bad_compression}, kErrInvalidKeySize},
      {"two primary indexes", {PrimaryIndex({1}), PrimaryIndex({2})}, kErrPrimaryIndexExists},
      {"secondary without a name", {named("  ")}, kErrSecondaryIndexNameMissing},
      {"name of 31 characters", {named(std::string(31, 'n'))}, kErrInvalidIndexName},
      {"same name in other case", {named("ByName"), named("BYNAME")}, kErrIndexExists},
      {"the system index's name", {named("sys deleted")}, kErrIndexExists},
      {"unknown field number", {Index("Bad", {6})}, kErrInvalidIndexField},
      {"field number 0", {Index("Bad", {0})}, kErrInvalidIndexField},
      {"BLOB key field", {Index("ByPhoto", {4})}, kErrInvalidIndexFieldType},
      {"key beyond 1036 bytes", {too_long_key}, kErrInvalidKeySize},
  };
  // The absent data file shows that the refusal came before any file was created. The cases share
  // one table name, so a file left by one would also fail those after it.
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf([&] { CreateTable(Definition(SampleFields(), c.indexes)); }), c.code)
        << c.what;
    EXPECT_FALSE(std::filesystem::exists(DataPath())) << c.what;
  }
}

TEST_F(TableCreationTest, TableSettingsThatBreakARuleAreRefused) {
  struct Case {
    const char* what;
    std::function<void(TTableDefinition&)> change;
    uint16_t code;
  };
  // Each change breaks one rule in an otherwise valid definition. The block size of 18 is refused
  // because the sample fields include a BLOB; "name" collides with field 2 although the case
  // differs; "many" is no number for the small integer field 3.
  const std::vector<Case> cases = {
      {"password of 16 characters", [](TTableDefinition& d) { d.password = std::string(16, 'p'); },
       kErrInvalidPassword},
      {"locale that is not installed", [](TTableDefinition& d) { d.language_id = 0x7F99; },
       kErrLanguageDriverMissing},
      {"BLOB block of 18 bytes", [](TTableDefinition& d) { d.blob_block_size = 18; },
       kErrBlobFieldLimits},
      {"duplicate field name", [](TTableDefinition& d) { d.fields[2].name = "name"; },
       kErrInvalidFieldName},
      {"bad default text", [](TTableDefinition& d) { d.fields[2].default_text = "many"; },
       kErrInvalidValidityCheck},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that changes do not add up.
    TTableDefinition definition = Definition(SampleFields());
    c.change(definition);
    EXPECT_EQ(CodeOf([&] { CreateTable(definition); }), c.code) << c.what;
    EXPECT_FALSE(std::filesystem::exists(DataPath())) << c.what;
  }
}

// A table made anew over an old one, its file operations failing one after
// the other: each failure leaves the old files byte for byte, no journal
// beside them, and the same files (links stay links); once none fails, the
// new table is there, in the same files.
TEST_F(TableCreationTest, ReplacingATableIsOneChange) {
  namespace fs = std::filesystem;
  const fs::path elsewhere = fs::path(TableName()).parent_path() / "elsewhere";
  fs::create_directory(elsewhere);
  // The old table lives in a subdirectory, and the name used from here on reaches it through
  // links. Had creation deleted and remade a file, the link would have become a plain file.
  CreateTable(
      Definition(SampleFields(), {PrimaryIndex({1}), Index("ByName", {2})}, "elsewhere/table"));
  {
    TDataFile& cursor = OpenCursor(true, "elsewhere/table");
    for (int32_t i = 1; i <= 40; ++i) {
      std::vector<uint8_t> record = BlankRecord(cursor);
      PutText(cursor, record, 2, "name " + std::to_string(i));
      cursor.AppendRecord(record);
    }
    cursor.Close();
  }
  const std::vector<std::string> extensions = {".DAT", ".IDX", ".BLB"};
  std::map<std::string, std::vector<uint8_t>> old_files;
  for (const std::string& extension : extensions) {
    fs::create_symlink(elsewhere / ("table" + extension), TableName() + extension);
    old_files[extension] = ReadFile(TableName() + extension);
  }
  // The fields differ from the old table's, so the two can be told apart by the first field's
  // name. It has a BLOB field too, so all three files are rewritten.
  const TTableDefinition replacement = Definition(
      {Field("Code", eftInteger), Field("Memo", eftBlob, 0, estMemo)}, {PrimaryIndex({1})});

  int failures = 0;
  int failed_commits = 0;
  // Operation k fails in round k. The loop has no limit of its own: it ends once k is larger than
  // the number of operations a creation performs and no fault fires.
  for (uint64_t k = 1;; ++k) {
    SCOPED_TRACE("file operation " + std::to_string(k) + " fails");
    bool fired = false;
    uint16_t code = 0;
    {
      // Lock operations are left out of the plan, so they neither fail nor count towards k.
      platform::os::ScopedFaultInjection fault(platform::os::FaultPlan{
          platform::os::kAllFileOperations & ~unsigned(platform::os::FileOperation::Lock), k});
      code = CodeOf([&] { CreateTable(replacement); });
      // Asked while the injection is still in scope; the checks after the block then run without
      // faults.
      fired = platform::os::FaultInjectionFired();
    }
    for (const std::string& extension : extensions) {
      EXPECT_TRUE(fs::is_symlink(TableName() + extension)) << extension;
    }
    // No fault fired, so the creation ran undisturbed and must have succeeded.
    if (!fired) {
      EXPECT_EQ(code, 0);
      break;
    }
    EXPECT_FALSE(fs::exists(TableJournalName(TableName())));
    if (code == 0) continue;  // a failure that the creation survives
    ++failures;
    // Stays true only if all three files equal their old contents, so a mixture of old and new
    // files counts as not restored and must then pass as a complete new table below.
    bool old_table = true;
    for (const std::string& extension : extensions) {
      old_table = old_table && ReadFile(TableName() + extension) == old_files[extension];
    }
    if (old_table) continue;
    // Only the commit's last flush, after the emptied journal made the
    // change stand, fails with the new table in place.
    ++failed_commits;
    // The creation reported an error although the old files are gone, so the new table has to be
    // whole: it must open, have the new first field and pass the checker.
    TDataFile cursor;
    cursor.SetFileName(TableName());
    cursor.Open();
    EXPECT_EQ(cursor.GetFieldDesc(TFieldList::Stored, 1).name, "Code");
    EXPECT_TRUE(TTableChecker(cursor).Check().empty());
    cursor.Close();
    // The old contents are written back, so that the next round again starts from the old table.
    for (const std::string& extension : extensions)
      WriteFile(TableName() + extension, old_files[extension]);
  }
  // Guards against a loop that ends early because faults were not injected: more than ten rounds
  // must have failed.
  EXPECT_GT(failures, 10);
  EXPECT_LE(failed_commits, 1);
  EXPECT_FALSE(fs::exists(TableJournalName(TableName())));
  TDataFile& cursor = OpenCursor();
  EXPECT_EQ(cursor.GetFieldDesc(TFieldList::Stored, 1).name, "Code");
  EXPECT_TRUE(TTableChecker(cursor).Check().empty());
}

}  // namespace
}  // namespace torvik
