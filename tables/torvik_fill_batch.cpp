#include "tables/torvik_fill_batch.h"

#include "platform/db/field.h"
#include "tables/torvik_data_set.h"

namespace tables {

TFillBatch::TFillBatch(TTorvikDataSet& data_set, torvik::TDataFile& cursor) : own_(cursor) {
  // Batches nest: a table that two fields look up in, or the data set
  // itself, is batched twice at no further cost.
  for (const platform::db::TField* field : data_set.Fields()) {
    if (!field->Lookup()) continue;
    const auto* looked_up = dynamic_cast<const TTorvikDataSet*>(field->LookupDataSet());
    if (looked_up != nullptr && looked_up->Cursor() != nullptr) {
      looked_up_.emplace_back(*looked_up->Cursor());
    }
  }
}

void TFillBatch::End() {
  for (auto batch = looked_up_.rbegin(); batch != looked_up_.rend(); ++batch) batch->End();
  own_.End();
}

}  // namespace tables
