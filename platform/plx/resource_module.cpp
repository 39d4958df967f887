/*
 * Holds string, dialog and bitmap tables in memory and answers lookups by id or name. A module's
 * handle is its own address, so a handle is resolved by comparing it with the address of the one
 * built-in module.
 */
#include "platform/plx/resource_module.h"

#include <utility>

#include "platform/plx/resource_ids.h"

namespace platform::plx {

ResourceModule::ResourceModule(std::map<int32_t, std::string> strings,
                               std::set<std::string, std::less<>> dialogs,
                               std::map<int32_t, BitmapSize> bitmaps)
    : strings_(std::move(strings)), dialogs_(std::move(dialogs)), bitmaps_(std::move(bitmaps)) {}

const ResourceModule& ResourceModule::BuiltIn() {
  // Built on the first call and kept for the rest of the run, so the address used as the handle
  // stays the same.
  static const ResourceModule resources(
      {
          {kUnsupportedSystemMessageId, "This program needs a newer operating system."},
          {kSplashSuppressionStringId, "/nologo"},
      },
      {kSplashDialogName}, {{kSplashBitmapId, BitmapSize{480, 300}}});
  return resources;
}

const ResourceModule* ResourceModule::FromHandle(ModuleHandle handle) {
  const ResourceModule& built_in = BuiltIn();
  // The handle is compared but not dereferenced, so an unknown or null one gives null.
  return handle == built_in.Handle() ? &built_in : nullptr;
}

const std::string* ResourceModule::FindString(int32_t id) const {
  const auto found = strings_.find(id);
  // Null marks a missing id and so differs from an empty string.
  return found == strings_.end() ? nullptr : &found->second;
}

bool ResourceModule::HasDialog(std::string_view name) const { return dialogs_.contains(name); }

const BitmapSize* ResourceModule::FindBitmap(int32_t id) const {
  const auto found = bitmaps_.find(id);
  return found == bitmaps_.end() ? nullptr : &found->second;
}

}  // namespace platform::plx
