/*
 * Orders texts against one constant under a locale, keeping answers in a hash table so that a
 * repeated text need not be compared again. Order reduces a text to a key (the part compared and
 * its first eight bytes as a word), tries the constant's own key, then the table, and only then
 * calls CompareTextLocale and stores the result. Lookups change nothing, but a miss adds to the
 * table, so one object must not be shared between threads without a lock.
 */
#include "engine/expr/constant_text_order.h"

#include <algorithm>
#include <bit>

#include "engine/base/little_endian.h"
#include "engine/base/value_conversions.h"

namespace torvik {

namespace {

constexpr size_t kSlotBits = 11;
constexpr size_t kSlotCount = size_t{1} << kSlotBits;
// At most half the slots are ever used, so a probe always meets an unused one and ends.
static_assert(kSlotCount == 2 * TConstantTextOrder::kRememberedTexts);

constexpr size_t kWordBytes = sizeof(uint64_t);
constexpr uint64_t kLowBits = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

const uint8_t* BytesOf(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// The first count (at most eight) bytes as a little-endian word, zero above
// them: two loads that may overlap, each inside the bytes.
inline uint64_t LoadShort(const uint8_t* bytes, size_t count) {
  // For the five bytes of "Smith" the loads cover bytes 0 to 3 and 1 to 4, the second shifted up
  // by 8 bits. The bytes read twice land on themselves, so the OR leaves them unchanged. A count
  // of zero reads nothing.
  if (count == kWordBytes) return LoadLittleEndian<uint64_t>(bytes);
  if (count >= 4) {
    return uint64_t{LoadLittleEndian<uint32_t>(bytes)} |
           uint64_t{LoadLittleEndian<uint32_t>(bytes + count - 4)} << (8 * (count - 4));
  }
  if (count >= 2) {
    return uint64_t{LoadLittleEndian<uint16_t>(bytes)} |
           uint64_t{LoadLittleEndian<uint16_t>(bytes + count - 2)} << (8 * (count - 2));
  }
  return count == 1 ? bytes[0] : 0;
}

// The index of the word's lowest zero byte; eight when it has none. The
// lowest byte the subtraction marks is always a zero byte (a borrow only
// runs upwards from one).
size_t FirstZeroByte(uint64_t word) {
  // A zero byte turns to 0xFF and gets its high bit marked; ~word rules out bytes of 0x80 and
  // above. A byte 0x01 just above a zero byte can be marked falsely by the borrow, hence only the
  // lowest mark counts.
  const uint64_t marks = (word - kLowBits) & ~word & kHighBits;
  return marks == 0 ? kWordBytes : static_cast<size_t>(std::countr_zero(marks)) / 8;
}

uint64_t LowBytes(uint64_t word, size_t count) {
  // A shift by 64 bits is undefined, so a full word is returned before the mask is built.
  return count >= kWordBytes ? word : word & ((uint64_t{1} << (8 * count)) - 1);
}

size_t SlotOf(uint64_t head, std::string_view text) {
  uint64_t hash = head;
  if (text.size() > kWordBytes) {
    // FNV-1a over the rest, folded into the head.
    uint64_t rest = 14695981039346656037u;
    for (const char c : text.substr(kWordBytes)) {
      rest = (rest ^ static_cast<uint8_t>(c)) * 1099511628211u;
    }
    hash ^= rest;
  }
  // The product's top 11 bits give a slot from 0 to 2047; the upper bits depend on all the bytes
  // of the hash.
  return static_cast<size_t>((hash * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits));
}

}  // namespace

TConstantTextOrder::TConstantTextOrder(TExprLocale locale, std::string_view constant,
                                       size_t partial_length, bool case_insensitive)
    : locale_(locale),
      constant_(constant),
      partial_length_(partial_length),
      case_insensitive_(case_insensitive),
      constant_key_(KeyOf(constant_)) {}

// Inline: these make up a lookup, made for every record of a scan.
inline TConstantTextOrder::TKey TConstantTextOrder::KeyOf(std::string_view text) const {
  // A partial length of zero means no limit. The cut comes before the search for a zero byte, so
  // bytes beyond it never influence the key.
  if (partial_length_ != 0) text = text.substr(0, std::min(partial_length_, text.size()));
  if (text.size() <= kWordBytes) {
    // Field texts are mostly this short: the end found within one word.
    const uint64_t word = LoadShort(BytesOf(text), text.size());
    const size_t length = std::min(FirstZeroByte(word), text.size());
    // Clears what follows the terminator: "12", a zero byte and "99" give the word 0x3231, the
    // same key as plain "12".
    return TKey{text.substr(0, length), LowBytes(word, length)};
  }
  const size_t length =
      static_cast<size_t>(std::find(text.begin(), text.end(), '\0') - text.begin());
  const size_t head_length = std::min(length, kWordBytes);
  // The load of eight bytes stays inside the text, which is longer than that here, even when the
  // part ends sooner.
  return TKey{text.substr(0, length),
              LowBytes(LoadLittleEndian<uint64_t>(BytesOf(text)), head_length)};
}

inline bool TConstantTextOrder::SameKey(const TKey& a, const TKey& b) {
  return a.head == b.head && a.text.size() == b.text.size() &&
         (a.text.size() <= kWordBytes || a.text == b.text);
}

inline bool TConstantTextOrder::Matches(const TKey& key, const TEntry& entry) const {
  if (key.head != entry.head || key.text.size() != entry.length) return false;
  return entry.length <= kWordBytes ||
         key.text.substr(kWordBytes) ==
             std::string_view(texts_).substr(entry.offset, entry.length - kWordBytes);
}

inline const TConstantTextOrder::TEntry* TConstantTextOrder::Find(const TKey& key,
                                                                  size_t slot) const {
  // The slots are allocated by the first Remember; until then nothing can be found.
  if (slots_.empty()) return nullptr;
  for (size_t i = slot;; i = (i + 1) & (kSlotCount - 1)) {
    const TEntry& entry = slots_[i];
    // Entries are never removed, so an unused slot proves that the text is not stored further on.
    if (!entry.used) return nullptr;
    if (Matches(key, entry)) return &entry;
  }
}

int TConstantTextOrder::Order(std::string_view text) {
  const TKey key = KeyOf(text);
  if (locale_answered_ && SameKey(key, constant_key_)) return 0;
  const size_t slot = SlotOf(key.head, key.text);
  if (const TEntry* entry = Find(key, slot)) return entry->order;
  const int order = CompareTextLocale(locale_.language_id, locale_.sort_id, text, constant_,
                                      partial_length_, case_insensitive_);
  // Reached only if the comparison did not throw; a failed one leaves the flag unset and stores
  // nothing.
  locale_answered_ = true;
  Remember(key, slot, order);
  return order;
}

// Call only after Find has missed with the same key and slot: it does not look for a duplicate.
void TConstantTextOrder::Remember(const TKey& key, size_t slot, int order) {
  if (remembered_ == kRememberedTexts) return;
  if (slots_.empty()) slots_.resize(kSlotCount);
  size_t i = slot;
  while (slots_[i].used) i = (i + 1) & (kSlotCount - 1);
  // The offset must be taken before the append below. If "Smithsonian" is the first long part, it
  // gets offset 0 and adds "ian", and the next long one starts at 3.
  slots_[i] = TEntry{key.head, static_cast<uint32_t>(texts_.size()),
                     static_cast<uint16_t>(key.text.size()), static_cast<int8_t>(order), true};
  if (key.text.size() > kWordBytes) texts_.append(key.text.substr(kWordBytes));
  ++remembered_;
}

}  // namespace torvik
