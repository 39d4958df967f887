// The launcher's command line: the document it may name, the lower-cased copy
// the switches are looked for in, and the command line rebuilt from the
// program's arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "launcher/run_time_library.h"
#include "platform/plx/system_services.h"

namespace plexo {

// Longest document name handed to a running instance.
constexpr size_t kMaxDocumentLength = 264;
// The switch tests look at this many leading characters.
constexpr size_t kSwitchCopyLength = 255;

// The one document the command line names, or nothing when it is empty, holds
// a switch or more than one document, or the name is empty or longer than
// kMaxDocumentLength (a shortened name would name another file). The walk
// steps through the library, which knows the double-byte characters.
//
// A blank, tab, '-' or '/' where an item starts ends the search with nothing.
// A double quote starts a name running to the next double quote or the end;
// any other character starts a name running to the next double quote, '-' or
// '/', without its trailing blanks and tabs. Of names that follow each other
// without a gap only the first is the document.
std::optional<std::string> FindSingleDocument(const std::string& command_line,
                                              RunTimeLibrary& library);

// The first kSwitchCopyLength characters, lower-cased by the system.
std::string SwitchCopy(std::string_view command_line, platform::plx::SystemServices& system);

// The command line of a program started with these arguments (the program name
// not included): arguments separated by one blank, each holding a blank or tab,
// or empty, in double quotes.
std::string CommandLineFromArguments(std::span<const char* const> arguments);

}  // namespace plexo
