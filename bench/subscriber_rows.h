// Subscriber rows shaped like the directory's subscriber table, the same for
// every engine of the benchmark: drawn from a seeded generator, so that one
// seed gives one table everywhere.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace tools {

// One subscriber, texts in windows-1251. The record ID is not part of it:
// each engine numbers its records 1, 2, ... in load order.
struct Subscriber {
  std::string numtel;  // seven digits, unique
  std::string name;    // up to 120 characters, mixed case
  std::string kodul;   // street code, five digits
  std::string dom;     // house number
  std::string korp;    // korpus, empty for most houses
};

// Widths of the table's string fields.
constexpr size_t kNumtelWidth = 7;
constexpr size_t kNameWidth = 120;
constexpr size_t kKodulWidth = 6;
constexpr size_t kDomWidth = 5;
constexpr size_t kKorpWidth = 5;

// One street of the street table, "street": its code and its name, in
// windows-1251.
struct Street {
  std::string kodul;  // five digits
  std::string name;   // up to 40 characters
};

constexpr size_t kStreetKodulWidth = 5;
constexpr size_t kStreetNameWidth = 40;

// The street table of the rows, the same for every engine: one street per
// street code the rows use, in code order, named after its code, except
// every 100th code, which the table lacks (its subscribers show no street).
std::vector<Street> StreetsOf(std::span<const Subscriber> rows);

// A uniform draw below bound from a 64-bit engine whose sequence the
// language fixes, so that a seed means the same rows on every machine.
class BenchRandom {
 public:
  explicit BenchRandom(uint64_t seed) : engine_(seed) {}
  uint64_t Below(uint64_t bound) { return engine_() % bound; }
  uint64_t Between(uint64_t low, uint64_t high) { return low + Below(high - low + 1); }

 private:
  std::mt19937_64 engine_;
};

// count rows with distinct telephone numbers. The first rows of a longer
// list are the rows of a shorter one with the same seed.
std::vector<Subscriber> GenerateSubscribers(uint64_t seed, size_t count);

}  // namespace tools
