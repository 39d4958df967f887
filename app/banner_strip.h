// TBannerStrip: the advertising banners at the top of the search window.
//
// The current banner is the current record of the banner table. A record
// whose first field (a blob) holds an image shows that GIF, centred, in the
// animator; a record without one shows the lines of its "Text" field
// scrolling through the strip. The strip and the animator are the window's;
// the banner strip only drives them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/widgets/code_page_codec.h"

namespace platform::db {
class TDataSet;
}

namespace nabor {

class TRxGIFAnimator;
class TSecretPanel;

// The lines a text banner shows: two empty lines, then every line ended by
// a carriage return and line feed up to the first empty one (a last line
// without a carriage return is not shown), then two empty lines. What
// follows each line is cut to kTextTail characters.
std::vector<std::string> BannerLines(std::string_view text);

class TBannerStrip {
 public:
  // An image banner is at most this long.
  static constexpr int kImageLimit = 50000;
  static constexpr size_t kTextTail = 1000;

  // All three must outlive the banner strip.
  TBannerStrip(platform::db::TDataSet& banners, TSecretPanel& strip, TRxGIFAnimator& animator,
               const TCodePageCodec& codec);

  // The first banner.
  void Start();
  // The next banner, the first one after the last.
  void Tick();
  // Shows the banner of the current record. An image that cannot be written,
  // is too long or does not decode raises and leaves the strip as it was.
  void ShowCurrent();

 private:
  void ShowImage(const std::vector<uint8_t>& image, int size);
  void ShowText();

  platform::db::TDataSet& banners_;
  TSecretPanel& strip_;
  TRxGIFAnimator& animator_;
  const TCodePageCodec& codec_;
};

}  // namespace nabor
