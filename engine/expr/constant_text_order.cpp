#include "engine/expr/constant_text_order.h"

#include <algorithm>

#include "engine/base/value_conversions.h"

namespace torvik {

namespace {

constexpr size_t kSlotCount = 2 * TConstantTextOrder::kRememberedTexts;
static_assert((kSlotCount & (kSlotCount - 1)) == 0, "the slot index is masked");

uint32_t HashText(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

}  // namespace

TConstantTextOrder::TConstantTextOrder(TExprLocale locale, std::string_view constant,
                                       size_t partial_length, bool case_insensitive)
    : locale_(locale),
      constant_(constant),
      partial_length_(partial_length),
      case_insensitive_(case_insensitive),
      constant_key_(Significant(constant_)) {}

std::string_view TConstantTextOrder::Significant(std::string_view text) const {
  // Field texts are short: a plain loop finds the end faster than a call.
  text =
      text.substr(0, static_cast<size_t>(std::find(text.begin(), text.end(), '\0') - text.begin()));
  if (partial_length_ != 0) text = text.substr(0, std::min(partial_length_, text.size()));
  return text;
}

int TConstantTextOrder::Order(std::string_view text) {
  const std::string_view key = Significant(text);
  if (locale_answered_ && key == constant_key_) return 0;
  const uint32_t hash = HashText(key);
  if (const TEntry* entry = Find(key, hash)) return entry->order;
  const int order = CompareTextLocale(locale_.language_id, locale_.sort_id, text, constant_,
                                      partial_length_, case_insensitive_);
  locale_answered_ = true;
  Remember(key, hash, order);
  return order;
}

TConstantTextOrder::TEntry* TConstantTextOrder::Find(std::string_view key, uint32_t hash) {
  if (slots_.empty()) return nullptr;
  for (size_t i = hash & (kSlotCount - 1);; i = (i + 1) & (kSlotCount - 1)) {
    TEntry& entry = slots_[i];
    if (!entry.used) return nullptr;
    if (entry.hash == hash && key == std::string_view(texts_).substr(entry.offset, entry.length)) {
      return &entry;
    }
  }
}

void TConstantTextOrder::Remember(std::string_view key, uint32_t hash, int order) {
  if (remembered_ == kRememberedTexts) return;
  if (slots_.empty()) slots_.resize(kSlotCount);
  size_t i = hash & (kSlotCount - 1);
  while (slots_[i].used) i = (i + 1) & (kSlotCount - 1);
  slots_[i] = TEntry{hash, static_cast<uint32_t>(texts_.size()), static_cast<uint16_t>(key.size()),
                     static_cast<int8_t>(order), true};
  texts_.append(key);
  ++remembered_;
}

}  // namespace torvik
