/*
 * Draws two eight-frame animations and returns them interleaved with two fixed text banners. Each
 * frame gets a fresh Canvas, where giflib writes palette indices into a small buffer; Enlarged
 * blows the buffer up to banner size, and EncodeAnimatedGif takes the collected frames. Nothing is
 * random, so each call draws the same pictures.
 */
#include "tools/torvik/demo_banners.h"

#include <gif_lib.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "tools/torvik/gif_writer.h"

namespace tools {
namespace {

// Frames are drawn at a third of the banner's size with giflib's 8x8 font
// and then enlarged, so that the letters are big enough to read.
constexpr int kScale = 3;
// 468 by 60 divides into 156 by 20 with no remainder. Enlarged depends on that: at a width of 470,
// column 468 would map to canvas column 156, which belongs to the next row.
constexpr int kCanvasWidth = kBannerWidth / kScale;
constexpr int kCanvasHeight = kBannerHeight / kScale;
constexpr int kGlyphSize = 8;
constexpr int kFrameCount = 8;

// The values are indices into kPalette, so the two lists must keep the same order.
enum Color : uint8_t { kNavy, kWhite, kYellow, kRed, kGreen, kSky, kBlack, kOrange };
const std::vector<GifColor> kPalette = {
    {0, 0, 96},   {255, 255, 255}, {255, 220, 0}, {200, 0, 0},
    {0, 150, 60}, {120, 190, 255}, {0, 0, 0},     {255, 140, 0},
};

// A small picture that giflib's drawing routines draw into.
class Canvas {
 public:
  explicit Canvas(Color background)
      : pixels_(static_cast<size_t>(kCanvasWidth) * kCanvasHeight, background) {
    image_.ImageDesc.Width = kCanvasWidth;
    image_.ImageDesc.Height = kCanvasHeight;
    // image_ borrows the buffer of pixels_, so pixels_ must not be resized, and a copied Canvas
    // would still draw into the original's buffer.
    image_.RasterBits = pixels_.data();
  }

  // The routines do not clip, so everything is kept inside the canvas.
  void Text(int x, std::string_view text, Color color) {
    const int width = static_cast<int>(text.size()) * kGlyphSize;
    // std::clamp needs an upper bound no lower than 0, which limits a text to 19 characters: 152
    // of the 156 pixels.
    x = std::clamp(x, 0, kCanvasWidth - width);
    // giflib reads up to a terminating zero, which a string_view does not promise.
    const std::string legend(text);
    GifDrawText8x8(&image_, x, (kCanvasHeight - kGlyphSize) / 2, legend.c_str(), color);
  }
  void Box(int x, int y, int width, int height, Color color) {
    x = std::clamp(x, 0, kCanvasWidth - width);
    y = std::clamp(y, 0, kCanvasHeight - height);
    GifDrawBox(&image_, x, y, width, height, color);
  }

  std::vector<uint8_t> Enlarged() const {
    std::vector<uint8_t> frame(static_cast<size_t>(kBannerWidth) * kBannerHeight);
    for (int y = 0; y < kBannerHeight; ++y) {
      for (int x = 0; x < kBannerWidth; ++x) {
        // Each canvas pixel becomes a 3 by 3 block: frame pixel (467, 59) reads canvas pixel (155,
        // 19), the last one.
        frame[static_cast<size_t>(y) * kBannerWidth + x] =
            pixels_[static_cast<size_t>(y / kScale) * kCanvasWidth + x / kScale];
      }
    }
    return frame;
  }

 private:
  std::vector<GifByteType> pixels_;
  SavedImage image_{};
};

AnimatedImage NewBannerImage() {
  AnimatedImage image;
  image.width = kBannerWidth;
  image.height = kBannerHeight;
  image.palette = kPalette;
  image.frame_delay = 25;
  return image;
}

// The network's name sliding in from the left, a yellow bar following it.
std::vector<uint8_t> SlidingNameBanner() {
  AnimatedImage image = NewBannerImage();
  constexpr std::string_view kText = "LORN GTS";
  const int text_width = static_cast<int>(kText.size()) * kGlyphSize;
  for (int frame = 0; frame < kFrameCount; ++frame) {
    Canvas canvas(kNavy);
    // Multiplying before dividing keeps the steps in between: with 92 pixels to travel, x is 0,
    // 13, 26 and so on up to 92, where the text touches the right edge.
    const int x = (kCanvasWidth - text_width) * frame / (kFrameCount - 1);
    canvas.Box(0, kCanvasHeight - 3, x + text_width, 2, kYellow);
    canvas.Text(x, kText, kWhite);
    image.frames.push_back(canvas.Enlarged());
  }
  return EncodeAnimatedGif(image);
}

// The advertising number blinking in turning colours.
std::vector<uint8_t> BlinkingNumberBanner() {
  AnimatedImage image = NewBannerImage();
  constexpr std::string_view kText = "555-55-55";
  const int text_width = static_cast<int>(kText.size()) * kGlyphSize;
  constexpr Color kColors[] = {kYellow, kOrange, kRed, kWhite};
  for (int frame = 0; frame < kFrameCount; ++frame) {
    Canvas canvas(frame % 2 == 0 ? kGreen : kSky);
    // The box moves from x 2 to x 30 and stays left of the number, which starts at x 42.
    canvas.Box(2 + frame * 4, 2, 6, 6, kBlack);
    canvas.Text((kCanvasWidth - text_width) / 2, kText, kColors[frame % 4]);
    image.frames.push_back(canvas.Enlarged());
  }
  return EncodeAnimatedGif(image);
}

}  // namespace

std::vector<DemoBanner> GenerateDemoBanners() {
  return {
      {SlidingNameBanner(), {}},
      {{},
       "Лорнская ГТС\r\n"
       "предлагает разместить рекламу\r\n"
       "в нашем ежемесячном телефонном справочнике.\r\n"
       "Вашу рекламу увидят все.\r\n"},
      {BlinkingNumberBanner(), {}},
      {{},
       "Справочная служба ГТС\r\n"
       "работает круглосуточно.\r\n"
       "Звоните 555-55-55.\r\n"
       "Ночью дешевле.\r\n"},
  };
}

}  // namespace tools
