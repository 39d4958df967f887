// The random numbers of the demo directory: the same seed gives the same
// directory with every compiler and standard library, so the draws are made
// from the raw 64-bit generator rather than through a distribution.
#pragma once

#include <cstdint>
#include <random>
#include <span>

namespace tools {

class DemoRandom {
 public:
  explicit DemoRandom(uint64_t seed) : engine_(seed) {}

  // 0 to range - 1; range must not be 0.
  uint64_t Below(uint64_t range) { return engine_() % range; }
  // True in about percent cases out of 100.
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(std::span<const T> items) {
    return items[Below(items.size())];
  }
  template <typename T>
  void Shuffle(std::span<T> items) {
    for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[Below(i)]);
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace tools
