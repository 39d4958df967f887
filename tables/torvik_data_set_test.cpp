/*
 * Runs the data set against real table files in the fixture's directory. MakePeople creates the
 * table and fills it through a writer data set, which it closes before the test opens its own. A
 * test then opens one or two data sets by file name, each with its own cursor, mostly in name
 * order, and drives them through the public calls. Results are checked in the field values, the
 * order of names, the raw active buffer and the exception texts.
 */
#include "tables/torvik_data_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/data/table_checker.h"
#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/exception_report.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "tables/directory_tables_testing.h"

namespace tables {
namespace {

using namespace platform::db;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Field;
using testing::Index;
using testing::PrimaryIndex;
using testing::TablesTest;

// A data set over a cursor of its own: the table file and the index the
// test names, shared.
class TCursorDataSet : public TTorvikDataSet {
 public:
  explicit TCursorDataSet(std::string file_name, std::string index_name = "")
      : file_name_(std::move(file_name)), index_name_(std::move(index_name)) {
    // The name leads the error texts, which is why the tests expect messages starting with
    // "People: ".
    SetName("People");
  }

  TBookmarkFlag ActiveFlag() { return GetBookmarkFlag(ActiveBuffer()); }
  // Hides the data set's own Active(), so on this class the call gives the raw record buffer and
  // not the open flag.
  TRecordBuffer Active() const { return ActiveBuffer(); }
  using TTorvikDataSet::BookmarkSize;
  using TTorvikDataSet::CalcFieldsSize;
  using TTorvikDataSet::Cursor;
  using TTorvikDataSet::GetBookmarkFlag;
  int created = 0;

 protected:
  // Each call opens the file anew, so two data sets on one table do not share a position. The
  // index is selected once the file is open.
  std::unique_ptr<torvik::TDataFile> CreateCursor() override {
    auto cursor = std::make_unique<torvik::TDataFile>();
    cursor->SetFileName(file_name_);
    cursor->Open();
    cursor->SelectIndex(index_name_);
    ++created;
    return cursor;
  }

 private:
  std::string file_name_;
  std::string index_name_;
};

// Records a report of the application's standard exception report.
class ReportRecorder {
 public:
  // The installed handler points at this object, so the destructor has to put the earlier one back
  // before the object goes.
  ReportRecorder()
      : previous_(SetExceptionReport(
            [this](const std::exception& error) { reports.push_back(error.what()); })) {}
  ~ReportRecorder() { SetExceptionReport(previous_); }
  // Stands before previous_ because members are built in order of declaration: the vector must
  // exist when the handler that appends to it is installed.
  std::vector<std::string> reports;

 private:
  TExceptionReport previous_;
};

// People by name: "Name" string 20, "Qty" integer, "Amount" BCD of 2
// decimals, "id" auto-increment.
class DataSetTest : public TablesTest {
 protected:
  // Writes the rows in the order given. The id is left to the auto-increment, and Amount gets no
  // value here.
  std::string MakePeople(const std::vector<std::pair<std::string, int>>& rows) {
    torvik::TTableDefinition definition;
    definition.table_name = (Directory() / "people.DAT").string();
    torvik::TFieldDescriptor amount = Field("Amount", torvik::eftBCD);
    amount.declared_decimals = 2;
    definition.fields = {Field("Name", torvik::eftString, 20), Field("Qty", torvik::eftInteger),
                         amount, Field("id", torvik::eftInteger, 0, torvik::estAutoInc)};
    // Fields are numbered from 1 in the order of the definition, so 1 is Name and 4 is id.
    definition.indexes = {PrimaryIndex(4), Index("byname", {1})};
    torvik::CreateTable(definition);
    TCursorDataSet writer(definition.table_name);
    writer.Open();
    for (const auto& [name, qty] : rows) {
      writer.Append();
      writer.FieldByName("Name")->SetAsString(name);
      writer.FieldByName("Qty")->SetAsInteger(qty);
      writer.Post();
    }
    // Closed before the name is handed back, so the test opens a finished table.
    writer.Close();
    return definition.table_name;
  }

  // The rows go in out of name order, so a walk by name differs from the order of entry. Each Qty
  // is the person's place by name, Anna 1 to Emil 5, which makes the expected rows of a Qty filter
  // easy to work out.
  std::string MakeFivePeople() {
    return MakePeople({{"Dora", 4}, {"Anna", 1}, {"Emil", 5}, {"Bert", 2}, {"Carl", 3}});
  }

  // Walks the whole data set and leaves it at the end, so a test that needs a certain record
  // afterwards has to move there again.
  static std::vector<std::string> Names(TDataSet& data_set) {
    std::vector<std::string> names;
    for (data_set.First(); !data_set.Eof(); data_set.Next()) {
      names.push_back(data_set.FieldByName("Name")->AsString());
    }
    return names;
  }
};

// The buffer holds the record image, 5 bytes of calculated fields, 8 bytes of record information
// and then the bookmark. The sizes that depend on the table are taken from the cursor, so the test
// does not repeat them as numbers.
TEST_F(DataSetTest, BuffersAreLaidOutAfterTheRecordImageAndTheCalculatedFields) {
  TCursorDataSet people(MakeFivePeople(), "byname");
  // Persistent fields with one calculated field of 4 + 1 bytes.
  const auto add = [&people](TField* field, const char* name) {
    field->SetFieldName(name);
    field->SetDataSet(&people);
  };
  auto* name = new TStringField(&people);
  name->SetSize(20);
  add(name, "Name");
  add(new TIntegerField(&people), "Qty");
  add(new TAutoIncField(&people), "id");
  // Set up by hand, since a calculated field needs its kind as well as its name before it joins
  // the data set.
  auto* twice = new TIntegerField(&people);
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&people);
  people.OnCalcFields = [](TDataSet& data_set) {
    data_set.FieldByName("Twice")->SetAsInteger(2 * data_set.FieldByName("Qty")->AsInteger());
  };
  people.Open();

  const int record_size = static_cast<int>(people.Cursor()->RecordSize());
  EXPECT_EQ(people.RecordSize(), record_size);
  EXPECT_EQ(people.CalcFieldsSize(), 5);
  EXPECT_EQ(people.RecInfoOffset(), record_size + 5);
  EXPECT_EQ(people.BookmarkOffset(), people.RecInfoOffset() + 8);
  // The bookmark of an index order is the record's whole key.
  EXPECT_EQ(people.BookmarkSize(), people.Cursor()->BookmarkSize());
  EXPECT_GT(people.BookmarkSize(), 4);
  EXPECT_EQ(people.RecBufSize(), people.BookmarkOffset() + people.BookmarkSize());

  people.First();
  people.Next();
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Bert");
  // Bert has a Qty of 2, doubled by the OnCalcFields handler.
  EXPECT_EQ(people.FieldByName("Twice")->AsInteger(), 4);
  EXPECT_EQ(people.RecNo(), 2);
  int32_t stored_number = 0;
  // Copied out because the offset need not be aligned for a 32-bit read. The record number fills
  // the first 4 bytes of the information, and the bookmark flag follows at byte 4.
  std::memcpy(&stored_number, people.Active() + people.RecInfoOffset(), 4);
  EXPECT_EQ(stored_number, 2);
  EXPECT_EQ(people.Active()[people.RecInfoOffset() + 4], bfCurrent);
  const TBookmark bookmark = people.GetBookmark();
  EXPECT_TRUE(
      std::equal(bookmark.begin(), bookmark.end(), people.Active() + people.BookmarkOffset()));

  // In the filter state a calculated field has no value.
  bool calculated_seen = true;
  // The variable starts as true, so the check below fails if the handler does not run at all. The
  // field reads as null because FilterRecord clears the bytes behind the image.
  people.SetOnFilterRecord([&](TDataSet& data_set, bool&) {
    calculated_seen = !data_set.FieldByName("Twice")->IsNull();
  });
  people.SetFiltered(true);
  EXPECT_FALSE(calculated_seen);
}

TEST_F(DataSetTest, ANewRecordCarriesMinusOneAndTheInsertedFlagUntilPosted) {
  TCursorDataSet people(MakeFivePeople(), "byname");
  people.Open();
  people.Append();
  EXPECT_EQ(people.ActiveFlag(), bfInserted);
  EXPECT_EQ(people.RecNo(), -1);
  people.FieldByName("Name")->SetAsString("Cleo");
  EXPECT_EQ(people.RecNo(), -1);
  people.Post();
  EXPECT_EQ(people.ActiveFlag(), bfCurrent);
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Cleo");
  EXPECT_EQ(people.RecNo(), 4);  // Anna, Bert, Carl, Cleo
  // The five rows already there took their ids first, so the new one lies above 5.
  EXPECT_GT(people.FieldByName("id")->AsInteger(), 5);
}

TEST_F(DataSetTest, AnEmptyDataSetReadsNoFieldFromItsBuffer) {
  TCursorDataSet people(MakePeople({}), "byname");
  people.Open();
  ASSERT_TRUE(people.IsEmpty());
  // A has-value flag left in the buffer is never looked at.
  const int name_offset = people.Cursor()->GetFieldDesc(torvik::TFieldList::FieldList, 1).offset;
  // Plants a has-value flag and a letter where Name is stored. If the empty data set looked into
  // its buffer, the field would read as "X".
  people.Active()[name_offset] = 1;
  people.Active()[name_offset + 1] = 'X';
  EXPECT_TRUE(people.FieldByName("Name")->IsNull());
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "");
  EXPECT_EQ(people.RecNo(), -1);
  EXPECT_EQ(people.RecordCount(), 0);
}

TEST_F(DataSetTest, BookmarksCompareInTheActiveOrderAndGoStaleWithTheirRecord) {
  TCursorDataSet people(MakeFivePeople(), "byname");
  people.Open();
  people.First();
  const TBookmark anna = people.GetBookmark();
  people.Last();
  const TBookmark emil = people.GetBookmark();

  struct Case {
    TBookmark first, second;
    int expected;
  };
  // An empty bookmark sorts behind a real one and equals another empty one. The remaining cases
  // follow the name order, Anna before Emil, in both directions and against itself.
  const std::vector<Case> cases = {{{}, {}, 0},      {{}, anna, 1},   {anna, {}, -1},
                                   {anna, emil, -1}, {emil, anna, 1}, {anna, anna, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(people.CompareBookmarks(c.first, c.second), c.expected);
  }

  EXPECT_TRUE(people.BookmarkValid(anna));
  people.First();
  people.Delete();
  // The cursor finds the nearest record for a deleted one's bookmark; the
  // bookmark is no longer valid all the same.
  EXPECT_FALSE(people.BookmarkValid(anna));
  EXPECT_TRUE(people.BookmarkValid(emil));
  // Two bytes are too short for a bookmark of this order.
  EXPECT_FALSE(people.BookmarkValid({1, 2}));

  people.GotoBookmark(emil);
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Emil");
  people.Close();
  EXPECT_FALSE(people.BookmarkValid(emil));
  // On a closed data set the comparison gives 0 even for two bookmarks that differed while it was
  // open.
  EXPECT_EQ(people.CompareBookmarks(anna, emil), 0);
}

TEST_F(DataSetTest, RecordNumbersAreSetAndReadInTheActiveOrder) {
  TCursorDataSet people(MakeFivePeople(), "byname");
  people.Open();
  int scrolls = 0;
  people.AfterScroll = [&](TDataSet&) { ++scrolls; };
  people.SetRecNo(4);
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Dora");
  EXPECT_EQ(people.RecNo(), 4);
  EXPECT_EQ(scrolls, 1);
  // The data set already stands on record 4, so no second scroll event is expected.
  people.SetRecNo(4);
  EXPECT_EQ(scrolls, 1);
  people.Next();
  EXPECT_EQ(people.RecNo(), 5);
  EXPECT_EQ(people.RecordCount(), 5);
}

TEST_F(DataSetTest, FilterTextAndFilterEventTogetherChooseTheRecords) {
  TCursorDataSet people(MakeFivePeople(), "byname");
  // Text, handler and flag are set while the data set is closed, so opening it has to put both
  // filters into force.
  people.SetFilterText("Qty > 1");
  people.SetOnFilterRecord([](TDataSet& data_set, bool& accept) {
    accept = data_set.FieldByName("Name")->AsString() != "Carl";
  });
  people.SetFiltered(true);
  people.Open();
  // The text removes Anna, whose Qty is 1, and the handler removes Carl.
  EXPECT_THAT(Names(people), ElementsAre("Bert", "Dora", "Emil"));
  EXPECT_EQ(people.RecordCount(), 3);
  EXPECT_FALSE(people.IsSequenced());

  // A new text while open takes the old one's place.
  people.SetFilterText("Qty < 5");
  // Now the text removes Emil with a Qty of 5. Carl is still missing, which shows that the handler
  // outlived the change of text.
  EXPECT_THAT(Names(people), ElementsAre("Anna", "Bert", "Dora"));
  // A new handler too; none leaves the text alone.
  people.SetOnFilterRecord(nullptr);
  EXPECT_THAT(Names(people), ElementsAre("Anna", "Bert", "Carl", "Dora"));
  people.SetFiltered(false);
  EXPECT_THAT(Names(people), ElementsAre("Anna", "Bert", "Carl", "Dora", "Emil"));
  EXPECT_TRUE(people.IsSequenced());

  // A text that does not parse changes nothing.
  people.SetFiltered(true);
  // The parser fails before the old filter is replaced or the text stored, so the old text and its
  // rows remain.
  EXPECT_THROW(people.SetFilterText("Nope = 1"), EDatabaseError);
  EXPECT_EQ(people.Filter(), "Qty < 5");
  EXPECT_THAT(Names(people), ElementsAre("Anna", "Bert", "Carl", "Dora"));
}

TEST_F(DataSetTest, AFailingFilterEventIsReportedAndKeepsTheVerdictItHad) {
  TCursorDataSet people(MakeFivePeople(), "byname");
  ReportRecorder recorder;
  // Anna: refused, then fails. Bert: fails with the flag untouched. The
  // others are accepted normally.
  people.SetOnFilterRecord([](TDataSet& data_set, bool& accept) {
    const std::string name = data_set.FieldByName("Name")->AsString();
    if (name == "Anna") {
      accept = false;
      throw platform::Exception("no Anna");
    }
    if (name == "Bert") throw platform::Exception("no Bert");
    accept = name != "Dora";
  });
  people.SetFiltered(true);
  people.Open();
  // Bert stays because the flag was still true when his handler call failed. Anna had been refused
  // before hers did, and Dora is refused without a failure.
  EXPECT_THAT(Names(people), ElementsAre("Bert", "Carl", "Emil"));
  // Contains allows for repeats, as the handler may run more than once for the same record.
  EXPECT_THAT(recorder.reports, ::testing::Contains("no Anna"));
  EXPECT_THAT(recorder.reports, ::testing::Contains("no Bert"));
}

TEST_F(DataSetTest, SettingFilteredToItsValueStillGoesToTheFirstRecord) {
  TCursorDataSet people(MakeFivePeople(), "byname");
  people.Open();
  people.Last();
  people.SetFiltered(false);
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Anna");
  EXPECT_TRUE(people.Bof());
}

TEST_F(DataSetTest, FindRecordHonoursTheFiltersWhileFilteredIsOff) {
  TCursorDataSet people(MakeFivePeople(), "byname");
  people.SetFilterText("Qty >= 3");
  people.SetOnFilterRecord([](TDataSet& data_set, bool& accept) {
    accept = data_set.FieldByName("Name")->AsString() != "Dora";
  });
  people.Open();
  EXPECT_THAT(Names(people), ElementsAre("Anna", "Bert", "Carl", "Dora", "Emil"));
  ASSERT_TRUE(people.FindFirst());
  // A Qty of 3 or more leaves Carl, Dora and Emil, and the handler takes out Dora. The searches
  // below therefore move between Carl and Emil.
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Carl");
  ASSERT_TRUE(people.FindNext());
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Emil");
  EXPECT_FALSE(people.FindNext());
  EXPECT_FALSE(people.Found());
  // The failed search left the data set on Emil, so the one before is Carl. Had the search gone on
  // from the end of the file, it would give Emil again.
  ASSERT_TRUE(people.FindPrior());
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Carl");
  ASSERT_TRUE(people.FindLast());
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Emil");
  // The filters are off again afterwards.
  EXPECT_EQ(people.RecordCount(), 5);
}

TEST_F(DataSetTest, EditPostCancelDeleteAndAppendReachTheTable) {
  const std::string file = MakeFivePeople();
  TCursorDataSet people(file, "byname");
  TCursorDataSet other(file, "byname");
  people.Open();
  other.Open();

  people.First();
  people.Edit();
  people.FieldByName("Name")->SetAsString("Zoe");
  // The raw value counts in ten-thousandths, so 125000 is 12.5.
  people.FieldByName("Amount")->SetAsCurrency(platform::Currency::FromRaw(125000));
  people.Post();
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Zoe");
  // Renaming Anna to Zoe moves the record from first to last in name order, and the data set
  // follows it there.
  EXPECT_EQ(people.RecNo(), 5);

  people.First();
  people.Edit();
  people.FieldByName("Name")->SetAsString("Ugo");
  people.Cancel();
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Bert");

  people.Delete();
  // After the delete the data set stands on the record that followed, Carl.
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Carl");
  people.Append();
  people.FieldByName("Name")->SetAsString("Adam");
  people.FieldByName("Qty")->SetAsInteger(9);
  people.Post();
  EXPECT_THAT(Names(people), ElementsAre("Adam", "Carl", "Dora", "Emil", "Zoe"));

  // The stored BCD value: 12.5 with two decimals is 12502.
  people.Last();
  std::vector<uint8_t> amount(8);
  // GetField returns true for null, so false here means that the amount has a value.
  EXPECT_FALSE(
      people.Cursor()->GetField(torvik::TFieldList::FieldList, 3, amount.data(),
                                {people.Active(), static_cast<size_t>(people.RecordSize())}));
  EXPECT_EQ(torvik::LoadLittleEndian<int64_t>(amount.data()), 12502);
  EXPECT_EQ(people.FieldByName("Amount")->AsCurrency(), platform::Currency::FromRaw(125000));

  // The other data set sees the posts once it refreshes.
  other.Refresh();
  EXPECT_THAT(Names(other), ElementsAre("Adam", "Carl", "Dora", "Emil", "Zoe"));
  people.Close();
  other.Close();
  // Both data sets are closed before the check, which must find nothing to report in the table.
  EXPECT_THAT(torvik::CheckTable(file), ElementsAre());
}

TEST_F(DataSetTest, FieldWritesOutsideTheirStatesAreRefused) {
  TCursorDataSet people(MakeFivePeople(), "byname");
  people.Open();
  people.First();
  try {
    people.FieldByName("Name")->SetAsString("X");
    // FAIL records the failure and returns without throwing, so the catch below does not take it
    // for the expected error.
    FAIL() << "a write in browse state went through";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Dataset not in edit or insert mode");
  }
  people.FieldByName("Qty")->SetReadOnly(true);
  people.Edit();
  try {
    people.FieldByName("Qty")->SetAsInteger(7);
    FAIL() << "a read-only field took a value";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Field 'Qty' cannot be modified");
  }
  try {
    // This write is allowed in edit state and puts "Y" into the active buffer. The error has to
    // come from the next line.
    people.FieldByName("Name")->SetNewValue(platform::Variant("Y"));
    people.SetStateFieldValue(dsOldValue, *people.FieldByName("Name"), platform::Variant("Y"));
    FAIL() << "an old value took a value";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Field 'Name' cannot be modified");
  }
  // The old value is the stored one.
  EXPECT_EQ(people.FieldByName("Name")->OldValue().AsString(), "Anna");
  // The active buffer holds the new value while the old one was read again from the table, so the
  // two differ until Cancel.
  EXPECT_EQ(people.FieldByName("Name")->AsString(), "Y");
  people.Cancel();
}

// The class does not override CreateCursor, so the open has no cursor to work with. It must fail
// with the handle error and leave the data set closed.
TEST_F(DataSetTest, ADataSetWithoutCursorFailsToOpen) {
  class TNoCursor : public TTorvikDataSet {
  } data_set;
  data_set.SetName("Nothing");
  try {
    data_set.Open();
    FAIL() << "opened without a cursor";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Nothing: Error creating table handle.");
  }
  EXPECT_FALSE(data_set.Active());
}

}  // namespace
}  // namespace tables
