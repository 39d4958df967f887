#include "tables/torvik_side_cursor.h"

namespace tables {

torvik::TDataFile* TSideCursor::Acquire(torvik::TDataFile& cursor,
                                        const platform::db::TIndexDefs& index_defs,
                                        std::string_view fields, bool case_insensitive,
                                        bool may_clone) {
  if (request_ && request_->fields == fields && request_->case_insensitive == case_insensitive &&
      request_->may_clone == may_clone) {
    return cursor_.get();
  }
  Release();
  // The first index for the fields whose case rule is the one asked for: a
  // case-insensitive index ahead of a case-sensitive one on the same fields
  // does not send a search that minds case to the scan.
  const platform::db::TIndexDef* index =
      index_defs.GetIndexForFields(fields, case_insensitive, true);
  // An exclusive cursor cannot be cloned (nobody else may open the table):
  // its searches go by the filtered scan instead of failing.
  if (index != nullptr && may_clone && !cursor.Exclusive()) {
    std::unique_ptr<torvik::TDataFile> clone = cursor.CloneCursor();
    clone->SelectIndex(index->Name());
    cursor_ = std::move(clone);
  }
  request_ = TRequest{std::string(fields), case_insensitive, may_clone};
  return cursor_.get();
}

void TSideCursor::Release() {
  request_.reset();
  // The clone goes also when closing it fails.
  const std::unique_ptr<torvik::TDataFile> cursor = std::move(cursor_);
  if (cursor) cursor->Close();
}

}  // namespace tables
