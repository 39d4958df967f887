// CSV text as the torvik tool's import reads it: UTF-8 rows, the first one
// naming the fields, each further row built into a record of an in-memory
// table of every field type and appended. Whatever the text, the table must
// be sound afterwards when no append raised.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/data/table_checker.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/import_table.h"
#include "tools/torvik/csv.h"
#include "tools/torvik/record_builder.h"
#include "tools/torvik/text_encoding.h"
#include "tools/torvik/tool_error.h"

using namespace torvik;
using namespace torvik::fuzzing;

namespace {

// Rows imported of one input at most.
constexpr size_t kRowLimit = 64;

// The cells of a CSV record as the import sees them: an empty field is null.
std::vector<tools::CsvCell> Cells(const std::vector<std::string>& fields) {
  std::vector<tools::CsvCell> cells;
  for (const std::string& field : fields) {
    if (field.empty()) {
      cells.emplace_back();
    } else {
      cells.emplace_back(tools::TextEncoding::Utf8().Decode(field));
    }
  }
  return cells;
}

// Refusals of the input: bad quoting, a bad header or cell (the tool's own
// errors) and the engine's and platform's errors.
template <typename Step>
bool Refused(Step&& step) {
  try {
    step();
    return false;
  } catch (const tools::CsvSyntaxError&) {
  } catch (const tools::ToolError&) {
  } catch (const platform::Exception&) {
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzSession session;
  CreateTable(ImportTableDefinition());
  TDataFile table;
  table.SetInMemory(true);
  table.SetExclusive(true);
  table.SetFileName(kImportTableFile);
  table.Open();

  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  tools::CsvReader reader(in);
  std::vector<std::string> fields;
  bool append_failed = false;
  Refused([&] {
    if (!reader.Next(fields)) return;
    tools::RecordBuilder builder(table, *tools::TextEncoding::CodePage(1251), fields);
    for (size_t row = 0; row < kRowLimit && reader.Next(fields); ++row) {
      tools::PreparedRecord record = builder.Build(Cells(fields), reader.RecordLine());
      append_failed = Refused([&] { builder.Append(record); });
      if (append_failed) return;
    }
  });
  table.Close();
  if (!append_failed) {
    const std::vector<std::string> problems = CheckTable(kImportTableFile, true);
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    Require(problems.empty(), "an import left the table damaged");
  }
  return 0;
}
