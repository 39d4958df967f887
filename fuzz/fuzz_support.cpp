/*
 * Gives each fuzz input its own engine session, stores input bytes as an in-memory file through
 * the engine's file handler, and turns a broken invariant into an abort.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "engine/base/engine.h"
#include "engine/base/file_handler.h"
#include "engine/base/file_session.h"

namespace torvik::fuzzing {

TFuzzSession::TFuzzSession() {
  InitEngine();
  previous_ = CurrentEngineSession();
  session_ = NewEngineSession();
  SetCurrentSession(session_);
}

TFuzzSession::~TFuzzSession() {
  // The earlier session is made current again before this one is freed, so that the current
  // session is not left pointing at a freed object.
  SetCurrentSession(previous_);
  FreeEngineSession(session_);
}

void PlaceMemoryFile(std::string_view name, std::span<const uint8_t> bytes) {
  TFileHandler handler;
  handler.SetInMemory(true);
  handler.SetExclusive(true);
  handler.SetFileName(name);
  handler.CreateNew();
  // A write of no bytes would truncate at the position, which is 0 anyway.
  if (!bytes.empty()) handler.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  handler.Close();
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace torvik::fuzzing
