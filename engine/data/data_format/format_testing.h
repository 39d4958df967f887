// Helpers shared by the tests of the record format and of the index keys:
// field descriptors made in one line, and expectations on engine errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_session.h"
#include "engine/data/data_format/field_descriptor.h"

namespace torvik::testing {

inline TFieldDescriptor MakeField(int16_t number, std::string name, uint8_t type_code,
                                  uint8_t declared_size = 0, uint8_t subtype_code = estNone) {
  TFieldDescriptor field;
  field.field_number = number;
  field.name = std::move(name);
  field.type_code = type_code;
  field.subtype_code = subtype_code;
  field.declared_size = declared_size;
  field.RecomputeDataSize();
  return field;
}

// What an engine error is expected to have recorded besides its code.
struct ExpectedErrorContext {
  std::string_view field_name;  // empty: not checked
  std::string_view file_name;   // empty: not checked
};

inline ExpectedErrorContext NamingField(std::string_view field_name) { return {field_name, {}}; }
inline ExpectedErrorContext NamingFile(std::string_view file_name) { return {{}, file_name}; }

// Runs the action, which must raise the engine error with the code, and
// checks the names the error recorded in the current engine session.
inline void ExpectEngineError(const std::function<void()>& action, uint16_t code,
                              ExpectedErrorContext expected = {}) {
  InitEngine();  // the error context lives in the current engine session
  try {
    action();
    ADD_FAILURE() << "no engine error raised, expected " << code;
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Code(), code) << error.what();
    const EngineErrorContext& context = GetCurrentSession()->ErrorContext();
    if (!expected.field_name.empty()) {
      EXPECT_EQ(context.ContextFieldName, expected.field_name);
    }
    if (!expected.file_name.empty()) {
      EXPECT_EQ(context.ContextFileName, expected.file_name);
    }
  }
}

}  // namespace torvik::testing
