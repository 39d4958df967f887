#include "engine/data/data_format/table_file_names.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/base/short_string.h"

namespace torvik {

namespace {

namespace fs = std::filesystem;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The name of the file as the directory spells it: the name itself when
// such a file exists or none matches; otherwise the one file of its
// directory whose name equals it without regard to ASCII letter case.
std::string ExistingSpelling(std::string name) {
  const fs::path path(name);
  std::error_code error;
  if (fs::exists(path, error) || error) return name;
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string wanted = path.filename().string();
  std::optional<std::string> found;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string candidate = entry->path().filename().string();
    if (!SameIgnoringCase(candidate, wanted)) continue;
    // Two spellings: which one is meant cannot be told.
    if (found) return name;
    found = (path.parent_path() / candidate).string();
  }
  return found.value_or(name);
}

}  // namespace

std::string BuildTableFileName(std::string_view table_name, std::string_view extension) {
  return ExistingSpelling(StripExtension(TrimChar(table_name, ' ')).append(extension));
}

}  // namespace torvik
