// Read batches: one read bracket held across several operations of a cursor.
//
// Every cursor operation that must read the table files takes the read
// bracket (the index and BLOB read locks and a change check) and releases it
// at its end. A batch takes the bracket when it starts, running the change
// check then, and keeps it until it ends: the operations inside it find the
// bracket held and leave it held. Towards other cursors and processes a batch
// is nothing but a longer read bracket: writers wait for it as for any read
// bracket, so nothing read inside it goes stale, and nobody can write the
// table while it lasts. Batches are therefore short by construction: the
// caller bounds each one (a search and the rows a grid shows; a run of a few
// hundred records of a scan, after which the batch ends and a new one starts,
// so that waiting writers get in between).
//
// Batches nest; the outermost one releases the bracket. A record write inside
// a batch gives the read bracket up before it takes the write bracket (a
// reader never waits for the write token with a read lock held), and the
// batch's next operation takes it again, with its change check. A cursor that
// takes no locks (exclusive, or a file with the read-only attribute) does
// nothing for a batch.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/data/data_file.h"

namespace torvik {

class TReadBatch {
 public:
  // Takes the cursor's read bracket unless the cursor holds it (or the write
  // bracket or the table write lock) already; 10249 when the locks cannot be
  // had, with the change check's errors. A closed cursor is left alone.
  explicit TReadBatch(TDataFile& cursor);
  TReadBatch(const TReadBatch&) = delete;
  TReadBatch& operator=(const TReadBatch&) = delete;
  // Ends the batch if End was not called, releasing the bracket without
  // raising: the way out of a failure.
  ~TReadBatch();

  // Ends the batch now; the bracket is released unless an enclosing batch or
  // operation uses it (10249 when the locks cannot be released).
  void End();

 private:
  // Counts the batch while it is open, from before its bracket is taken.
  struct TOpen {
    explicit TOpen(TDataFile& cursor) : cursor(cursor) { ++cursor.locks_.OpenBatches(); }
    TOpen(const TOpen&) = delete;
    TOpen& operator=(const TOpen&) = delete;
    ~TOpen() { --cursor.locks_.OpenBatches(); }
    TDataFile& cursor;
  };

  std::optional<TOpen> open_;
  std::optional<TDataFile::TBracketUse> bracket_;
};

// Records a long walk reads in one batch: enough that the bracket costs
// little per record, few enough that a waiting writer gets in soon.
constexpr uint32_t kRecordsPerBatch = 256;

// A long walk (a scan, an export) read in batches of a bounded number of
// steps: Step, called before each step, ends the batch after that many steps
// and starts the next one.
//
// A writer waiting for the readers holds the data file's write token and
// tries the index write lock again every few milliseconds; a walk that
// started its next batch at once would almost always be inside one at that
// moment. So between two batches the walk lets a writer that holds the token
// have its turn: it waits until the token is free, for at most
// kWriterTurnMilliseconds. A holder that outlasts a turn (a transaction
// keeps the token while readers go on) is not waited for again until the
// token has been seen free.
constexpr uint32_t kWriterTurnMilliseconds = 5;

class TReadBatches {
 public:
  explicit TReadBatches(TDataFile& cursor, uint32_t steps_per_batch = kRecordsPerBatch)
      : cursor_(cursor), steps_per_batch_(steps_per_batch) {}

  void Step();
  // Ends the batch under way (10249 when the locks cannot be released).
  void End();

 private:
  void LetWriterIn();

  TDataFile& cursor_;
  uint32_t steps_per_batch_;
  uint32_t steps_ = 0;
  std::optional<TReadBatch> batch_;
  // Whether a holder of the write token is waited for.
  bool letting_writers_in_ = true;
};

}  // namespace torvik
