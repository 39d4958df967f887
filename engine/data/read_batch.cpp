#include "engine/data/read_batch.h"

#include <chrono>
#include <thread>

namespace torvik {

TReadBatch::TReadBatch(TDataFile& cursor) {
  open_.emplace(cursor);
  bracket_.emplace(cursor, cursor.IsOpen());
}

TReadBatch::~TReadBatch() = default;

void TReadBatch::End() {
  if (!bracket_) return;
  open_.reset();
  // The use is gone whether or not the release succeeds.
  struct TGone {
    std::optional<TDataFile::TBracketUse>& bracket;
    ~TGone() { bracket.reset(); }
  } gone{bracket_};
  bracket_->End();
}

void TReadBatches::Step() {
  if (batch_ && steps_ < steps_per_batch_) {
    ++steps_;
    return;
  }
  End();
  LetWriterIn();
  batch_.emplace(cursor_);
  steps_ = 1;
}

void TReadBatches::LetWriterIn() {
  if (!cursor_.WriteTokenHeldElsewhere()) {
    letting_writers_in_ = true;
    return;
  }
  if (!letting_writers_in_) return;
  // Polled more often than a writer tries, so that the walk goes on soon
  // after the write.
  constexpr auto kPoll = std::chrono::microseconds(100);
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriterTurnMilliseconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(kPoll);
    if (!cursor_.WriteTokenHeldElsewhere()) return;
  }
  letting_writers_in_ = false;
}

void TReadBatches::End() {
  if (!batch_) return;
  batch_->End();
  batch_.reset();
}

}  // namespace torvik
