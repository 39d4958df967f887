/*
 * Translates errno values into this layer's codes and holds one last error per thread. The two are
 * separate: OsErrorFromErrno only returns its result, which LastOsError reports once it has been
 * passed to SetLastOsError.
 */
#include "platform/os/os_error.h"

#include <cerrno>

namespace platform::os {

namespace {
// Starts as success in each new thread. Reading it does not reset it.
thread_local int t_last_error = kErrorSuccess;
}  // namespace

int LastOsError() { return t_last_error; }

void SetLastOsError(int code) { t_last_error = code; }

int OsErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // the platform refuses to open a directory as a file
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EXDEV:
      return kErrorNotSameDevice;
    case ETXTBSY:
      return kErrorSharingViolation;
    case EAGAIN:  // F_OFD_SETLK finds a conflicting lock
      return kErrorLockViolation;
    case EINVAL:
      return kErrorInvalidParameter;
    case EEXIST:
      return kErrorAlreadyExists;
    // An errno without a case, such as ENOSPC, still counts as a failure.
    default:
      return kErrorOther;
  }
}

}  // namespace platform::os
