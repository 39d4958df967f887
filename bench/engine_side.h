// One engine's side of the benchmark: the same table, the same workloads,
// written the way an application on that engine would write them.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/subscriber_rows.h"

namespace tools {

// Rows the directory's grid shows: the found record and the ones after it.
constexpr int kVisibleRows = 10;

// An operation the engine cannot run yet; the report says so, with the
// reason, instead of a figure.
class NotAvailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fields of one record as the application receives them: every side
// copies what it read into one of these, as a data set copies its record
// buffer.
struct RowImage {
  int32_t id = 0;
  char numtel[kNumtelWidth + 1] = {};
  char name[kNameWidth + 1] = {};
  char kodul[kKodulWidth + 1] = {};
  char dom[kDomWidth + 1] = {};
  char korp[kKorpWidth + 1] = {};
  // The street's name the grid shows beside the row; empty where the
  // workload shows none or the street table lacks the code.
  char street[kStreetNameWidth + 1] = {};
};

// Copies at most N - 1 bytes and ends the text.
template <size_t N>
void SetText(char (&destination)[N], const void* source, size_t length) {
  if (length > N - 1) length = N - 1;
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

// What the engines must agree on for a row they read: its ID, its number and
// the length of its name.
inline uint64_t RowChecksum(const RowImage& row) {
  uint64_t number = 0;
  for (const char* c = row.numtel; *c != '\0'; ++c) number = number * 10 + (*c - '0');
  return number * 1'000'003u + static_cast<uint64_t>(row.id) * 131u + std::strlen(row.name) +
         std::strlen(row.street) * 7u;
}

// What the address search asks: the first record at or after the street
// code, the house number's decimal text and the korpus, in that order.
struct AddressQuery {
  std::string kodul;
  std::string dom;
  std::string korp;
};

// Which records a keystroke reads for the grid.
enum class GridRows {
  // The record found and the 9 after it.
  FromFound,
  // The 10 rows around the record found, which stands in the middle: what
  // the directory window shows.
  Centred,
};

// Every operation returns a checksum of what it read, compared across the
// engines, so that a faster engine is never one that did less.
class EngineSide {
 public:
  virtual ~EngineSide() = default;
  virtual std::string_view Name() const = 0;
  // The engine's version, for the report.
  virtual std::string Version() const = 0;
  // The keystrokes' checksums are compared among sides that read the same
  // rows.
  virtual GridRows KeystrokeRows() const { return GridRows::FromFound; }

  // Creates the table with its indexes in the empty directory, which holds
  // nothing else, and loads the rows, leaving everything closed; returns the
  // record count. A side with the street keystroke also loads the street
  // table of the rows (StreetsOf) there.
  virtual uint64_t BulkLoad(const std::filesystem::path& directory,
                            std::span<const Subscriber> rows) = 0;

  // The reading workloads run between these two, on the loaded table, opened
  // shared and read-only as the directory program opens it.
  virtual void OpenReader(const std::filesystem::path& directory) = 0;
  virtual void CloseReader() = 0;
  // Nearest key in the number index, then the grid's rows from there.
  virtual uint64_t Keystroke(std::string_view number_key) = 0;
  // Nearest key in the address index (street code, house, korpus), then
  // the grid's rows.
  virtual uint64_t AddressKeystroke(const AddressQuery& address) = 0;
  // The number keystroke with the grid's street column: each of the rows
  // with its street's name from the street table.
  virtual uint64_t StreetKeystroke(std::string_view) {
    throw NotAvailable("no street table on this side");
  }
  // Nearest key in the case-insensitive name index, then the grid's rows.
  virtual uint64_t NameKeystroke(std::string_view name_text) = 0;
  // The record of an existing number.
  virtual uint64_t Point(std::string_view number) = 0;
  // Every record in number order.
  virtual uint64_t Scan() = 0;
  // Records whose name begins with the prefix, without regard to case.
  virtual uint64_t CountNamePrefix(std::string_view prefix) = 0;
  // Records of one house number (a field that leads no index).
  virtual uint64_t CountHouse(std::string_view dom) = 0;

  // Opens the closed table, reads its first record in number order and
  // closes it again.
  virtual uint64_t OpenFirst(const std::filesystem::path& directory) = 0;
  // A writer process's wait for the write lock while a reader process scans
  // the loaded table over and over (in read batches, or operation by
  // operation): how long each of the writes waited.
  virtual std::vector<double> WriterWaits(const std::filesystem::path& directory, bool batched,
                                          size_t writes) {
    (void)directory, (void)batched, (void)writes;
    throw NotAvailable("measured for Torvik only");
  }
  // Inserts the rows one by one into the loaded table, opened shared, each
  // insert written back on its own; returns the record count afterwards.
  virtual uint64_t SharedInsert(const std::filesystem::path& directory,
                                std::span<const Subscriber> rows) = 0;
};

}  // namespace tools
