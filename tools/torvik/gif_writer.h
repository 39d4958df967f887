// Animated GIF images, written with giflib into memory.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tools {

struct GifColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// Frames of one size over one palette; each frame holds width * height
// palette indexes, row by row.
struct AnimatedImage {
  int width = 0;
  int height = 0;
  // 2 to 256 colours.
  std::vector<GifColor> palette;
  // Time each frame is shown, in hundredths of a second.
  int frame_delay = 10;
  std::vector<std::vector<uint8_t>> frames;
};

class GifWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A GIF89a file that loops for ever. Raises GifWriteError for an image whose
// frames do not match its size or palette, or when giflib fails.
std::vector<uint8_t> EncodeAnimatedGif(const AnimatedImage& image);

}  // namespace tools
