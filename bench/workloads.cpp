/*
 * Times a fixed list of workloads on several engine sides and checks that the sides read the same
 * data. RunBenchmark hands over to a Runner, whose Run generates the rows, draws one set of
 * queries and passes the timed workloads to Measure as callbacks that return checksums. The order
 * in Run matters: the table is loaded first, the reads need the readers opened after it, and the
 * inserts come last because they change the table. A side that cannot load or open is kept in a
 * map with its reason, and later workloads skip it while the others go on.
 */
#include "bench/workloads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>

#include "bench/text_1251.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Name-prefix and house filters counted per run.
constexpr size_t kNamePrefixFilters = 20;
constexpr size_t kHouseFilters = 3;
constexpr size_t kNamePrefixLength = 3;
constexpr size_t kLongestTypedName = 12;

// What the workloads ask, drawn once and asked of every engine.
struct Queries {
  // Made from random digits, so a key need not belong to a row; the other lists are taken from
  // existing rows.
  std::vector<std::string> number_keys;
  std::vector<AddressQuery> addresses;
  std::vector<std::string> name_texts;
  std::vector<std::string> numbers;
  std::vector<std::string> name_prefixes;
  std::vector<std::string> houses;
};

// The rows must not be empty. The result refers into them, so they have to outlive it.
const Subscriber& AnyRow(std::span<const Subscriber> rows, BenchRandom& random) {
  return rows[random.Below(rows.size())];
}

// A name as a user types it: its first characters, half of the time in
// capitals.
std::string TypedName(const Subscriber& row, BenchRandom& random) {
  // A name shorter than the drawn length is typed whole.
  const size_t length = std::min<size_t>(random.Between(1, kLongestTypedName), row.name.size());
  std::string typed = row.name.substr(0, length);
  return random.Below(2) == 0 ? FoldCase1251(typed) : typed;
}

// An address as the search window makes it: the street chosen, the house
// typed (the decimal text of its number, 0 when empty) and, half of the
// time, the korpus.
AddressQuery TypedAddress(const Subscriber& row, BenchRandom& random) {
  std::string typed_house = row.dom.substr(0, random.Between(0, row.dom.size()));
  // The leading "0" lets std::stoi accept an empty prefix, and the trip through int drops leading
  // zeros: "" becomes "0" and "07" becomes "7". Reading stops at the first character that is no
  // digit, so "12a" becomes "12".
  AddressQuery address{row.kodul, std::to_string(std::stoi("0" + typed_house)), ""};
  if (random.Below(2) == 0) address.korp = row.korp;
  return address;
}

// All draws share one generator, so their order is part of the result: adding or moving a draw
// changes the queries drawn after it.
Queries MakeQueries(const BenchSettings& settings, std::span<const Subscriber> rows) {
  BenchRandom random(settings.seed + 1);
  Queries queries;
  for (size_t i = 0; i < settings.searches; ++i) {
    std::string typed;
    const uint64_t digits = random.Between(1, kNumtelWidth);
    for (uint64_t d = 0; d < digits; ++d) typed += static_cast<char>('0' + random.Below(10));
    queries.number_keys.push_back(PadNumberAsTyped(typed));
    queries.addresses.push_back(TypedAddress(AnyRow(rows, random), random));
    queries.name_texts.push_back(TypedName(AnyRow(rows, random), random));
    queries.numbers.push_back(AnyRow(rows, random).numtel);
  }
  for (size_t i = 0; i < kNamePrefixFilters; ++i) {
    queries.name_prefixes.push_back(AnyRow(rows, random).name.substr(0, kNamePrefixLength));
  }
  for (size_t i = 0; i < kHouseFilters; ++i) {
    queries.houses.push_back(AnyRow(rows, random).dom);
  }
  return queries;
}

// Adds up the regular files directly in the directory, not those in its subdirectories. Throws
// when the directory does not exist.
uint64_t DirectoryBytes(const fs::path& directory) {
  uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// remove_all accepts a path that does not exist, so the first run needs no special case.
void MakeEmptyDirectory(const fs::path& directory) {
  fs::remove_all(directory);
  fs::create_directories(directory);
}

// One timed run (counted from 0) of a workload on a side: its checksum.
using RunOnSide = std::function<uint64_t(EngineSide&, int run)>;
using PrepareSide = std::function<void(EngineSide&)>;

// Holds the state of one benchmark: the rows, the results being filled and the sides that cannot
// take part. It only refers to the settings and the sides, so both must outlive it. Run moves the
// results out, so a Runner serves one call.
class Runner {
 public:
  Runner(const BenchSettings& settings, std::span<EngineSide* const> sides)
      : settings_(settings), sides_(sides) {
    results_.settings = settings;
    for (EngineSide* side : sides_) {
      results_.engines.emplace_back(std::string(side->Name()), side->Version());
    }
  }

  BenchResults Run();

 private:
  // The name is both the subdirectory and the key of the result maps, so two sides of the same
  // name would share files and figures.
  fs::path DirectoryOf(const EngineSide& side) const {
    return settings_.directory / std::string(side.Name());
  }
  // Runs the workload settings.repeat times on every side that can, the
  // sides taking turns within each run, so that a noisy moment of the
  // machine falls on all of them alike.
  // Sides found in the preset do not run; they keep its figure, which says
  // why.
  void Measure(std::string name, std::string unit, size_t operations_per_run,
               const std::map<std::string, EngineFigure>& preset, const RunOnSide& run,
               const PrepareSide& prepare = {});
  void CheckAgreement(const std::string& workload, int run,
                      const std::map<std::string, uint64_t>& checksums);
  void OpenReaders();
  void CloseReaders();
  void MeasureReads(const Queries& queries);
  void MeasureWriterWaits();

  const BenchSettings& settings_;
  std::span<EngineSide* const> sides_;
  BenchResults results_;
  std::vector<Subscriber> rows_;
  // Why a side has no loaded table, or no open reader.
  std::map<std::string, EngineFigure> not_loaded_;
  // Takes over the entries of not_loaded_ too, so one lookup here tells whether a side has an open
  // reader.
  std::map<std::string, EngineFigure> no_reader_;
};

// Each side starts from its preset figure or an empty one and gains one time per run. An exception
// is stored in the figure of the side that threw it, which stops that side for the rest of the
// workload and leaves the others running. operations_per_run must be above zero, since each time
// is divided by it.
void Runner::Measure(std::string name, std::string unit, size_t operations_per_run,
                     const std::map<std::string, EngineFigure>& preset, const RunOnSide& run,
                     const PrepareSide& prepare) {
  if (!settings_.Selected(name)) return;
  // The name is moved away here, so the code below reads figures.name.
  WorkloadFigures figures{std::move(name), std::move(unit), {}};
  for (EngineSide* side : sides_) {
    const std::string engine(side->Name());
    const auto given = preset.find(engine);
    figures.engines[engine] = given == preset.end() ? EngineFigure{} : given->second;
  }
  for (int r = 0; r < settings_.repeat; ++r) {
    std::map<std::string, uint64_t> checksums;
    for (EngineSide* side : sides_) {
      const std::string engine(side->Name());
      EngineFigure& figure = figures.engines[engine];
      // Covers a preset reason as well as an error from an earlier run.
      if (figure.not_available || figure.failure) continue;
      try {
        // Runs before the clock starts, so its work is not timed, but inside the try, so its
        // errors are recorded like those of the run.
        if (prepare) prepare(*side);
        const auto start = Clock::now();
        // The call is evaluated before the map entry is made, so a side that throws leaves no
        // checksum and is not compared.
        checksums[engine] = run(*side, r);
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        // A run of 20,000 operations that takes 40 ms gives 40,000,000 / 20,000 = 2,000 ns.
        figure.run_nanoseconds.push_back(elapsed.count() / static_cast<double>(operations_per_run));
      } catch (const NotAvailable& reason) {
        figure.not_available = reason.what();
      } catch (const std::exception& error) {
        figure.failure = error.what();
      }
    }
    CheckAgreement(figures.name, r, checksums);
  }
  results_.workloads.push_back(std::move(figures));
}

void Runner::CheckAgreement(const std::string& workload, int run,
                            const std::map<std::string, uint64_t>& checksums) {
  // The keystrokes of sides that show other rows than the rest are
  // compared among themselves.
  std::map<GridRows, std::set<uint64_t>> distinct;
  for (EngineSide* side : sides_) {
    const auto checksum = checksums.find(std::string(side->Name()));
    if (checksum == checksums.end()) continue;
    const bool keystroke = workload.ends_with("keystroke");
    // Only the workloads whose names end in "keystroke" are split by the kind of rows shown; in
    // the others all sides fall into one group.
    distinct[keystroke ? side->KeystrokeRows() : GridRows::FromFound].insert(checksum->second);
  }
  // A set holds equal checksums once, so more than one element means a difference: 7, 7 and 9 in
  // one group leave {7, 9} and are reported. A run without checksums counts as agreement.
  if (std::all_of(distinct.begin(), distinct.end(),
                  [](const auto& group) { return group.second.size() <= 1; })) {
    return;
  }
  // Lists the checksums of all groups, including those that agree, and counts runs from 1.
  std::string text = workload + ", run " + std::to_string(run + 1) + ":";
  for (const auto& [engine, checksum] : checksums) {
    text += " " + engine + "=" + std::to_string(checksum);
  }
  results_.disagreements.push_back(std::move(text));
}

void Runner::OpenReaders() {
  for (EngineSide* side : sides_) {
    const std::string engine(side->Name());
    // A side without a table is not opened; its reason moves on to the read workloads.
    if (auto reason = not_loaded_.find(engine); reason != not_loaded_.end()) {
      no_reader_[engine] = reason->second;
      continue;
    }
    try {
      side->OpenReader(DirectoryOf(*side));
    } catch (const NotAvailable& reason) {
      no_reader_[engine].not_available = std::string("opening for reading: ") + reason.what();
    } catch (const std::exception& error) {
      no_reader_[engine].failure = std::string("opening for reading: ") + error.what();
    }
  }
}

void Runner::CloseReaders() {
  for (EngineSide* side : sides_) {
    // Only a side whose OpenReader returned normally has no entry here, so only such a side is
    // closed.
    if (!no_reader_.contains(std::string(side->Name()))) side->CloseReader();
  }
}

// Times the whole list of queries as one run.
template <typename Operation>
RunOnSide EachQuery(const std::vector<std::string>& queries, Operation operation) {
  // The list is captured by reference and must outlive the returned function. The sum is unsigned,
  // so an overflow wraps in the same way on every side.
  return [&queries, operation](EngineSide& side, int) {
    uint64_t checksum = 0;
    for (const std::string& query : queries) checksum += operation(side, query);
    return checksum;
  };
}

// Needs OpenReaders before it. The count given to Measure must match the operations the callback
// performs, or the time per operation comes out wrong.
void Runner::MeasureReads(const Queries& queries) {
  Measure("keystroke", "search + 10 rows", queries.number_keys.size(), no_reader_,
          EachQuery(queries.number_keys,
                    [](EngineSide& side, const std::string& key) { return side.Keystroke(key); }));
  // The same keystrokes with the grid's street column: each row's street
  // name from the street table.
  Measure("street-keystroke", "search + 10 rows + streets", queries.number_keys.size(), no_reader_,
          EachQuery(queries.number_keys, [](EngineSide& side, const std::string& key) {
            return side.StreetKeystroke(key);
          }));
  Measure("address-keystroke", "search + 10 rows", queries.addresses.size(), no_reader_,
          [&queries](EngineSide& side, int) {
            uint64_t checksum = 0;
            for (const AddressQuery& address : queries.addresses) {
              checksum += side.AddressKeystroke(address);
            }
            return checksum;
          });
  Measure("name-keystroke", "search + 10 rows", queries.name_texts.size(), no_reader_,
          EachQuery(queries.name_texts, [](EngineSide& side, const std::string& text) {
            return side.NameKeystroke(text);
          }));
  Measure("point", "search + record", queries.numbers.size(), no_reader_,
          EachQuery(queries.numbers, [](EngineSide& side, const std::string& number) {
            return side.Point(number);
          }));
  // One call reads the whole table, so the time is divided by the number of rows.
  Measure("scan", "record", rows_.size(), no_reader_,
          [](EngineSide& side, int) { return side.Scan(); });
  Measure("filter-prefix/name", "count", queries.name_prefixes.size(), no_reader_,
          EachQuery(queries.name_prefixes, [](EngineSide& side, const std::string& prefix) {
            return side.CountNamePrefix(prefix);
          }));
  Measure("filter-prefix/dom", "count", queries.houses.size(), no_reader_,
          EachQuery(queries.houses,
                    [](EngineSide& side, const std::string& dom) { return side.CountHouse(dom); }));
}

void Runner::MeasureWriterWaits() {
  // These figures bypass Measure, so the selection is checked here.
  if (!settings_.Selected("writer-wait")) return;
  for (EngineSide* side : sides_) {
    const std::string engine(side->Name());
    if (not_loaded_.contains(engine)) continue;
    for (const bool batched : {true, false}) {
      WaitFigures figures{
          engine, batched ? "in read batches" : "operation by operation", {}, std::nullopt};
      try {
        figures.waits_ns = side->WriterWaits(DirectoryOf(*side), batched, settings_.waited_writes);
      } catch (const NotAvailable&) {
        // Gives up both ways of reading for this side and records nothing. A failure, in contrast,
        // is recorded without waits, and the other way is still tried.
        break;
      } catch (const std::exception& error) {
        figures.failure = error.what();
      }
      results_.writer_waits.push_back(std::move(figures));
    }
  }
}

BenchResults Runner::Run() {
  // The rows to insert are generated together with the table: 10,000 inserts in 5 runs add 50,000
  // rows behind the first 1,000,000.
  const size_t insert_rows = settings_.inserts * static_cast<size_t>(settings_.repeat);
  std::vector<Subscriber> all_rows =
      GenerateSubscribers(settings_.seed, settings_.rows + insert_rows);
  rows_.assign(all_rows.begin(), all_rows.begin() + static_cast<ptrdiff_t>(settings_.rows));
  // A view into all_rows, which must stay unchanged until the inserts at the end.
  const std::span<const Subscriber> inserts(all_rows.data() + settings_.rows, insert_rows);
  const Queries queries = MakeQueries(settings_, rows_);

  // Every run loads into an emptied directory; the table left by the last one serves the workloads
  // below.
  Measure(
      "bulk-load", "row", rows_.size(), {},
      [this](EngineSide& side, int) { return side.BulkLoad(DirectoryOf(side), rows_); },
      [this](EngineSide& side) { MakeEmptyDirectory(DirectoryOf(side)); });
  // The last entry is bulk-load's own, since Selected accepts that name whatever the settings say.
  for (const auto& [engine, figure] : results_.workloads.back().engines) {
    if (figure.Measured()) continue;
    EngineFigure& blocked = not_loaded_[engine];
    if (figure.failure) blocked.failure = "needs bulk-load, which failed";
    if (figure.not_available) blocked.not_available = "needs bulk-load: " + *figure.not_available;
  }
  // Measured before shared-insert adds to the files.
  for (EngineSide* side : sides_) {
    if (!not_loaded_.contains(std::string(side->Name()))) {
      results_.file_bytes[std::string(side->Name())] = DirectoryBytes(DirectoryOf(*side));
    }
  }

  // The read workloads share one open reader per side. It is closed before the workloads that are
  // given the directory itself.
  OpenReaders();
  MeasureReads(queries);
  CloseReaders();
  MeasureWriterWaits();

  // The preset is not_loaded_, so a side whose reader failed to open is still tried here.
  Measure("open", "open + first record", settings_.opens, not_loaded_,
          [this](EngineSide& side, int) {
            uint64_t checksum = 0;
            for (size_t i = 0; i < settings_.opens; ++i)
              checksum += side.OpenFirst(DirectoryOf(side));
            return checksum;
          });
  // Last, since it adds to the table: each run inserts rows of its own.
  Measure("shared-insert", "insert", settings_.inserts, not_loaded_,
          [&](EngineSide& side, int run) {
            // With 10,000 inserts, run 0 takes rows 0 to 9,999 and run 1 takes 10,000 to 19,999,
            // so no generated row is handed out twice.
            return side.SharedInsert(
                DirectoryOf(side),
                inserts.subspan(static_cast<size_t>(run) * settings_.inserts, settings_.inserts));
          });
  return std::move(results_);
}

}  // namespace

// A workload that is not available does not count against the result; only failures and
// disagreements do.
bool BenchResults::Sound() const {
  for (const WorkloadFigures& workload : workloads) {
    for (const auto& [engine, figure] : workload.engines) {
      if (figure.failure) return false;
    }
  }
  for (const WaitFigures& waits : writer_waits) {
    if (waits.failure) return false;
  }
  return disagreements.empty();
}

namespace {

// Takes a copy because it sorts. {3, 1, 2} gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and an
// empty list gives NaN.
double Median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

double WaitFigures::MedianNanoseconds() const { return Median(waits_ns); }

double WaitFigures::MaximumNanoseconds() const {
  // For an empty list max_element returns the end, which must not be dereferenced.
  return waits_ns.empty() ? std::nan("") : *std::max_element(waits_ns.begin(), waits_ns.end());
}

double EngineFigure::MedianNanoseconds() const { return Median(run_nanoseconds); }

BenchResults RunBenchmark(const BenchSettings& settings, std::span<EngineSide* const> sides) {
  return Runner(settings, sides).Run();
}

// "42" becomes "420000"; "0123" becomes "012300" and then "12300"; an empty text becomes "0".
// std::stoi throws when the text does not begin with a number.
std::string PadNumberAsTyped(std::string_view typed) {
  const std::string padded = (std::string(typed) + "000000").substr(0, 6);
  return std::to_string(std::stoi(padded));
}

}  // namespace tools
