/*
 * Turns a numeric engine code into an exception whose text names the file, field or index
 * concerned. RaiseEngineError records the names in the current session's context and then throws;
 * the exception's constructor looks up the template, fills its markers from that same context and
 * adds the prefix. The context is the only way names reach the text, so recording must come before
 * construction. RaiseEngineCode and CheckEngineResult skip the recording and use whatever names an
 * earlier failure left there.
 */
#include "engine/base/engine_error.h"

#include <algorithm>
#include <string>

#include "engine/base/engine.h"
#include "engine/base/file_session.h"
#include "engine/base/short_string.h"

namespace torvik {

namespace {

// A message is its literal text with the context names filled in at the
// markers {file}, {field}, {index} and {extra}.
struct MessageRow {
  uint16_t code;
  const char* text;
};

// Searched from the front by code, so the order of rows does not matter, but a second row for the
// same code would never be reached. A code without a row gets kUnknownMessage.
constexpr MessageRow kMessages[] = {
    {kErrBeginningOfFile, "Beginning of file encountered in data file {file}"},
    {kErrEndOfFile, "End of file encountered in data file {file}"},
    {kErrKeyNotFound, "Key not found in index {index} of data file {file}"},
    {kErrRecordNotFound, "Record not found in data file {file}"},
    {kErrEndOfBlob, "End of blob data in data file {file} reached prematurely"},
    {kErrHeaderCorrupt, "Header information corrupt in data file {file}"},
    {kErrRecordBuffersCorrupt, "Data record buffers corrupt in data file {file}"},
    {kErrBlobBuffersCorrupt, "BLOB block buffers corrupt in data file {file}"},
    {kErrIndexPageBuffersCorrupt, "Index page buffers corrupt in data file {file}"},
    {kErrRead, "Error reading from data file {file}"},
    {kErrWrite, "Error writing to data file {file}"},
    {kErrCannotDelete, "Cannot delete data file {file}"},
    {kErrHeaderAccess, "Error accessing file header information for data file {file}"},
    {kErrMaxRecordSize, "Maximum record size exceeded in data file {file}"},
    {kErrFileFull, "The data file {file} is full and cannot contain any more data"},
    {kErrTooManyFilters, "Too many filters defined for data file {file}"},
    {kErrIndexLimits,
     "Maximum or minimum limits on number of indexes or fields in an index exceeded in data "
     "file {file}"},
    {kErrFieldLimits,
     "Maximum or minimum limits on number of fields or field size exceeded in data file {file}"},
    {kErrTooManyBlobsOpen, "Too many blobs opened in data file {file}"},
    {kErrBlobFieldLimits,
     "Too many blob fields or invalid blob block size specified for data file {file}"},
    {kErrDuplicateKey, "Duplicate key found in index {index} of data file {file}"},
    {kErrBelowMinimum,
     "The value for the field {field} in data file {file} is below the minimum allowable value"},
    {kErrAboveMaximum,
     "The value for the field {field} in data file {file} is above the maximum allowable value"},
    {kErrValueRequired, "A value must be provided for the field {field} in data file {file}"},
    {kErrInvalidField, "Invalid field number or name {field} specified for data file {file}"},
    {kErrPrimaryIndexExists,
     "A primary index is already defined for data file {file} and cannot be added again"},
    {kErrInvalidBlobOffset, "Invalid blob offset into data file {file} specified"},
    {kErrInvalidFieldDefinition,
     "Invalid field definition specified for the field {field} in data file {file}"},
    {kErrInvalidValidityCheck,
     "Invalid default, min or max validity check, or expression specified for {field} in data "
     "file {file}"},
    {kErrSecondaryIndexNameMissing,
     "The secondary index name is missing or not specified for data file {file}"},
    {kErrInvalidPassword, "Password provided for data file {file} is invalid"},
    {kErrInvalidIndexName, "Invalid secondary index name {index} specified for data file {file}"},
    {kErrInvalidIndexField,
     "Invalid field number {field} specified in index {index} for data file {file}"},
    {kErrInvalidKeySize, "Invalid key size specified in index {index} for data file {file}"},
    {kErrIndexExists, "The secondary index {index} already exists for data file {file}"},
    {kErrInvalidBlobLength, "Invalid blob length in data file {file}"},
    {kErrInvalidBlobHandle, "Invalid blob handle for data file {file} specified"},
    {kErrFileInUse, "Data file {file} is already in use"},
    {kErrInvalidFieldName,
     "Invalid or duplicate field name {field} specified for data file {file}"},
    {kErrInvalidFilterHandle, "Invalid filter handle specified for data file {file}"},
    {kErrInvalidFilterExpression, "Invalid filter expression specified for data file {file}"},
    {kErrPrimaryIndexRequired, "The primary index cannot be removed from data file {file}"},
    {kErrFileLocked, "The data file {file} is already locked by another user"},
    {kErrCannotUnlock, "Cannot unlock data file or record in data file {file}"},
    {kErrLockFailure, "General lock failure with data file {file}"},
    {kErrExclusiveRequired, "Data file {file} must be opened exclusively"},
    {kErrRecordLocked, "Record in data file {file} is in use by another user"},
    {kErrPasswordRequired, "Insufficient rights to data file {file}, a password is required"},
    {kErrInvalidBlobField, "Invalid blob field {field} specified for data file {file}"},
    {kErrNotInitialized, "Torvik engine not initialized"},
    {kErrInvalidPath, "Invalid path or file name for data file {file}"},
    {kErrTooManyOpenFiles, "Too many files open while attempting to open data file {file}"},
    {kErrAccessDenied, "Access denied to data file {file}"},
    {kErrInvalidFileHandle, "Invalid file handle for data file {file}"},
    {kErrOutOfMemory,
     "There is insufficient operating system memory available for the current operation"},
    {kErrInvalidMemoryFileLength, "Invalid length for in-memory data file {file}"},
    {kErrDeviceAccessDenied,
     "Access denied to logical operating system device for data file {file}"},
    {kErrFileMoved, "Data file {file} has been moved"},
    {kErrUnknownOsError, "An unknown operating system error occurred with data file {file}"},
    {kErrSql, "SQL - {extra}"},
    {kErrWrongVersion, "Data file {file} is not the correct version"},
    {kErrInvalidIndexFieldType,
     "Invalid field type specified for index {index} in data file {file}"},
    {kErrLanguageDriverMissing,
     "The language driver for data file {file} is not available or installed"},
};

constexpr const char* kUnknownMessage = "Unknown error occurred with data file {file}";
constexpr const char* kMessagePrefix = "Torvik Engine Error # ";

// Takes an int so that a wide code is compared in full: 74753 (65536 + 9217) matches no row, while
// narrowing it to 16 bits would find the row for 9217.
const char* MessageTemplate(int code) {
  const auto row = std::find_if(std::begin(kMessages), std::end(kMessages),
                                [code](const MessageRow& r) { return r.code == code; });
  return row == std::end(kMessages) ? kUnknownMessage : row->text;
}

// The name a marker stands for; nullptr for a text that is no marker.
const std::string* MarkerValue(std::string_view marker, const EngineErrorContext& context) {
  // The result points into the context, so it is valid only while the context lives and is not
  // recorded again. An empty name still gives a non-null pointer, which lets the caller tell it
  // from an unknown marker.
  if (marker == "{file}") return &context.ContextFileName;
  if (marker == "{field}") return &context.ContextFieldName;
  if (marker == "{index}") return &context.ContextIndexName;
  if (marker == "{extra}") return &context.ContextExtraText;
  return nullptr;
}

// Fills the markers in one pass, so names that look like markers stay as
// they are.
std::string FillTemplate(std::string_view text, const EngineErrorContext& context) {
  std::string message;
  while (!text.empty()) {
    // For "Key not found in index {index} of data file {file}" with ByName and a.DAT, the first
    // round appends "Key not found in index " and "ByName", the second " of data file " and
    // "a.DAT", and then the text is empty.
    const size_t open = text.find('{');
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    // Covers both a text without an opening brace and one whose brace is never closed; the rest is
    // copied unchanged.
    if (close == std::string_view::npos) {
      message.append(text);
      break;
    }
    message.append(text.substr(0, open));
    const std::string_view marker = text.substr(open, close - open + 1);
    const std::string* value = MarkerValue(marker, context);
    // A braced text that is no known marker is kept with its braces.
    message.append(value != nullptr ? std::string_view(*value) : marker);
    // Dropping the marker from the input, rather than replacing it in the output, is what keeps
    // inserted names from being scanned.
    text.remove_prefix(close + 1);
  }
  return message;
}

// The message for any integer code; codes beyond 16 bits have no row.
std::string MessageForCode(int code) {
  // These two are raised when the context cannot be trusted or does not exist.
  if (code == kErrNotInitialized || code == kErrOutOfMemory) return MessageTemplate(code);
  // Stands in for a missing session with empty names; being static, it can be bound to the
  // reference below.
  static const EngineErrorContext kNoContext;
  // GetCurrentSession would not do here: with no session it raises 10758, which would replace the
  // error being built.
  const TFileSession* session = CurrentEngineSession();
  const EngineErrorContext& context = session != nullptr ? session->ErrorContext() : kNoContext;
  std::string message = FillTemplate(MessageTemplate(code), context);
  // The limit covers the text alone. The prefix is added later by the exception, so with a
  // four-digit code the whole message can reach 22 + 4 + 1 + 127 = 154 characters.
  if (message.size() > kMaxEngineMessageLength) message.resize(kMaxEngineMessageLength);
  return message;
}

}  // namespace

// Every member is overwritten, so a name passed as empty clears the one from the previous error.
// The four names share one type, and extra_text comes before index_name, so swapped arguments
// compile without complaint. They must not view other names of this same context, because the
// earlier assignments would change them before they are read.
void EngineErrorContext::Record(uint16_t code, std::string_view file_name,
                                std::string_view field_name, std::string_view extra_text,
                                std::string_view index_name) {
  LastCode = code;
  ContextFileName = ToShortString(file_name);
  ContextFieldName = ToShortString(field_name);
  ContextIndexName = ToShortString(index_name);
  ContextExtraText = ToShortString(extra_text);
}

// The base starts with an empty message because errors_ does not exist until the base is built.
// The text is fixed here, so later changes to the session's context do not alter an exception
// already made.
ETorvikEngineError::ETorvikEngineError(int code) : platform::Exception("") {
  // Code() reads the front entry without a check and relies on this one being present.
  errors_.emplace_back(code, MessageForCode(code));
  SetMessage(kMessagePrefix + std::to_string(code) + " " + errors_.front().Message);
}

// Uses the context at the time of the call, so the text can differ from that of an earlier
// exception with the same code.
std::string BuildEngineMessage(uint16_t code) { return MessageForCode(code); }

void RaiseEngineError(uint16_t code, std::string_view file_name, std::string_view field_name,
                      std::string_view extra_text, std::string_view index_name) {
  // Without a current session the names are dropped and the message is built with empty ones. That
  // is also how GetCurrentSession can raise 10758 from here without needing a session.
  if (TFileSession* session = CurrentEngineSession(); session != nullptr) {
    session->ErrorContext().Record(code, file_name, field_name, extra_text, index_name);
  }
  throw ETorvikEngineError(code);
}

// LastCode is left alone too, so afterwards it may still hold the code of an earlier
// RaiseEngineError.
void RaiseEngineCode(int code) { throw ETorvikEngineError(code); }

int CheckEngineResult(int code) {
  // Negative codes are raised as well, since only 0 counts as success.
  if (code != 0) RaiseEngineCode(code);
  return 0;
}

}  // namespace torvik
