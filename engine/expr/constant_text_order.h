// The order of texts against one constant text under a table's collation,
// for a comparison evaluated on every record of a scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expr_comparison.h"

namespace torvik {

// Answers CompareTextLocale(locale, text, constant, partial length, case
// flag) exactly, but asks the locale only once per distinct text: the
// answer for each text is remembered (up to kRememberedTexts texts; beyond
// them the locale is asked every time). Field values repeat (house numbers,
// street codes, states), and a collation call costs far more than a lookup.
//
// A text equal byte for byte to the constant is equal under every
// collation and is answered without the locale, once the locale has
// answered one comparison (so that a locale the system does not know still
// raises as the comparison would). The reverse does not hold: texts that
// differ in their bytes may still be equal (letter case, ignorable
// characters), so every other answer comes from the locale.
class TConstantTextOrder {
 public:
  static constexpr size_t kRememberedTexts = 1024;

  TConstantTextOrder(TExprLocale locale, std::string_view constant, size_t partial_length,
                     bool case_insensitive);
  // The constant's key views the object's own copy of the constant.
  TConstantTextOrder(const TConstantTextOrder&) = delete;
  TConstantTextOrder& operator=(const TConstantTextOrder&) = delete;

  // -1, 0 or 1 as the text orders against the constant.
  int Order(std::string_view text);

  size_t RememberedCount() const { return remembered_; }

 private:
  // The part of a text the comparison looks at (up to its first zero byte,
  // and no more than the partial length), with its first eight bytes as a
  // little-endian word, zero past its end. As the part holds no zero byte,
  // the word alone tells apart the parts of up to eight bytes.
  struct TKey {
    std::string_view text;
    uint64_t head = 0;
  };

  struct TEntry {
    uint64_t head = 0;
    uint32_t offset = 0;
    uint16_t length = 0;
    int8_t order = 0;
    bool used = false;
  };

  TKey KeyOf(std::string_view text) const;
  // Whether two keys are of the same part (the bytes past the heads
  // compared only for parts longer than eight bytes).
  static bool SameKey(const TKey& a, const TKey& b);
  // Whether the entry remembers the key's part (its bytes past the head
  // compared only for a part longer than eight bytes).
  bool Matches(const TKey& key, const TEntry& entry) const;
  const TEntry* Find(const TKey& key, size_t slot) const;
  void Remember(const TKey& key, size_t slot, int order);

  TExprLocale locale_;
  std::string constant_;
  size_t partial_length_;
  bool case_insensitive_;
  TKey constant_key_;
  bool locale_answered_ = false;
  // Open addressing over twice as many slots as texts remembered; the bytes
  // of the parts longer than eight bytes lie one after the other in texts_.
  std::vector<TEntry> slots_;
  std::string texts_;
  size_t remembered_ = 0;
};

}  // namespace torvik
