// Filter texts as a data set hands them to the engine: the first byte picks
// the parser options, the rest is the text. A text the parser accepts must
// give a blob the decoder accepts, bound to the table's fields and evaluated
// on every record without an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/expr/expr_blob_reader.h"
#include "engine/expr/expr_parser.h"
#include "fuzz/filter_fuzzing.h"
#include "fuzz/fuzz_support.h"

using namespace torvik;
using namespace torvik::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TFuzzSession session;
  const uint8_t options = data[0] & kFilterOptionMask;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::unique_ptr<TExprParser> parser;
  if (!Completes([&] { parser = std::make_unique<TExprParser>(FilterTable(), options, text); })) {
    return 0;
  }
  std::unique_ptr<FilterNode> tree = DecodeExprBlob(parser->ExprBlob());
  Require(tree != nullptr, "the decoder refused a blob the parser wrote");
  BindFilterFields(*tree, [](std::string_view name) { return FilterTable().Descriptor(name); });
  EvaluateOnRecords(*tree);
  return 0;
}
