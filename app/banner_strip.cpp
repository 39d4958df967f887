/*
 * Shows the current banner record either as a GIF in the animator or as lines in the strip. Start
 * and Tick position the data set and ShowCurrent chooses by the size of the record's blob. An
 * image travels through a temporary file, because the animator loads by file name; text is split
 * by BannerLines and decoded line by line.
 */
#include "app/banner_strip.h"

#include <QTemporaryFile>

#include "app/widgets/rx_gif_animator.h"
#include "app/widgets/secret_panel.h"
#include "platform/db/data_set.h"
#include "platform/db/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace nabor {

namespace {

// The text before the first carriage return; empty without one.
std::string_view LineOf(std::string_view text) {
  const size_t end = text.find('\r');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end);
}

}  // namespace

std::vector<std::string> BannerLines(std::string_view text) {
  std::vector<std::string> lines{"", ""};
  for (std::string_view line = LineOf(text); !line.empty(); line = LineOf(text)) {
    // The line is copied before `text` moves on. For "A\r" the step would be 1 + 2 = 3, so it is
    // limited to the size, 2.
    lines.emplace_back(line);
    // Past the carriage return and the line feed after it.
    text.remove_prefix(std::min(text.find('\r') + 2, text.size()));
    // Cut after each line taken, so the first line is never shortened. A following line of 999
    // characters just keeps its carriage return; one of 1000 loses it, and the loop ends there.
    text = text.substr(0, TBannerStrip::kTextTail);
  }
  lines.insert(lines.end(), {"", ""});
  return lines;
}

TBannerStrip::TBannerStrip(platform::db::TDataSet& banners, TSecretPanel& strip,
                           TRxGIFAnimator& animator, const TCodePageCodec& codec)
    : banners_(banners), strip_(strip), animator_(animator), codec_(codec) {}

void TBannerStrip::Start() {
  banners_.First();
  ShowCurrent();
}

void TBannerStrip::Tick() {
  banners_.Next();
  // Next() past the last record sets Eof, and First() then wraps round before anything is shown.
  if (banners_.Eof()) banners_.First();
  ShowCurrent();
}

void TBannerStrip::ShowCurrent() {
  std::vector<uint8_t> image;
  const int size = banners_.GetBlobFieldData(1, image);
  if (size != 0) {
    ShowImage(image, size);
  } else {
    ShowText();
  }
}

void TBannerStrip::ShowImage(const std::vector<uint8_t>& image, int size) {
  if (size > kImageLimit) {
    throw EInvalidGraphic(
        platform::Format("Banner image of %d bytes is larger than %d bytes", size, kImageLimit));
  }
  // A private file in the temporary directory, removed when it goes out of
  // scope, whatever happened to the image.
  QTemporaryFile file;
  // A short write counts as a failure, and flush() brings buffered write errors out before the
  // file is read back.
  if (!file.open() || file.write(reinterpret_cast<const char*>(image.data()), size) != size ||
      !file.flush()) {
    throw platform::EInOutError("I/O error writing the banner image");
  }
  // Closing keeps the file on disk; QTemporaryFile removes it in its destructor, after the
  // animator has loaded it.
  file.close();
  animator_.LoadFromFile(file.fileName());
  // With a strip of 668 and an animator of 468 this gives 334 - 234 = 100.
  animator_.move(strip_.width() / 2 - animator_.width() / 2, animator_.y());
  // Comes last, so that an exception from loading leaves a scrolling text running.
  strip_.SetActive(false);
}

void TBannerStrip::ShowText() {
  strip_.ClearLines();
  const std::string text = banners_.FieldByName("Text")->AsString();
  for (const std::string& line : BannerLines(text)) strip_.AddLine(codec_.Decode(line));
  strip_.SetActive(true);
}

}  // namespace nabor
