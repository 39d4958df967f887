/*
 * Exercises the list through its public calls and QuickSort both through Sort and directly. The
 * list tests follow the growth steps, the shifting of items, the emptying of released slots and
 * the exact error messages at each bound. Contents and ListErrorOf reduce a list or a failure to a
 * plain value that one comparison can check.
 */
#include "engine/base/system_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace torvik {
namespace {

// Compares rather than subtracts, so that no pair of values can overflow.
int Compare(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Copies only the items below Count; spare slots up to Capacity stay out of the comparison.
std::vector<int> Contents(const TSystemList<int>& list) {
  std::vector<int> items;
  for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
  return items;
}

// The message of the list error the action raises.
template <typename Action>
std::string ListErrorOf(Action action) {
  // Only list errors are caught; another exception type passes through and fails the test. An
  // action that raises nothing yields a text that matches no expected message.
  try {
    action();
  } catch (const platform::EListError& error) {
    return error.Message();
  }
  return "no error";
}

TEST(SystemListTest, GrowsByFourThenSixteenThenAQuarter) {
  TSystemList<int> list;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 120; ++i) {
    list.Add(i);
    // Records a capacity only when it changes, which leaves one entry per growth step.
    if (capacities.empty() || capacities.back() != list.Capacity()) {
      capacities.push_back(list.Capacity());
    }
  }
  // Capacity 8 still grows by 4 and 60 still by 16, as the limits are exclusive. From 76 on the
  // step is a quarter rounded down: 76 + 19 = 95, 95 + 23 = 118, 118 + 29 = 147.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));
  EXPECT_EQ(list.Count(), 120);
}

TEST(SystemListTest, InsertDeleteAndMoveShiftTheTail) {
  TSystemList<int> list;
  for (int i : {1, 2, 3}) list.Add(i);
  list.Insert(0, 0);
  list.Insert(list.Count(), 4);  // at Count: appends
  EXPECT_EQ(Contents(list), (std::vector<int>{0, 1, 2, 3, 4}));
  list.Delete(1);
  EXPECT_EQ(Contents(list), (std::vector<int>{0, 2, 3, 4}));
  // The target index counts after the removal: taking out 0 leaves {2, 3, 4}, and inserting at 3
  // then appends.
  list.Move(0, 3);
  EXPECT_EQ(Contents(list), (std::vector<int>{2, 3, 4, 0}));
  list.Move(3, 1);
  EXPECT_EQ(Contents(list), (std::vector<int>{2, 0, 3, 4}));
  EXPECT_EQ(list.First(), 2);
}

TEST(SystemListTest, SetCountFillsNewSlotsWithNothing) {
  // Pointers are used because their empty item is nullptr, which is easy to tell from a stored
  // address.
  TSystemList<int*> list;
  int value = 7;
  list.Add(&value);
  list.SetCount(10);
  EXPECT_EQ(list.Count(), 10);
  EXPECT_GE(list.Capacity(), 10);
  EXPECT_EQ(list.Get(0), &value);
  for (int32_t i = 1; i < 10; ++i) EXPECT_EQ(list.Get(i), nullptr);
  list.SetCount(1);
  list.SetCount(2);
  EXPECT_EQ(list.Get(1), nullptr);  // a slot given up and taken again is empty
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(SystemListTest, OutOfBoundsRaisesTheListErrors) {
  TSystemList<int> list;
  for (int i : {1, 2, 3}) list.Add(i);
  // Index 3 equals Count. The capacity is already 4, so the slot exists, but the check goes by
  // Count.
  EXPECT_EQ(ListErrorOf([&] { list.Get(3); }), "List index out of bounds (3)");
  EXPECT_EQ(ListErrorOf([&] { list.Get(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { list.Delete(3); }), "List index out of bounds (3)");
  EXPECT_EQ(ListErrorOf([&] { list.Insert(4, 9); }), "List index out of bounds (4)");
  // Move checks the target before it takes the item out, so the failed call loses nothing; the
  // last expectation of this test relies on that.
  EXPECT_EQ(ListErrorOf([&] { list.Move(0, 3); }), "List index out of bounds (3)");
  EXPECT_EQ(ListErrorOf([&] { list.SetCount(-1); }), "List count out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { list.SetCount(262141); }), "List count out of bounds (262141)");
  // Three items are held, so a capacity of 2 is refused rather than dropping one.
  EXPECT_EQ(ListErrorOf([&] { list.SetCapacity(2); }), "List capacity out of bounds (2)");
  EXPECT_EQ(ListErrorOf([&] { list.SetCapacity(262141); }), "List capacity out of bounds (262141)");
  EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3}));
}

TEST(SystemListTest, FillsUpToTheLimitAndNoFurther) {
  TSystemList<int> list;
  list.SetCapacity(250000);
  // Makes the list full without 250000 calls of Add, so that the next Add has to grow.
  list.SetCount(250000);
  list.Add(1);  // a quarter more would pass the limit: the step stops at it
  EXPECT_EQ(list.Capacity(), kMaxSystemListSize);
  list.SetCount(kMaxSystemListSize);
  // At the limit the step is no longer capped: 262140 + 65535 = 327675 goes to SetCapacity, which
  // refuses it before the count changes.
  EXPECT_EQ(ListErrorOf([&] { list.Add(2); }), "List capacity out of bounds (327675)");
  EXPECT_EQ(list.Count(), kMaxSystemListSize);
}

TEST(SystemListTest, OwningListsFreeTheirItems) {
  auto shared = std::make_shared<int>(5);
  {
    TSystemList<std::shared_ptr<int>> list;
    list.Add(shared);
    list.Add(shared);
    list.Delete(0);
    // Three owners existed before Delete. It moves the second item down and empties the vacated
    // slot, leaving the local pointer and one item.
    EXPECT_EQ(shared.use_count(), 2);
  }
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(QuickSortTest, SortsLikeStdSort) {
  // Covers no items, one item, all equal, already sorted, reversed and alternating input.
  const std::vector<std::vector<int>> fixed_cases = {
      {}, {1}, {2, 1}, {3, 3, 3, 3}, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}, {2, 1, 2, 1, 2}};
  std::vector<std::vector<int>> cases = fixed_cases;
  // The fixed seed gives the same generator sequence on every run, so a failure can be repeated.
  std::mt19937 random(20240517);
  for (int size : {7, 64, 1000, 5000}) {
    std::vector<int> items(size);
    std::uniform_int_distribution<int> value(-50, 50);  // many duplicates
    for (int& item : items) item = value(random);
    cases.push_back(items);
  }
  for (const std::vector<int>& items : cases) {
    SCOPED_TRACE(items.size());
    TSystemList<int> list;
    // Adding usually leaves spare slots, such as one after seven items. They hold 0, which would
    // mix with the values if Sort went past Count.
    for (int item : items) list.Add(item);
    list.Sort(Compare);
    std::vector<int> expected = items;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Contents(list), expected);
  }
}

TEST(QuickSortTest, SortsAPartOnly) {
  std::vector<int> items = {9, 5, 3, 1, 0};
  // Both bounds are inclusive: 9 and 0 lie outside them and stay put, although a full sort would
  // swap them.
  QuickSort(items, 1, 3, Compare);
  EXPECT_EQ(items, (std::vector<int>{9, 1, 3, 5, 0}));
}

}  // namespace
}  // namespace torvik
