// One pin of a cached record, released when the pin goes away.
//
// A record the cursor hands out pinned (FetchRecord) stays in its cache
// entry while the pin lasts: the entry is not given to another record. A
// pin is for the span of one step; a record write of its cursor unpins
// every record, so a pin is not held across one.
#pragma once

#include <utility>

#include "engine/data/record_cache.h"

namespace torvik {

class TRecordPin {
 public:
  TRecordPin() = default;
  // Takes over the pin the record carries for the caller (null: none).
  explicit TRecordPin(TRecord* record) : record_(record) {}
  TRecordPin(TRecordPin&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
  TRecordPin& operator=(TRecordPin&& other) noexcept {
    if (this != &other) {
      Unpin();
      record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
  }
  TRecordPin(const TRecordPin&) = delete;
  TRecordPin& operator=(const TRecordPin&) = delete;
  ~TRecordPin() { Unpin(); }

  TRecord* Get() const { return record_; }
  TRecord* operator->() const { return record_; }
  TRecord& operator*() const { return *record_; }
  explicit operator bool() const { return record_ != nullptr; }
  // Hands the pin over to the caller, who unpins it.
  TRecord* Release() { return std::exchange(record_, nullptr); }

 private:
  void Unpin() {
    if (record_ != nullptr) record_->Unpin();
    record_ = nullptr;
  }

  TRecord* record_ = nullptr;
};

}  // namespace torvik
