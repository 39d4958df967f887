// TRxGIFAnimator: shows a GIF image, animated or still, centred in itself.
//
// The image is read whole into memory when it is loaded, so the file may be
// deleted right afterwards. A file that does not hold a decodable image
// leaves the animator with the image it had.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QMovie>
#include <QWidget>
#include <memory>

#include "platform/rtl/exceptions.h"

namespace nabor {

// Image data the animator cannot decode.
class EInvalidGraphic : public platform::Exception {
 public:
  using Exception::Exception;
};

class TRxGIFAnimator : public QWidget {
 public:
  explicit TRxGIFAnimator(QWidget* parent = nullptr);
  ~TRxGIFAnimator() override;

  // Raises EInOutError when the file cannot be read and EInvalidGraphic
  // when it holds no image.
  void LoadFromFile(const QString& path);
  void Clear();
  bool Empty() const { return movie_ == nullptr; }
  QSize ImageSize() const;
  int FrameCount() const;
  int CurrentFrame() const;

  // Plays the frames over and over while on; shows the current frame while
  // off.
  bool Animate() const { return animate_; }
  void SetAnimate(bool animate);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Play();

  bool animate_ = false;
  // The movie reads its frames from the buffer, and the buffer from the
  // bytes; they are declared (and so destroyed) in the reverse order.
  std::unique_ptr<QByteArray> data_;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QMovie> movie_;
};

}  // namespace nabor
