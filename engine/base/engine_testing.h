// What the engine's tests share: the code an action fails with, and a fresh
// engine with a private temporary directory for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"

namespace torvik {

// The engine error code the action raises; 0 when it raises none.
inline uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETorvikEngineError& error) {
    return error.Code();
  }
  return 0;
}

// Starts the engine and makes a directory of its own below /tmp, named after
// the kind of test; Stop shuts the engine down and removes the directory.
// The fixture frees what it opened in between before it stops.
class TEngineScratch {
 public:
  void Start(const std::string& kind) {
    InitEngine();
    std::string pattern = "/tmp/torvik-" + kind + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void Stop() {
    ShutdownEngine();
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }
  const std::string& Directory() const { return directory_; }

 private:
  std::string directory_;
};

}  // namespace torvik
