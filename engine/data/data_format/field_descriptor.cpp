/*
 * Converts field descriptors between their 768-byte images and TFieldDescriptor, singly or as a
 * block of consecutive images, and derives a field's data size from its type. Decode and Encode
 * share the position table and the Slot helpers, so both sides agree on where each text lies.
 * Decoding is all or nothing: a text slot that cannot be read fails the descriptor, and one failed
 * descriptor fails the block. Sizes are taken from the image as stored; RecomputeDataSize is a
 * separate step for callers that change the type or the declared size.
 */
#include "engine/data/data_format/field_descriptor.h"

#include <algorithm>
#include <optional>

#include "engine/base/little_endian.h"
#include "engine/base/short_string.h"

namespace torvik {

namespace {

// Byte positions inside a descriptor.
constexpr size_t kNumberAt = 0;
// A text slot is a length byte followed by its characters: the name fills 2..32, which puts the
// reserved bytes at 33. The minimum, maximum and default slots are 51 bytes each, from 94, 145 and
// 196, and the expression starts at 247.
constexpr size_t kNameAt = 2;
constexpr size_t kReservedAfterNameAt = 33;
constexpr size_t kTypeAt = 84;
constexpr size_t kSubtypeAt = 85;
constexpr size_t kDeclaredSizeAt = 86;
constexpr size_t kDeclaredDecimalsAt = 87;
constexpr size_t kDataSizeAt = 88;
constexpr size_t kDataDecimalsAt = 89;
constexpr size_t kOffsetAt = 90;
constexpr size_t kRequiredAt = 92;
constexpr size_t kReservedAfterRequiredAt = 93;
constexpr size_t kMinimumAt = 94;
constexpr size_t kMaximumAt = 145;
constexpr size_t kDefaultAt = 196;
constexpr size_t kExpressionAt = 247;
constexpr size_t kReservedAfterExpressionAt = 503;
// Decode does not load these four bytes, so whatever a file holds here is dropped and written back
// as zero.
constexpr size_t kCompiledExpressionAt = 504;
constexpr size_t kCompiledExpressionWidth = 4;
constexpr size_t kReservedTailAt = 508;

using DescriptorBytes = std::span<const uint8_t, kFieldDescriptorSize>;

// Takes the longest text allowed, not the slot's width; the length byte is added here. Reading and
// writing must pass the same maximum for the same position.
std::span<const uint8_t> Slot(DescriptorBytes bytes, size_t at, size_t max_length) {
  return bytes.subspan(at, ShortStringSlotWidth(max_length));
}

std::span<uint8_t> Slot(std::span<uint8_t, kFieldDescriptorSize> bytes, size_t at,
                        size_t max_length) {
  return bytes.subspan(at, ShortStringSlotWidth(max_length));
}

}  // namespace

// The declared size matters only for strings and for types that reach the default case. A string
// of 20 needs 21 bytes, while a date needs 4 whatever it declares.
uint8_t DataSizeOf(uint8_t type_code, uint8_t declared_size) {
  switch (type_code) {
    case eftString:
      // The characters and a terminating zero; a declared size of 255 (never
      // valid) must not wrap to 0.
      return declared_size == UINT8_MAX ? UINT8_MAX : static_cast<uint8_t>(declared_size + 1);
    case eftDate:
    case eftBlob:
    case eftInteger:
    case eftTime:
    case eftLongWord:
      return 4;
    case eftBoolean:
    case eftSmallInt:
    case eftWord:
      return 2;
    case eftFloat:
    case eftBCD:
    case eftTimeStamp:
      return 8;
    case eftExtended:
      return 10;
    // Byte fields arrive here and take just what they declare, without a terminator. So does a
    // type code not listed above, so a new type of fixed size needs its own case.
    default:
      return declared_size;
  }
}

// Has to be called again after the type, declared size or declared decimals change, as nothing
// else here keeps the data values in step.
void TFieldDescriptor::RecomputeDataSize() {
  data_size = DataSizeOf(type_code, declared_size);
  data_decimals = declared_decimals;
}

bool TFieldDescriptor::Decode(DescriptorBytes bytes) {
  // All five texts are read into locals first, so a failure returns before a member has changed.
  std::optional<std::string> read_name =
      TryReadShortString(Slot(bytes, kNameAt, kMaxFieldNameLength));
  std::optional<std::string> read_minimum =
      TryReadShortString(Slot(bytes, kMinimumAt, kMaxValueTextLength));
  std::optional<std::string> read_maximum =
      TryReadShortString(Slot(bytes, kMaximumAt, kMaxValueTextLength));
  std::optional<std::string> read_default =
      TryReadShortString(Slot(bytes, kDefaultAt, kMaxValueTextLength));
  std::optional<std::string> read_expression =
      TryReadShortString(Slot(bytes, kExpressionAt, kMaxExpressionLength));
  if (!read_name || !read_minimum || !read_maximum || !read_default || !read_expression) {
    return false;
  }
  const uint8_t* raw = bytes.data();
  field_number = LoadLittleEndian<int16_t>(raw + kNumberAt);
  name = std::move(*read_name);
  type_code = raw[kTypeAt];
  subtype_code = raw[kSubtypeAt];
  declared_size = raw[kDeclaredSizeAt];
  declared_decimals = raw[kDeclaredDecimalsAt];
  // Kept as the file states it, not recomputed, so it may disagree with the type and declared
  // size.
  data_size = raw[kDataSizeAt];
  data_decimals = raw[kDataDecimalsAt];
  offset = LoadLittleEndian<uint16_t>(raw + kOffsetAt);
  // Any non-zero byte counts as true. Encode writes 1, so a stored 2 does not come back as 2.
  required = raw[kRequiredAt] != 0;
  minimum_text = std::move(*read_minimum);
  maximum_text = std::move(*read_maximum);
  default_text = std::move(*read_default);
  expression = std::move(*read_expression);
  // The bytes between the known fields are carried along so that Encode can put them back
  // unchanged.
  std::copy_n(raw + kReservedAfterNameAt, reserved_after_name.size(), reserved_after_name.begin());
  reserved_after_required = raw[kReservedAfterRequiredAt];
  reserved_after_expression = raw[kReservedAfterExpressionAt];
  std::copy_n(raw + kReservedTailAt, reserved_tail.size(), reserved_tail.begin());
  return true;
}

void TFieldDescriptor::Encode(std::span<uint8_t, kFieldDescriptorSize> bytes) const {
  // The compiled-expression bytes get no store of their own below, so this fill is what makes them
  // zero.
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  uint8_t* raw = bytes.data();
  StoreLittleEndian<int16_t>(raw + kNumberAt, field_number);
  WriteShortString(Slot(bytes, kNameAt, kMaxFieldNameLength), name);
  std::copy(reserved_after_name.begin(), reserved_after_name.end(), raw + kReservedAfterNameAt);
  raw[kTypeAt] = type_code;
  raw[kSubtypeAt] = subtype_code;
  raw[kDeclaredSizeAt] = declared_size;
  raw[kDeclaredDecimalsAt] = declared_decimals;
  raw[kDataSizeAt] = data_size;
  raw[kDataDecimalsAt] = data_decimals;
  StoreLittleEndian<uint16_t>(raw + kOffsetAt, offset);
  raw[kRequiredAt] = required ? 1 : 0;
  raw[kReservedAfterRequiredAt] = reserved_after_required;
  WriteShortString(Slot(bytes, kMinimumAt, kMaxValueTextLength), minimum_text);
  WriteShortString(Slot(bytes, kMaximumAt, kMaxValueTextLength), maximum_text);
  WriteShortString(Slot(bytes, kDefaultAt, kMaxValueTextLength), default_text);
  WriteShortString(Slot(bytes, kExpressionAt, kMaxExpressionLength), expression);
  raw[kReservedAfterExpressionAt] = reserved_after_expression;
  // The compiled-expression reference stays none (zero) on disk.
  static_assert(kCompiledExpressionAt + kCompiledExpressionWidth == kReservedTailAt);
  std::copy(reserved_tail.begin(), reserved_tail.end(), raw + kReservedTailAt);
}

bool DecodeFieldDescriptors(std::span<const uint8_t> block, size_t count,
                            TFieldDescriptors& descriptors) {
  // Cleared first, so a failure never leaves the caller with descriptors from an earlier call.
  descriptors.clear();
  // Dividing the block avoids the overflow that multiplying a large count could cause. A block of
  // 1536 bytes holds 2, so a count of 3 is refused; bytes beyond the counted descriptors are
  // ignored.
  if (count > block.size() / kFieldDescriptorSize) return false;
  descriptors.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // The check above guarantees that 768 bytes remain here, which first() requires.
    const auto bytes = block.subspan(i * kFieldDescriptorSize).first<kFieldDescriptorSize>();
    if (!descriptors[i].Decode(bytes)) {
      // Drops the descriptors decoded so far, so false always comes with an empty list.
      descriptors.clear();
      return false;
    }
  }
  return true;
}

// The images follow one another in list order without a count, so the reader has to get the number
// of fields elsewhere, as DecodeFieldDescriptors does through its count argument.
EngineBlock EncodeFieldDescriptors(const TFieldDescriptors& descriptors) {
  EngineBlock block = EngineAlloc(descriptors.size() * kFieldDescriptorSize);
  for (size_t i = 0; i < descriptors.size(); ++i) {
    // Encode fills its whole 768-byte part, so the result does not depend on what the new block
    // contained.
    descriptors[i].Encode(
        std::span(block).subspan(i * kFieldDescriptorSize).first<kFieldDescriptorSize>());
  }
  return block;
}

}  // namespace torvik
