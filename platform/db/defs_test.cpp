#include <gtest/gtest.h>

#include "platform/db/db_error.h"
#include "platform/db/field_defs.h"
#include "platform/db/index_defs.h"
#include "platform/db/memory_data_set.h"

namespace platform::db {
namespace {

TEST(FieldDefsTest, NamesAreUniqueWithoutRegardToCase) {
  TFieldDefs defs;
  defs.Add("Name", ftString, 20);
  defs.Add("Name_1", ftInteger);
  EXPECT_EQ(defs.MakeUniqueName("city"), "city");
  EXPECT_EQ(defs.MakeUniqueName("NAME"), "NAME_2");
  EXPECT_THROW(defs.Add("name", ftString, 5), EDatabaseError);
  EXPECT_EQ(defs.Find("NAME_1").FieldNo(), 2);
  EXPECT_THROW(defs.Find("none"), EDatabaseError);
}

// The indexes of the subscriber table, as the search orders ask for them.
class IndexDefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.SetName("TorvikTable1");
    defs_.Add("", "Numtel", ixPrimary | ixUnique);
    defs_.Add("byaddress", "kodul;dom;korp", 0);
    defs_.Add("byname", "Name", ixCaseInsensitive);
    defs_.Add("backwards", "dom", ixDescending);
    defs_.Add("computed", "korp", ixExpression);
    defs_.Add("exact", "kodul;dom", 0);
    defs_.Add("bynamecase", "Name", 0);
  }
  testing::TMemoryDataSet table_;
  TIndexDefs defs_{&table_};
};

TEST_F(IndexDefsTest, FindsAnIndexByItsFieldList) {
  struct Case {
    const char* fields;
    bool case_insensitive;
    const char* index;  // null: none
    bool exact_case = false;
  } cases[] = {
      {"Numtel", false, ""},
      {"NAME", false, "byname"},      // field names compared without regard to case
      {"kodul", false, "byaddress"},  // an index that begins with the list
      {"kodul;dom", false, "exact"},  // the exact list wins over an earlier prefix
      {"kodul;do", false, nullptr},   // a list ends at ';' or the end
      {"dom", false, nullptr},        // descending indexes never qualify
      {"korp", false, nullptr},       // nor expression indexes
      {"Name", true, "byname"},
      {"kodul", true, nullptr},  // only case-insensitive ones with the flag
      {"", false, nullptr},
      // With the exact case rule an index must mind case as asked.
      {"Name", false, "bynamecase", true},
      {"Name", true, "byname", true},
      {"kodul", false, "byaddress", true},
      {"kodul", true, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + (c.case_insensitive ? " ci" : "") +
                 (c.exact_case ? " exactly" : ""));
    const TIndexDef* def = defs_.GetIndexForFields(c.fields, c.case_insensitive, c.exact_case);
    if (c.index == nullptr) {
      EXPECT_EQ(def, nullptr);
    } else {
      ASSERT_NE(def, nullptr);
      EXPECT_EQ(def->Name(), c.index);
    }
  }
}

TEST_F(IndexDefsTest, MissingIndexesRaiseNamedErrors) {
  EXPECT_EQ(defs_.FindIndexForFields("KODUL").Name(), "byaddress");
  try {
    defs_.FindIndexForFields("street");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "TorvikTable1: No index for fields 'street'");
  }
  EXPECT_TRUE(defs_.Find("BYNAME").Has(ixCaseInsensitive));
  EXPECT_THROW(defs_.Find("nosuch"), EDatabaseError);
}

}  // namespace
}  // namespace platform::db
