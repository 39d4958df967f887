// The ExprBlob: the flat, position-independent byte image of a filter's
// condition tree. The parser writes it, the engine filters read it back.
//
//   header (10 bytes, little-endian 16-bit words)
//     0  version, 0
//     2  total size of the blob in bytes
//     4  node count, always 0xFFFF (not counted)
//     6  start of the node area, 10
//     8  start of the literal area, 10 + size of the node area
//   node area: nodes one after another, each a 32-bit class, a 32-bit
//     operator and 16-bit operands; a node is referred to by its offset from
//     the start of the node area, and is written before its operands, so the
//     root sits at offset 0 and no operand ever refers to offset 0
//   literal area: field names (characters and a zero byte) and constant
//     values, referred to by their offset from the start of the literal area
//
// All offsets and sizes are 16-bit, so a blob is at most 65535 bytes long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/field_types.h"

namespace torvik {

// Node classes.
enum TExprNodeClass : int32_t {
  ncUnary = 1,    // operand
  ncBinary = 2,   // left, right
  ncCompare = 3,  // case-insensitive flag, partial length, field, constant
  ncField = 4,    // field number, literal offset of the name
  ncConst = 5,    // data type, size, literal offset of the value
};

// Operator codes.
enum TExprOperator : int32_t {
  opNone = 0,
  opIsBlank = 1,
  opNotBlank = 2,
  opEQ = 3,
  opNE = 4,
  opGT = 5,
  opLT = 6,
  opGE = 7,
  opLE = 8,
  opNOT = 9,
  opAND = 10,
  opOR = 11,
  opField = 13,
  opConst = 14,
};

constexpr uint16_t kExprBlobVersion = 0;
constexpr uint16_t kExprBlobUncountedNodes = 0xFFFF;
constexpr size_t kExprBlobMaxSize = UINT16_MAX;

// Header word offsets.
constexpr size_t kExprHeaderVersion = 0;
constexpr size_t kExprHeaderTotalSize = 2;
constexpr size_t kExprHeaderNodeCount = 4;
constexpr size_t kExprHeaderNodeStart = 6;
constexpr size_t kExprHeaderLiteralStart = 8;
constexpr size_t kExprHeaderSize = 10;

// Inside a node: class and operator, then the operand words.
constexpr size_t kExprNodeClassAt = 0;
constexpr size_t kExprNodeOperatorAt = 4;
constexpr size_t kExprNodeOperandsAt = 8;

// Operand word offsets within a node of each class.
constexpr size_t kUnaryOperandAt = 8;
constexpr size_t kBinaryLeftAt = 8;
constexpr size_t kBinaryRightAt = 10;
constexpr size_t kCompareCaseInsensitiveAt = 8;
constexpr size_t kComparePartialLengthAt = 10;
constexpr size_t kCompareFieldAt = 12;
constexpr size_t kCompareConstantAt = 14;
constexpr size_t kFieldNumberAt = 8;
constexpr size_t kFieldNameAt = 10;
constexpr size_t kConstTypeAt = 8;
constexpr size_t kConstSizeAt = 10;
constexpr size_t kConstValueAt = 12;

// Bytes of a node of the class; 0 for a class the format does not have.
constexpr size_t ExprNodeSize(int32_t node_class) {
  switch (node_class) {
    case ncUnary:
      return 10;
    case ncBinary:
      return 12;
    case ncCompare:
      return 16;
    case ncField:
      return 12;
    case ncConst:
      return 14;
    default:
      return 0;
  }
}

// The 16-bit boolean of a constant that stands for the implicit true of a
// bare boolean field; a converted value gives 1.
constexpr uint16_t kExprImplicitTrue = 0xFFFF;

// A string constant holds at most this many characters, then a zero byte.
constexpr size_t kExprMaxStringLength = 255;
// A field name in the literal area holds at most this many characters.
constexpr size_t kExprMaxFieldNameLength = 255;

// Bytes of a constant of a fixed-width data type (engine field type code);
// 0 for eftString, whose constants take their length + 1 bytes, and for every
// type a constant cannot have.
constexpr size_t ExprFixedConstantSize(uint8_t data_type) {
  switch (data_type) {
    case eftBoolean:
    case eftSmallInt:
    case eftWord:
      return 2;
    case eftDate:
    case eftInteger:
    case eftTime:
      return 4;
    case eftFloat:
    case eftBCD:
    case eftTimeStamp:
      return 8;
    default:
      return 0;
  }
}

}  // namespace torvik
