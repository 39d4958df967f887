/*
 * Exercises TPage, the in-memory form of one index page, against the fixed-size block it encodes
 * to and decodes from. Most tests build a page with Reset, SetType and InsertEntry, encode it,
 * then check the bytes or decode them into a second page that was Reset to the same format.
 * Parameterised suites run one body over a table of cases: round trips, damaged blocks that must
 * be refused, and changes applied alike to a built page and to one read from a block. The
 * remaining tests pin exact layouts, capacity limits, growth of the entry array, the insert cursor
 * and subtree sums.
 */
#include "engine/index/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "engine/base/little_endian.h"

namespace torvik {
namespace {

using Block = std::array<uint8_t, kPageSize>;
using Bytes = std::vector<uint8_t>;

// A suffix index is made non-unique with index number 1, the other kind unique with number 0.
// key_size counts the whole key, flag byte and record ID included: K = 9 in the layout tests is
// one flag byte, four value bytes and four record ID bytes.
TPageFormat Format(uint16_t key_size, TPageCompression compression, bool suffix = false) {
  TPageFormat format;
  format.key_size = key_size;
  format.index_number = suffix ? 1 : 0;
  format.unique = !suffix;
  format.compression = compression;
  format.record_id_suffix = suffix;
  return format;
}

// Appends the keys in the order given: InsertEntry places the new entry after the position it is
// passed, so passing the current count means the end. Entry i, counted from 1, gets pointer 999 +
// i and, on internal pages, subtree count 7 * (i - 1) + 1; entry 3 thus holds 1002 and 15. The
// tests compute these values again, so a change here must be carried over to them.
void Fill(TPage& page, TPageType type, const std::vector<Bytes>& keys) {
  page.SetType(type);
  for (size_t i = 0; i < keys.size(); ++i) {
    page.InsertEntry(page.EntryCount(), keys[i].data(), uint32_t(1000 + i),
                     IsLeafType(type) ? 0 : uint32_t(7 * i + 1));
  }
}

// The check is an EXPECT because a gtest ASSERT can only stand in a function returning void; after
// a failed Encode the returned block holds nothing meaningful. A successful Encode also clears the
// page's dirty flag, which tests comparing Dirty() depend on.
Block Encoded(TPage& page) {
  Block block;
  EXPECT_TRUE(page.Encode(block));
  return block;
}

// The entry bytes of a block, as far as the page uses them.
Bytes EntryBytes(const Block& block, size_t count) {
  // The entry bytes start right behind the header, at offset 13 of the block.
  return Bytes(block.begin() + kPageHeaderSize, block.begin() + kPageHeaderSize + count);
}

// Each key must have exactly key_size bytes, since InsertEntry gets only a pointer and cannot
// check the length. The name becomes part of the gtest name and so is limited to letters, digits
// and underscores.
struct CodecCase {
  const char* name;
  TPageType type;
  TPageCompression compression;
  uint16_t key_size;
  bool suffix;
  std::vector<Bytes> keys;
};

class PageCodecTest : public ::testing::TestWithParam<CodecCase> {};

// Encodes a filled page, decodes the block into a fresh one and compares every field, then encodes
// the decoded page again. The second encoding catches state that the accessors do not show,
// because the two blocks must agree byte for byte.
TEST_P(PageCodecTest, RoundTripsEveryEntry) {
  const CodecCase& c = GetParam();
  TPage page;
  page.Reset(Format(c.key_size, c.compression, c.suffix));
  Fill(page, c.type, c.keys);
  page.SetLeftSibling(4096);
  page.SetRightSibling(12288);
  const Block block = Encoded(page);
  EXPECT_FALSE(page.Dirty());

  TPage decoded;
  // Decoding needs the key size, compression and suffix setting beforehand, so the reader is Reset
  // to the writer's format first.
  decoded.Reset(page.Format());
  ASSERT_TRUE(decoded.Decode(block, false));
  EXPECT_FALSE(decoded.Dirty()) << "a page as read is the page on disk";
  EXPECT_EQ(decoded.Type(), c.type);
  EXPECT_EQ(decoded.LeftSibling(), 4096u);
  EXPECT_EQ(decoded.RightSibling(), 12288u);
  EXPECT_EQ(decoded.UsedBytes(), page.UsedBytes());
  // The used byte count is a little-endian 16-bit value at offset 11 of the header; the damage
  // cases below overwrite it there.
  EXPECT_EQ(LoadLittleEndian<uint16_t>(&block[11]), page.UsedBytes());
  ASSERT_EQ(decoded.EntryCount(), c.keys.size());
  // Entries are numbered from 1 while the key vectors start at 0, hence the i - 1 in the expected
  // values.
  for (uint16_t i = 1; i <= decoded.EntryCount(); ++i) {
    EXPECT_EQ(Bytes(decoded.Key(i), decoded.Key(i) + c.key_size), c.keys[i - 1]) << "entry " << i;
    EXPECT_EQ(decoded.Pointer(i), 1000u + i - 1);
    if (!IsLeafType(c.type)) {
      EXPECT_EQ(decoded.SubtreeCount(i), 7u * (i - 1) + 1);
    }
  }
  // Encoding the decoded page gives the same block.
  EXPECT_EQ(Encoded(decoded), block);
}

// Ascending 12-byte keys chosen to vary both compressions. Keys 1 and 2 share 3 bytes and keys 2
// and 3 share 11; key 1 ends in 8 zeros, key 5 in none. The 0xFF bytes of the last key would
// expose a comparison of signed bytes.
const std::vector<Bytes> kMixedKeys = {
    {1, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0}, {1, 'a', 'b', 'd', 7, 0, 0, 0, 0, 0, 0, 0},
    {1, 'a', 'b', 'd', 7, 0, 0, 0, 0, 0, 0, 9}, {1, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 'b', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},    {1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
// Keys of a non-unique secondary index: value bytes, then a record ID whose
// bytes contain zeros.
const std::vector<Bytes> kSuffixKeys = {
    {1, 'a', 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x00},
    {1, 'a', 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x02, 0x00},
    {1, 'a', 'x', 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x03},
    {1, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 0x00, 0x00, 0x00},
    {1, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 0x00, 0x00, 0x01}};

// Covers the four compression modes on leaves, internal pages under formats that ask for
// compression, the three compressing modes with a record ID suffix, and a page without entries,
// where the loop over the entries does not run and only header fields and the block are compared.
INSTANTIATE_TEST_SUITE_P(
    EveryTypeAndMode, PageCodecTest,
    ::testing::Values(
        CodecCase{"RootInternal", TPageType::RootInternal, TPageCompression::PrefixTrailing, 12,
                  false, kMixedKeys},
        CodecCase{"Internal", TPageType::Internal, TPageCompression::Prefix, 12, false, kMixedKeys},
        CodecCase{"LeafMode0", TPageType::Leaf, TPageCompression::None, 12, false, kMixedKeys},
        CodecCase{"RootLeafMode0", TPageType::RootLeaf, TPageCompression::None, 12, false,
                  kMixedKeys},
        CodecCase{"LeafMode1", TPageType::Leaf, TPageCompression::Prefix, 12, false, kMixedKeys},
        CodecCase{"LeafMode2", TPageType::Leaf, TPageCompression::Trailing, 12, false, kMixedKeys},
        CodecCase{"LeafMode3", TPageType::Leaf, TPageCompression::PrefixTrailing, 12, false,
                  kMixedKeys},
        CodecCase{"SuffixMode1", TPageType::Leaf, TPageCompression::Prefix, 12, true, kSuffixKeys},
        CodecCase{"SuffixMode2", TPageType::Leaf, TPageCompression::Trailing, 12, true,
                  kSuffixKeys},
        CodecCase{"SuffixMode3", TPageType::RootLeaf, TPageCompression::PrefixTrailing, 12, true,
                  kSuffixKeys},
        CodecCase{
            "EmptyLeaf", TPageType::RootLeaf, TPageCompression::PrefixTrailing, 12, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// In this mode an entry is a two-byte prefix length P, the K - P remaining key bytes and a
// four-byte pointer. The first takes 2 + 6 + 4 = 12 bytes, the second 2 + 2 + 4 = 8. Pointer 1000
// is 0x03E8 and appears as E8 03 00 00. The final zero of each key is stored, because this mode
// suppresses no trailing zeros.
TEST(PageLayoutTest, PrefixModeStoresOnlyTheDifferingTail) {
  TPage page;
  page.Reset(Format(6, TPageCompression::Prefix));
  Fill(page, TPageType::Leaf, {{1, 'a', 'b', 'c', 'd', 0}, {1, 'a', 'b', 'c', 'e', 0}});
  const Block block = Encoded(page);
  // First entry: P = 0 and the whole key; second: P = 4 and two key bytes.
  EXPECT_EQ(EntryBytes(block, 12 + 8), (Bytes{0, 0, 1,   'a', 'b',  'c', 'd', 0, 0xE8, 3, 0, 0,  //
                                              4, 0, 'e', 0,   0xE9, 3,   0,   0}));
  EXPECT_EQ(page.UsedBytes(), 20);
}

TEST(PageLayoutTest, TrailingModeAlwaysStoresTheRecordIdSuffix) {
  // K = 9: flag, four value bytes (two of them trailing zeros), record ID
  // 00 00 01 00. Only the value's trailing zeros are suppressed.
  TPage page;
  page.Reset(Format(9, TPageCompression::Trailing, true));
  Fill(page, TPageType::Leaf, {{1, 'a', 'b', 0, 0, 0x00, 0x00, 0x01, 0x00}});
  const Block block = Encoded(page);
  // Without the suffix rule the final 00 of the record ID would count as a trailing zero too.
  EXPECT_EQ(page.TrailingLength(1), 2);
  EXPECT_EQ(EntryBytes(block, 2 + 7 + 4),
            (Bytes{2, 0, 1, 'a', 'b', 0x00, 0x00, 0x01, 0x00, 0xE8, 3, 0, 0}));
  // Every entry costs six bytes besides its stored key bytes: two for the length field and four
  // for the pointer, here 7 + 6 = 13.
  EXPECT_EQ(page.UsedBytes(), 9 - 2 + 6);
}

TEST(PageLayoutTest, PrefixTrailingModeWithShortRestStoresItWhole) {
  // Suffix index, K = 9. The second key shares 8 bytes with the first, so
  // K - P = 1 < 5: T is 0 and the remaining byte is stored as it is. The
  // third key shares only the flag; its value's zero tail is suppressed but
  // not the suffix.
  TPage page;
  // With both compressions on, the two length bytes are split: one holds P, the other T, and K - P
  // - T key bytes follow.
  page.Reset(Format(9, TPageCompression::PrefixTrailing, true));
  Fill(page, TPageType::Leaf,
       {{1, 'a', 0, 0, 0, 0, 0, 0, 5},
        {1, 'a', 0, 0, 0, 0, 0, 0, 6},
        {1, 'b', 0, 0, 0, 0, 0, 1, 0}});
  EXPECT_EQ(page.PrefixLength(2), 8);
  EXPECT_EQ(page.TrailingLength(2), 0);
  // For the third key P = 1 and T = 3 leave 9 - 1 - 3 = 5 bytes: 'b' and the record ID 00 00 01
  // 00. The zeros at the start of the record ID must not be counted into T.
  EXPECT_EQ(page.PrefixLength(3), 1);
  EXPECT_EQ(page.TrailingLength(3), 3);
  const Block block = Encoded(page);
  EXPECT_EQ(EntryBytes(block, 2 + 6 + 4 + 2 + 1 + 4 + 2 + 5 + 4),
            (Bytes{0, 3, 1,   'a',  0, 0, 0, 5,    0xE8, 3, 0, 0,  // T = 3 of 'a' 0 0 0
                   8, 0, 6,   0xE9, 3, 0, 0,                       // P = 8, rest stored
                   1, 3, 'b', 0,    0, 1, 0, 0xEA, 3,    0, 0}));
}

// P and T have one byte each in this mode, so longer runs are cut to 255 and the rest is stored.
// Key a has 599 trailing zeros but T = 255, leaving 345 stored bytes; key b shares 599 bytes but P
// = 255, and its last byte 1 makes T = 0. Decoding must still give back all 600 bytes.
TEST(PageLayoutTest, PrefixTrailingLengthsAreLimitedTo255) {
  const uint16_t k = 600;
  Bytes a(k, 0), b(k, 0);
  a[0] = b[0] = 1;
  b[599] = 1;  // shares 599 bytes with a
  TPage page;
  page.Reset(Format(k, TPageCompression::PrefixTrailing));
  Fill(page, TPageType::Leaf, {a, b});
  EXPECT_EQ(page.TrailingLength(1), 255);
  EXPECT_EQ(page.PrefixLength(2), 255);
  EXPECT_EQ(page.TrailingLength(2), 0);
  TPage decoded;
  decoded.Reset(page.Format());
  ASSERT_TRUE(decoded.Decode(Encoded(page), false));
  EXPECT_EQ(Bytes(decoded.Key(2), decoded.Key(2) + k), b);
}

// The limits agree with 4083 div 26 = 157 for plain leaves and 4083 div 30 = 136 for internal
// pages. A page may hold one entry too many in memory, and only Encode refuses it; removing an
// entry makes it encodable again.
TEST(PageCapacityTest, KeySize20) {
  const TPageFormat format = Format(20, TPageCompression::None);
  EXPECT_EQ(format.PlainLeafCapacity(), 157);
  EXPECT_EQ(format.InternalCapacity(), 136);

  TPage leaf;
  leaf.Reset(format);
  leaf.SetType(TPageType::Leaf);
  Bytes key(20, 1);
  // Inserting at position 0 puts each entry in front. The keys are all equal, which the page
  // accepts: it keeps entries where the caller puts them.
  for (int i = 0; i < 157; ++i) leaf.InsertEntry(0, key.data(), 1, 0);
  EXPECT_FALSE(leaf.Overflows());
  leaf.InsertEntry(0, key.data(), 1, 0);
  EXPECT_TRUE(leaf.Overflows());
  // An overflowing page is never encoded: the block stays as it was and the
  // page keeps its change.
  Block block;
  // A fill pattern makes a partial write by the refused Encode visible.
  block.fill(0xAB);
  EXPECT_FALSE(leaf.Encode(block));
  EXPECT_TRUE(leaf.Dirty());
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xAB; }));
  leaf.RemoveEntries(1, 1);
  EXPECT_TRUE(leaf.Encode(block));
  EXPECT_FALSE(leaf.Dirty());
}

TEST(PageCapacityTest, CompressedLeafOverflowsBeyond4083UsedBytes) {
  // Mode 1, K = 20, keys differing in their last byte: the first entry takes
  // 26 bytes, every further one 7 (P = 19).
  TPage leaf;
  leaf.Reset(Format(20, TPageCompression::Prefix));
  leaf.SetType(TPageType::Leaf);
  Bytes key(20, 1);
  uint16_t count = 0;
  // The low byte of count wraps at entries 257 and 513, where P falls to 18 and the entry takes 8
  // bytes. So 580 entries use 26 + 577 * 7 + 2 * 8 = 4081 bytes, and the 581st brings the page to
  // 4088 and ends the loop.
  while (!leaf.Overflows()) {
    key[19] = uint8_t(count);
    key[18] = uint8_t(count >> 8);
    leaf.InsertEntry(leaf.EntryCount(), key.data(), 1, 0);
    ++count;
  }
  EXPECT_GT(leaf.UsedBytes(), kPageEntryBytes);
  Block block;
  EXPECT_FALSE(leaf.Encode(block));
  leaf.RemoveEntries(leaf.EntryCount(), 1);
  EXPECT_LE(leaf.UsedBytes(), kPageEntryBytes);
  EXPECT_TRUE(leaf.Encode(block));
  // Shows that the plain leaf limit of 157 does not apply to a compressed leaf; its used bytes
  // decide.
  EXPECT_GT(leaf.EntryCount(), 157);
}

// 127 entries take 127 * 32 = 4064 bytes and fit one step; the 128th needs 4096 and forces a
// second one, 8166 bytes in all. Removing two of them gives the second step back, and an empty
// page keeps no array at all.
TEST(PageEntryArrayTest, GrowsAndShrinksIn4083ByteSteps) {
  // K = 20: 32 bytes per decoded entry, 127 entries per 4083 bytes.
  TPage page;
  page.Reset(Format(20, TPageCompression::None));
  page.SetType(TPageType::Leaf);
  EXPECT_EQ(page.EntryArrayCapacity(), 0u);
  Bytes key(20, 3);
  page.InsertEntry(0, key.data(), 1, 0);
  EXPECT_EQ(page.EntryArrayCapacity(), 4083u);
  while (page.EntryCount() < 127) page.InsertEntry(0, key.data(), 1, 0);
  EXPECT_EQ(page.EntryArrayCapacity(), 4083u);
  page.InsertEntry(0, key.data(), 1, 0);
  EXPECT_EQ(page.EntryArrayCapacity(), 8166u);
  page.RemoveEntries(1, 2);
  EXPECT_EQ(page.EntryArrayCapacity(), 4083u);
  page.RemoveAllEntries();
  EXPECT_EQ(page.EntryArrayCapacity(), 0u);
}

// The cursor follows the entry just inserted: c and then a go to the front, leaving it at 1, and b
// placed after entry 1 moves it to 2. When a removal leaves the cursor beyond the count, it is
// pulled back to the last entry.
TEST(PageEntryTest, InsertAndRemoveMoveTheInsertCursor) {
  TPage page;
  page.Reset(Format(4, TPageCompression::None));
  page.SetType(TPageType::Leaf);
  const Bytes a{1, 0, 0, 1}, b{1, 0, 0, 2}, c{1, 0, 0, 3};
  page.InsertEntry(0, c.data(), 3, 0);
  page.InsertEntry(0, a.data(), 1, 0);
  EXPECT_EQ(page.InsertCursor(), 1);
  page.InsertEntry(1, b.data(), 2, 0);
  EXPECT_EQ(page.InsertCursor(), 2);
  EXPECT_EQ(page.Pointer(1), 1u);
  EXPECT_EQ(page.Pointer(2), 2u);
  EXPECT_EQ(page.Pointer(3), 3u);
  page.SetInsertCursor(3);
  page.RemoveEntries(3, 1);
  EXPECT_EQ(page.InsertCursor(), 2);  // beyond the count: the last entry
  EXPECT_TRUE(page.Dirty());
}

// A page after Reset already has left sibling 0 and type RootInternal, so setting these again is
// no change; the right sibling 8192 is one.
TEST(PageEntryTest, SettersDirtyOnlyOnChange) {
  TPage page;
  page.Reset(Format(4, TPageCompression::None));
  page.SetLeftSibling(0);
  page.SetType(TPageType::RootInternal);
  EXPECT_FALSE(page.Dirty());
  page.SetRightSibling(8192);
  EXPECT_TRUE(page.Dirty());
}

// Damaged blocks: each case starts from a sound block and spoils it.
struct DamageCase {
  const char* name;
  TPageCompression compression;
  TPageType type;
  bool suffix;
  // A plain function pointer suffices because the lambdas in the table capture nothing.
  void (*spoil)(Block&);
  // Passed on to Decode; the default lets the cases that read entries leave it out.
  bool header_only = false;
};

class PageDamageTest : public ::testing::TestWithParam<DamageCase> {};

// A refused block must also leave the page without entries, so that a caller cannot go on with
// half-decoded ones. The block is sound until spoil runs, which ties the refusal to that one
// change, or to header_only where spoil does nothing.
TEST_P(PageDamageTest, IsRejected) {
  const DamageCase& c = GetParam();
  TPage page;
  page.Reset(Format(12, c.compression, c.suffix));
  Fill(page, c.type, c.suffix ? kSuffixKeys : kMixedKeys);
  Block block = Encoded(page);
  c.spoil(block);
  TPage decoded;
  decoded.Reset(page.Format());
  EXPECT_FALSE(decoded.Decode(block, c.header_only));
  EXPECT_EQ(decoded.EntryCount(), 0);
}

// The entry count is a little-endian 16-bit value at offset 1, behind the type byte.
void SetCount(Block& block, uint16_t count) { StoreLittleEndian<uint16_t>(&block[1], count); }
void SetUsed(Block& block, uint16_t used) { StoreLittleEndian<uint16_t>(&block[11], used); }

// Counts are set one above what fits: with K = 12, 4083 div 20 + 1 = 205 internal entries and 4083
// div 16 + 1 = 256 plain leaf entries. Used bytes off by one either way must fail, since the
// entries have to end exactly there. In PrefixBeyondKey the first key has T = 8, so the second
// entry starts at 13 + 2 + 4 + 4 = 23, and P = 13 exceeds K. T = 9 passes the 8 bytes before the
// record ID. The last case leaves the block intact: header_only alone makes its entries an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageDamageTest,
    ::testing::Values(
        DamageCase{"UnknownType", TPageCompression::None, TPageType::Leaf, false,
                   [](Block& b) { b[0] = 4; }},
        DamageCase{"InternalCountBeyondPage", TPageCompression::None, TPageType::Internal, false,
                   [](Block& b) { SetCount(b, 4083 / 20 + 1); }},
        DamageCase{"PlainLeafCountBeyondPage", TPageCompression::None, TPageType::Leaf, false,
                   [](Block& b) { SetCount(b, 4083 / 16 + 1); }},
        DamageCase{"PlainLeafWithUsedBytes", TPageCompression::None, TPageType::Leaf, false,
                   [](Block& b) { SetUsed(b, 10); }},
        DamageCase{"UsedBytesBeyondPage", TPageCompression::Prefix, TPageType::Leaf, false,
                   [](Block& b) { SetUsed(b, 4084); }},
        DamageCase{"CountBeyondUsedBytes", TPageCompression::Prefix, TPageType::Leaf, false,
                   [](Block& b) { SetCount(b, 60000); }},
        DamageCase{"UsedBytesShort", TPageCompression::Trailing, TPageType::Leaf, false,
                   [](Block& b) { SetUsed(b, LoadLittleEndian<uint16_t>(&b[11]) - 1); }},
        DamageCase{"UsedBytesLong", TPageCompression::Trailing, TPageType::Leaf, false,
                   [](Block& b) { SetUsed(b, LoadLittleEndian<uint16_t>(&b[11]) + 1); }},
        DamageCase{"FirstEntryWithPrefix", TPageCompression::Prefix, TPageType::Leaf, false,
                   [](Block& b) { b[13] = 1; }},
        DamageCase{"PrefixBeyondKey", TPageCompression::PrefixTrailing, TPageType::Leaf, false,
                   // the second entry starts after the first (2 + 12 - T + 4)
                   [](Block& b) { b[13 + 2 + 12 - b[14] + 4] = 13; }},
        DamageCase{"TrailingIntoSuffix", TPageCompression::Trailing, TPageType::Leaf, true,
                   [](Block& b) { b[13] = 9; }},
        DamageCase{"FreePageWithEntries", TPageCompression::None, TPageType::Leaf, false,
                   [](Block&) {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvik

namespace torvik {
namespace {

// Pages read from a block use fixed-size entries where the block holds them
// and move them into the entry array on their first change; every change
// must give the same page as on a page built in memory.
struct ChangeCase {
  const char* name;
  TPageType type;
  void (*change)(TPage& page, const TPage& other);
};

// A 12-byte key that sorts between the 'b' keys and the 0xFF key of kMixedKeys. Some changes put
// it elsewhere, which is fine here because the uncompressed page does not check the order.
Bytes KeyWith(uint8_t last) { return {1, 'q', 0, 0, 0, 0, 0, 0, 0, 0, 0, last}; }

class PageReadFromBlockTest : public ::testing::TestWithParam<ChangeCase> {};

// Applies the same change to a built page and to one still using its block, then compares dirty
// flag, totals, entries and encoded bytes. Encoding the built page first clears its dirty flag, so
// both start clean and the flags can be compared afterwards.
TEST_P(PageReadFromBlockTest, ChangesLikeABuiltPage) {
  const ChangeCase& c = GetParam();
  TPage built;
  built.Reset(Format(12, TPageCompression::None));
  Fill(built, c.type, kMixedKeys);
  built.SetRightSibling(8192);
  const Block block = Encoded(built);

  TPage read;
  read.Reset(built.Format());
  ASSERT_TRUE(read.Decode(block, false));
  // Confirms that the page really starts out on the block's own entries; otherwise both pages
  // would take the same path and the comparison would prove nothing.
  EXPECT_TRUE(read.EntriesInBlock());
  EXPECT_EQ(read.EntryArrayCapacity(), 0u);
  EXPECT_EQ(read.EntryTotal(), built.EntryTotal());

  // The other page (the source of copied entries) is read from the block too.
  TPage other;
  other.Reset(built.Format());
  ASSERT_TRUE(other.Decode(block, false));
  c.change(built, other);
  c.change(read, other);
  EXPECT_EQ(read.Dirty(), built.Dirty());
  EXPECT_EQ(read.EntryTotal(), built.EntryTotal());
  ASSERT_EQ(read.EntryCount(), built.EntryCount());
  for (uint16_t i = 1; i <= read.EntryCount(); ++i) {
    EXPECT_EQ(Bytes(read.Key(i), read.Key(i) + 12), Bytes(built.Key(i), built.Key(i) + 12));
    EXPECT_EQ(read.Pointer(i), built.Pointer(i));
    EXPECT_EQ(read.SubtreeCount(i), built.SubtreeCount(i));
  }
  EXPECT_EQ(Encoded(read), Encoded(built));
}

// Besides real edits the table holds changes that may leave the page as it was, such as setting
// entry 2 to the key it already has, and changes of type, after which the same entries must be
// encoded for another kind of page.
INSTANTIATE_TEST_SUITE_P(
    EveryChange, PageReadFromBlockTest,
    ::testing::Values(
        ChangeCase{"NoChange", TPageType::Internal, [](TPage&, const TPage&) {}},
        ChangeCase{"SameKey", TPageType::Leaf,
                   [](TPage& p, const TPage&) { p.SetKey(2, kMixedKeys[1].data()); }},
        ChangeCase{"NewKey", TPageType::Internal,
                   [](TPage& p, const TPage&) { p.SetKey(3, KeyWith(3).data()); }},
        ChangeCase{"SubtreeCount", TPageType::Internal,
                   [](TPage& p, const TPage&) { p.SetSubtreeCount(4, 99); }},
        ChangeCase{"LeafSubtreeCount", TPageType::Leaf,
                   [](TPage& p, const TPage&) { p.SetSubtreeCount(4, 5); }},
        ChangeCase{"Insert", TPageType::Leaf,
                   [](TPage& p, const TPage&) { p.InsertEntry(2, KeyWith(9).data(), 77, 0); }},
        ChangeCase{"InsertInternal", TPageType::RootInternal,
                   [](TPage& p, const TPage&) { p.InsertEntry(6, KeyWith(9).data(), 77, 12); }},
        ChangeCase{"Remove", TPageType::Internal,
                   [](TPage& p, const TPage&) { p.RemoveEntries(2, 3); }},
        ChangeCase{"RemoveAll", TPageType::RootLeaf,
                   [](TPage& p, const TPage&) { p.RemoveAllEntries(); }},
        ChangeCase{"CopyFromPageReadFromBlock", TPageType::Internal,
                   [](TPage& p, const TPage& other) { p.InsertEntriesFrom(1, other, 3, 4); }},
        ChangeCase{"LeafBecomesInternal", TPageType::Leaf,
                   [](TPage& p, const TPage&) {
                     // The entries came from a leaf with count 0; after the type change a count
                     // set on entry 1 has to reach the encoded block.
                     p.SetType(TPageType::Internal);
                     p.SetSubtreeCount(1, 3);
                   }},
        ChangeCase{"RootBecomesInternal", TPageType::RootInternal,
                   [](TPage& p, const TPage&) { p.SetType(TPageType::Internal); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Compressed entries vary in length and depend on the key before them, so they cannot be addressed
// in place and go to the entry array at once. The prefix lengths must come out as the builder had
// them, 3 for entry 2.
TEST(PageReadFromBlockTest, CompressedLeavesAreDecodedWhole) {
  TPage built;
  built.Reset(Format(12, TPageCompression::Prefix));
  Fill(built, TPageType::Leaf, kMixedKeys);
  TPage read;
  read.Reset(built.Format());
  ASSERT_TRUE(read.Decode(Encoded(built), false));
  EXPECT_FALSE(read.EntriesInBlock());
  EXPECT_EQ(read.PrefixLength(2), built.PrefixLength(2));
}

// The order is BlockBuffer, fill the buffer, then DecodeBlockRead. Taking the buffer already
// empties the page, since its entries lay in the bytes about to be overwritten. A failed decode
// does not spoil the object: a sound block read next decodes as usual.
TEST(PageReadFromBlockTest, BlockBufferForgetsTheEntriesItHeld) {
  TPage built;
  built.Reset(Format(12, TPageCompression::None));
  Fill(built, TPageType::Leaf, kMixedKeys);
  const Block block = Encoded(built);
  TPage read;
  read.Reset(built.Format());
  ASSERT_TRUE(read.Decode(block, false));
  // A block read into the same object: until it is decoded the page holds
  // nothing, and a damaged block leaves it so.
  const std::span<uint8_t, kPageSize> buffer = read.BlockBuffer();
  EXPECT_EQ(read.EntryCount(), 0);
  std::copy(block.begin(), block.end(), buffer.begin());
  StoreLittleEndian<uint16_t>(&buffer[1], 4083 / 16 + 1);  // count beyond the page
  EXPECT_FALSE(read.DecodeBlockRead(false));
  EXPECT_EQ(read.EntryCount(), 0);
  std::copy(block.begin(), block.end(), read.BlockBuffer().begin());
  ASSERT_TRUE(read.DecodeBlockRead(false));
  EXPECT_EQ(read.Pointer(6), 1005u);
}

TEST(PageSubtreeCountTest, CountsBeforeAPositionFromEitherEnd) {
  // Counts near 2^32 each: the wide sums must not wrap, the 32-bit total does.
  TPage built;
  built.Reset(Format(12, TPageCompression::None));
  built.SetType(TPageType::Internal);
  std::vector<uint32_t> counts = {4000000000u, 7, 4000000000u, 1, 3999999999u, 12, 5, 4000000000u};
  for (size_t i = 0; i < counts.size(); ++i) {
    built.InsertEntry(built.EntryCount(), KeyWith(uint8_t(i)).data(), 1, counts[i]);
  }
  TPage read;
  read.Reset(built.Format());
  ASSERT_TRUE(read.Decode(Encoded(built), false));
  for (const TPage* page : std::array<const TPage*, 2>{&built, &read}) {
    uint64_t expected = 0;
    // Runs one position past the last entry, where the result is the sum of all counts.
    for (uint16_t position = 1; position <= counts.size() + 1; ++position) {
      EXPECT_EQ(page->SubtreeCountsBefore(position), expected) << "position " << position;
      if (position <= counts.size()) expected += counts[position - 1];
    }
    // The sum is 16000000024, which wraps to 3115098136 in 32 bits.
    EXPECT_EQ(page->EntryTotal(), static_cast<uint32_t>(expected));
  }
  // This first change moves the entries out of the block, so the sum must now come from the moved
  // ones, with the new count 1 in place of 4000000000.
  read.SetSubtreeCount(8, 1);
  EXPECT_EQ(read.SubtreeCountsBefore(9), 2 * 4000000000ull + 3999999999ull + 7 + 1 + 12 + 5 + 1);
}

}  // namespace
}  // namespace torvik
