/*
 * Finds the document in a command line, makes the copy for the switch tests and joins program
 * arguments into one line. FindSingleDocument looks at the first character of each item to choose
 * between the two name readers, which share one walker and leave it where the next item starts.
 * Quotes and switch characters are tested only at character starts, so the second byte of a
 * double-byte character is not taken for one.
 */
#include "launcher/command_line.h"

namespace plexo {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSwitchStart(char c) { return c == '-' || c == '/'; }

// Walks a text character by character with the library's step, never leaving
// the text: a step that does not move forward or goes past the end is taken as
// one byte.
class CharacterWalker {
 public:
  CharacterWalker(const std::string& text, RunTimeLibrary& library)
      : position_(text.c_str()), end_(text.c_str() + text.size()), library_(library) {}

  bool AtEnd() const { return position_ >= end_; }
  char Current() const { return *position_; }
  const char* Position() const { return position_; }

  void Next() {
    const char* next = library_.NextChar(position_);
    // Moving at least one byte each time is what ends the loops that walk to AtEnd.
    position_ = next > position_ && next <= end_ ? next : position_ + 1;
  }

 private:
  const char* position_;
  const char* const end_;
  RunTimeLibrary& library_;
};

std::string QuotedName(CharacterWalker& walker) {
  walker.Next();  // the opening quote
  const char* start = walker.Position();
  while (!walker.AtEnd() && walker.Current() != '"') walker.Next();
  std::string name(start, walker.Position());
  if (!walker.AtEnd()) walker.Next();  // the closing quote
  return name;
}

std::string UnquotedName(CharacterWalker& walker) {
  const char* start = walker.Position();
  // Blanks do not end the name, so `my plan.plx` is one document. The caller has ruled out a
  // quote, blank or switch character at the start, so at least one character is taken.
  while (!walker.AtEnd() && walker.Current() != '"' && !IsSwitchStart(walker.Current())) {
    walker.Next();
  }
  std::string name(start, walker.Position());
  while (!name.empty() && IsBlank(name.back())) name.pop_back();
  return name;
}

}  // namespace

std::optional<std::string> FindSingleDocument(const std::string& command_line,
                                              RunTimeLibrary& library) {
  CharacterWalker walker(command_line, library);
  while (!walker.AtEnd() && IsBlank(walker.Current())) walker.Next();
  if (walker.AtEnd()) return std::nullopt;

  std::optional<std::string> document;
  while (!walker.AtEnd()) {
    const char c = walker.Current();
    // A quoted name leaves the walker just after its closing quote, so even a single trailing tab
    // ends the search with nothing.
    if (IsBlank(c) || IsSwitchStart(c)) return std::nullopt;
    std::string name = c == '"' ? QuotedName(walker) : UnquotedName(walker);
    // Later names are still walked, because a switch or blank after them must turn the result into
    // nothing.
    if (!document) document = std::move(name);
  }
  // The loop ran at least once, so `document` holds a value here, though it may be empty, as for
  // `""`.
  if (document->empty() || document->size() > kMaxDocumentLength) return std::nullopt;
  return document;
}

std::string SwitchCopy(std::string_view command_line, platform::plx::SystemServices& system) {
  return system.LowerCaseAnsi(command_line.substr(0, kSwitchCopyLength));
}

std::string CommandLineFromArguments(std::span<const char* const> arguments) {
  std::string command_line;
  for (const char* argument : arguments) {
    const std::string_view text(argument);
    if (!command_line.empty()) command_line.push_back(' ');
    // Quoting an empty argument keeps it visible and also makes the line non-empty, so that the
    // next argument gets its separating blank: "" and "x" give `"" x`.
    const bool quote = text.empty() || text.find_first_of(" \t") != std::string_view::npos;
    if (quote) command_line.push_back('"');
    command_line.append(text);
    if (quote) command_line.push_back('"');
  }
  return command_line;
}

}  // namespace plexo
