// TFillBatch: the read batches of one fill of a data set's record buffers.
//
// Re-reading the rows a grid shows reads the data set's cursor several times
// and, for each row, computes its lookup fields, each a search of another
// data set. The fill holds one read batch on the data set's cursor and one
// on the cursor of every open Torvik data set its lookup fields search: the
// lock and the change check are taken once per table for the whole fill
// rather than by every search that reads the disk, and every lookup of the
// fill sees the looked-up table as it is when the fill starts, also when it
// would otherwise answer from its caches. A change another user made to a
// street table therefore shows in the rows of the next keystroke.
#pragma once

#include <deque>

#include "engine/data/data_file.h"
#include "engine/data/read_batch.h"

namespace tables {

class TTorvikDataSet;

class TFillBatch {
 public:
  // Starts the batch on `cursor`, the data set's own, then on each looked-up
  // table's cursor (10249 when the locks cannot be had, with the change
  // checks' errors).
  TFillBatch(TTorvikDataSet& data_set, torvik::TDataFile& cursor);
  TFillBatch(const TFillBatch&) = delete;
  TFillBatch& operator=(const TFillBatch&) = delete;

  // Ends every batch, the looked-up tables' first (10249 when the locks
  // cannot be released); left out, the destructor ends them without raising.
  void End();

 private:
  torvik::TReadBatch own_;
  // A batch cannot move: a deque keeps each one where it was made.
  std::deque<torvik::TReadBatch> looked_up_;
};

}  // namespace tables
