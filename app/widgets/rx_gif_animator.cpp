/*
 * Plays a GIF file centred in the widget, over and over while animation is on. The file is read
 * into memory, a buffer reads those bytes and the movie decodes from the buffer, so the movie must
 * go first whenever the three are dropped or replaced. Play() brings the movie in line with
 * animate_ after a load, a switch of animate_ or the movie's end.
 */
#include "app/widgets/rx_gif_animator.h"

#include <QFile>
#include <QPainter>

#include "platform/rtl/sysutils.h"

namespace nabor {

TRxGIFAnimator::TRxGIFAnimator(QWidget* parent) : QWidget(parent) {}

TRxGIFAnimator::~TRxGIFAnimator() = default;

void TRxGIFAnimator::LoadFromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw platform::EInOutError(
        platform::Format("Cannot open file \"%s\"", QFile::encodeName(path).constData()));
  }
  auto data = std::make_unique<QByteArray>(file.readAll());
  auto buffer = std::make_unique<QBuffer>(data.get());
  buffer->open(QIODevice::ReadOnly);
  auto movie = std::make_unique<QMovie>(buffer.get(), QByteArrayLiteral("gif"));
  movie->setCacheMode(QMovie::CacheAll);
  // Up to here everything is held in locals, so a failed load throws with the previous image still
  // in place.
  if (!movie->isValid() || !movie->jumpToFrame(0) || movie->currentImage().isNull()) {
    throw EInvalidGraphic("Invalid GIF image");
  }
  movie_.reset();
  buffer_ = std::move(buffer);
  data_ = std::move(data);
  movie_ = std::move(movie);
  connect(movie_.get(), &QMovie::frameChanged, this, [this] { update(); });
  // Frames over and over, whatever loop count the file asks for.
  connect(movie_.get(), &QMovie::finished, this, [this] { Play(); });
  Play();
  update();
}

void TRxGIFAnimator::Clear() {
  movie_.reset();
  buffer_.reset();
  data_.reset();
  update();
}

QSize TRxGIFAnimator::ImageSize() const {
  return movie_ != nullptr ? movie_->currentImage().size() : QSize();
}

int TRxGIFAnimator::FrameCount() const { return movie_ != nullptr ? movie_->frameCount() : 0; }

int TRxGIFAnimator::CurrentFrame() const {
  return movie_ != nullptr ? movie_->currentFrameNumber() : -1;
}

void TRxGIFAnimator::SetAnimate(bool animate) {
  if (animate == animate_) return;
  animate_ = animate;
  Play();
}

// Switching animation off holds the current frame and switching it on resumes from there; a movie
// that has finished or never ran is started.
void TRxGIFAnimator::Play() {
  if (movie_ == nullptr) return;
  if (!animate_) {
    movie_->setPaused(true);
  } else if (movie_->state() == QMovie::Paused) {
    movie_->setPaused(false);
  } else if (movie_->state() == QMovie::NotRunning) {
    movie_->start();
  }
}

void TRxGIFAnimator::paintEvent(QPaintEvent*) {
  if (movie_ == nullptr) return;
  QPainter painter(this);
  const QPixmap frame = movie_->currentPixmap();
  // A frame larger than the widget is cut evenly on both sides: 100 pixels in a width of 60 start
  // at x = -20.
  painter.drawPixmap((width() - frame.width()) / 2, (height() - frame.height()) / 2, frame);
}

}  // namespace nabor
