#include "tables/torvik_locate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/string_field.h"
#include "tables/directory_tables_testing.h"
#include "tables/torvik_table.h"

namespace tables {
namespace {

using namespace platform::db;
using platform::Variant;
using namespace testing;

// A small directory whose keys the cases below pick by hand: two
// subscribers in one house (with and without a korpus), names in every
// letter case, and a street code the street table lacks.
class LocateTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    streets_ = {{"10001", Cp1251("ЛЕСНАЯ УЛ.")},
                {"10002", Cp1251("САДОВАЯ УЛ.")},
                {"10003", Cp1251("МИРА ПР-Т")}};
    LoadStreets(Directory(), streets_);
    rows_ = {{"2000001", Cp1251("Иванов Иван"), "10001", "1", ""},
             {"2000002", Cp1251("ПЕТРОВ ПЁТР"), "10001", "1", Cp1251("А")},
             {"2000013", Cp1251("сидорова анна"), "10002", "15", ""},
             {"3100000", Cp1251("Орлов Олег"), "10003", "7", "2"},
             {"3100001", Cp1251("Жуков Юрий"), "99999", "3", ""},
             {"4555555", Cp1251("Белов Вера"), "10002", "150", Cp1251("Б")}};
    LoadSubscribers(Directory(), rows_);
    Prepare(table_, "base2.DAT");
    Prepare(streets_table_, "street.DAT");
  }

  void Prepare(TTorvikTable& table, const char* name) {
    table.SetDatabaseName(Directory().string());
    table.SetTableName(name);
  }

  // The way a search on the open table goes.
  TLocateWay WayOf(std::string_view fields, const Variant& values, TLocateOptions options) {
    TTorvikLocate search(table_, fields, values, options);
    search.Run(false);
    return search.Way();
  }

  std::string CurrentNumber() { return table_.FieldByName("Numtel")->AsString(); }

  std::vector<StreetRow> streets_;
  std::vector<SubscriberRow> rows_;
  TTorvikTable table_;
  TTorvikTable streets_table_;
};

Variant Values(std::vector<Variant> values) { return Variant(std::move(values)); }

TEST_F(LocateTest, TheWayFollowsTheIndexesThatFit) {
  struct Case {
    const char* index;
    const char* fields;
    TLocateOptions options;
    TLocateWay way;
  };
  const Case cases[] = {
      {"indnumtel", "Numtel", 0, TLocateWay::OwnCursor},
      // No case-insensitive index on the number: neither index is used.
      {"indnumtel", "Numtel", loCaseInsensitive, TLocateWay::FilteredScan},
      {"indaddress", "kodul;dom", 0, TLocateWay::OwnCursor},
      {"indaddress", "kodul;dom;korp", loPartialKey, TLocateWay::OwnCursor},
      // The key fields must lead the index in its order.
      {"indaddress", "dom;kodul", 0, TLocateWay::FilteredScan},
      {"indname", "Name", loCaseInsensitive, TLocateWay::OwnCursor},
      // A case-insensitive index cannot answer a search that minds case.
      {"indname", "Name", 0, TLocateWay::FilteredScan},
      {"indname", "Numtel", 0, TLocateWay::SideCursor},
      {"", "kodul", 0, TLocateWay::SideCursor},
      {"", "Name", loCaseInsensitive, TLocateWay::SideCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " / " + c.fields);
    table_.SetIndexName(c.index);
    table_.Open();
    const size_t field_count = std::count(c.fields, c.fields + std::strlen(c.fields), ';') + 1;
    const Variant values =
        field_count == 1 ? Variant("1") : Values(std::vector<Variant>(field_count, Variant("1")));
    EXPECT_EQ(WayOf(c.fields, values, c.options), c.way);
    EXPECT_EQ(table_.SideCursor() != nullptr, c.way == TLocateWay::SideCursor);
    table_.Close();
  }
}

// Every case is asked of the three ways on the same data: the own cursor
// on the index of the key fields, the side cursor from the primary index,
// and the scan while a master link keeps the side cursor away.
TEST_F(LocateTest, TheThreeWaysFindTheSameRecord) {
  struct Case {
    const char* index;  // the index of the key fields
    const char* fields;
    Variant values;
    TLocateOptions options;
    const char* number;  // of the record found; empty for none
  };
  const Case cases[] = {
      {"indnumtel", "Numtel", Variant("2000013"), 0, "2000013"},
      {"indnumtel", "Numtel", Variant("2000099"), 0, ""},
      // A key longer than the field is cut to its seven characters.
      {"indnumtel", "Numtel", Variant("20000139"), 0, "2000013"},
      {"indnumtel", "Numtel", Variant(int32_t{4555555}), 0, "4555555"},
      // Several numbers begin with 31000: the first in every order.
      {"indnumtel", "Numtel", Variant("31000"), loPartialKey, "3100000"},
      {"indnumtel", "Numtel", Variant("2000013"), loPartialKey, "2000013"},
      {"indnumtel", "Numtel", Variant("5"), loPartialKey, ""},
      {"indname", "Name", Variant(Cp1251("петров пётр")), loCaseInsensitive, "2000002"},
      {"indname", "Name", Variant(Cp1251("СИДОР")), loCaseInsensitive | loPartialKey, "2000013"},
      {"indname", "Name", Variant(Cp1251("Сидор")), loCaseInsensitive, ""},
      {"indaddress", "kodul;dom", Values({Variant("10002"), Variant("150")}), 0, "4555555"},
      {"indaddress", "kodul;dom", Values({Variant("10001"), Variant(int32_t{1})}), 0, "2000001"},
      {"indaddress", "kodul;dom;korp",
       Values({Variant("10001"), Variant("1"), Variant(Cp1251("А"))}), 0, "2000002"},
      {"indaddress", "kodul;dom;korp",
       Values({Variant("10001"), Variant("1"), Variant(Cp1251("А"))}), loPartialKey, "2000002"},
      {"indaddress", "kodul;dom", Values({Variant("10003"), Variant("8")}), 0, ""},
      // An empty text begins every text: alone it matches every record, on
      // the last of several fields every record of the fields before.
      {"indnumtel", "Numtel", Variant(""), loPartialKey, "2000001"},
      {"indaddress", "kodul;dom", Values({Variant("10002"), Variant("")}), loPartialKey, "2000013"},
      {"indaddress", "kodul;dom", Values({Variant("10004"), Variant("")}), loPartialKey, ""},
  };
  TTorvikTable master;
  Prepare(master, "street.DAT");
  master.Open();
  TDataSource master_source;
  master_source.SetDataSet(&master);

  struct Way {
    TLocateWay way;
    bool own_index;
    bool follows_master;
  };
  const Way ways[] = {{TLocateWay::OwnCursor, true, false},
                      {TLocateWay::SideCursor, false, false},
                      {TLocateWay::FilteredScan, false, true}};
  for (const Case& c : cases) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(c.fields) + " in " + c.index + ", way " +
                   std::to_string(static_cast<int>(way.way)) + ", finding " + c.number);
      table_.SetIndexName(way.own_index ? c.index : "");
      table_.SetMasterSource(way.follows_master ? &master_source : nullptr);
      table_.Open();
      table_.Last();
      const std::string before = CurrentNumber();
      EXPECT_EQ(WayOf(c.fields, c.values, c.options), way.way);

      // A lookup searches without options, and leaves the table where it
      // stood.
      if (c.options == 0) {
        const Variant looked_up = table_.Lookup(c.fields, c.values, "Numtel");
        EXPECT_EQ(looked_up.IsNull() ? std::string() : looked_up.AsString(), c.number);
        EXPECT_EQ(CurrentNumber(), before);
      }

      EXPECT_EQ(table_.Locate(c.fields, c.values, c.options), c.number[0] != '\0');
      EXPECT_EQ(CurrentNumber(), c.number[0] != '\0' ? c.number : before);
      table_.Close();
    }
  }
}

TEST_F(LocateTest, ALookupLeavesTheTableWhereItWasForItsNextMovement) {
  table_.SetIndexName("indnumtel");
  table_.Open();
  table_.Next();
  ASSERT_EQ(CurrentNumber(), "2000002");
  EXPECT_EQ(table_.Lookup("Numtel", Variant("4555555"), "Name").AsString(), Cp1251("Белов Вера"));
  EXPECT_EQ(table_.Lookup("kodul;dom", Values({Variant("10003"), Variant("7")}), "Numtel;Name"),
            Values({Variant("3100000"), Variant(Cp1251("Орлов Олег"))}));
  table_.Next();
  EXPECT_EQ(CurrentNumber(), "2000013");
  // A locate that finds nothing keeps the record too.
  EXPECT_FALSE(table_.Locate("Numtel", Variant("2999999"), 0));
  table_.Next();
  EXPECT_EQ(CurrentNumber(), "3100000");
}

TEST_F(LocateTest, TheSideCursorIsKeptForItsFieldsAndFreedWhenTheTableChanges) {
  table_.SetIndexName("indname");
  table_.Open();
  EXPECT_EQ(table_.Lookup("Numtel", Variant("2000013"), "kodul").AsString(), "10002");
  torvik::TDataFile* side = table_.SideCursor();
  ASSERT_NE(side, nullptr);
  const uint8_t number_index = side->ActiveIndexNo();
  EXPECT_EQ(table_.Lookup("Numtel", Variant("3100001"), "kodul").AsString(), "99999");
  EXPECT_EQ(table_.SideCursor(), side) << "the same fields reuse the side cursor";

  // Other fields: a cursor on their index.
  EXPECT_EQ(
      table_.Lookup("kodul;dom", Values({Variant("10002"), Variant("15")}), "Numtel").AsString(),
      "2000013");
  ASSERT_NE(table_.SideCursor(), nullptr);
  EXPECT_NE(table_.SideCursor()->ActiveIndexNo(), number_index);

  // What the clone copied changes: the filters, the range, the files.
  table_.Lookup("Numtel", Variant("2000013"), "kodul");
  ASSERT_NE(table_.SideCursor(), nullptr);
  table_.SetFilterText("dom = '15'");
  table_.SetFiltered(true);
  EXPECT_EQ(table_.SideCursor(), nullptr) << "switching the filter on";
  // The side cursor made now answers with the filter.
  EXPECT_TRUE(table_.Lookup("Numtel", Variant("2000001"), "kodul").IsNull());
  EXPECT_EQ(table_.Lookup("Numtel", Variant("2000013"), "kodul").AsString(), "10002");
  ASSERT_NE(table_.SideCursor(), nullptr);
  table_.SetFilterText("dom = '1'");
  EXPECT_EQ(table_.SideCursor(), nullptr) << "a new filter text";
  table_.SetFiltered(false);

  table_.Lookup("Numtel", Variant("2000013"), "kodul");
  ASSERT_NE(table_.SideCursor(), nullptr);
  streets_table_.Open();
  TDataSource source;
  source.SetDataSet(&streets_table_);
  table_.SetIndexName("indaddress");
  table_.SetMasterSource(&source);
  table_.SetMasterFields("KODUL");
  EXPECT_EQ(table_.SideCursor(), nullptr) << "the master's range";

  table_.SetMasterSource(nullptr);
  table_.Lookup("Numtel", Variant("2000013"), "kodul");
  ASSERT_NE(table_.SideCursor(), nullptr);
  table_.Close();
  EXPECT_EQ(table_.SideCursor(), nullptr) << "closing";
}

TEST_F(LocateTest, ATableFollowingAMasterNeverMakesASideCursor) {
  streets_table_.Open();
  TDataSource source;
  source.SetDataSet(&streets_table_);
  // The directory's street table: a master source without master fields,
  // so that no range ever applies.
  table_.SetIndexName("indaddress");
  table_.SetMasterSource(&source);
  table_.Open();
  EXPECT_EQ(table_.Lookup("Numtel", Variant("3100000"), "dom").AsString(), "7");
  EXPECT_EQ(WayOf("Numtel", Variant("3100000"), 0), TLocateWay::FilteredScan);
  EXPECT_EQ(table_.SideCursor(), nullptr);

  table_.SetMasterFields("KODUL");
  EXPECT_TRUE(table_.Locate("Numtel", Variant("2000002"), 0)) << "in the range of street 10001";
  EXPECT_FALSE(table_.Locate("Numtel", Variant("2000013"), 0)) << "outside it";
  EXPECT_EQ(table_.SideCursor(), nullptr);
}

TEST_F(LocateTest, AMasterLinkThatGoesInactiveLetsASideCursorBeMade) {
  streets_table_.Open();
  TDataSource source;
  source.SetDataSet(&streets_table_);
  table_.SetIndexName("indaddress");
  table_.SetMasterSource(&source);
  table_.Open();
  EXPECT_EQ(WayOf("Numtel", Variant("3100000"), 0), TLocateWay::FilteredScan);

  // The master closes: the link is inactive, and nothing else changed.
  streets_table_.Close();
  EXPECT_EQ(WayOf("Numtel", Variant("3100000"), 0), TLocateWay::SideCursor);
  EXPECT_NE(table_.SideCursor(), nullptr);

  // Active again: the clone is not used, nor kept.
  streets_table_.Open();
  EXPECT_EQ(WayOf("Numtel", Variant("3100000"), 0), TLocateWay::FilteredScan);
  EXPECT_EQ(table_.SideCursor(), nullptr);
  EXPECT_TRUE(table_.Locate("Numtel", Variant("3100000"), 0));
  EXPECT_EQ(CurrentNumber(), "3100000");
}

// A case-insensitive index on the names comes first; a search that minds
// case takes the case-sensitive one after it.
TEST_F(LocateTest, TheSideCursorTakesAnIndexWithTheSearchsCaseRule) {
  torvik::TTableDefinition definition = SubscriberTable(Directory());
  definition.table_name = (Directory() / "base3.DAT").string();
  definition.indexes.push_back(Index("indnamecase", {kName}));
  std::vector<std::vector<std::string>> texts;
  for (const SubscriberRow& row : rows_) {
    texts.push_back({row.numtel, row.name, row.kodul, row.dom, row.korp});
  }
  LoadTable(definition, texts);
  TTorvikTable table;
  Prepare(table, "base3.DAT");
  table.Open();
  EXPECT_EQ(table.Lookup("Name", Variant(Cp1251("ПЕТРОВ ПЁТР")), "Numtel").AsString(), "2000002");
  ASSERT_NE(table.SideCursor(), nullptr);
  EXPECT_EQ(table.SideCursor()->IndexFile().Navigation().CurrentIndexName(), "indnamecase");
  EXPECT_TRUE(table.Lookup("Name", Variant(Cp1251("Петров Пётр")), "Numtel").IsNull());
  // The case-insensitive search takes the index made for it.
  EXPECT_TRUE(table.Locate("Name", Variant(Cp1251("петров пётр")), loCaseInsensitive));
  EXPECT_EQ(table.SideCursor()->IndexFile().Navigation().CurrentIndexName(), "indname");
  EXPECT_EQ(table.FieldByName("Numtel")->AsString(), "2000002");
}

TEST_F(LocateTest, AnExclusiveTableSearchesByTheScanForWantOfAClone) {
  table_.SetExclusive(true);
  table_.SetIndexName("indname");
  table_.Open();
  EXPECT_EQ(WayOf("Numtel", Variant("3100000"), 0), TLocateWay::FilteredScan);
  EXPECT_TRUE(table_.Locate("Numtel", Variant("3100000"), 0));
  EXPECT_EQ(CurrentNumber(), "3100000");
  EXPECT_EQ(table_.SideCursor(), nullptr);
}

TEST_F(LocateTest, StreetLookupsCutTheKeyAndGiveNullForAMissingCode) {
  streets_table_.SetIndexName("indkodul");
  streets_table_.Open();
  EXPECT_EQ(streets_table_.Lookup("KODUL", Variant("10002"), "NAME").AsString(),
            Cp1251("САДОВАЯ УЛ."));
  // The subscriber's street code has six characters, the street table's
  // five: the sixth is cut before the search.
  EXPECT_EQ(streets_table_.Lookup("KODUL", Variant("100039"), "NAME").AsString(),
            Cp1251("МИРА ПР-Т"));
  EXPECT_TRUE(streets_table_.Lookup("KODUL", Variant("99999"), "NAME").IsNull());
  EXPECT_EQ(streets_table_.SideCursor(), nullptr);
}

TEST_F(LocateTest, KeyFieldsAndValuesAreChecked) {
  table_.SetName("Subscribers");
  table_.SetIndexName("indnumtel");
  table_.Open();
  try {
    table_.Locate("Telephone", Variant("2000001"), 0);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Subscribers: Field 'Telephone' not found");
  }
  EXPECT_THROW(table_.Locate("kodul;dom", Values({Variant("10001")}), 0), platform::EListError);
  EXPECT_THROW(table_.Lookup("kodul;dom", Variant("10001"), "Numtel"), platform::EConvertError);
  EXPECT_FALSE(table_.Locate("", Variant("2000001"), 0));
  // The failures left the table browsing where it was.
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(CurrentNumber(), "2000001");
}

// The directory's grid column "Улица": each subscriber's street name, looked
// up in the street table, which follows the subscribers without master
// fields and stands on its street-code index.
class StreetColumnTest : public LocateTest {
 protected:
  void SetUp() override {
    LocateTest::SetUp();
    auto add_field = [&](const char* name, int size) {
      auto* field = new TStringField(&table_);
      field->SetFieldName(name);
      field->SetSize(size);
      field->SetDataSet(&table_);
    };
    add_field("Numtel", 7);
    add_field("kodul", 6);
    street_name_ = new TStringField(&table_);
    street_name_->SetFieldName("NameUl");
    street_name_->SetSize(40);
    street_name_->SetFieldKind(fkLookup);
    street_name_->SetLookupDataSet(&streets_table_);
    street_name_->SetKeyFields("kodul");
    street_name_->SetLookupKeyFields("KODUL");
    street_name_->SetLookupResultField("NAME");
    street_name_->SetDataSet(&table_);
    subscribers_.SetDataSet(&table_);
    streets_table_.SetIndexName("indkodul");
    streets_table_.SetReadOnly(true);
    streets_table_.SetMasterSource(&subscribers_);
    table_.SetIndexName("indnumtel");
    table_.SetReadOnly(true);
    table_.Open();
    streets_table_.Open();
  }
  void TearDown() override { streets_table_.SetMasterSource(nullptr); }

  TStringField* street_name_ = nullptr;
  TDataSource subscribers_;
};

TEST_F(StreetColumnTest, EachSubscriberShowsItsStreet) {
  // The streets opened after the subscribers: the rows read before show
  // their streets once the street table is there.
  std::vector<std::string> shown;
  for (table_.First(); !table_.Eof(); table_.Next()) shown.push_back(street_name_->AsString());
  EXPECT_EQ(shown, (std::vector<std::string>{streets_[0].name, streets_[0].name, streets_[1].name,
                                             streets_[2].name, "", streets_[1].name}));
  EXPECT_TRUE(table_.Locate("Numtel", Variant("3100001"), 0));
  EXPECT_TRUE(street_name_->IsNull()) << "a street code the street table lacks";
  EXPECT_EQ(streets_table_.SideCursor(), nullptr);
}

// The street table answers the lookups from its caches; the keystroke's
// fill checks it for changes once, so that a street renamed by another
// program shows at the next keystroke.
TEST_F(StreetColumnTest, AKeystrokeShowsTheStreetTableAsItIsNow) {
  const Variant keystroke[] = {Variant(int32_t{2000001})};
  table_.SeekNearest(keystroke);
  ASSERT_EQ(street_name_->AsString(), streets_[0].name);

  TTorvikTable writer;
  Prepare(writer, "street.DAT");
  writer.SetIndexName("indkodul");
  writer.Open();
  ASSERT_TRUE(writer.Locate("KODUL", Variant("10001"), 0));
  writer.Edit();
  writer.FieldByName("NAME")->SetAsString(Cp1251("ЛЕСНАЯ УЛ. (НОВАЯ)"));
  writer.Post();
  writer.Close();

  const Variant next_keystroke[] = {Variant(int32_t{2000002})};
  table_.SeekNearest(next_keystroke);
  EXPECT_EQ(table_.FieldByName("Numtel")->AsString(), "2000002");
  EXPECT_EQ(street_name_->AsString(), Cp1251("ЛЕСНАЯ УЛ. (НОВАЯ)"));
}

}  // namespace
}  // namespace tables
