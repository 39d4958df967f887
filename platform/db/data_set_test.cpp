/*
 * Exercises a data set through an in-memory table and a recording link, comparing the active
 * record, the link's window of rows (the ring) and the events raised. The DataSetTest fixture
 * holds six people sorted by name, so a test can move, edit, insert, filter or set a key from Anna
 * and check the rows around her. Events travel from the data set through a TDataSource to the
 * link, which logs what it hears. The later tests subclass TMemoryDataSet and override virtual
 * steps, to watch states that are over before a call returns.
 */
#include "platform/db/data_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/blob_field.h"
#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/exception_report.h"
#include "platform/db/memory_data_set.h"
#include "platform/db/recording_link.h"
#include "platform/db/string_field.h"

namespace platform::db {
namespace {

using ::testing::ElementsAre;
using testing::TMemoryDataSet;
using testing::TRecordingLink;

// Six people in name order, seen by a link of three rows.
class DataSetTest : public ::testing::Test {
 protected:
  // The index field is named before Open and the rows are appended out of order, so the name order
  // the tests expect comes from the index and not from insertion. The ids are passed as null for
  // the auto-increment field to fill, from 1 for Dora to 6 for Carl. The score is the code of the
  // first letter, so Anna holds 'A', which is 65.
  void SetUp() override {
    people_.SetName("People");
    people_.DefineField("id", ftAutoInc);
    people_.DefineField("name", ftString, 10);
    people_.DefineField("score", ftInteger);
    people_.DefineField("notes", ftMemo);
    people_.SetIndexFieldName("name");
    people_.Open();
    for (const char* name : {"Dora", "Anna", "Fred", "Bert", "Emil", "Carl"}) {
      people_.AppendRecord(
          {Variant(), Variant(name), Variant(int32_t{static_cast<int32_t>(name[0])})});
    }
    source_.SetDataSet(&people_);
    link_.SetBufferCount(3);
    link_.SetDataSource(&source_);
    people_.First();
    // Attaching the link and going to Anna raise events of their own; they are dropped here so
    // that a test sees just those it causes itself.
    link_.events.clear();
  }

  std::string Name() { return people_.FieldByName("name")->AsString(); }

  // Records every data-set event by name.
  void RecordEvents() {
    // The returned handler outlives this call, so it copies the name pointer instead of referring
    // to the local. The pointer stays valid because the names are string literals. All handlers
    // append to the one log_, which lets a test compare whole sequences.
    auto record = [this](const char* name) {
      return [this, name](TDataSet&) { log_.push_back(name); };
    };
    people_.BeforeEdit = record("BeforeEdit");
    people_.AfterEdit = record("AfterEdit");
    people_.BeforeInsert = record("BeforeInsert");
    people_.AfterInsert = record("AfterInsert");
    people_.BeforePost = record("BeforePost");
    people_.AfterPost = record("AfterPost");
    people_.BeforeCancel = record("BeforeCancel");
    people_.AfterCancel = record("AfterCancel");
    people_.BeforeDelete = record("BeforeDelete");
    people_.AfterDelete = record("AfterDelete");
    people_.BeforeScroll = record("BeforeScroll");
    people_.AfterScroll = record("AfterScroll");
    people_.OnNewRecord = record("OnNewRecord");
  }

  // Members are destroyed in reverse order, so the link and the source go while the data set is
  // still alive. The source's destructor calls RemoveDataSource on its data set and relies on
  // that.
  TMemoryDataSet people_;
  TDataSource source_;
  TRecordingLink link_;
  std::vector<std::string> log_;
};

TEST_F(DataSetTest, RingFollowsTheActiveRecordWhenMovingAndScrolling) {
  EXPECT_EQ(people_.BufferCount(), 3);
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Anna", "Bert", "Carl"));
  EXPECT_TRUE(people_.Bof());

  // Anna is in row 0 of three, so two steps reach Carl in row 2 without moving the ring. Both
  // steps are still reported, with distance 0, because the active row changed.
  people_.Next();
  people_.Next();
  EXPECT_EQ(link_.ActiveRecord(), 2);
  EXPECT_THAT(link_.events, ElementsAre("scrolled 0", "scrolled 0"));

  link_.events.clear();
  people_.Next();  // past the last row: the ring moves one record on
  EXPECT_EQ(Name(), "Dora");
  EXPECT_EQ(link_.ActiveRecord(), 2);
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Bert", "Carl", "Dora"));
  EXPECT_THAT(link_.events, ElementsAre("scrolled 1"));

  // MoveBy returns the steps really taken: after Dora come Emil and Fred, so 10 gives 2 and sets
  // Eof. Going back 4 from Fred lands on Bert, above the ring's first row Dora, so the ring shifts
  // just far enough to show Bert in row 0. One step before him is Anna, hence 1 for -5, and after
  // that 0.
  EXPECT_EQ(people_.MoveBy(10), 2);
  EXPECT_TRUE(people_.Eof());
  EXPECT_EQ(Name(), "Fred");
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Dora", "Emil", "Fred"));

  EXPECT_EQ(people_.MoveBy(-4), 4);
  EXPECT_EQ(Name(), "Bert");
  EXPECT_EQ(link_.ActiveRecord(), 0);
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Bert", "Carl", "Dora"));
  EXPECT_EQ(people_.MoveBy(-5), 1);
  EXPECT_TRUE(people_.Bof());
  EXPECT_EQ(people_.MoveBy(-1), 0);
}

TEST_F(DataSetTest, LastAndFirstFillTheRingFromTheirEnd) {
  // Last fills the ring backwards from Fred, so the active record sits in the bottom row 2, while
  // First fills it forwards and puts Anna in row 0.
  people_.Last();
  EXPECT_TRUE(people_.Eof());
  EXPECT_EQ(Name(), "Fred");
  EXPECT_EQ(link_.ActiveRecord(), 2);
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Dora", "Emil", "Fred"));
  people_.First();
  EXPECT_TRUE(people_.Bof());
  EXPECT_EQ(link_.ActiveRecord(), 0);
}

TEST_F(DataSetTest, GotoBookmarkResyncsWithTheRecordCentred) {
  people_.MoveBy(3);  // Dora
  const TBookmark dora = people_.GetBookmark();
  ASSERT_EQ(dora.size(), 4u);
  people_.First();
  // A jump rebuilds the ring around its target: with three rows the record goes to row 1, with one
  // neighbour on either side. Fred has no successor, so for him the ring takes one more row from
  // before and he ends in row 2.
  people_.GotoBookmark(dora);
  EXPECT_EQ(Name(), "Dora");
  EXPECT_EQ(link_.ActiveRecord(), 1);
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Carl", "Dora", "Emil"));
  // Near the end the centred ring still fills from before the record.
  people_.Last();
  const TBookmark fred = people_.GetBookmark();
  people_.First();
  people_.GotoBookmark(fred);
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Dora", "Emil", "Fred"));
  EXPECT_EQ(link_.ActiveRecord(), 2);
}

TEST_F(DataSetTest, BookmarksBelongToTheActiveRecord) {
  const TBookmark anna = people_.GetBookmark();
  ASSERT_EQ(anna.size(), 4u);
  // A missing bookmark comes after every present one.
  EXPECT_EQ(people_.CompareBookmarks({}, {}), 0);
  EXPECT_EQ(people_.CompareBookmarks({}, anna), 1);
  EXPECT_EQ(people_.CompareBookmarks(anna, {}), -1);
  EXPECT_EQ(people_.CompareBookmarks(anna, anna), 0);  // the base knows no order

  people_.Insert();
  EXPECT_TRUE(people_.GetBookmark().empty());  // a new row has none yet
  people_.Cancel();
  // Recording starts after the cancelled insert, so the log holds the one scroll made by Next, and
  // the empty GotoBookmark adds nothing to it.
  RecordEvents();
  people_.Next();
  people_.GotoBookmark({});  // nowhere to go: nothing happens
  EXPECT_EQ(Name(), "Bert");
  EXPECT_THAT(log_, ElementsAre("BeforeScroll", "AfterScroll"));
  try {
    // Bookmarks of this data set are 4 bytes long, so these 2 bytes match no record. Unlike an
    // empty bookmark, which is ignored, this is an error.
    people_.GotoBookmark({1, 2});
    FAIL() << "a bookmark of another size is no record";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Record not found");
  }
  people_.GotoBookmark(anna);
  EXPECT_EQ(Name(), "Anna");
  people_.Delete();  // the ring closes up behind a deleted record
  EXPECT_EQ(Name(), "Bert");
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Bert", "Carl", "Dora"));
}

TEST_F(DataSetTest, EditAndPostRaiseTheirEventsInOrder) {
  RecordEvents();
  people_.Edit();
  EXPECT_EQ(people_.State(), dsEdit);
  // The assignment sets Modified but raises no data-set event, so the log holds just the pairs
  // from Edit and Post.
  people_.FieldByName("score")->SetAsInteger(7);
  EXPECT_TRUE(people_.Modified());
  people_.Post();
  EXPECT_THAT(log_, ElementsAre("BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"));
  EXPECT_EQ(people_.State(), dsBrowse);
  EXPECT_EQ(people_.FieldByName("score")->AsInteger(), 7);
  EXPECT_EQ(Name(), "Anna");
}

TEST_F(DataSetTest, InsertMarksTheNewRowAndCancelReturns) {
  people_.Next();  // Bert
  RecordEvents();
  // An insert leaves the current record, so the scroll pair is raised as well and wraps
  // OnNewRecord. OnNewRecord comes before AfterInsert, so values it sets are in place when
  // AfterInsert runs. The blank row takes Bert's place in row 1 and pushes him down; Cancel
  // removes it without any scroll event.
  people_.Insert();
  EXPECT_THAT(log_, ElementsAre("BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                "AfterScroll"));
  EXPECT_EQ(people_.RecNo(), -1);
  EXPECT_TRUE(people_.FieldByName("name")->IsNull());
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Anna", "", "Bert"));
  log_.clear();
  people_.Cancel();
  EXPECT_THAT(log_, ElementsAre("BeforeCancel", "AfterCancel"));
  EXPECT_EQ(Name(), "Bert");
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Anna", "Bert", "Carl"));
  EXPECT_EQ(people_.RecordCount(), 6);
}

TEST_F(DataSetTest, PostedInsertTakesItsPlaceInTheOrder) {
  people_.Insert();
  people_.FieldByName("name")->SetAsString("Bella");
  // The row was opened next to Anna, yet Post files it by the index: Bella falls between Anna and
  // Bert, so RecNo is 2. Its id is 7 because the six rows of SetUp took 1 to 6.
  people_.Post();
  EXPECT_EQ(Name(), "Bella");
  EXPECT_EQ(people_.RecNo(), 2);
  EXPECT_EQ(people_.FieldByName("id")->AsInteger(), 7);
  EXPECT_EQ(people_.RecordCount(), 7);
}

TEST_F(DataSetTest, LeavingEditModePostsOnlyWhenModified) {
  RecordEvents();
  people_.Edit();
  // CheckBrowseMode goes by the Modified flag: an untouched edit is cancelled, a changed one is
  // posted. Next does the same before it moves, which is why the post events come ahead of the
  // scroll events.
  people_.CheckBrowseMode();
  EXPECT_THAT(log_, ElementsAre("BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"));

  log_.clear();
  people_.Edit();
  people_.FieldByName("score")->SetAsInteger(99);
  people_.Next();  // moving leaves edit mode the same way
  EXPECT_THAT(log_, ElementsAre("BeforeEdit", "AfterEdit", "BeforePost", "AfterPost",
                                "BeforeScroll", "AfterScroll"));
  people_.Prior();
  EXPECT_EQ(people_.FieldByName("score")->AsInteger(), 99);
}

TEST_F(DataSetTest, LinksWritePendingInputBeforePosting) {
  // Without this handler the edit would stay unmodified and CheckBrowseMode would cancel it. The
  // links are asked for their input before the flag decides, so 5 is stored in place of Anna's 65.
  link_.on_update_data = [this] { people_.FieldByName("score")->SetAsInteger(5); };
  people_.Edit();
  people_.CheckBrowseMode();  // the link's input makes the record modified
  EXPECT_EQ(people_.FieldByName("score")->AsInteger(), 5);
  EXPECT_EQ(people_.State(), dsBrowse);
}

TEST_F(DataSetTest, MisuseRaisesTheFrameworkTexts) {
  try {
    people_.FieldByName("name")->SetAsString("x");
    FAIL() << "writing in browse state must fail";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Dataset not in edit or insert mode");
  }
  try {
    people_.FieldByName("nosuch");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Field 'nosuch' not found");
  }
  try {
    people_.DefineField("more", ftInteger);
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Cannot perform this operation on an open dataset");
  }
  // With the record in edit state, the exception below comes from the field's own read-only flag
  // and not from the state. Cancel ends the edit before the data set is closed.
  people_.Edit();
  people_.FieldByName("name")->SetReadOnly(true);
  EXPECT_THROW(people_.FieldByName("name")->SetAsString("x"), EDatabaseError);
  people_.Cancel();
  people_.Close();
  EXPECT_THROW(people_.Next(), EDatabaseError);
}

TEST_F(DataSetTest, APassingKeyStateKeepsItsOwnModifiedFlag) {
  // AssignKey enters key editing and leaves it within one call, so the state is browse again
  // afterwards. An empty list, as below, replaces the former key and so clears KeyModified.
  people_.AssignKey({Variant("Carl")});
  EXPECT_TRUE(people_.KeyModified());
  EXPECT_EQ(people_.State(), dsBrowse);
  EXPECT_FALSE(people_.Modified());  // the key search changed no record
  people_.AssignKey({});
  EXPECT_FALSE(people_.KeyModified());  // nothing assigned this time

  // A passing state within an edit gives the edit its flag back.
  people_.Edit();
  people_.FieldByName("score")->SetAsInteger(1);
  // Reading the old value passes through another state. If that lost the Modified flag,
  // CheckBrowseMode would cancel the edit and the score would fall back to 65.
  EXPECT_EQ(people_.FieldByName("score")->OldValue().AsInteger(), 'A');
  EXPECT_TRUE(people_.Modified());
  people_.CheckBrowseMode();  // so the edit is posted
  EXPECT_EQ(people_.FieldByName("score")->AsInteger(), 1);
}

TEST_F(DataSetTest, KeyEditingEndsWithPostCancelOrTheNextMove) {
  people_.SetKey();
  EXPECT_EQ(people_.State(), dsSetKey);
  try {
    people_.FieldByName("score")->SetAsInteger(1);
    FAIL() << "only index fields take a key";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Field 'score' is not indexed and cannot be modified");
  }
  people_.Next();  // a failed assignment does not leave the data set in key editing
  EXPECT_EQ(people_.State(), dsBrowse);
  EXPECT_EQ(Name(), "Bert");

  people_.SetKey();
  people_.FieldByName("name")->SetAsString("Dora");
  people_.Post();
  EXPECT_EQ(people_.State(), dsBrowse);
  EXPECT_TRUE(people_.KeyModified());
  EXPECT_FALSE(people_.Modified());

  people_.SetKey();
  people_.Cancel();  // the key set before comes back
  EXPECT_EQ(people_.State(), dsBrowse);
  EXPECT_TRUE(people_.KeyModified());
  // This time the newly begun, empty key is kept: CheckBrowseMode ends key editing as Post does,
  // so the key for Dora is gone and KeyModified is false. Cancel would have brought it back.
  people_.SetKey();
  people_.CheckBrowseMode();
  EXPECT_EQ(people_.State(), dsBrowse);
  EXPECT_FALSE(people_.KeyModified());
}

TEST_F(DataSetTest, KeyFieldsOfAReadOnlyDataSetTakeAKey) {
  people_.SetReadOnly(true);
  TField& name = *people_.FieldByName("name");
  TField& score = *people_.FieldByName("score");
  EXPECT_FALSE(name.CanModify());
  // CanModify depends on the state: while a key is edited it asks whether the field belongs to the
  // index, so name may be written and score may not, although the table is read-only. After Post
  // the read-only flags count again.
  people_.SetKey();
  EXPECT_TRUE(name.CanModify());
  EXPECT_FALSE(score.CanModify());
  name.SetReadOnly(true);  // a key is no write to the table
  EXPECT_TRUE(name.CanModify());
  name.SetAsString("Emil");
  people_.Post();
  EXPECT_TRUE(people_.KeyModified());
  EXPECT_FALSE(name.CanModify());
}

TEST_F(DataSetTest, EmptyAndReadOnlyDataSets) {
  TMemoryDataSet empty;
  empty.DefineField("name", ftString, 5);
  empty.Open();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Bof() && empty.Eof());
  EXPECT_TRUE(empty.FieldByName("name")->IsNull());
  EXPECT_TRUE(empty.GetBookmark().empty());
  EXPECT_THROW(empty.Delete(), EDatabaseError);
  empty.Edit();  // editing an empty data set inserts
  EXPECT_EQ(empty.State(), dsInsert);
  empty.Cancel();
  EXPECT_TRUE(empty.IsEmpty());

  people_.SetReadOnly(true);
  try {
    people_.Edit();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Cannot modify a read-only dataset");
  }
}

TEST_F(DataSetTest, AppendPutsTheNewRowAfterTheLast) {
  // The blank row stands at the bottom of the ring with the last two records above it. Cancel goes
  // to Fred, the record before it, and not back to Anna, where the test began.
  people_.Append();
  EXPECT_EQ(link_.ActiveRecord(), 2);
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Emil", "Fred", ""));
  people_.Cancel();
  EXPECT_EQ(Name(), "Fred");
  EXPECT_EQ(people_.RecordCount(), 6);
}

TEST_F(DataSetTest, FilterRecordRunsInTheFilterStateAndReportsFailures) {
  std::vector<std::string> reports;
  // The lambda refers to the local vector, so the previous report function is put back below
  // before that vector goes out of scope.
  const TExceptionReport previous =
      SetExceptionReport([&](const std::exception& error) { reports.push_back(error.what()); });
  people_.SetOnFilterRecord([&](TDataSet& data_set, bool& accept) {
    EXPECT_EQ(data_set.State(), dsFilter);
    EXPECT_TRUE(accept);  // every record starts accepted
    const std::string name = data_set.FieldByName("name")->AsString();
    if (name == "Anna" || name == "Carl") accept = false;
    // The throw comes after accept is set, so the two failures differ: Anna throws with accept
    // false, Bert with accept still true. The exception goes to the report function, and the value
    // accept has at that moment decides. Carl is refused without failing, so the three rows are
    // Bert, Dora and Emil, with two reports.
    if (name == "Anna" || name == "Bert") throw EDatabaseError("bad " + name);
  });
  people_.SetFiltered(true);
  people_.First();
  SetExceptionReport(previous);
  // Anna had been refused before her handler failed, Bert had not.
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Bert", "Dora", "Emil"));
  EXPECT_THAT(reports, ElementsAre("bad Anna", "bad Bert"));
  EXPECT_EQ(people_.State(), dsBrowse);
  EXPECT_FALSE(people_.Modified());
  people_.SetOnFilterRecord(nullptr);  // no handler accepts every record
  people_.First();
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Anna", "Bert", "Carl"));
}

TEST_F(DataSetTest, FieldListsNameFieldsInOrder) {
  TField* name = people_.FieldByName("name");
  TField* score = people_.FieldByName("score");
  // Names are split at semicolons, trimmed and matched without regard to case, and empty parts are
  // skipped. The result follows the list, so score comes first although name was defined before
  // it.
  EXPECT_THAT(people_.GetFieldList(" score ;NAME;;"), ElementsAre(score, name));
  EXPECT_TRUE(people_.GetFieldList("").empty());
  try {
    people_.GetFieldList("name;nosuch");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "People: Field 'nosuch' not found");
  }
  // One name gives the plain value and several give an array in list order, so a caller must
  // handle the form that fits its list.
  EXPECT_EQ(people_.GetFieldValues("name").AsString(), "Anna");
  const Variant both = people_.GetFieldValues("name;score");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.Elements()[0].AsString(), "Anna");
  EXPECT_EQ(both.Elements()[1].AsInteger(), 'A');
}

TEST_F(DataSetTest, DisabledControlsHearOneChangeWhenEnabled) {
  // The moves are not queued up for the link: EnableControls sends one general change, and the
  // link then reads the ring as Last left it.
  people_.DisableControls();
  people_.Next();
  people_.Next();
  people_.Last();
  EXPECT_TRUE(link_.events.empty());
  people_.EnableControls();
  EXPECT_THAT(link_.events, ElementsAre("changed"));
  EXPECT_THAT(link_.Rows("name"), ElementsAre("Dora", "Emil", "Fred"));
}

TEST_F(DataSetTest, MemoFieldsGoThroughBlobStreams) {
  TBlobField* notes = static_cast<TBlobField*>(people_.FieldByName("notes"));
  EXPECT_TRUE(notes->IsBlob());
  EXPECT_THROW(notes->SetAsString("x"), EDatabaseError);  // not editing
  people_.Edit();
  notes->SetAsString("first line\r\n");
  TMemoryStream more;
  more.WriteBuffer("loaded", 6);
  people_.Post();
  EXPECT_EQ(notes->AsString(), "first line\r\n");

  // The text is 10 characters plus CR and LF, so 12 bytes; the vector starts with 2 and is grown
  // to hold them. The next record's memo is null and gives 0, while a field that is no blob is
  // refused.
  std::vector<uint8_t> bytes(2, 0xFF);
  EXPECT_EQ(people_.GetBlobFieldData(notes->FieldNo(), bytes), 12);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first line\r\n");
  people_.Next();
  EXPECT_EQ(people_.GetBlobFieldData(notes->FieldNo(), bytes), 0);
  EXPECT_TRUE(notes->IsNull());
  EXPECT_THROW(people_.GetBlobFieldData(people_.FieldByName("name")->FieldNo(), bytes),
               EDatabaseError);

  people_.Edit();
  // The stream was not rewound after its write, yet all six bytes arrive, so loading starts from
  // the beginning of the stream and not from its position.
  notes->LoadFromStream(more);
  people_.Post();
  TMemoryStream saved;
  notes->SaveToStream(saved);
  EXPECT_EQ(std::string(saved.Memory().begin(), saved.Memory().end()), "loaded");
  EXPECT_EQ(notes->DisplayText(), "loaded");
}

// Blob streams that give fewer bytes than their size, as a blob that shrank
// under another user does, or none at all.
class ShrinkingBlobDataSet : public TMemoryDataSet {
 public:
  bool give_stream = true;

  std::unique_ptr<TStream> CreateBlobStream(TField&, TBlobStreamMode) override {
    if (!give_stream) return nullptr;
    return std::make_unique<ShortStream>();
  }

 private:
  class ShortStream : public TMemoryStream {
   public:
    ShortStream() {
      WriteBuffer("abc", 3);
      SetPosition(0);
    }
    // The false size is given through a seek from the end: offset 0 yields 8 while the memory
    // holds 3 bytes. Other seeks are passed on unchanged, so reading runs out after "abc".
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
      if (origin == soFromEnd) return TMemoryStream::Seek(8 + offset, soFromBeginning);
      return TMemoryStream::Seek(offset, origin);
    }
  };
};

TEST(BlobFieldDataTest, GivesTheSizeAndNeverStaleBytes) {
  ShrinkingBlobDataSet data_set;
  data_set.DefineField("notes", ftMemo);
  data_set.Open();
  data_set.AppendRecord({});
  const int notes = data_set.FieldByName("notes")->FieldNo();
  std::vector<uint8_t> bytes(10, 0xFF);
  // The result is the claimed size, 8. Three bytes are read, the remaining five of the eight are
  // zeroed, and the last two of the ten keep their 0xFF. The vector is not shrunk, so a caller
  // must go by the result and not by the vector's size.
  EXPECT_EQ(data_set.GetBlobFieldData(notes, bytes), 8);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0, 0xFF, 0xFF}));
  data_set.give_stream = false;
  EXPECT_EQ(data_set.GetBlobFieldData(notes, bytes), 0);
}

// Writes down the state of every field read and write; old values can be
// made to fail, as when the stored record is gone.
class StateWatchingDataSet : public TMemoryDataSet {
 public:
  std::vector<TDataSetState> reads, writes;
  bool old_values_fail = false;

  bool GetFieldData(TField& field, void* buffer) override {
    // The state is noted before the possible throw, so a failing read is counted too.
    reads.push_back(State());
    if (old_values_fail && State() == dsOldValue) throw EDatabaseError("record gone");
    return TMemoryDataSet::GetFieldData(field, buffer);
  }
  void SetFieldData(TField& field, const void* buffer) override {
    writes.push_back(State());
    TMemoryDataSet::SetFieldData(field, buffer);
  }
};

TEST(ValueStateTest, OldAndNewValuesArePassingStates) {
  StateWatchingDataSet data_set;
  data_set.DefineField("score", ftInteger);
  data_set.Open();
  data_set.AppendRecord({Variant(int32_t{1})});
  TDataSource source;
  source.SetDataSet(&data_set);
  TRecordingLink link;
  link.SetDataSource(&source);
  TField& score = *data_set.FieldByName("score");
  data_set.Edit();
  score.SetAsInteger(2);
  // Starting the edit and setting 2 left their own events, reads and writes behind; they are
  // cleared so that the lists below show just the passing states.
  link.events.clear();
  data_set.reads.clear();
  data_set.writes.clear();

  EXPECT_EQ(score.OldValue().AsInteger(), 1);
  score.SetNewValue(Variant(int32_t{3}));
  data_set.old_values_fail = true;
  EXPECT_THROW(score.OldValue(), EDatabaseError);
  // Two calls of OldValue make three reads: the second call throws at its first read, so the
  // successful one took two. SetNewValue adds one write and no read.
  EXPECT_THAT(data_set.reads, ElementsAre(dsOldValue, dsOldValue, dsOldValue));
  EXPECT_THAT(data_set.writes, ElementsAre(dsNewValue));
  // Each passing state, the failing one too, gave the edit back as it was.
  EXPECT_EQ(data_set.State(), dsEdit);
  EXPECT_TRUE(data_set.Modified());
  EXPECT_TRUE(link.events.empty());  // the links heard nothing of them
  EXPECT_EQ(score.AsInteger(), 3);
  data_set.Cancel();
}

// A data set that works on itself while it opens, as a table applies its
// master range once its cursor is open, and counts what its scroll hooks
// see.
class SelfOpeningDataSet : public TMemoryDataSet {
 public:
  std::vector<std::string> seen;
  TDataLink* link = nullptr;

 protected:
  void InternalOpen() override {
    TMemoryDataSet::InternalOpen();
    seen.push_back(Active() ? "active" : "inactive");
    // Both checks must pass here although opening has not finished. First is the call that fails,
    // and its exception is caught so that opening can go on.
    CheckActive();
    CheckBrowseMode();
    // TDataSource turns dsOpening into dsInactive for its links, so the link is inactive at a
    // moment when the data set already counts as active.
    if (link != nullptr) seen.push_back(link->Active() ? "link active" : "link inactive");
    try {
      First();  // the record buffers come after InternalOpen
    } catch (const EDatabaseError& error) {
      seen.push_back(error.what());
    }
  }
  void DoBeforeScroll() override {
    seen.push_back("before scroll");
    TMemoryDataSet::DoBeforeScroll();
  }
  void DoAfterScroll() override {
    seen.push_back("after scroll");
    TMemoryDataSet::DoAfterScroll();
  }
};

TEST(DataSetOpeningTest, ADataSetIsActiveWhileItOpensButLinksWaitForTheEnd) {
  SelfOpeningDataSet data_set;
  data_set.SetName("Self");
  data_set.DefineField("name", ftString, 5);
  TDataSource source;
  source.SetDataSet(&data_set);
  TRecordingLink link;
  link.SetDataSource(&source);
  data_set.link = &link;
  data_set.Open();
  // The list holds no scroll entry, which shows that First was refused before it reached the
  // scroll hooks.
  EXPECT_THAT(data_set.seen,
              ElementsAre("active", "link inactive",
                          "Self: Cannot perform this operation on a closed dataset"));
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(data_set.FieldCount(), 1);  // the default fields were made while opening
  data_set.AppendRecord({Variant("Anna")});
  data_set.seen.clear();
  data_set.First();
  EXPECT_THAT(data_set.seen, ElementsAre("before scroll", "after scroll"));

  // A failure while opening leaves the data set closed.
  data_set.Close();
  // The doubled name is accepted while the data set is closed; it is the opening that fails on it.
  data_set.DefineField("name", ftString, 5);
  EXPECT_THROW(data_set.Open(), EDatabaseError);
  EXPECT_FALSE(data_set.Active());
  EXPECT_FALSE(link.Active());
}

TEST(DataSetLoadingTest, AStoredActiveDataSetOpensWhenLoadingEnds) {
  TComponent form;
  // The form is the owner and frees the components made with new here.
  auto* table = new TMemoryDataSet(&form);
  table->DefineField("name", ftString, 5);
  form.BeginLoading();
  // During loading the request is just remembered, since fields the data set needs may be loaded
  // after it. EndLoading carries it out.
  table->SetActive(true);
  EXPECT_FALSE(table->Active());
  form.EndLoading();
  EXPECT_TRUE(table->Active());

  auto* broken = new TMemoryDataSet(&form);
  broken->SetIndexFieldName("name");
  auto* field = new TStringField(&form);
  // This data set has no field definitions, so neither the index field nor "missing" can be found
  // and opening has to fail.
  field->SetFieldName("missing");
  field->SetDataSet(broken);
  form.BeginLoading();
  broken->SetActive(true);
  EXPECT_THROW(form.EndLoading(), EDatabaseError);  // the failure reaches the loader
  EXPECT_FALSE(broken->Active());
}

}  // namespace
}  // namespace platform::db
