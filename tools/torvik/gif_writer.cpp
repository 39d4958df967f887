/*
 * Encodes a list of palette-index frames as a looping GIF in memory through giflib.
 * EncodeAnimatedGif validates the image before the library sees it, then writes in the order the
 * format demands: screen and shared palette, loop extension, then a control block and the pixel
 * rows for each frame. The library hands its output to AppendToBuffer, which adds it to the result
 * vector.
 */
#include "tools/torvik/gif_writer.h"

#include <gif_lib.h>

#include <memory>
#include <string>

namespace tools {
namespace {

int AppendToBuffer(GifFileType* file, const GifByteType* bytes, int count) {
  // UserData is the pointer given to EGifOpen, so it must be that very vector type. giflib takes a
  // result other than count as a failed write.
  auto* buffer = static_cast<std::vector<uint8_t>*>(file->UserData);
  buffer->insert(buffer->end(), bytes, bytes + count);
  return count;
}

// Serves the paths where an exception leaves the encoder, so the close error is dropped; a
// successful run closes the file itself to check the result.
struct GifFileCloser {
  void operator()(GifFileType* file) const {
    int error = 0;
    EGifCloseFile(file, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifFileCloser>;

struct ColorMapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

void Check(int result, GifFileType* file, const char* step) {
  if (result != GIF_OK) {
    throw GifWriteError(std::string("GIF ") + step + ": " + GifErrorString(file->Error));
  }
}

void Validate(const AnimatedImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.width > 65535 || image.height > 65535) {
    throw GifWriteError("GIF size out of range");
  }
  if (image.palette.size() < 2 || image.palette.size() > 256) {
    throw GifWriteError("a GIF palette holds 2 to 256 colours");
  }
  if (image.frames.empty()) throw GifWriteError("a GIF without frames");
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (const auto& frame : image.frames) {
    // The row loop steps through a frame by width alone, so each frame must hold exactly width *
    // height pixels.
    if (frame.size() != pixels) throw GifWriteError("a GIF frame of the wrong size");
    for (uint8_t index : frame) {
      if (index >= image.palette.size()) throw GifWriteError("a GIF pixel outside the palette");
    }
  }
}

void PutLoopForEver(GifFileType* file) {
  static constexpr GifByteType kApplication[] = "NETSCAPE2.0";
  static constexpr GifByteType kLoopCount[] = {1, 0, 0};  // sub-block 1, count 0 = for ever
  Check(EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE), file, "extension");
  // The length is 11 because the literal's ending zero is not part of the block.
  Check(EGifPutExtensionBlock(file, 11, kApplication), file, "extension");
  Check(EGifPutExtensionBlock(file, 3, kLoopCount), file, "extension");
  Check(EGifPutExtensionTrailer(file), file, "extension");
}

}  // namespace

std::vector<uint8_t> EncodeAnimatedGif(const AnimatedImage& image) {
  Validate(image);
  // Declared before file and so destroyed after it: closing can still write through
  // AppendToBuffer.
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFile file(EGifOpen(&bytes, AppendToBuffer, &error));
  if (!file) throw GifWriteError(std::string("GIF open: ") + GifErrorString(error));
  // Selects GIF89a, the version that has the extension blocks written below.
  EGifSetGifVersion(file.get(), true);

  // GifMakeMapObject accepts only powers of two. Five colours make a map of 8, and Validate has
  // made sure that no pixel uses the three spare entries.
  int color_count = 2;
  while (color_count < static_cast<int>(image.palette.size())) color_count *= 2;
  std::unique_ptr<ColorMapObject, ColorMapFreer> map(GifMakeMapObject(color_count, nullptr));
  if (!map) throw GifWriteError("GIF palette: out of memory");
  for (size_t i = 0; i < image.palette.size(); ++i) {
    map->Colors[i] = {image.palette[i].red, image.palette[i].green, image.palette[i].blue};
  }
  Check(EGifPutScreenDesc(file.get(), image.width, image.height, map->BitsPerPixel, 0, map.get()),
        file.get(), "screen");
  PutLoopForEver(file.get());

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  // GIF counts the delay in hundredths of a second, so 10 shows a frame for 0.1 s.
  control.DelayTime = image.frame_delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType control_bytes[4];
  const auto control_size = static_cast<int>(EGifGCBToExtension(&control, control_bytes));

  std::vector<GifPixelType> line(static_cast<size_t>(image.width));
  for (const auto& frame : image.frames) {
    Check(EGifPutExtension(file.get(), GRAPHICS_EXT_FUNC_CODE, control_size, control_bytes),
          file.get(), "frame control");
    Check(EGifPutImageDesc(file.get(), 0, 0, image.width, image.height, false, nullptr), file.get(),
          "frame");
    for (int y = 0; y < image.height; ++y) {
      const auto row = frame.begin() + static_cast<ptrdiff_t>(y) * image.width;
      // EGifPutLine wants a pointer to writable pixels, while the frames are const, so each row is
      // copied into a reused buffer.
      line.assign(row, row + image.width);
      Check(EGifPutLine(file.get(), line.data(), image.width), file.get(), "pixels");
    }
  }
  // Released first because EGifCloseFile frees the object; otherwise the closer would close it
  // again. Closing also writes the GIF trailer, so bytes is complete only after this call.
  GifFileType* open_file = file.release();
  if (EGifCloseFile(open_file, &error) != GIF_OK) {
    throw GifWriteError(std::string("GIF close: ") + GifErrorString(error));
  }
  return bytes;
}

}  // namespace tools
