/*
 * Holds the engine's process-wide state in one function-local static, which InitEngine fills and
 * ShutdownEngine empties. The current session is a plain pointer beside the owned default session,
 * so selecting a session never transfers ownership. Callers reach the session through
 * CurrentEngineSession, which yields nullptr until initialisation, or through GetCurrentSession,
 * which raises instead. The random generator is separate state and works without InitEngine.
 */
#include "engine/base/engine.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <random>

#include "engine/base/engine_alloc.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_session.h"

namespace torvik {

namespace {

struct EngineState {
  bool initialised = false;
  std::unique_ptr<TFileSession> default_session;
  // Not owned: it may point at the default session or at one made by NewEngineSession.
  TFileSession* current_session = nullptr;
  std::unique_ptr<platform::os::CriticalSection> memory_file_lock;
  std::unique_ptr<platform::os::CriticalSection> format_settings_lock;
};

EngineState& State() {
  static EngineState state;
  return state;
}

// The generator is shared by every thread that takes read locks.
struct EngineRandomGenerator {
  std::mutex mutex;
  std::mt19937 engine{static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count())};
};

EngineRandomGenerator& RandomGenerator() {
  // Constructed, and so seeded, on the first call.
  static EngineRandomGenerator generator;
  return generator;
}

}  // namespace

void InitEngine() {
  EngineState& state = State();
  if (state.initialised) return;
  // If an allocation here raises, initialised is still false, so the error is built without a
  // session and a later call starts over.
  state.default_session = EngineNew<TFileSession>();
  state.memory_file_lock = EngineNew<platform::os::CriticalSection>();
  state.format_settings_lock = EngineNew<platform::os::CriticalSection>();
  state.current_session = state.default_session.get();
  state.initialised = true;
}

void ShutdownEngine() {
  EngineState& state = State();
  if (!state.initialised) return;
  state.memory_file_lock.reset();
  state.format_settings_lock.reset();
  // The default session is the one the engine owns; sessions of other owners
  // are theirs to free, even when one of them is still current.
  state.current_session = nullptr;
  state.default_session.reset();
  state.initialised = false;
}

bool EngineInitialised() { return State().initialised; }

TFileSession* GetCurrentSession() {
  TFileSession* session = CurrentEngineSession();
  if (session == nullptr) RaiseEngineError(kErrNotInitialized, "", "", "", "");
  return session;
}

TFileSession* CurrentEngineSession() {
  const EngineState& state = State();
  return state.initialised ? state.current_session : nullptr;
}

void SetCurrentSession(TFileSession* session) { State().current_session = session; }

TFileSession* NewEngineSession() { return EngineNew<TFileSession>().release(); }

void FreeEngineSession(TFileSession* session) {
  if (session == nullptr) return;
  EngineState& state = State();
  if (state.current_session == session) state.current_session = nullptr;
  // The unique_ptr owns the default session, so it is reset there; a plain delete would leave the
  // pointer to free it again.
  if (state.default_session.get() == session) {
    state.default_session.reset();
  } else {
    delete session;
  }
}

void SetPrivateDir(std::string_view directory) { GetCurrentSession()->SetPrivateDir(directory); }

std::string GetPrivateDir() { return GetCurrentSession()->PrivateDir(); }

platform::os::CriticalSection* MemoryFileLock() { return State().memory_file_lock.get(); }

platform::os::CriticalSection* FormatSettingsLock() { return State().format_settings_lock.get(); }

uint32_t EngineRandom(uint32_t range) {
  // Without this check range - 1 would wrap to 4294967295. The distribution includes both ends, so
  // a range of 6 draws 0 to 5.
  if (range == 0) return 0;
  EngineRandomGenerator& generator = RandomGenerator();
  std::lock_guard<std::mutex> guard(generator.mutex);
  return std::uniform_int_distribution<uint32_t>(0, range - 1)(generator.engine);
}

}  // namespace torvik
