// What every fuzz target needs: an engine session of its own for each input,
// input bytes placed as an in-memory file of that session, and the line
// between the errors a damaged input is allowed to raise and a finding.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace torvik {
class TFileSession;
}

namespace torvik::fuzzing {

// A fresh engine session, current for the life of the object. The engine is
// set up on first use and stays up; the session and the in-memory files it
// owns go away with the object, so nothing one input leaves behind reaches
// the next.
class TFuzzSession {
 public:
  TFuzzSession();
  ~TFuzzSession();
  TFuzzSession(const TFuzzSession&) = delete;
  TFuzzSession& operator=(const TFuzzSession&) = delete;

 private:
  TFileSession* previous_;
  TFileSession* session_;
};

// Creates the in-memory file of that name in the current engine session,
// holding exactly the bytes.
void PlaceMemoryFile(std::string_view name, std::span<const uint8_t> bytes);

// Runs the step. False when it raised one of the system's own exceptions,
// which is how every layer refuses damaged input; anything else thrown goes
// on to the fuzzer as a finding.
template <typename Step>
bool Completes(Step&& step) {
  try {
    step();
    return true;
  } catch (const platform::Exception&) {
    return false;
  }
}

// Reports a broken invariant and aborts, which the fuzzer records as a
// finding with the input that caused it.
[[noreturn]] void Fail(const char* what);

inline void Require(bool condition, const char* what) {
  if (!condition) Fail(what);
}

}  // namespace torvik::fuzzing
