// Base64 (the standard alphabet with padding) for BLOB and byte values in
// CSV cells.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

std::string EncodeBase64(std::span<const uint8_t> bytes);

// Nothing when the text is not canonical base64: a character outside the
// alphabet, a length that is not a multiple of four, padding anywhere but at
// the end, or pad bits that are not zero.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

}  // namespace tools
