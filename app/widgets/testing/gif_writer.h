// Small GIF files for tests, made by hand: a four-colour palette and frames
// of one colour each, so that tests need no image library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nabor::testing {

// The palette: black, white, red, blue.
inline constexpr uint8_t kPalette[4][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};

// An animated GIF of `width` by `height` whose frames are filled with the
// palette colours in `frames`, each shown for `delay` hundredths of a second.
inline std::string MakeGif(int width, int height, const std::vector<int>& frames, int delay = 10) {
  std::string gif = "GIF89a";
  auto put16 = [&gif](int value) {
    gif.push_back(static_cast<char>(value & 0xFF));
    gif.push_back(static_cast<char>((value >> 8) & 0xFF));
  };
  put16(width);
  put16(height);
  gif += std::string("\xF1\x00\x00", 3);  // global palette of 4 entries
  for (const auto& colour : kPalette) {
    for (const uint8_t part : colour) gif.push_back(static_cast<char>(part));
  }
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
  for (const int colour : frames) {
    gif += std::string("\x21\xF9\x04\x00", 4);
    put16(delay);
    gif += std::string("\x00\x00", 2);
    gif.push_back(',');
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    gif.push_back('\0');
    // LZW with a minimum code size of 2: a clear code before every pixel
    // keeps every code 3 bits wide.
    gif.push_back('\x02');
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    auto code = [&](uint32_t value) {
      bits |= value << count;
      count += 3;
      while (count >= 8) {
        data.push_back(static_cast<char>(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    };
    for (int pixel = 0; pixel < width * height; ++pixel) {
      code(4);
      code(static_cast<uint32_t>(colour));
    }
    code(5);
    if (count > 0) data.push_back(static_cast<char>(bits & 0xFF));
    for (size_t at = 0; at < data.size(); at += 255) {
      const std::string block = data.substr(at, 255);
      gif.push_back(static_cast<char>(block.size()));
      gif += block;
    }
    gif.push_back('\0');
  }
  gif.push_back(';');
  return gif;
}

}  // namespace nabor::testing
