#include "engine/data/data_format/table_file_names.h"

#include "engine/base/short_string.h"

namespace torvik {

std::string BuildTableFileName(std::string_view table_name, std::string_view extension) {
  return StripExtension(TrimChar(table_name, ' ')).append(extension);
}

}  // namespace torvik
