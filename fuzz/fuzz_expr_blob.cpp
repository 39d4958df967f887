// ExprBlob bytes as they reach the engine filter from outside: decoded, bound
// to the table's fields when every field name is one of them, and evaluated
// on every record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/expr/expr_blob_reader.h"
#include "fuzz/filter_fuzzing.h"
#include "fuzz/fuzz_support.h"

using namespace torvik;
using namespace torvik::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzSession session;
  std::unique_ptr<FilterNode> tree = DecodeExprBlob(std::span(data, size));
  if (!tree) return 0;
  // A name the table lacks raises 9985; the filter is then refused.
  if (!Completes([&] {
        BindFilterFields(*tree,
                         [](std::string_view name) { return FilterTable().Descriptor(name); });
      })) {
    return 0;
  }
  EvaluateOnRecords(*tree);
  return 0;
}
