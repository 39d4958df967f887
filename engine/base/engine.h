// Engine-wide state: initialisation, the default and the current engine
// session, the two engine-wide locks and the engine's random generator.
//
// Engine calls work in the current engine session. The table layer selects it
// inside its own session lock; the engine itself keeps no lock around it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/sync.h"

namespace torvik {

class TFileSession;

// Sets the engine up once: the default engine session (made current) and the
// engine-wide locks. A second call does nothing.
void InitEngine();
// Frees the locks and the default engine session and leaves no current
// session. Does nothing when the engine is not initialised.
void ShutdownEngine();
bool EngineInitialised();

// The current engine session; raises 10758 when the engine is not initialised
// or no session is current.
TFileSession* GetCurrentSession();
// The current engine session or nullptr, without raising.
TFileSession* CurrentEngineSession();
void SetCurrentSession(TFileSession* session);

// Sessions other than the default one; the caller frees them.
TFileSession* NewEngineSession();
// Frees the session if there is one. A session that is current stops being
// current.
void FreeEngineSession(TFileSession* session);

// The private directory of the current engine session; 10758 when the engine
// is not initialised.
void SetPrivateDir(std::string_view directory);
std::string GetPrivateDir();

// Guards every in-memory file operation; nullptr when not initialised.
platform::os::CriticalSection* MemoryFileLock();
// Guards saving and installing the process-wide format settings; nullptr when
// not initialised.
platform::os::CriticalSection* FormatSettingsLock();

// A number from 0 to range - 1 (0 for a range of 0) from the engine's
// generator, seeded from the clock when the program starts so that processes
// draw differently.
uint32_t EngineRandom(uint32_t range);

}  // namespace torvik
