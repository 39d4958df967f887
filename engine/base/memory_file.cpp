/*
 * Keeps whole files as byte blocks in memory and finds them by name in a list. Creating or opening
 * goes through the list, which checks the name and the sharing rules and returns a handle id
 * together with a shared pointer to the file; reads, writes and seeks then go to the file itself
 * with that id. Each handle has its own position, while size, bytes and locks belong to the file.
 * Handles must be closed again, because a file with an open count above 0 cannot be deleted,
 * renamed or created anew.
 */
#include "engine/base/memory_file.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/short_string.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

// The name without its directory and extension, trimmed.
std::string BareName(std::string_view name) {
  // Used only to refuse names with nothing left in them: "dir/.DAT" becomes ".DAT" and then an
  // empty string. Lookups compare the full name instead.
  return platform::Trim(StripExtension(LastPathElement(name)));
}

}  // namespace

// --- TMemoryFile ---

int32_t TMemoryFile::OpenHandle() {
  // Takes the lowest free id, so ids are reused: with 1 and 2 open, closing 1 makes the next open
  // return 1 again. Ids stay positive because the list reports errors as negative handles.
  int32_t id = 1;
  while (FindHandle(id) != nullptr) ++id;
  MemHandles.Add(TMemoryHandle{id, 0});
  ++MemOpenCount;
  return id;
}

void TMemoryFile::CloseHandle(int32_t id) {
  for (int32_t index = 0; index < MemHandles.Count(); ++index) {
    if (MemHandles.Get(index).id == id) {
      MemHandles.Delete(index);
      --MemOpenCount;
      // Locks have no owner, so a handle cannot take its own along; with no
      // handle left nobody can hold one, as with a closed disk file.
      if (MemOpenCount == 0) MemLocks.Clear();
      return;
    }
  }
}

// The pointer refers to the element inside the list, so a position set through it lasts. Do not
// keep it across OpenHandle or CloseHandle, which change that list.
TMemoryHandle* TMemoryFile::FindHandle(int32_t id) {
  for (int32_t index = 0; index < MemHandles.Count(); ++index) {
    if (MemHandles.Get(index).id == id) return &MemHandles.Get(index);
  }
  return nullptr;
}

uint32_t TMemoryFile::Read(int32_t id, void* buffer, uint32_t count) {
  TMemoryHandle* handle = FindHandle(id);
  // A position can lie past the size after a seek, or after another handle has cut the file.
  if (handle == nullptr || handle->position < 0 || handle->position > MemSize) return 0;
  const int64_t available = MemSize - handle->position;
  // With size 8, position 6 and count 16, two bytes are available and two are copied.
  const uint32_t copied = count > available ? static_cast<uint32_t>(available) : count;
  if (copied > 0) std::memcpy(buffer, MemData.data() + handle->position, copied);
  handle->position += copied;
  return copied;
}

uint32_t TMemoryFile::Write(int32_t id, const void* buffer, uint32_t count) {
  TMemoryHandle* handle = FindHandle(id);
  if (handle == nullptr) return 0;
  // Tested before the sign of the position, so a zero-length write at a negative position reaches
  // SetSize and raises.
  if (count == 0) {
    SetSize(handle->position);
    return 0;
  }
  if (handle->position < 0) return 0;
  const int64_t end = handle->position + count;
  // Growing comes first because the copy needs the room. If SetSize raises, neither the bytes nor
  // the position have changed.
  if (end > MemSize) SetSize(end);
  std::memcpy(MemData.data() + handle->position, buffer, count);
  handle->position = end;
  return count;
}

int64_t TMemoryFile::Seek(int32_t id, int64_t offset, int origin) {
  TMemoryHandle* handle = FindHandle(id);
  if (handle == nullptr) return 0;
  int64_t base = 0;
  if (origin == 1) {
    base = handle->position;
  } else if (origin == 2) {
    base = MemSize;
    // From the end, a positive offset counts backwards: with size 110, an offset of 10 gives
    // position 100.
    offset = -offset;
  }
  int64_t position = 0;
  // Positions saturate instead of wrapping; one beyond the size reads nothing
  // and cannot be written.
  if (__builtin_add_overflow(base, offset, &position)) {
    // A sum overflows only when both parts have the same sign, so the sign of the offset tells
    // which limit was passed.
    position = offset > 0 ? INT64_MAX : INT64_MIN;
  }
  handle->position = position;
  return position;
}

// Two ranges overlap exactly when the start of one lies in the other, so both directions are
// tested. With 10..14 held, a request for 8..11 fails on the second test only. End() is 64 bits
// wide, so ranges near the top do not wrap. Read and Write do not consult these locks.
bool TMemoryFile::LockRange(uint32_t start, uint32_t length) {
  const TMemoryLock wanted{start, length};
  for (int32_t index = 0; index < MemLocks.Count(); ++index) {
    const TMemoryLock& held = MemLocks.Get(index);
    const bool start_inside = wanted.start >= held.start && wanted.start <= held.End();
    const bool held_inside = held.start >= wanted.start && held.start <= wanted.End();
    if (start_inside || held_inside) return false;
  }
  MemLocks.Add(wanted);
  return true;
}

bool TMemoryFile::UnlockRange(uint32_t start, uint32_t length) {
  for (int32_t index = 0; index < MemLocks.Count(); ++index) {
    const TMemoryLock& held = MemLocks.Get(index);
    // Only an exact match is released; a lock on 0..9 cannot be shortened by unlocking 0..8.
    if (held.start == start && held.length == length) {
      MemLocks.Delete(index);
      return true;
    }
  }
  return false;
}

void TMemoryFile::SetSize(int64_t size) {
  if (size < 0 || size > kMaxMemoryFileSize) {
    RaiseEngineError(kErrInvalidMemoryFileLength, MemName, "", "", "");
  }
  // Rounds up to whole steps: 65535 gives 1 block, 65536 gives 2 (131070 bytes) and 0 gives none.
  // The range check above keeps the product within int32_t.
  const int64_t blocks = (size + kMemoryFileGrowth - 1) / kMemoryFileGrowth;
  const auto capacity = static_cast<int32_t>(blocks * kMemoryFileGrowth);
  if (capacity != MemCapacity) {
    if (capacity == 0) {
      EngineFree(MemData);
    } else {
      EngineRealloc(MemData, static_cast<size_t>(capacity));
    }
    MemCapacity = capacity;
  }
  // Keeps the bytes beyond the size zero, so a later extension reads zeros.
  const int64_t kept_end = std::min<int64_t>(MemSize, MemCapacity);
  // After a cut from 131071 to 100 the block holds 65535 bytes, so 100..65534 are cleared; the
  // bytes above went with the old block. When the size grows, nothing is cleared here.
  if (size < kept_end) std::memset(MemData.data() + size, 0, static_cast<size_t>(kept_end - size));
  MemSize = static_cast<int32_t>(size);
}

// --- TMemoryFileList ---

TMemoryFileOpenResult TMemoryFileList::CreateMemFile(std::string_view name) {
  if (BareName(name).empty()) return {-kErrInvalidPath, nullptr};
  std::shared_ptr<TMemoryFile> file;
  if (const int32_t index = IndexOf(name); index >= 0) {
    file = files_.Get(index);
    if (file->OpenCount() > 0) return {-kErrAccessDenied, nullptr};
    // The same object is emptied and reused, so pointers kept from earlier opens see the change.
    file->SetSize(0);
  } else {
    try {
      file = std::make_shared<TMemoryFile>(std::string(name));
    } catch (const std::bad_alloc&) {
      RaiseOutOfMemory();
    }
    files_.Add(file);
  }
  // The creator holds the file alone: until its handle is closed, every other open or create of
  // the name is refused.
  file->SetExclusive(true);
  return {file->OpenHandle(), file};
}

TMemoryFileOpenResult TMemoryFileList::OpenMemFile(std::string_view name, bool exclusive) {
  const int32_t index = IndexOf(name);
  if (index < 0) return {-kErrInvalidPath, nullptr};
  const std::shared_ptr<TMemoryFile>& file = files_.Get(index);
  if (file->OpenCount() == 0) {
    // The first opener decides the mode for as long as any handle stays open.
    file->SetExclusive(exclusive);
  } else if (file->Exclusive() || exclusive) {
    return {-kErrAccessDenied, nullptr};
  }
  return {file->OpenHandle(), file};
}

bool TMemoryFileList::DeleteMemFile(std::string_view name) {
  const int32_t index = IndexOf(name);
  if (index < 0 || files_.Get(index)->OpenCount() > 0) return false;
  files_.Delete(index);
  return true;
}

bool TMemoryFileList::RenameMemFile(std::string_view old_name, std::string_view new_name) {
  const int32_t index = IndexOf(old_name);
  if (index < 0 || files_.Get(index)->OpenCount() > 0) return false;
  // Renaming onto another file would leave that file unreachable.
  const int32_t taken = IndexOf(new_name);
  // A match at the same index is the file itself, which allows a rename that changes only letter
  // case.
  if (taken >= 0 && taken != index) return false;
  files_.Get(index)->SetName(std::string(new_name));
  return true;
}

int32_t TMemoryFileList::CopyMemFile(TMemoryFile& source, int32_t source_handle,
                                     std::string_view destination) {
  EngineBlock buffer = EngineAlloc(kFileCopyChunk);
  // Comes before any reading: if the destination names the open source, creation is refused and
  // the source keeps its bytes.
  const TMemoryFileOpenResult target = CreateMemFile(destination);
  if (target.handle < 0) return target.handle;
  source.Seek(source_handle, 0, 0);
  uint32_t copied = 0;
  do {
    // A short chunk ends the loop. A source of 131070 bytes takes three reads: 65535, 65535 and 0.
    copied = source.Read(source_handle, buffer.data(), kFileCopyChunk);
    if (copied > 0) target.file->Write(target.handle, buffer.data(), copied);
  } while (copied == kFileCopyChunk);
  target.file->CloseHandle(target.handle);
  return 0;
}

bool TMemoryFileList::MemFileExists(std::string_view name) const { return IndexOf(name) >= 0; }

int32_t TMemoryFileList::IndexOf(std::string_view name) const {
  // Stored names keep their blanks as given, so both sides are trimmed for the comparison.
  const std::string wanted = platform::Trim(name);
  for (int32_t index = 0; index < files_.Count(); ++index) {
    if (platform::AnsiCompareText(platform::Trim(files_.Get(index)->Name()), wanted) == 0) {
      return index;
    }
  }
  return -1;
}

}  // namespace torvik
