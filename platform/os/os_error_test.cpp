/*
 * Checks the errno translation against a table of pairs, and that a last error set in one thread
 * neither shows in another nor is overwritten by it.
 */
#include "platform/os/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace platform::os {
namespace {

TEST(OsErrorTest, MapsErrnoOntoThePlatformCodes) {
  // ENOSPC and EIO have no case of their own and pin the fallback code.
  const struct {
    int err;
    int code;
  } cases[] = {
      {0, kErrorSuccess},
      {ENOENT, kErrorFileNotFound},
      {ENOTDIR, kErrorPathNotFound},
      {EMFILE, kErrorTooManyOpenFiles},
      {ENFILE, kErrorTooManyOpenFiles},
      {EACCES, kErrorAccessDenied},
      {EPERM, kErrorAccessDenied},
      {EROFS, kErrorAccessDenied},
      {EISDIR, kErrorAccessDenied},
      {EBADF, kErrorInvalidHandle},
      {ENOMEM, kErrorNotEnoughMemory},
      {EXDEV, kErrorNotSameDevice},
      {ETXTBSY, kErrorSharingViolation},
      {EAGAIN, kErrorLockViolation},
      {EINVAL, kErrorInvalidParameter},
      {EEXIST, kErrorAlreadyExists},
      {ENOSPC, kErrorOther},
      {EIO, kErrorOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OsErrorFromErrno(c.err), c.code) << "errno " << c.err;
  }
}

TEST(OsErrorTest, LastErrorBelongsToTheThread) {
  SetLastOsError(kErrorSharingViolation);
  // No error code is -1, so finding success below proves that the thread stored its own initial
  // value.
  int other_thread_error = -1;
  std::thread([&] {
    other_thread_error = LastOsError();
    SetLastOsError(kErrorAccessDenied);
  }).join();
  // The join above orders the thread's write before this read.
  EXPECT_EQ(other_thread_error, kErrorSuccess);
  EXPECT_EQ(LastOsError(), kErrorSharingViolation);
}

}  // namespace
}  // namespace platform::os
