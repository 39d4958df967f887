// For tests: how much of a file the process has mapped and resident.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::os {

// The resident bytes of every mapping of the file in this process, as the
// system counts them in /proc/self/smaps; -1 when that cannot be read. The
// system's cache of the file does not count: only pages mapped here.
inline int64_t MappedResidentBytes(const std::string& path) {
  std::error_code error;
  const std::string wanted = std::filesystem::canonical(path, error).string();
  if (error) return -1;
  std::ifstream smaps("/proc/self/smaps");
  if (!smaps) return -1;
  int64_t resident_kb = 0;
  bool in_file = false;
  std::string line;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "Rss:") {
      int64_t kb = 0;
      fields >> kb;
      if (in_file) resident_kb += kb;
    } else if (first.find('-') != std::string::npos && first.back() != ':') {
      // A mapping's first line: range, permissions, offset, device, inode,
      // then the file's path.
      std::string permissions, offset, device, inode;
      fields >> permissions >> offset >> device >> inode;
      std::string mapped_path;
      std::getline(fields >> std::ws, mapped_path);
      in_file = mapped_path == wanted;
    }
  }
  return resident_kb * 1024;
}

}  // namespace platform::os
