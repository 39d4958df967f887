/*
 * Tests decoding and binding of ExprBlobs, mostly on blobs the real parser produces from filter
 * text. Valid blobs are checked node by node; others are cut short, patched at known offsets or
 * damaged at random, and must give no tree or one that can be evaluated. One blob is built
 * directly with TExprBlobWriter to reach a depth near the format's size limit. The patched offsets
 * depend on the exact layout the parser writes, so a change of node order or size there means
 * working them out again.
 */
#include "engine/expr/expr_blob_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/expr/expr_blob_writer.h"
#include "engine/expr/expr_test_support.h"

namespace torvik {
namespace {

using testing::StandardTable;
using testing::TTestTable;

// Returns a copy, since the parser holding the bytes is gone when the function returns.
std::vector<uint8_t> Blob(const TTestTable& table, std::string_view text) {
  const TExprParser parser(table, 0, text);
  return std::vector<uint8_t>(parser.ExprBlob().begin(), parser.ExprBlob().end());
}

// Overwrites two bytes only. On a 32-bit node class this changes the low half, which is enough
// because the high half of a valid class is zero.
void Patch16(std::vector<uint8_t>& blob, size_t at, uint16_t value) { WriteU16(blob, at, value); }

TEST(ExprBlobReaderTest, DecodesEveryNodeOfQtyEqualsFive) {
  const TTestTable table = StandardTable();
  const auto tree = DecodeExprBlob(Blob(table, "Qty = 5"));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->node_class, ncBinary);
  EXPECT_EQ(tree->op, opEQ);
  const FilterNode& field = *tree->left;
  EXPECT_EQ(field.node_class, ncField);
  EXPECT_EQ(field.op, opField);
  EXPECT_EQ(field.field_name, "Qty");
  EXPECT_EQ(field.field_number, 2);
  EXPECT_EQ(field.left, nullptr);
  const FilterNode& constant = *tree->right;
  EXPECT_EQ(constant.node_class, ncConst);
  EXPECT_EQ(constant.op, opConst);
  EXPECT_EQ(constant.value.data_type, eftInteger);
  EXPECT_EQ(constant.value.size, 4);
  EXPECT_FALSE(constant.value.null);
  EXPECT_EQ(LoadLittleEndian<int32_t>(constant.value.bytes.data()), 5);
}

TEST(ExprBlobReaderTest, BindingTakesTheTablesDescriptors) {
  const TTestTable table = StandardTable();
  const auto tree = table.Decode(Blob(table, "amount > 1 AND City = 'Oslo'"));
  ASSERT_NE(tree, nullptr);
  // The root is the AND, its left side the > node, and that node's left side the field.
  const FilterNode& amount = *tree->left->left;
  EXPECT_EQ(amount.field_number, 7);
  EXPECT_EQ(amount.field_type, eftBCD);
  EXPECT_EQ(amount.data_size, 8);
  EXPECT_EQ(amount.decimals, 2);
  const FilterNode& city = *tree->right->left;
  EXPECT_EQ(city.field_type, eftString);
  EXPECT_EQ(city.data_size, 21);

  // A name the table does not have raises the table's lookup error.
  const TTestTable other({{"Qty", eftInteger}});
  // Decoding succeeds without any table, so the unknown name comes to light only in the binding
  // below.
  const auto unbound = DecodeExprBlob(Blob(table, "City = 'Oslo'"));
  try {
    BindFilterFields(*unbound, [&](std::string_view name) { return other.Descriptor(name); });
    FAIL() << "an unknown field was bound";
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Code(), kErrInvalidField);
  }
}

TEST(ExprBlobReaderTest, EmptyStringConstantIsNull) {
  const TTestTable table = StandardTable();
  const auto tree = DecodeExprBlob(Blob(table, "Name = ''"));
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->right->value.null);
  EXPECT_EQ(tree->right->value.size, 1);
  EXPECT_FALSE(DecodeExprBlob(Blob(table, "Name = 'a'"))->right->value.null);
}

TEST(ExprBlobReaderTest, EveryTruncationIsRejectedAndTrailingBytesAreIgnored) {
  const TTestTable table = StandardTable();
  std::vector<uint8_t> blob = Blob(table, "Active AND NOT (Name = 'Smi*' OR Qty = NULL)");
  // Sizes 0 to 9 fail for want of a header. From 10 on the total size word can be read and still
  // gives the full length, which is more than the bytes passed.
  for (size_t size = 0; size < blob.size(); ++size) {
    EXPECT_EQ(DecodeExprBlob(std::span(blob).first(size)), nullptr) << size;
  }
  // The total size word is unchanged, so the reader stops before the 7 added bytes.
  blob.resize(blob.size() + 7, 0xEE);
  EXPECT_NE(DecodeExprBlob(blob), nullptr);
}

// Each case damages the blob of Qty = 5 (header at 0, node area at 10, nodes
// at node offsets 0, 12 and 24, literal area at 48: "Qty\0" and the value).
TEST(ExprBlobReaderTest, DamagedBlobsAreRejected) {
  // The nodes take 12 + 12 + 14 = 38 bytes and the literals 4 + 4 = 8, so the total is 56 and 57
  // is the first value too large. A literal start of 47 leaves 37 node bytes, one short for the
  // constant node. Operand 16 reads the field node's operator, 13, as a class. Operand 30 passes
  // the first check, as 30 + 8 = 38, but the class read there is pieced together from the
  // constant's operator and type words and is unknown.
  const TTestTable table = StandardTable();
  const std::vector<uint8_t> valid = Blob(table, "Qty = 5");
  ASSERT_NE(DecodeExprBlob(valid), nullptr);
  constexpr size_t kNodes = 10;
  constexpr size_t kLiterals = 48;
  const struct {
    const char* what;
    size_t at;
    uint16_t value;
  } cases[] = {
      {"version", 0, 1},
      {"total beyond the bytes", 2, 57},
      {"total below the literal area", 2, 47},
      {"node area inside the header", 6, 9},
      {"literal area before the node area", 8, 9},
      {"literal area beyond the total", 8, 57},
      {"node area too short for the constant node", 8, 47},
      {"unknown root class", kNodes + 0, 6},
      {"class 0", kNodes + 0, 0},
      {"operand refers to offset 0", kNodes + 8, 0},
      {"operand refers to its own node", kNodes + 10, 6},
      {"operand shared by both sides", kNodes + 10, 12},
      {"operand beyond the node area", kNodes + 10, 38},
      {"operand overlapping the area's end", kNodes + 10, 30},
      {"operand in the middle of a node", kNodes + 10, 16},
      {"field name beyond the literal area", kNodes + 12 + 10, 8},
      {"constant beyond the literal area", kNodes + 24 + 12, 5},
      {"constant of the wrong size", kNodes + 24 + 10, 2},
      {"constant of size 0", kNodes + 24 + 10, 0},
      {"constant of a type filters do not write", kNodes + 24 + 8, eftBytes},
      {"constant of data type 0", kNodes + 24 + 8, 0},
      {"constant type beyond a byte", kNodes + 24 + 8, 0x0100 + eftInteger},
      {"string constant longer than 256 bytes", kNodes + 24 + 8, eftString},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> blob = valid;
    Patch16(blob, c.at, c.value);
    // Changing the type alone would leave size 4, which a string may have, so the size is patched
    // to 257 as well.
    if (std::string_view(c.what).starts_with("string")) Patch16(blob, kNodes + 24 + 10, 257);
    EXPECT_EQ(DecodeExprBlob(blob), nullptr) << c.what;
  }
  // A field name that runs to the end of the literal area without its zero.
  std::vector<uint8_t> blob = valid;
  // Starts at the name's own zero and runs through the value too: the integer 5 is stored as 5, 0,
  // 0, 0, and any of those zeros would end the name.
  for (size_t i = kLiterals + 3; i < blob.size(); ++i) blob[i] = 'x';
  EXPECT_EQ(DecodeExprBlob(blob), nullptr);
}

TEST(ExprBlobReaderTest, CompareNodeLimitsAndFieldNameLength) {
  const TTestTable table = StandardTable();
  std::vector<uint8_t> blob = Blob(table, "Name = 'Smi*'");
  ASSERT_EQ(DecodeExprBlob(blob)->partial_length, 3);
  // The compare node is the root, so its words start right after the 10 header bytes.
  Patch16(blob, 10 + kComparePartialLengthAt, 256);
  EXPECT_EQ(DecodeExprBlob(blob), nullptr);

  const TTestTable long_names(
      {{std::string(255, 'F'), eftInteger}, {std::string(256, 'G'), eftInteger}});
  // The pair sits on either side of the limit: 255 characters decode, while with 256 the zero byte
  // comes one place too late for the reader.
  EXPECT_NE(DecodeExprBlob(Blob(long_names, "[" + std::string(255, 'F') + "] = 1")), nullptr);
  EXPECT_EQ(DecodeExprBlob(Blob(long_names, "[" + std::string(256, 'G') + "] = 1")), nullptr);
}

// The deepest tree a blob can hold is a chain of NOT nodes, one per 10 bytes.
TEST(ExprBlobReaderTest, DeepestPossibleChainDecodesAndEvaluates) {
  const TTestTable table = StandardTable();
  TExprBlobWriter writer;
  // 6400 NOT nodes take 64000 bytes; with the blank test (10), the field node (12), the name (4)
  // and the header (10) the blob has 64036, below the limit of 65535.
  constexpr size_t kDepth = 6400;
  size_t parent = writer.AddNode(ncUnary, opNOT);
  for (size_t i = 1; i < kDepth; ++i) {
    const size_t child = writer.AddNode(ncUnary, opNOT);
    writer.SetOperand(parent, kUnaryOperandAt, child);
    parent = child;
  }
  const size_t blank = writer.AddNode(ncUnary, opIsBlank);
  writer.SetOperand(parent, kUnaryOperandAt, blank);
  const size_t field = writer.AddNode(ncField, opField);
  writer.SetOperand(blank, kUnaryOperandAt, field);
  const uint8_t name[] = {'Q', 't', 'y', 0};
  // The field number word stays 0; the name is what binding looks up in the table.
  writer.SetOperand(field, kFieldNameAt, writer.AddLiteral(name));
  const std::optional<std::vector<uint8_t>> blob = writer.Finish();
  ASSERT_TRUE(blob.has_value());

  const auto tree = table.Decode(*blob);
  ASSERT_NE(tree, nullptr);
  std::vector<uint8_t> record = table.NewRecord();
  // An even number of NOTs over "Qty is null".
  EXPECT_TRUE(EvaluateExpr(*tree, record, table.Fetcher(), {}).IsTrue());
  table.PutNumber(record, "Qty", int32_t{1});
  EXPECT_FALSE(EvaluateExpr(*tree, record, table.Fetcher(), {}).IsTrue());
}

// Random damage to valid blobs: the decoder gives a tree or none, and a tree
// it gives evaluates without fault. Run under the sanitizers.
TEST(ExprBlobReaderTest, RandomlyDamagedBlobsNeverFault) {
  const TTestTable table = StandardTable();
  const std::vector<std::vector<uint8_t>> seeds = {
      Blob(table, "Qty = 5"),
      Blob(table, "Active AND NOT (Name = 'Smi*' OR Qty = NULL)"),
      Blob(table, "Price > Qty OR Amount <= 3.25 AND Born <> '1/2/2000'"),
  };
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(20240611);
  std::vector<uint8_t> record = table.NewRecord();
  table.PutText(record, "Name", "Smith");
  table.PutNumber(record, "Qty", int32_t{5});
  int decoded = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> blob = seeds[random() % seeds.size()];
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      const size_t at = random() % blob.size();
      // Half of the changes put in a random byte, the others flip the lowest bit. The flip moves a
      // small offset, size or code by one, which gets further into the decoder than a wild value.
      blob[at] = (random() % 2 == 0) ? static_cast<uint8_t>(random()) : blob[at] ^ 0x01;
    }
    // About one blob in eight is also cut, possibly to nothing.
    if (random() % 8 == 0) blob.resize(random() % blob.size());
    const std::unique_ptr<FilterNode> tree = DecodeExprBlob(blob);
    if (!tree) continue;
    ++decoded;
    try {
      BindFilterFields(*tree, [&](std::string_view name) { return table.Descriptor(name); });
    } catch (const ETorvikEngineError&) {
      continue;  // a damaged field name
    }
    // The result does not matter here; an exception or a memory fault is what would fail the test.
    EvaluateExpr(*tree, record, table.Fetcher(), {});
  }
  // Damage that misses the checked words still decodes.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace torvik
