// TSideCursor: the second cursor a table keeps for the searches its own
// active index cannot answer.
//
// A locate or lookup on fields that lead some other index of the table is
// answered by a clone of the table's cursor on that index. The clone is kept
// for the key field list and case rule it was made for, so that the lookups
// of a grid column, which all ask for the same fields, make it once. The
// table frees it whenever what the clone copied changes: its range, its
// filters, its files (closing).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/data/data_file.h"
#include "platform/db/index_defs.h"

namespace tables {

class TSideCursor {
 public:
  // The cursor for searching `fields` (names separated by ';') under the case
  // rule: the one kept when both are the ones it was asked for last (which may
  // be none), when `may_clone` is also what it was then; otherwise the kept
  // one is freed and, when an index of `index_defs` fits the fields and
  // `may_clone`, `cursor` is cloned and the fitting index made active on the
  // clone. The fitting index is the first one for the fields (an exact field
  // list first, else one beginning with them) whose case rule is the one
  // asked for. Asking with `may_clone` changed (a master link that became
  // active or inactive) is a new request: no clone is kept while cloning is
  // refused, and none refused stays remembered once it is allowed.
  torvik::TDataFile* Acquire(torvik::TDataFile& cursor, const platform::db::TIndexDefs& index_defs,
                             std::string_view fields, bool case_insensitive, bool may_clone);
  // Frees the clone and forgets what it was made for.
  void Release();

  // The clone kept; none when there is none.
  torvik::TDataFile* Cursor() const { return cursor_.get(); }

 private:
  struct TRequest {
    std::string fields;
    bool case_insensitive = false;
    bool may_clone = false;
  };

  std::unique_ptr<torvik::TDataFile> cursor_;
  // What the last Acquire asked for; none after Release.
  std::optional<TRequest> request_;
};

}  // namespace tables
