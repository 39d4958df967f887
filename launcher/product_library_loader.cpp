/*
 * Builds full paths from the launcher's own directory and the candidate names, and returns the
 * first library that loads. Load() gets the directory from OwnDirectory() and stops before
 * touching the error mode when that is empty.
 */
#include "launcher/product_library_loader.h"

#include <string>

namespace plexo {

std::string ProductLibraryLoader::OwnDirectory() {
  const std::string own_path = system_.ModuleFileName();
  // A path that fills the buffer may have been cut, so it counts as unknown.
  if (own_path.empty() || own_path.size() >= kPathBufferSize) return {};
  const char* file_name = library_.FileNamePart(own_path.c_str());
  const char* begin = own_path.c_str();
  // The name part must point into own_path beyond its first character; otherwise the range
  // constructor below would get an invalid or empty range.
  if (file_name == nullptr || file_name <= begin || file_name > begin + own_path.size()) return {};
  return std::string(begin, file_name);
}

ModuleHandle ProductLibraryLoader::Load() {
  const std::string directory = OwnDirectory();
  if (directory.empty()) return nullptr;

  const uint32_t previous_mode = library_.SetErrorMode(platform::plx::kErrorModeNoOpenFileErrorBox);
  ModuleHandle product_library = nullptr;
  for (const char* name : kProductLibraryNames) {
    const std::string path = directory + name;
    if (path.size() >= kPathBufferSize) continue;
    product_library = system_.LoadLibrary(path);
    if (product_library != nullptr) break;
  }
  // Reached whether or not a candidate loaded, so the caller's error mode is put back.
  library_.SetErrorMode(previous_mode);
  return product_library;
}

}  // namespace plexo
