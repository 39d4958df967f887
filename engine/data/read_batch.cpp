#include "engine/data/read_batch.h"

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
  batch_.emplace(cursor_);
  steps_ = 1;
}

void TReadBatches::End() {
  if (!batch_) return;
  batch_->End();
  batch_.reset();
}

}  // namespace torvik
