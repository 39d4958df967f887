/*
 * Parses and writes CSV one record at a time over standard streams. Next settles the byte-order
 * mark and blank lines, then calls ReadField until a field ends the record; ReadField consumes the
 * delimiter after each field and leaves quoted text to ReadQuoted. The parser looks one byte ahead
 * and never seeks. line_ advances on line breaks inside quotes too, while errors give the record's
 * first line. The writer quotes only cells that need it and checks the stream after each record.
 */
#include "tools/torvik/csv.h"

#include <cerrno>

#include "tools/torvik/output_check.h"

namespace tools {
namespace {

constexpr char kQuote = '"';
constexpr char kSeparator = ',';
constexpr std::string_view kRecordEnd = "\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string Located(size_t line, size_t column, const std::string& what) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

bool NeedsQuotes(const std::string& text) {
  return text.find_first_of("\",\r\n") != std::string::npos;
}

}  // namespace

CsvSyntaxError::CsvSyntaxError(size_t line, size_t column, const std::string& what)
    : std::runtime_error(Located(line, column, what)), line_(line), column_(column) {}

bool CsvReader::TakeLineBreak() {
  const int next = in_.peek();
  if (next == '\n') {
    in_.get();
    ++line_;
    return true;
  }
  if (next == '\r') {
    in_.get();
    if (in_.peek() == '\n') in_.get();
    ++line_;
    return true;
  }
  return false;
}

void CsvReader::TakeByteOrderMark() {
  for (const char expected : kByteOrderMark) {
    // peek gives bytes as 0 to 255, but a signed char holds 0xEF as -17, so without the cast the
    // mark would never match.
    if (in_.peek() != static_cast<unsigned char>(expected)) return;
    carry_ += static_cast<char>(in_.get());
  }
  carry_.clear();
  byte_order_mark_ = true;
}

bool CsvReader::Next(std::vector<std::string>& fields) {
  fields.clear();
  if (!started_) {
    started_ = true;
    TakeByteOrderMark();
  }
  if (blank_lines_ == 0) {
    blank_line_ = line_;
    while (carry_.empty() && TakeLineBreak()) ++blank_lines_;
    if (AtEnd()) {
      blank_lines_ = 0;
      return false;
    }
  }
  if (blank_lines_ > 0) {
    --blank_lines_;
    record_line_ = blank_line_++;
    fields.emplace_back();
    return true;
  }
  record_line_ = line_;
  for (size_t column = 1;; ++column) {
    fields.emplace_back();
    if (ReadField(fields.back(), column)) return true;
  }
}

bool CsvReader::ReadField(std::string& field, size_t column) {
  if (carry_.empty() && in_.peek() == kQuote) {
    in_.get();
    ReadQuoted(field, column);
  } else {
    field = std::move(carry_);
    // A moved-from string may still hold text, and a non-empty carry_ would stop the next field
    // from being read as quoted.
    carry_.clear();
    for (int next = in_.peek(); next != std::char_traits<char>::eof(); next = in_.peek()) {
      if (next == kSeparator || next == '\r' || next == '\n') break;
      if (next == kQuote) {
        throw CsvSyntaxError(record_line_, column, "a quote inside a field that is not quoted");
      }
      field += static_cast<char>(in_.get());
    }
  }
  const int next = in_.peek();
  if (next == std::char_traits<char>::eof()) return true;
  if (next == kSeparator) {
    in_.get();
    return false;
  }
  if (TakeLineBreak()) return true;
  throw CsvSyntaxError(record_line_, column, "text after the closing quote");
}

void CsvReader::ReadQuoted(std::string& field, size_t column) {
  for (;;) {
    const int next = in_.get();
    if (next == std::char_traits<char>::eof()) {
      throw CsvSyntaxError(record_line_, column, "a quoted field that is never closed");
    }
    if (next == kQuote) {
      if (in_.peek() != kQuote) return;
      in_.get();
    } else if (next == '\n' || (next == '\r' && in_.peek() != '\n')) {
      // CR LF inside quotes counts once, at its LF; a lone CR counts by itself.
      ++line_;
    }
    field += static_cast<char>(next);
  }
}

void CsvWriter::WriteCell(const std::string& text) {
  if (!NeedsQuotes(text)) {
    out_ << text;
    return;
  }
  out_ << kQuote;
  for (char c : text) {
    if (c == kQuote) out_ << kQuote;
    out_ << c;
  }
  out_ << kQuote;
}

void CsvWriter::WriteRecord(std::span<const CsvCell> cells) {
  // A failed write's reason is its own, not one left by an earlier call.
  errno = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out_ << kSeparator;
    // A null cell and an empty string are written alike, as nothing, so a reader cannot tell them
    // apart.
    if (cells[i]) WriteCell(*cells[i]);
  }
  out_ << kRecordEnd;
  CheckWritten(out_);
}

void CsvWriter::WriteRecord(std::span<const std::string> cells) {
  errno = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out_ << kSeparator;
    WriteCell(cells[i]);
  }
  out_ << kRecordEnd;
  CheckWritten(out_);
}

}  // namespace tools
