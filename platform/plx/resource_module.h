// The run-time library's resource module: string table, dialog templates and
// bitmaps (of which only the size matters here, nothing is drawn).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/plx/system_services.h"

namespace platform::plx {

struct BitmapSize {
  int32_t width = 0;
  int32_t height = 0;
};

class ResourceModule {
 public:
  ResourceModule(std::map<int32_t, std::string> strings, std::set<std::string, std::less<>> dialogs,
                 std::map<int32_t, BitmapSize> bitmaps);
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  // The library's own resources, whose handle it puts into GBL.
  static const ResourceModule& BuiltIn();
  // The module behind a handle, or null when the handle is no resource module.
  static const ResourceModule* FromHandle(ModuleHandle handle);

  ModuleHandle Handle() const { return const_cast<ResourceModule*>(this); }
  const std::string* FindString(int32_t id) const;
  bool HasDialog(std::string_view name) const;
  const BitmapSize* FindBitmap(int32_t id) const;

 private:
  std::map<int32_t, std::string> strings_;
  std::set<std::string, std::less<>> dialogs_;
  std::map<int32_t, BitmapSize> bitmaps_;
};

}  // namespace platform::plx
