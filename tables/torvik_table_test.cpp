/*
 * Runs TTorvikTable against real engine tables and compares what it shows with expectations worked
 * out separately. For most tests the fixture writes generated subscribers and streets to files and
 * leaves table_ closed; the test then picks settings and an index, opens the table and moves,
 * searches or writes. Index order is checked against the same rows sorted in memory, where a row's
 * place in the load order gives its record ID. The remaining tests build small tables of their own
 * for field types, in-memory files, passwords and a grid's row buffers.
 */
#include "tables/torvik_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/data/table_checker.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "platform/os/locale.h"
#include "tables/directory_tables_testing.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"

namespace tables {
namespace {

using namespace platform::db;
using platform::Variant;
using ::testing::ElementsAre;
using namespace testing;

// The model sorts by this locale's rules, so its order agrees with the table's only while the
// indexes compare text the same way.
constexpr platform::os::LocaleId kRussian = 0x0419;

// The subscribers in the order of one index: a simple model of its keys.
struct ModelRow {
  // Points into the fixture's rows_, which must not be changed while a model is in use.
  const SubscriberRow* row;
  int32_t id;
};

// Locale comparison of two field texts as -1, 0, 1.
int CompareText(std::string_view a, std::string_view b, bool ignore_case) {
  // The comparison answers 1 for less, 2 for equal and 3 for greater; taking 2 away gives the
  // usual signs.
  return platform::os::CompareStringLocale(kRussian, ignore_case, a, b) - 2;
}

using FieldsOf = std::vector<std::string> (*)(const SubscriberRow&);

// Fixture with 3000 subscribers on 60 streets, both as files and as vectors. The vectors stay as
// loaded, so a test that writes to the table has to allow for its own changes when it compares
// with rows_.
class SubscriberTableTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    streets_ = GenerateStreets(60);
    // The seed is fixed, so each test gets the same subscribers. The streets come first because
    // the subscribers are generated from them.
    rows_ = GenerateSubscribers(20260101, 3000, streets_);
    LoadSubscribers(Directory(), rows_);
    LoadStreets(Directory(), streets_);
    table_.SetName("Subscribers");
    table_.SetDatabaseName(Directory().string());
    table_.SetTableName("base2.DAT");
  }

  // The rows sorted by the key fields (record ID last), as the index keeps
  // them.
  std::vector<ModelRow> Sorted(FieldsOf fields, bool ignore_case) const {
    std::vector<ModelRow> model;
    // Records are numbered from 1 in load order, so the row at index 0 has ID 1 and the one at
    // index 2999 has ID 3000.
    for (size_t i = 0; i < rows_.size(); ++i)
      model.push_back({&rows_[i], static_cast<int32_t>(i + 1)});
    // The sort must be stable: the rows go in by rising ID, and equal keys keep that order, which
    // puts the ID last in the key without comparing it.
    std::stable_sort(model.begin(), model.end(), [&](const ModelRow& a, const ModelRow& b) {
      return CompareKey(fields(*a.row), fields(*b.row), ignore_case) < 0;
    });
    return model;
  }

  static int CompareKey(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        bool ignore_case) {
    // Stops at the end of the shorter list, so a key with fewer fields equals each row that agrees
    // on those fields: {"00012", "5", "1"} against {"00012"} gives 0. That is how a search on
    // leading fields finds the first row of its group.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const int result = CompareText(a[i], b[i], ignore_case);
      if (result != 0) return result;
    }
    return 0;
  }

  // The record ID the model says a search for `key` (as many leading
  // fields as it holds) lands on: the first key at or above it, else the
  // last record.
  static int32_t Expected(const std::vector<ModelRow>& model, FieldsOf fields,
                          const std::vector<std::string>& key, bool ignore_case) {
    // A plain scan in index order, kept apart from the engine's own search. With numbers 2010000,
    // 3150000 and 3200000 the key "31" passes the first and stops at 3150000; "99" passes them all
    // and gives the last. The model must not be empty, as back() is called on it.
    for (const ModelRow& entry : model) {
      if (CompareKey(fields(*entry.row), key, ignore_case) >= 0) return entry.id;
    }
    return model.back().id;
  }

  int32_t CurrentId() { return table_.FieldByName("id")->AsInteger(); }

  std::vector<StreetRow> streets_;
  std::vector<SubscriberRow> rows_;
  TTorvikTable table_;
};

std::vector<std::string> NumberKey(const SubscriberRow& row) { return {row.numtel}; }
// The fields must stand in the order of the index they model, kodul;dom;korp, since CompareKey
// goes through them from the left.
std::vector<std::string> AddressKey(const SubscriberRow& row) {
  return {row.kodul, row.dom, row.korp};
}
std::vector<std::string> NameKey(const SubscriberRow& row) { return {row.name}; }

// Seeks on three indexes in turn, by number, address and name, and compares the record reached
// with the one Expected finds in the sorted model. IDs are compared, not key texts, so landing on
// the wrong one of several equal keys is noticed as well.
TEST_F(SubscriberTableTest, SeekNearestLandsWhereTheSortedKeysSay) {
  table_.SetReadOnly(true);
  table_.SetIndexFieldNames("Numtel");
  table_.Open();
  std::mt19937 random(7);

  // Numbers as the window types them: an integer whose decimal text is
  // the key, and texts; one above every number.
  const std::vector<ModelRow> by_number = Sorted(NumberKey, false);
  std::vector<Variant> numbers = {Variant(int32_t{0}), Variant(int32_t{120000}), Variant("31"),
                                  Variant(rows_[17].numtel)};
  for (int i = 0; i < 20; ++i) {
    const std::string& number = rows_[random() % rows_.size()].numtel;
    // A prefix of one to six characters, which usually matches no whole number, so the seek has to
    // stop at the next key above.
    numbers.push_back(Variant(number.substr(0, 1 + random() % 6)));
  }
  for (const Variant& number : numbers) {
    table_.SeekNearest({number});
    EXPECT_EQ(CurrentId(), Expected(by_number, NumberKey, {number.AsString()}, false))
        << number.AsString();
  }
  table_.SeekNearest({Variant("99999999")});
  EXPECT_EQ(table_.FieldByName("Numtel")->AsString(), by_number.back().row->numtel);

  // Addresses: street code, house as an integer, korpus; fewer values than
  // index fields search on the leading ones.
  table_.SetIndexFieldNames("kodul;dom;korp");
  const std::vector<ModelRow> by_address = Sorted(AddressKey, false);
  std::vector<std::vector<Variant>> addresses = {
      {Variant("")},
      {Variant("99999")},
      {Variant(streets_[3].kodul)},
      {Variant(streets_[5].kodul), Variant(int32_t{12})},
      {Variant(streets_[5].kodul), Variant(int32_t{0}), Variant("")}};
  for (int i = 0; i < 20; ++i) {
    const SubscriberRow& row = rows_[random() % rows_.size()];
    // stoi keeps the leading digits, so a house such as "12a" would be sought as 12; a house text
    // that starts with no digit would make it throw.
    std::vector<Variant> address = {Variant(row.kodul), Variant(int32_t{std::stoi(row.dom)})};
    // Half of the addresses leave the korpus out and search on two of the three index fields.
    if (i % 2 == 0) address.push_back(Variant(row.korp));
    addresses.push_back(address);
  }
  for (const std::vector<Variant>& address : addresses) {
    std::vector<std::string> key;
    // The model gets the text of the same variants, so the integer 12 is compared as "12", the
    // form the key field holds.
    for (const Variant& value : address) key.push_back(value.AsString());
    table_.SeekNearest(address);
    EXPECT_EQ(CurrentId(), Expected(by_address, AddressKey, key, false)) << key[0];
  }

  // Names, Cyrillic in either case, against the case-insensitive index; a
  // name above every name leaves the table on its last record.
  table_.SetIndexFieldNames("NAME");
  const std::vector<ModelRow> by_name = Sorted(NameKey, true);
  std::vector<std::string> names = {
      Cp1251("иванов"), Cp1251("ИВАНОВ ИВАН"), Cp1251("Ёлкин"), Cp1251("ЯЯЯ"), "", "A"};
  for (int i = 0; i < 20; ++i) {
    const std::string& name = rows_[random() % rows_.size()].name;
    // Cuts the name to between one byte and its full length. An empty name would make the
    // remainder a division by zero, so the generated names must have text.
    names.push_back(name.substr(0, 1 + random() % name.size()));
  }
  for (const std::string& name : names) {
    table_.SeekNearest({Variant(name)});
    EXPECT_EQ(CurrentId(), Expected(by_name, NameKey, {name}, true)) << name;
  }
  table_.SeekNearest({Variant(Cp1251("ЯЯЯ"))});
  EXPECT_EQ(CurrentId(), by_name.back().id);
  // Next finds no record after this one and sets Eof, which shows that the seek ended on the
  // table's last record and not just on the model's.
  table_.Next();
  EXPECT_TRUE(table_.Eof());
}

TEST_F(SubscriberTableTest, TheIndexIsChosenByNameOrByFieldList) {
  // Asks the cursor which index is in use, not the table's properties, so a setting that was
  // stored but not applied would show. The table has to be open, as the cursor is dereferenced.
  const auto active_index = [this] {
    const torvik::TDataFile& cursor = *table_.Cursor();
    return cursor.GetIndexDesc(cursor.ActiveIndexNo()).name;
  };
  // No choice: the primary index, in record-ID order.
  table_.Open();
  EXPECT_EQ(table_.Cursor()->ActiveIndexNo(), torvik::kPrimaryIndex);
  EXPECT_EQ(CurrentId(), 1);

  struct Case {
    const char* field_names;
    const char* index;
  };
  // The list may name just the leading fields of an index, and letter case does not matter:
  // "kodul" and "KODUL;Dom" both find the index on kodul;dom;korp.
  for (const Case& c :
       {Case{"NAME", "indname"}, Case{"kodul", "indaddress"}, Case{"KODUL;Dom", "indaddress"},
        Case{"numtel", "indnumtel"}, Case{"id", ""}}) {
    table_.SetIndexFieldNames(c.field_names);
    EXPECT_EQ(active_index(), c.index) << c.field_names;
    EXPECT_EQ(table_.IndexFieldNames(), c.field_names);
    EXPECT_EQ(table_.IndexName(), "");
  }
  // The two ways of choosing exclude each other: setting the name clears the field list, as
  // setting the list cleared the name in the loop above.
  table_.SetIndexName("indnumtel");
  EXPECT_EQ(table_.IndexFieldNames(), "");
  EXPECT_EQ(table_.IndexName(), "indnumtel");

  // dom is in the address index but not its first field, so it matches no index. The refused call
  // leaves the earlier choice working.
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SetIndexFieldNames("dom"); }),
            "Subscribers: No index for fields 'dom'");
  EXPECT_EQ(active_index(), "indnumtel");
  table_.Close();

  // On a closed table the name is merely stored. The engine looks it up at Open, which throws and
  // leaves the table closed.
  table_.SetIndexName("nosuch");
  EXPECT_EQ(torvik::CodeOf([&] { table_.Open(); }), torvik::kErrInvalidIndexName);
  EXPECT_FALSE(table_.Active());
}

TEST_F(SubscriberTableTest, SwitchingTheIndexKeepsTheRecordAndLaysTheBuffersOutAgain) {
  table_.SetIndexFieldNames("Numtel");
  table_.Open();
  table_.SeekNearest({Variant("5")});
  const int32_t id = CurrentId();
  const int number_buffer = table_.RecBufSize();
  // Taken in number order and kept, to be tried again once another index is active.
  const TBookmark number_bookmark = table_.GetBookmark();

  table_.SetIndexFieldNames("Name");
  EXPECT_EQ(CurrentId(), id);
  // The name key is far longer than the number key: so is every buffer.
  EXPECT_EQ(table_.RecBufSize() - number_buffer,
            table_.Cursor()->BookmarkSize() - static_cast<int>(number_bookmark.size()));
  EXPECT_GT(table_.RecBufSize(), number_buffer);
  const TBookmark name_bookmark = table_.GetBookmark();
  EXPECT_EQ(name_bookmark.size(), table_.Cursor()->BookmarkSize());

  // The new bookmarks lead back; the old ones no longer fit.
  table_.First();
  table_.GotoBookmark(name_bookmark);
  EXPECT_EQ(CurrentId(), id);
  EXPECT_EQ(DatabaseMessageOf([&] { table_.GotoBookmark(number_bookmark); }),
            "Subscribers: Record not found");
  // The ring is whole: the records on either side are the neighbours.
  table_.Next();
  table_.Prior();
  EXPECT_EQ(CurrentId(), id);
  table_.SetIndexName("");
  EXPECT_EQ(CurrentId(), id);
  // With no record deleted, the IDs run from 1 without gaps, so in primary order the record number
  // equals the ID.
  EXPECT_EQ(table_.RecNo(), id);
}

TEST_F(SubscriberTableTest, KeySearchesFailWithTheirMessages) {
  table_.SetIndexFieldNames("kodul;dom;korp");
  table_.Open();
  // Four values for an index of three fields: more values than fields are refused, while fewer are
  // a normal partial key.
  EXPECT_EQ(DatabaseMessageOf([&] {
              table_.SeekNearest({Variant("1"), Variant("2"), Variant("3"), Variant("4")});
            }),
            "Subscribers: Field index out of range");
  table_.Close();

  // An index field without a field object.
  auto* name = new TStringField(&table_);
  name->SetSize(120);
  name->SetFieldName("Name");
  name->SetDataSet(&table_);
  table_.SetIndexFieldNames("Numtel");
  table_.Open();
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SeekNearest({Variant("2")}); }),
            "Subscribers: Cannot access index field 'Numtel'");
  // The table is closed before the field is deleted, so that no open table still uses it.
  table_.Close();
  delete name;

  // A table in natural order has no index to search.
  torvik::TTableDefinition plain;
  plain.table_name = (Directory() / "plain.DAT").string();
  plain.fields = {Field("A", torvik::eftString, 4)};
  LoadTable(plain, {{"x"}, {"y"}});
  TTorvikTable natural;
  natural.SetName("Plain");
  natural.SetTableName(plain.table_name);
  natural.Open();
  // A bookmark here has no index key to carry and comes to four bytes; under an index its size
  // grows with the key, as the index switch test shows.
  EXPECT_EQ(natural.Cursor()->BookmarkSize(), 4);
  EXPECT_EQ(DatabaseMessageOf([&] { natural.SeekNearest({Variant("x")}); }),
            "Plain: No index currently active");
  EXPECT_EQ(natural.RecordCount(), 2);
}

TEST_F(SubscriberTableTest, SettingsOfAClosedTableAreRefusedWhileOpen) {
  table_.Open();
  const std::string open_message = "Subscribers: Cannot perform this operation on an open dataset";
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SetTableName("other.DAT"); }), open_message);
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SetReadOnly(true); }), open_message);
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SetExclusive(true); }), open_message);
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SetInMemory(true); }), open_message);
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SetStrictChangeDetection(true); }), open_message);
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SetForceBufferFlush(true); }), open_message);
  // The lock settings go to the cursor at once.
  table_.SetLockRetryCount(3);
  table_.SetLockWaitTime(7);
  EXPECT_EQ(table_.Cursor()->LockRetryCount(), 3);
  EXPECT_EQ(table_.Cursor()->LockWaitTime(), 7);
  // The call is accepted without effect: the getter still reports the engine's own version.
  table_.SetEngineVersion("2.0");
  EXPECT_STREQ(table_.EngineVersion(), "1.19");
  table_.Close();

  // A table stored as active opens when loading ends.
  TTorvikTable stored;
  stored.SetDatabaseName(Directory().string());
  stored.SetTableName("street.DAT");
  stored.BeginLoading();
  // While loading, SetActive just notes the wish, since other stored properties may still follow;
  // EndLoading then opens the table.
  stored.SetActive(true);
  EXPECT_FALSE(stored.Active());
  stored.EndLoading();
  EXPECT_TRUE(stored.Active());

  TTorvikTable unnamed;
  unnamed.SetName("Unnamed");
  EXPECT_EQ(DatabaseMessageOf([&] { unnamed.Open(); }), "Unnamed: Missing table name.");
  // Reading the definitions needs the files as well, so it fails with the same message as Open.
  EXPECT_EQ(DatabaseMessageOf([&] { unnamed.FieldDefs().Update(); }),
            "Unnamed: Missing table name.");
}

// Sets each option on the closed table and reads it back from the cursor, which exists once the
// table is open. Exclusive is left alone and has to arrive as false.
TEST_F(TablesTest, TheCursorTakesTheTablesSettings) {
  // A table in the engine session's in-memory files.
  torvik::TTableDefinition memory;
  memory.table_name = "memo.DAT";
  memory.fields = {testing::Field("Name", torvik::eftString, 10)};
  memory.in_memory = true;
  torvik::CreateTable(memory);
  TTorvikTable table;
  table.SetTableName("memo.DAT");
  table.SetInMemory(true);
  table.SetStrictChangeDetection(true);
  table.SetForceBufferFlush(true);
  table.SetLockRetryCount(2);
  table.SetLockWaitTime(5);
  table.Open();
  const torvik::TDataFile& cursor = *table.Cursor();
  EXPECT_TRUE(cursor.InMemory());
  EXPECT_TRUE(cursor.StrictChangeDetection());
  EXPECT_TRUE(cursor.ForceBufferFlush());
  EXPECT_FALSE(cursor.Exclusive());
  EXPECT_EQ(cursor.LockRetryCount(), 2);
  EXPECT_EQ(cursor.LockWaitTime(), 5);
  table.Append();
  table.FieldByName("Name")->SetAsString("kept");
  table.Post();
  // Closing the table must not drop the in-memory file: the session holds it, and the second Open
  // finds the record again.
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "kept");
  // The table name has no directory, so a file written by mistake would turn up in the working
  // directory, where this looks.
  EXPECT_FALSE(std::filesystem::exists("memo.DAT"));
}

TEST_F(SubscriberTableTest, AReadOnlyFileOpensTheTableReadOnly) {
  for (const char* file : {"base2.DAT", "base2.IDX"}) {
    // 0444 takes the write permission from everybody, the owner included. Both the data and the
    // index file are changed, before the table is opened for the first time.
    ASSERT_EQ(chmod((Directory() / file).c_str(), 0444), 0);
  }
  // Still false here, because the files are looked at when the table opens; afterwards ReadOnly
  // answers true although nobody set it.
  EXPECT_FALSE(table_.ReadOnly());
  table_.Open();
  EXPECT_TRUE(table_.ReadOnly());
  EXPECT_FALSE(table_.CanModify());
  EXPECT_EQ(DatabaseMessageOf([&] { table_.Edit(); }),
            "Subscribers: Cannot modify a read-only dataset");
}

TEST_F(SubscriberTableTest, DefinitionsAreReadAlsoWhileClosed) {
  table_.FieldDefs().Update();
  ASSERT_EQ(table_.FieldDefs().Count(), 6);
  EXPECT_EQ(table_.FieldDefs()[1].Name(), "Name");
  EXPECT_EQ(table_.FieldDefs()[1].DataType(), ftString);
  EXPECT_EQ(table_.FieldDefs()[1].Size(), 120);
  EXPECT_EQ(table_.FieldDefs()[5].DataType(), ftAutoInc);
  // Definitions are counted from 0 but field numbers from 1, so the sixth definition, at index 5,
  // has field number 6.
  EXPECT_EQ(table_.FieldDefs()[5].FieldNo(), 6);

  table_.UpdateIndexDefs();
  TIndexDefs& indexes = table_.IndexDefs();
  ASSERT_EQ(indexes.Count(), 4);
  EXPECT_EQ(indexes[0].Fields(), "id");
  EXPECT_TRUE(indexes[0].Has(ixPrimary));
  EXPECT_EQ(indexes[2].Name(), "indaddress");
  EXPECT_EQ(indexes[2].Fields(), "kodul;dom;korp");
  EXPECT_TRUE(indexes[3].Has(ixCaseInsensitive));
  EXPECT_FALSE(indexes[1].Has(ixCaseInsensitive));
  EXPECT_FALSE(table_.Active());
  // A new table name puts them out of date.
  table_.SetTableName("street.DAT");
  // The reference taken above stays good. A new table name marks the same collection as out of
  // date, and UpdateIndexDefs fills it again from the new file.
  EXPECT_FALSE(indexes.Updated());
  table_.UpdateIndexDefs();
  ASSERT_EQ(indexes.Count(), 2);
  EXPECT_EQ(indexes[1].Fields(), "KODUL");

  // Reading them keeps nobody out: an exclusive table still opens.
  table_.SetExclusive(true);
  // An exclusive open fails while somebody else has the files open, so its success shows that
  // reading the definitions closed them again.
  table_.Open();
  EXPECT_TRUE(table_.Cursor()->Exclusive());
}

TEST_F(TablesTest, EngineFieldTypesBecomeTheirFieldDefinitions) {
  using namespace torvik;
  TTableDefinition definition;
  definition.table_name = (Directory() / "types.DAT").string();
  TFieldDescriptor bcd = Field("Money", eftBCD);
  // For a BCD field the declared decimals become the definition's Size, so Money is expected with
  // size 2.
  bcd.declared_decimals = 2;
  definition.fields = {Field("Text", eftString, 10),
                       Field("Day", eftDate),
                       Field("Memo", eftBlob, 0, estMemo),
                       Field("Picture", eftBlob, 0, estGraphic),
                       Field("Formatted", eftBlob, 0, estFormattedMemo),
                       Field("Typed", eftBlob, 0, estTypedBinary),
                       Field("Raw", eftBlob),
                       Field("Flag", eftBoolean),
                       Field("Small", eftSmallInt),
                       Field("Number", eftInteger),
                       Field("Real", eftFloat),
                       Field("Price", eftFloat, 0, estMoney),
                       bcd,
                       Field("Bytes", eftBytes, 4),
                       Field("Clock", eftTime),
                       Field("Stamp", eftTimeStamp),
                       Field("Unsigned", eftWord),
                       Field("Long", eftLongWord),
                       Field("Extended", eftExtended),
                       Field("Var", eftVarBytes, 6),
                       Field("Counter", eftInteger, 0, estAutoInc)};
  CreateTable(definition);
  TTorvikTable table;
  table.SetTableName(definition.table_name);
  table.FieldDefs().Update();

  struct Expected {
    const char* name;
    TFieldType type;
    int size;
    int field_no;
  };
  // The engine's Extended type has no counterpart and is left out, but the numbers of the later
  // fields do not close up: Var is definition 18, counted from 0, and keeps field number 20. Code
  // that maps definitions to engine fields must go by FieldNo, not by position.
  const std::vector<Expected> expected = {
      {"Text", ftString, 10, 1},    {"Day", ftDate, 0, 2},          {"Memo", ftMemo, 0, 3},
      {"Picture", ftGraphic, 0, 4}, {"Formatted", ftFmtMemo, 0, 5}, {"Typed", ftTypedBinary, 0, 6},
      {"Raw", ftBlob, 0, 7},        {"Flag", ftBoolean, 0, 8},      {"Small", ftSmallint, 0, 9},
      {"Number", ftInteger, 0, 10}, {"Real", ftFloat, 0, 11},       {"Price", ftCurrency, 0, 12},
      {"Money", ftBCD, 2, 13},      {"Bytes", ftBytes, 4, 14},      {"Clock", ftTime, 0, 15},
      {"Stamp", ftDateTime, 0, 16}, {"Unsigned", ftWord, 0, 17},    {"Long", ftInteger, 0, 18},
      {"Var", ftVarBytes, 6, 20},   {"Counter", ftAutoInc, 0, 21}};
  ASSERT_EQ(table.FieldDefs().Count(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const TFieldDef& def = table.FieldDefs()[static_cast<int>(i)];
    EXPECT_EQ(def.Name(), expected[i].name);
    EXPECT_EQ(def.DataType(), expected[i].type) << expected[i].name;
    EXPECT_EQ(def.Size(), expected[i].size) << expected[i].name;
    EXPECT_EQ(def.FieldNo(), expected[i].field_no) << expected[i].name;
  }
  // Index 12 is Money, the BCD field.
  EXPECT_EQ(table.FieldDefs()[12].Precision(), 20);

  // The fields of an open table are made from the same definitions.
  table.Open();
  EXPECT_EQ(table.FindField("Extended"), nullptr);
  table.Append();
  table.FieldByName("Money")->SetAsString("12.5");
  // 65535 is the largest 16-bit unsigned value; read back as a signed number it would be -1.
  table.FieldByName("Unsigned")->SetAsInteger(65535);
  table.FieldByName("Text")->SetAsString("abc");
  table.Post();
  EXPECT_EQ(table.FieldByName("Money")->AsString(), "12.5");
  EXPECT_EQ(table.FieldByName("Unsigned")->AsInteger(), 65535);
  EXPECT_EQ(table.FieldByName("Counter")->AsInteger(), 1);
}

TEST_F(SubscriberTableTest, ADetailFollowsItsMastersStreet) {
  TTorvikTable streets;
  streets.SetName("Streets");
  streets.SetDatabaseName(Directory().string());
  streets.SetTableName("street.DAT");
  streets.Open();
  TDataSource source;
  source.SetDataSet(&streets);

  table_.SetIndexFieldNames("kodul");
  table_.SetMasterSource(&source);
  table_.Open();
  // No master fields: every record.
  EXPECT_EQ(table_.RecordCount(), static_cast<int>(rows_.size()));

  table_.SetMasterFields("KODUL");
  // Counts the street's subscribers in rows_, then compares that with the table's record count and
  // with a full walk, so a wrong count and a wrong range limit are both found. The walk leaves
  // table_ at its end.
  const auto expect_street = [&] {
    const std::string code = streets.FieldByName("KODUL")->AsString();
    const auto count = std::count_if(rows_.begin(), rows_.end(),
                                     [&](const SubscriberRow& row) { return row.kodul == code; });
    // A street without subscribers would let the loop pass without comparing anything.
    ASSERT_GT(count, 0);
    EXPECT_EQ(table_.RecordCount(), count) << code;
    int seen = 0;
    for (table_.First(); !table_.Eof(); table_.Next(), ++seen) {
      EXPECT_EQ(table_.FieldByName("kodul")->AsString(), code);
    }
    EXPECT_EQ(seen, count);
  };
  expect_street();
  // Nothing is called on table_ here: the move in streets reaches it through the data source and
  // sets the new range.
  streets.Next();
  expect_street();
  streets.Last();
  expect_street();

  // A new record takes the master's street.
  table_.Append();
  EXPECT_EQ(table_.FieldByName("kodul")->AsString(), streets.FieldByName("KODUL")->AsString());
  // Gives up the new record, so that the counts below still match rows_.
  table_.Cancel();

  // The master may not follow its own detail.
  TDataSource detail_source;
  detail_source.SetDataSet(&table_);
  // table_ already follows streets, so letting streets follow table_ would make each move set off
  // the other without end.
  EXPECT_EQ(DatabaseMessageOf([&] { streets.SetMasterSource(&detail_source); }),
            "Streets: Circular datalinks are not allowed");

  // Without master fields the range goes.
  table_.SetMasterFields("");
  EXPECT_EQ(table_.RecordCount(), static_cast<int>(rows_.size()));
  table_.Close();
  table_.SetMasterFields("KODUL");
  // At open the range is applied at once.
  table_.Open();
  expect_street();
  // Taking the source away lifts the range even though the master fields are still set. It also
  // releases streets and source, which are local and are destroyed before table_.
  table_.SetMasterSource(nullptr);
  EXPECT_EQ(table_.RecordCount(), static_cast<int>(rows_.size()));
}

TEST_F(SubscriberTableTest, TablesWriteThroughTheirDataSets) {
  TTorvikTable other;
  other.SetDatabaseName(Directory().string());
  other.SetTableName("base2.DAT");
  other.SetIndexFieldNames("Numtel");
  other.Open();
  table_.SetIndexFieldNames("Numtel");
  table_.Open();
  table_.Append();
  table_.FieldByName("Numtel")->SetAsString("1000000");
  table_.FieldByName("Name")->SetAsString(Cp1251("Новый абонент"));
  table_.Post();
  // Moves away from the new record, so that the edit falls on one of the loaded ones.
  table_.SeekNearest({Variant("2")});
  table_.Edit();
  table_.FieldByName("dom")->SetAsInteger(77);
  table_.Post();
  // Kept now, because Last and Delete move to other records; the other table looks the edited one
  // up by this ID.
  const int32_t edited = CurrentId();
  table_.Last();
  table_.Delete();

  // A key search starts with a look for changes by others.
  other.SeekNearest({Variant("1")});
  EXPECT_EQ(other.FieldByName("Numtel")->AsString(), "1000000");
  other.Refresh();
  other.First();
  EXPECT_EQ(other.FieldByName("Numtel")->AsString(), "1000000");
  // One record was added and one deleted, so the count is again that of the loaded rows.
  EXPECT_EQ(other.RecordCount(), static_cast<int>(rows_.size()));
  // The filter is never switched on; FindFirst alone uses its text to find the edited record.
  other.SetFilterText("id = " + std::to_string(edited));
  ASSERT_TRUE(other.FindFirst());
  EXPECT_EQ(other.FieldByName("dom")->AsString(), "77");
  table_.Close();
  other.Close();
  // Both tables are closed first, so the checker sees the files as the two writers left them.
  EXPECT_THAT(torvik::CheckTable((Directory() / "base2.DAT").string()), ElementsAre());
}

TEST_F(TablesTest, AnEncryptedTableAsksItsSessionForThePassword) {
  torvik::TTableDefinition secret;
  secret.table_name = (Directory() / "secret.DAT").string();
  secret.fields = {testing::Field("Name", torvik::eftString, 10)};
  secret.password = "tiger";
  torvik::CreateTable(secret);
  TTorvikSession& session = *Sessions().DefaultSession();
  TTorvikTable table;
  table.SetTableName(secret.table_name);
  // Without a handler nobody can supply the password, so the engine's error goes through to the
  // caller.
  EXPECT_EQ(torvik::CodeOf([&] { table.Open(); }), torvik::kErrPasswordRequired);

  int asked = 0;
  // The handler adds the password and asks for another try; asked counts the calls, and one call
  // has to be enough.
  session.OnPassword = [&asked](TTorvikSession& sender, bool& continue_open) {
    ++asked;
    sender.AddPassword("tiger");
    continue_open = true;
  };
  table.Open();
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(asked, 1);
  // The session keeps the password for the next opening.
  table.Close();
  // The handler refers to the local asked and must not stay in the session after the test. With it
  // gone, the second Open also shows that the stored password is enough.
  session.OnPassword = nullptr;
  table.Open();
  EXPECT_EQ(asked, 1);
  // The default session was used, so the password is taken out again.
  session.RemoveAllPasswords();
}

// A ring that moves to another of its rows after someone else inserted a
// record among them still reaches the row's own record.
TEST_F(TablesTest, TheRingFindsItsRowsAfterOthersInsertAmongThem) {
  torvik::TTableDefinition people;
  people.table_name = (Directory() / "people.DAT").string();
  people.fields = {testing::Field("Name", torvik::eftString, 10),
                   testing::Field("id", torvik::eftInteger, 0, torvik::estAutoInc)};
  people.indexes = {testing::PrimaryIndex(2), testing::Index("byname", {1})};
  // Five people for a grid of five rows: the whole table is buffered before the writer adds a
  // sixth record.
  testing::LoadTable(people, {{"Anna"}, {"Bert"}, {"Carl"}, {"Dora"}, {"Emil"}});

  TTorvikTable reader;
  reader.SetTableName(people.table_name);
  reader.SetIndexName("byname");
  reader.SetStrictChangeDetection(true);
  TDataSource source;
  source.SetDataSet(&reader);
  TDataLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  reader.Open();
  EXPECT_EQ(grid.RecordCount(), 5);

  TTorvikTable writer;
  writer.SetTableName(people.table_name);
  writer.Open();
  writer.Append();
  writer.FieldByName("Name")->SetAsString("Cleo");
  writer.Post();

  // The cursor stands on the last row; the first one is four rows back,
  // but four steps now end on Bert.
  reader.Next();
  // From Bert two steps back are asked and one is possible, so the result is 1 and Bof is set. The
  // row itself comes from the buffers, but the cursor has to find Anna's record by its key and not
  // by counting steps.
  EXPECT_EQ(reader.MoveBy(-2), 1);
  EXPECT_TRUE(reader.Bof());
  EXPECT_EQ(reader.FieldByName("Name")->AsString(), "Anna");
  std::vector<std::string> names;
  // Walks six records through five buffers, so Cleo, written by the other table, has to be read in
  // at her place between Carl and Dora.
  for (reader.First(); !reader.Eof(); reader.Next()) {
    names.push_back(reader.FieldByName("Name")->AsString());
  }
  EXPECT_THAT(names, ElementsAre("Anna", "Bert", "Carl", "Cleo", "Dora", "Emil"));
  grid.SetDataSource(nullptr);
}

}  // namespace
}  // namespace tables
