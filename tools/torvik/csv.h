// CSV as RFC 4180 has it: fields separated by commas, records ended by CR LF
// (a bare LF is accepted when reading), fields holding a comma, a quote or a
// line break enclosed in quotes, a quote inside them doubled.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// Bad quoting: where the record starts (line) and which field of it
// (column, 1-based) is broken.
class CsvSyntaxError : public std::runtime_error {
 public:
  CsvSyntaxError(size_t line, size_t column, const std::string& what);
  size_t Line() const { return line_; }
  size_t Column() const { return column_; }

 private:
  size_t line_;
  size_t column_;
};

class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}

  // The next record's fields; false at the end of the input. A line break at
  // the very end ends the last record and starts none, and blank lines after
  // the last record end the input too, as editors leave them; a blank line
  // before another record is a record of one empty field.
  bool Next(std::vector<std::string>& fields);
  // The line on which the record last returned starts (1-based).
  size_t RecordLine() const { return record_line_; }
  // Whether the input began with a UTF-8 byte-order mark, which is taken
  // off the first field.
  bool HadByteOrderMark() const { return byte_order_mark_; }

 private:
  // Takes a byte-order mark off the start of the input. The bytes of a
  // start that only begins like one are kept for the first field.
  void TakeByteOrderMark();
  // Reads one field, leaving the input after it; true when a record
  // separator or the end of the input follows it.
  bool ReadField(std::string& field, size_t column);
  void ReadQuoted(std::string& field, size_t column);
  // Consumes a record separator when one is next.
  bool TakeLineBreak();
  bool AtEnd() { return carry_.empty() && in_.peek() == std::char_traits<char>::eof(); }

  std::istream& in_;
  size_t line_ = 1;
  size_t record_line_ = 0;
  bool started_ = false;
  bool byte_order_mark_ = false;
  // Bytes taken from the input that begin the first field.
  std::string carry_;
  // Blank lines read ahead, and the line of the first of them.
  size_t blank_lines_ = 0;
  size_t blank_line_ = 0;
};

// A cell: none is an empty (null) cell.
using CsvCell = std::optional<std::string>;

class CsvWriter {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {}

  // Raises OutputError when the stream fails, so that a long output stops
  // at the first record that cannot be written.
  void WriteRecord(std::span<const CsvCell> cells);
  void WriteRecord(std::span<const std::string> cells);

 private:
  void WriteCell(const std::string& text);

  std::ostream& out_;
};

}  // namespace tools
