// The engine session: private directory, error context, in-memory files and
// the passwords the user has supplied.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/engine_error.h"
#include "engine/base/memory_file.h"
#include "engine/base/system_list.h"

namespace torvik {

// The passwords of a session. They compare with the platform's case-sensitive,
// locale-aware comparison; each is kept as a short string.
class TPasswordList {
 public:
  // Adds the password unless it is empty or already in the list.
  void AddPassword(std::string_view password);
  // Removes the first equal password, if any.
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  bool HasPassword(std::string_view password) const;

  int32_t Count() const { return passwords_.Count(); }

 private:
  int32_t IndexOf(std::string_view password) const;

  TSystemList<std::string> passwords_;
};

class TFileSession {
 public:
  TFileSession() = default;
  TFileSession(const TFileSession&) = delete;
  TFileSession& operator=(const TFileSession&) = delete;

  // Stored and returned for the table layer; the engine does not read it.
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(std::string_view directory);

  EngineErrorContext& ErrorContext() { return error_context_; }
  const EngineErrorContext& ErrorContext() const { return error_context_; }
  TMemoryFileList& MemoryFiles() { return memory_files_; }

  void AddPassword(std::string_view password) { passwords_.AddPassword(password); }
  void RemovePassword(std::string_view password) { passwords_.RemovePassword(password); }
  void RemoveAllPasswords() { passwords_.RemoveAllPasswords(); }
  bool HasPassword(std::string_view password) const { return passwords_.HasPassword(password); }
  const TPasswordList& Passwords() const { return passwords_; }

 private:
  std::string private_dir_;
  EngineErrorContext error_context_;
  // Declared before the passwords so that the passwords go first on
  // destruction, then the in-memory files.
  TMemoryFileList memory_files_;
  TPasswordList passwords_;
};

}  // namespace torvik
