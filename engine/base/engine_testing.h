// What the engine's tests share: the code an action fails with, a fresh
// engine with a private temporary directory for each test, and a child
// process that ends as a killed one would.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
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

// Runs the body in a forked child that ends with _exit once the body is
// done: nothing is unwound, closed or flushed after it, so what the body
// left open (a journal, locks, files) stays as a process that died would
// leave it. True when the body ran through without an exception; the
// child's exception message goes to the error stream.
inline bool RanInDyingChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    int status = 1;
    try {
      body();
      status = 0;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "child failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "child failed\n");
    }
    _exit(status);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace torvik
