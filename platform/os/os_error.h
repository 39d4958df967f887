// Operating-system error codes as the engine maps them.
//
// The engine was designed against a platform whose error numbers it maps onto
// its own codes. Every failing call of this layer leaves one of these values as
// the calling thread's last error (LastOsError), translated from errno.
#pragma once

namespace platform::os {

enum OsErrorCode : int {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidDrive = 15,
  kErrorNotSameDevice = 17,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,  // a byte-range lock held by another handle
  kErrorNetworkAccessDenied = 65,
  kErrorInvalidParameter = 87,
  kErrorAlreadyExists = 183,  // the target of a move exists
  kErrorOther = 1000,
};

// The calling thread's last error, set by every failing call of this layer.
int LastOsError();
void SetLastOsError(int code);

// Translates an errno value into the codes above. ENOENT is always "file not
// found" here; the file calls of this layer report "path not found" instead
// when a directory part of the path is missing.
int OsErrorFromErrno(int err);

}  // namespace platform::os
