/*
 * Keeps a session's passwords and private directory, both converted to short strings on the way
 * in. Adding, removing and looking up a password all rely on IndexOf, which returns -1 when
 * nothing matches.
 */
#include "engine/base/file_session.h"

#include "engine/base/short_string.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

void TPasswordList::AddPassword(std::string_view password) {
  if (password.empty() || HasPassword(password)) return;
  passwords_.Add(ToShortString(password));
}

void TPasswordList::RemovePassword(std::string_view password) {
  const int32_t index = IndexOf(password);
  if (index >= 0) passwords_.Delete(index);
}

void TPasswordList::RemoveAllPasswords() {
  // Deleting from the end leaves the indexes still to be visited unchanged.
  for (int32_t index = passwords_.Count() - 1; index >= 0; --index) passwords_.Delete(index);
}

bool TPasswordList::HasPassword(std::string_view password) const { return IndexOf(password) >= 0; }

int32_t TPasswordList::IndexOf(std::string_view password) const {
  // Stored passwords were shortened, so an overlong argument must be shortened too or it would not
  // match its own entry.
  const std::string text = ToShortString(password);
  for (int32_t index = 0; index < passwords_.Count(); ++index) {
    if (platform::AnsiCompareStr(passwords_.Get(index), text) == 0) return index;
  }
  return -1;
}

void TFileSession::SetPrivateDir(std::string_view directory) {
  private_dir_ = ToShortString(directory);
}

}  // namespace torvik
