// What the index layer needs of the cursor that owns it.
//
// The index file belongs to one cursor (the data file). It asks that cursor
// for the table-wide facts it cannot know itself: whether the table is
// encrypted, its locale, which locks the cursor holds, and, before a page is
// read from disk, to take the read bracket so that changes made by other users
// are noticed. The data file implements this; the index layer never includes
// the data file. The blob file uses the same interface.
#pragma once

#include <cstdint>
#include <span>

#include "engine/data/data_format/field_descriptor.h"
#include "platform/os/locale.h"

namespace torvik {

class TIndexHost {
 public:
  virtual ~TIndexHost() = default;

  // Takes the cursor's read bracket (read locks and change check) unless a
  // bracket or the table write lock is held already. True when other users
  // changed the table: the caches have then been dropped and the operation
  // under way must start again from the root.
  virtual bool BeginRead() = 0;

  // The record image of one record slot for a filter scan, read ahead in
  // ascending order. Null when the fetch found a change by another user; the
  // scan then starts over. The image stays valid until the next fetch. A
  // slot that holds no record, deleted or damaged, has a status byte other
  // than live there.
  virtual const uint8_t* FetchRecordForScan(uint32_t record_number) = 0;

  // Pages, headers and records of an encrypted table are scrambled on disk.
  virtual bool IsEncrypted() const = 0;
  // The table's locale (0 in its language part = none).
  virtual platform::os::LocaleId LocaleId() const = 0;
  // The table's stored field descriptors (field number i at position i - 1),
  // which the index keys are built from.
  virtual std::span<const TFieldDescriptor> TableFields() const = 0;
  // The cursor holds the table write lock (a transaction keeps its changes in
  // memory, so nothing may be written by eviction and the caches grow).
  virtual bool TableWriteLockHeld() const = 0;
  // Every operation takes the read bracket itself; page reads then need no
  // change check of their own.
  virtual bool StrictChangeDetection() const = 0;
};

}  // namespace torvik
