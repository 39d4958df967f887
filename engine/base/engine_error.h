// Engine error codes, their messages and the engine's exception.
//
// Every failure inside the engine is a 16-bit code. The message for a code is
// built when the error is raised, from the code and the names the failing
// operation recorded in the current engine session (its EngineErrorContext).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace torvik {

// Not found and end of data.
constexpr uint16_t kErrBeginningOfFile = 8705;
constexpr uint16_t kErrEndOfFile = 8706;
constexpr uint16_t kErrKeyNotFound = 8708;
constexpr uint16_t kErrRecordNotFound = 8710;
constexpr uint16_t kErrEndOfBlob = 8711;
// Corrupt buffers.
constexpr uint16_t kErrHeaderCorrupt = 8961;
constexpr uint16_t kErrRecordBuffersCorrupt = 8962;
constexpr uint16_t kErrBlobBuffersCorrupt = 8963;
constexpr uint16_t kErrIndexPageBuffersCorrupt = 8965;
// Reading and writing.
constexpr uint16_t kErrRead = 9217;
constexpr uint16_t kErrWrite = 9218;
constexpr uint16_t kErrCannotDelete = 9220;
constexpr uint16_t kErrHeaderAccess = 9221;
// Limits.
constexpr uint16_t kErrMaxRecordSize = 9477;
constexpr uint16_t kErrFileFull = 9479;
constexpr uint16_t kErrTooManyFilters = 9482;
constexpr uint16_t kErrIndexLimits = 9487;
constexpr uint16_t kErrFieldLimits = 9492;
constexpr uint16_t kErrTooManyBlobsOpen = 9494;
constexpr uint16_t kErrBlobFieldLimits = 9498;
// Integrity and validity.
constexpr uint16_t kErrDuplicateKey = 9729;
constexpr uint16_t kErrBelowMinimum = 9730;
constexpr uint16_t kErrAboveMaximum = 9731;
constexpr uint16_t kErrValueRequired = 9732;
// Invalid requests and definitions.
constexpr uint16_t kErrInvalidField = 9985;
constexpr uint16_t kErrPrimaryIndexExists = 9993;
constexpr uint16_t kErrInvalidBlobOffset = 9998;
constexpr uint16_t kErrInvalidFieldDefinition = 10000;
constexpr uint16_t kErrInvalidValidityCheck = 10006;
constexpr uint16_t kErrSecondaryIndexNameMissing = 10010;
constexpr uint16_t kErrInvalidPassword = 10015;
constexpr uint16_t kErrInvalidIndexName = 10022;
constexpr uint16_t kErrInvalidIndexField = 10023;
constexpr uint16_t kErrInvalidKeySize = 10026;
constexpr uint16_t kErrIndexExists = 10027;
constexpr uint16_t kErrInvalidBlobLength = 10029;
constexpr uint16_t kErrInvalidBlobHandle = 10030;
constexpr uint16_t kErrFileInUse = 10031;
constexpr uint16_t kErrInvalidFieldName = 10038;
constexpr uint16_t kErrInvalidFilterHandle = 10050;
constexpr uint16_t kErrInvalidFilterExpression = 10051;
constexpr uint16_t kErrPrimaryIndexRequired = 10055;
// Locking.
constexpr uint16_t kErrFileLocked = 10241;
constexpr uint16_t kErrCannotUnlock = 10242;
constexpr uint16_t kErrLockFailure = 10249;
constexpr uint16_t kErrExclusiveRequired = 10253;
constexpr uint16_t kErrRecordLocked = 10258;
// Rights.
constexpr uint16_t kErrPasswordRequired = 10498;
// Invalid context.
constexpr uint16_t kErrInvalidBlobField = 10753;
constexpr uint16_t kErrNotInitialized = 10758;
// Operating system.
constexpr uint16_t kErrInvalidPath = 11010;
constexpr uint16_t kErrTooManyOpenFiles = 11012;
constexpr uint16_t kErrAccessDenied = 11013;
constexpr uint16_t kErrInvalidFileHandle = 11014;
constexpr uint16_t kErrOutOfMemory = 11016;
constexpr uint16_t kErrInvalidMemoryFileLength = 11017;
constexpr uint16_t kErrDeviceAccessDenied = 11023;
constexpr uint16_t kErrFileMoved = 11025;
constexpr uint16_t kErrUnknownOsError = 11047;
// SQL, version, index field type, language driver.
constexpr uint16_t kErrSql = 11949;
constexpr uint16_t kErrWrongVersion = 12035;
constexpr uint16_t kErrInvalidIndexFieldType = 12292;
constexpr uint16_t kErrLanguageDriverMissing = 15878;

// Longest message text; longer texts are cut.
constexpr size_t kMaxEngineMessageLength = 127;
// The last error recorded in an engine session and the names it concerns.
struct EngineErrorContext {
  uint16_t LastCode = 0;
  std::string ContextFieldName;
  std::string ContextFileName;
  std::string ContextExtraText;
  std::string ContextIndexName;

  // Replaces the whole context: the code and the names, each cut to a short
  // string's 255 characters.
  void Record(uint16_t code, std::string_view file_name, std::string_view field_name,
              std::string_view extra_text, std::string_view index_name);
};

// One entry of an engine exception: the code and its message text (without
// the exception's prefix).
class TTorvikError {
 public:
  TTorvikError(int32_t error_code, std::string message)
      : ErrorCode(error_code), Message(std::move(message)) {}

  int32_t ErrorCode;
  std::string Message;
};

// The exception of every engine failure. Its message reads
// "Torvik Engine Error # <code> <text>"; it carries exactly one entry.
class ETorvikEngineError : public platform::Exception {
 public:
  explicit ETorvikEngineError(int code);

  uint16_t Code() const { return static_cast<uint16_t>(errors_.front().ErrorCode); }
  const std::vector<TTorvikError>& Errors() const { return errors_; }

 private:
  std::vector<TTorvikError> errors_;
};

// The message text for the code, from the current engine session's context.
std::string BuildEngineMessage(uint16_t code);

// Records the code and the names in the current engine session (when there is
// one) after clearing its context, then raises the code.
[[noreturn]] void RaiseEngineError(uint16_t code, std::string_view file_name,
                                   std::string_view field_name, std::string_view extra_text,
                                   std::string_view index_name);

// Raises the code with the context as it stands.
[[noreturn]] void RaiseEngineCode(int code);

// 0 stays 0; any other code is raised.
int CheckEngineResult(int code);

}  // namespace torvik
