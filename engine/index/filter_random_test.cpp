// Random filter texts over random tables: the view a filter gives, walked in
// bitmap mode, must hold exactly the live records the evaluator accepts
// when it reads every record.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/index/filter_test_support.h"

namespace torvik {
namespace {

using testing::TTestFieldDef;

// Code has no entry in kIndexes, so conditions on it have to read records and mix with those an
// index can answer.
const std::vector<TTestFieldDef> kFields = {
    {"Id", eftInteger},   {"Name", eftString, 4}, {"City", eftString, 4}, {"Qty", eftInteger},
    {"Code", eftInteger}, {"Small", eftSmallInt}, {"Active", eftBoolean},
};
const std::vector<TFilterTestIndex> kIndexes = {
    {"Name"}, {"City", false, true}, {"Qty"}, {"Small", false, false, true}, {"Active"}};

// Source of all random choices in a run: filter texts, record contents, deletions and options draw
// from one generator, so adding or removing a draw changes everything after it.
class TRandomFilterTexts {
 public:
  explicit TRandomFilterTexts(unsigned seed) : random_(seed) {}

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // True once in n draws on average; Chance(1) is always true.
  bool Chance(int n) { return Between(1, n) == 1; }

  std::string Text() {
    // Short texts with shared beginnings and differing case, so that equality, prefix and
    // case-insensitive matches are frequent. The bounds of Between must follow the array's length.
    static const char* kTexts[] = {"a", "ab", "b", "ba", "bb", "A", "Ab"};
    return kTexts[Between(0, 6)];
  }

  std::string Condition(int depth) {
    // At depth 0 only the four plain conditions remain, which ends the recursion. Depth 3
    // therefore gives at most eight of them.
    const int kind = depth <= 0 ? Between(0, 3) : Between(0, 6);
    static const char* kOps[] = {"=", "<>", ">", "<", ">=", "<="};
    const std::string op = kOps[Between(0, 5)];
    switch (kind) {
      case 0: {
        static const char* kNumbers[] = {"Qty", "Code", "Small"};
        return std::string(kNumbers[Between(0, 2)]) + " " + op + " " +
               std::to_string(Between(-3, 6));
      }
      case 1: {
        const std::string field = Chance(2) ? "Name" : "City";
        if (Chance(5)) return field + " " + op + " ''";
        // The star asks for a prefix match: 'b*' accepts b, ba and bb.
        if ((op == "=" || op == "<>") && Chance(3)) return field + " " + op + " '" + Text() + "*'";
        return field + " " + op + " '" + Text() + "'";
      }
      case 2: {
        static const char* kNullable[] = {"Name", "City", "Qty", "Small", "Active"};
        return std::string(kNullable[Between(0, 4)]) + (Chance(2) ? " = NULL" : " <> NULL");
      }
      case 3:
        if (Chance(2)) return Chance(2) ? "Active" : "Active = False";
        // Comparing two fields cannot be answered from a key range, so this forces a scan.
        return Chance(2) ? "Qty " + op + " Code" : "Small " + op + " Qty";
      case 4:
        return "NOT (" + Condition(depth - 1) + ")";
      default:
        return "(" + Condition(depth - 1) + ") " + (kind == 5 ? "AND" : "OR") + " (" +
               Condition(depth - 1) + ")";
    }
  }

  void Fill(TFilterTable& table, uint32_t records) {
    const testing::TTestTable& fields = table.Fields();
    for (uint32_t r = 1; r <= records; ++r) {
      std::vector<uint8_t> record = table.NewRecord();
      fields.PutNumber(record, "Id", int32_t(r));
      // A field left out stays null, here in about one record of five. Code always gets a value.
      if (!Chance(5)) fields.PutText(record, "Name", Text());
      if (!Chance(5)) fields.PutText(record, "City", Text());
      if (!Chance(5)) fields.PutNumber(record, "Qty", int32_t(Between(-3, 6)));
      fields.PutNumber(record, "Code", int32_t(Between(-3, 6)));
      if (!Chance(5)) fields.PutNumber(record, "Small", int16_t(Between(-3, 6)));
      if (!Chance(4)) fields.PutNumber(record, "Active", uint16_t(Between(0, 1)));
      table.Append(record);
    }
    for (int i = 0; i < 10; ++i) {
      const uint32_t r = uint32_t(Between(1, int(records)));
      // A number drawn twice is skipped, so ten rounds delete at most ten records. The deleted
      // ones check that bits left set for slots that are not live do not reach the view.
      if (table.IsLive(r)) table.Delete(r);
    }
  }

 private:
  std::mt19937 random_;
};

class FilterRandomTest : public IndexFileFixture {
 protected:
  bool InMemory() const override { return true; }
  void TearDown() override {
    // Needed when a failed assertion leaves the test early with the table still open; it has to go
    // before the fixture cleans up.
    table_.reset();
    IndexFileFixture::TearDown();
  }
  std::unique_ptr<TFilterTable> table_;
};

TEST_F(FilterRandomTest, TheViewHoldsWhatTheEvaluatorAccepts) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    TRandomFilterTexts random(seed);
    table_ = std::make_unique<TFilterTable>(TablePath(), kFields, true, kIndexes);
    TFilterTable& table = *table_;
    random.Fill(table, 150);
    for (int i = 0; i < 60; ++i) {
      // Between one and eight plain conditions, joined or negated at random.
      const std::string text = random.Condition(random.Between(0, 3));
      const uint8_t options = random.Chance(3) ? foCaseInsensitive : 0;
      // Walk in the primary index or, now and then, in natural order.
      table.File().SelectIndex(random.Chance(4) ? kNaturalOrder : kPrimaryIndex);
      TFilter& filter = table.Enable(text, options);
      // Compares record numbers as a whole, so both a missing and a surplus record fail. The seed
      // and text in the message identify the case.
      ASSERT_EQ(table.Walk(), table.Expected(text, options))
          << "seed " << seed << ": " << text << " options " << int(options);
      // A filter left attached would narrow the view of the next round as well.
      ASSERT_EQ(table.Filters().DetachFilter(&filter), 0);
    }
    // Without this the next table would be constructed while the old one still existed, because
    // the assignment destroys the old one only afterwards.
    table_.reset();
  }
}

}  // namespace
}  // namespace torvik
