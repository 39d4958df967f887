/*
 * Exercises how changes travel from an in-memory data set through a data source to its links, and
 * across data sets through lookup fields and master-detail ranges. The fixture opens a street
 * table and a subscriber table whose rows look into it, then attaches a recording link whose
 * window holds four rows. Tests move, edit, close or destroy one part and check the rows the link
 * sees and the order of the events it was told. Several tests clear the event list first, because
 * setting up the fixture leaves events of its own.
 */
#include "platform/db/data_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/db/master_data_link.h"
#include "platform/db/memory_data_set.h"
#include "platform/db/recording_link.h"
#include "platform/db/string_field.h"

namespace platform::db {
namespace {

using ::testing::ElementsAre;
using testing::TMemoryDataSet;
using testing::TRecordingLink;

// Streets and the subscribers living in them; the subscribers follow the
// current street, and a lookup field shows each subscriber's street name.
class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    streets_.SetName("Streets");
    streets_.DefineField("KODUL", ftString, 5);
    streets_.DefineField("NAME", ftString, 20);
    streets_.SetIndexFieldName("KODUL");
    streets_.Open();
    streets_.AppendRecord({Variant("001"), Variant("LENINA")});
    streets_.AppendRecord({Variant("002"), Variant("MIRA")});
    streets_.AppendRecord({Variant("003"), Variant("SADOVAYA")});
    streets_.First();
    streets_source_.SetDataSet(&streets_);

    subscribers_.SetName("Subscribers");
    subscribers_.DefineField("Numtel", ftString, 7);
    subscribers_.DefineField("kodul", ftString, 6);
    subscribers_.SetIndexFieldName("Numtel");
    // Stored fields are made by hand here because the lookup field below is too. Their sizes, 7
    // and 6, must equal those given to DefineField, since BindFields refuses a string field whose
    // size differs from its definition.
    for (const char* name : {"Numtel", "kodul"}) {
      auto* field = new TStringField(&subscribers_);
      field->SetFieldName(name);
      field->SetSize(name[0] == 'N' ? 7 : 6);
      field->SetDataSet(&subscribers_);
    }
    street_name_ = new TStringField(&subscribers_);
    street_name_->SetFieldName("NameUl");
    street_name_->SetFieldKind(fkLookup);
    street_name_->SetLookupDataSet(&streets_);
    // The subscriber's own field comes first and the field it is compared with in the streets
    // second. BindFields raises an error if the lookup data set, either key list or the result
    // field is unset.
    street_name_->SetKeyFields("kodul");
    street_name_->SetLookupKeyFields("KODUL");
    street_name_->SetLookupResultField("NAME");
    street_name_->SetDataSet(&subscribers_);
    subscribers_.Open();
    subscribers_.AppendRecord({Variant("5550001"), Variant("002")});
    subscribers_.AppendRecord({Variant("5550002"), Variant("001")});
    subscribers_.AppendRecord({Variant("5550003"), Variant("002")});
    // No street has the code 009, so this row shows what a lookup without a match gives.
    subscribers_.AppendRecord({Variant("5550004"), Variant("009")});
    subscribers_.First();
    subscribers_source_.SetDataSet(&subscribers_);
    // Four rows are as many as there are subscribers, so the window shows the whole table as long
    // as no test adds to it.
    link_.SetBufferCount(4);
    link_.SetDataSource(&subscribers_source_);
  }

  // Members are destroyed from the last to the first, so the link goes before its source and the
  // subscribers go before the streets they look into.
  TMemoryDataSet streets_;
  TDataSource streets_source_;
  TMemoryDataSet subscribers_;
  TDataSource subscribers_source_;
  TStringField* street_name_ = nullptr;
  TRecordingLink link_;
};

TEST_F(MasterDetailTest, LookupFieldsAskTheLookupDataSet) {
  EXPECT_THAT(link_.Rows("NameUl"), ElementsAre("MIRA", "LENINA", "MIRA", ""));
  EXPECT_EQ(street_name_->Offset(), 0);
  // The lookup field is the one field in the calculated area: 21 bytes of data and one byte that
  // tells null from a value make 22.
  EXPECT_EQ(subscribers_.CalcFieldsSize(), 22);
  // A lookup field is computed, never stored.
  subscribers_.Edit();
  // Setting the key raises deFieldChange, which recalculates the active record before any post, so
  // the street name already follows the unsaved code.
  subscribers_.FieldByName("kodul")->SetAsString("003");
  EXPECT_EQ(street_name_->AsString(), "SADOVAYA");  // recomputed when the key changes
  subscribers_.Cancel();
  EXPECT_EQ(street_name_->AsString(), "MIRA");
}

TEST_F(MasterDetailTest, LookupValuesComeWhenTheLookupDataSetOpensLater) {
  streets_.Close();
  // Closing a lookup data set does not notify the data sets that use it. The refresh reads the
  // rows again, and with the streets closed CalcLookupValue leaves every name null.
  subscribers_.Refresh();
  EXPECT_THAT(link_.Rows("NameUl"), ElementsAre("", "", "", ""));
  link_.events.clear();
  streets_.Open();  // the search window opens its tables in this order
  EXPECT_THAT(link_.Rows("NameUl"), ElementsAre("MIRA", "LENINA", "MIRA", ""));
  // One event for four rows: RecalculateRows computes them in a temporary state, which keeps links
  // from being told, and reports once at the end.
  EXPECT_THAT(link_.events, ElementsAre("changed"));
  // A lookup field gone before its lookup data set leaves nothing behind.
  subscribers_.Close();
  // Opening the streets walks the list of fields that look up there, so a deleted field still on
  // that list would be read after it was freed.
  delete street_name_;
  streets_.Close();
  streets_.Open();
}

TEST_F(MasterDetailTest, CalculatedFieldsAreComputedIntoTheCalculatedArea) {
  subscribers_.Close();
  auto* area_code = new TStringField(&subscribers_);
  area_code->SetFieldName("area");
  area_code->SetSize(3);
  area_code->SetFieldKind(fkCalculated);
  area_code->SetDataSet(&subscribers_);
  subscribers_.OnCalcFields = [](TDataSet& data_set) {
    EXPECT_EQ(data_set.State(), dsCalcFields);
    // The handler offers seven characters to a field of three, and the check below expects the
    // first three of 5550001 to remain.
    data_set.FieldByName("area")->SetAsString(data_set.FieldByName("Numtel")->AsString());
  };
  subscribers_.Open();
  // The lookup field takes bytes 0 to 21 of the calculated area, so the next computed field starts
  // at 22.
  EXPECT_EQ(area_code->Offset(), 22);
  EXPECT_EQ(area_code->AsString(), "555");
  EXPECT_THAT(link_.Rows("NameUl"), ElementsAre("MIRA", "LENINA", "MIRA", ""));
}

// A lookup data set that writes down what it is asked.
class AskedLookupDataSet : public TMemoryDataSet {
 public:
  std::vector<std::string> asked;

  Variant Lookup(std::string_view key_fields, const Variant& key_values,
                 std::string_view result_fields) override {
    // Records the question as key fields, key value and result field, for example KODUL=002->NAME.
    // The answer is built from the key, so this data set needs no records.
    asked.push_back(std::string(key_fields) + "=" + key_values.AsString() + "->" +
                    std::string(result_fields));
    return Variant("street " + key_values.AsString());
  }
};

TEST_F(MasterDetailTest, ALookupFieldAsksWithItsKeyAndSkipsAMissingOne) {
  subscribers_.Close();
  // This local goes before the fixture's subscribers do. The TDataSet destructor clears the lookup
  // pointer of the fields that still refer to it.
  AskedLookupDataSet streets;
  streets.DefineField("KODUL", ftString, 5);
  streets.Open();
  street_name_->SetLookupDataSet(&streets);
  subscribers_.Open();
  subscribers_.Append();
  subscribers_.FieldByName("Numtel")->SetAsString("5550005");
  subscribers_.Post();  // no street code: nothing to look up
  subscribers_.First();
  EXPECT_THAT(link_.Rows("NameUl"),
              ElementsAre("street 002", "street 001", "street 002", "street 009"));
  // A question asked for the new subscriber would have an empty key and fail the pattern, so this
  // loop proves that a null key is never passed to Lookup.
  for (const std::string& question : streets.asked) {
    EXPECT_THAT(question, ::testing::MatchesRegex("KODUL=00[129]->NAME"));
  }
  subscribers_.Last();
  EXPECT_TRUE(street_name_->IsNull());
}

TEST_F(MasterDetailTest, MasterLinkDrivesTheDetail) {
  // A master of its own, so that editing it does not meet the lookups into
  // the street table.
  TMemoryDataSet codes;
  codes.DefineField("KODUL", ftString, 5);
  codes.DefineField("NOTE", ftString, 5);
  codes.Open();
  for (const char* code : {"001", "002", "003"}) codes.AppendRecord({Variant(code)});
  codes.First();
  TDataSource codes_source;
  codes_source.SetDataSet(&codes);

  subscribers_.SetMasterSource(&codes_source);
  subscribers_.SetMasterFields("KODUL", "kodul");
  // Street 001 has one subscriber, 002 has two and 003 has none, so each step of the master gives
  // the detail a different number of rows.
  EXPECT_THAT(link_.Rows("Numtel"), ElementsAre("5550002"));
  codes.Next();
  EXPECT_THAT(link_.Rows("Numtel"), ElementsAre("5550001", "5550003"));
  codes.Next();
  EXPECT_TRUE(subscribers_.IsEmpty());
  // A change of a field the detail does not follow is not a master change.
  codes.Edit();
  // The detail is empty at this point and would still be empty after a needless reload, so the
  // number of reads is compared instead of the rows.
  const int reads = subscribers_.ReadCount();
  codes.FieldByName("NOTE")->SetAsString("x");
  EXPECT_EQ(subscribers_.ReadCount(), reads);
  // The detail follows the value being edited, not the posted one: 009 selects the last subscriber
  // at once, and the cancel returns to 003 and an empty range.
  codes.FieldByName("KODUL")->SetAsString("009");
  EXPECT_THAT(link_.Rows("Numtel"), ElementsAre("5550004"));
  codes.Cancel();
  EXPECT_TRUE(subscribers_.IsEmpty());
  // No fields: the detail shows everything again.
  subscribers_.SetMasterFields("", "kodul");
  EXPECT_EQ(subscribers_.RecordCount(), 4);
  // The local source is about to go out of scope, while the subscribers live on in the fixture.
  subscribers_.SetMasterSource(nullptr);
}

TEST_F(MasterDetailTest, CircularLinksAreRefused) {
  subscribers_.SetMasterSource(&streets_source_);
  try {
    // From the subscribers' source the chain leads to the subscribers, to their master source and
    // back to the streets, which closes the circle.
    streets_.SetMasterSource(&subscribers_source_);
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Streets: Circular datalinks are not allowed");
  }
  TDataSource own;
  own.SetDataSet(&subscribers_);
  // The shortest circle: the proposed master source shows the detail itself.
  EXPECT_THROW(subscribers_.SetMasterSource(&own), EDatabaseError);
}

TEST_F(MasterDetailTest, LinksHearStateRecordAndFieldChanges) {
  link_.events.clear();
  subscribers_.Edit();
  subscribers_.FieldByName("kodul")->SetAsString("003");
  subscribers_.Post();
  subscribers_.Close();
  // Edit gives the first two events, the assignment the third, Post the next three and Close the
  // last. The recomputed street name adds no event of its own.
  EXPECT_THAT(link_.events, ElementsAre("editing", "record *", "record kodul", "update data",
                                        "not editing", "changed", "inactive"));
  EXPECT_EQ(link_.RecordCount(), 0);
  subscribers_.Open();
  EXPECT_EQ(link_.events.back(), "active");
  EXPECT_EQ(link_.RecordCount(), 4);
}

TEST_F(MasterDetailTest, TheRingIsAsLargeAsTheLargestLink) {
  EXPECT_EQ(subscribers_.BufferCount(), 4);
  TRecordingLink small;
  small.SetDataSource(&subscribers_source_);
  EXPECT_EQ(small.BufferCount(), 1);
  subscribers_.Last();
  EXPECT_EQ(small.ActiveRecord(), 0);
  // One ring serves both windows. The active record is the fourth of the ring, which is row 3 of
  // the large window and row 0 of the window that holds one record.
  EXPECT_EQ(link_.ActiveRecord(), 3);
  EXPECT_THAT(small.Rows("Numtel"), ElementsAre("5550004"));
  small.events.clear();
  link_.SetBufferCount(2);  // the ring shrinks and keeps the active record
  EXPECT_EQ(subscribers_.BufferCount(), 2);
  EXPECT_THAT(link_.Rows("Numtel"), ElementsAre("5550003", "5550004"));
  EXPECT_THAT(small.events, ElementsAre("changed"));  // the other window follows
  EXPECT_EQ(small.ActiveRecord(), 0);
  EXPECT_THAT(small.Rows("Numtel"), ElementsAre("5550004"));
  link_.SetDataSource(nullptr);
  EXPECT_EQ(subscribers_.BufferCount(), 1);
}

TEST_F(MasterDetailTest, AGrowingRingIsShownAndASizeSetWhileDisabledCounts) {
  link_.SetBufferCount(2);
  subscribers_.First();
  link_.events.clear();
  link_.SetBufferCount(3);  // a grid made taller
  EXPECT_THAT(link_.events, ElementsAre("changed"));
  EXPECT_THAT(link_.Rows("Numtel"), ElementsAre("5550001", "5550002", "5550003"));

  subscribers_source_.SetEnabled(false);
  link_.SetBufferCount(4);
  // A link behind a disabled source does not count towards the ring, but its new size is kept and
  // takes effect when the source is enabled.
  EXPECT_EQ(subscribers_.BufferCount(), 3);
  subscribers_source_.SetEnabled(true);
  EXPECT_EQ(subscribers_.BufferCount(), 4);
  EXPECT_THAT(link_.Rows("Numtel"), ElementsAre("5550001", "5550002", "5550003", "5550004"));
}

// A link that acts when the data set changes, as a window closing a grid
// or opening another one from an event does.
class ActingLink : public TDataLink {
 public:
  int changes = 0;
  std::function<void()> on_change;

 protected:
  void DataSetChanged() override {
    ++changes;
    if (on_change) on_change();
  }
};

TEST_F(MasterDetailTest, LinksMayLeaveOrJoinWhileTheyAreTold) {
  ActingLink first;
  first.SetDataSource(&subscribers_source_);
  auto* leaving = new ActingLink();
  leaving->SetDataSource(&subscribers_source_);
  ActingLink joining;
  // Runs while the subscribers' source is still telling its links. The link after this one is
  // destroyed before its turn and a new one is added, so the walk must survive both.
  first.on_change = [&] {
    delete leaving;  // told no more, and not read after it went
    leaving = nullptr;
    joining.SetDataSource(&subscribers_source_);
  };
  subscribers_.First();
  EXPECT_EQ(first.changes, 1);
  EXPECT_EQ(joining.changes, 0);  // joined after this change was told
  first.on_change = nullptr;
  subscribers_.Last();
  EXPECT_EQ(first.changes, 2);
  EXPECT_EQ(joining.changes, 1);

  // The same for the data sources of a data set.
  TDataSource other;
  other.SetDataSet(&subscribers_);
  auto* going = new TDataSource();
  going->SetDataSet(&subscribers_);
  int going_told = 0;
  going->OnDataChange = [&](TDataSource&, TField*) { ++going_told; };
  // This source was attached before the other, so it hears the change first and destroys the other
  // before that one's turn.
  other.OnDataChange = [&](TDataSource&, TField*) {
    delete going;
    going = nullptr;
  };
  subscribers_.First();
  EXPECT_EQ(going, nullptr);
  EXPECT_EQ(going_told, 0);
}

TEST_F(MasterDetailTest, DestroyingAMasterLeavesNoDanglingLinks) {
  auto* master = new TMemoryDataSet();
  master->DefineField("KODUL", ftString, 5);
  master->Open();
  TDataSource source;
  source.SetDataSet(master);
  subscribers_.SetMasterSource(&source);
  subscribers_.SetMasterFields("KODUL", "kodul");
  delete master;
  EXPECT_EQ(source.DataSet(), nullptr);
  // The destroyed master takes its restriction along, so the detail shows its four records again
  // instead of a range for a master that is gone.
  EXPECT_EQ(subscribers_.RecordCount(), 4);  // the range went with the master
}

}  // namespace
}  // namespace platform::db
