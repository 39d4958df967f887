// A fixture for tests of file handlers, run once on disk and once in memory,
// with a fresh engine and a private temporary directory per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_testing.h"
#include "engine/base/file_handler.h"

namespace torvik {

inline std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 509);
  return bytes;
}

// Runs every test once on disk and once in memory.
class FileHandlerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { scratch_.Start("handler"); }
  void TearDown() override { scratch_.Stop(); }

  bool InMemory() const { return GetParam(); }
  std::string Path(const std::string& name) const { return scratch_.Directory() + "/" + name; }

  template <typename Handler = TFileHandler>
  std::unique_ptr<Handler> MakeHandler(const std::string& name, bool exclusive = false) {
    auto handler = std::make_unique<Handler>();
    handler->SetInMemory(InMemory());
    handler->SetExclusive(exclusive);
    handler->SetFileName(Path(name));
    return handler;
  }

  // Creates the file with the bytes and closes it.
  void CreateFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto handler = MakeHandler(name, true);
    handler->CreateNew();
    handler->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    handler->Close();
  }

  std::vector<uint8_t> Contents(const std::string& full_name) {
    TFileHandler handler;
    handler.SetInMemory(InMemory());
    handler.SetFileName(full_name);
    handler.Open();
    std::vector<uint8_t> bytes(static_cast<size_t>(handler.GetSize()));
    handler.Seek(0, 0);
    handler.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    return bytes;
  }

  TEngineScratch scratch_;
};

}  // namespace torvik
