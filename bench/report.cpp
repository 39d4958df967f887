/*
 * Turns the results of a benchmark run into a text report or a JSON document, and collects the
 * facts about the machine that both of them print. PrintTable and ToJson read the same results
 * independently; the first builds aligned text tables, the second keeps the figures as unrounded
 * numbers. Both take the first entry of the engine list as the base of the ratios, so the list
 * must not be empty, and both look the engines up in each workload with a call that throws when
 * the entry is missing. A figure is shown as measured, else as failed, else as not available.
 */
#include "bench/report.h"

#include <sys/utsname.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

namespace tools {
namespace {

// The first line of a /proc file that starts with the label, after its
// colon.
std::string ProcValue(const char* file, std::string_view label) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(label)) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return {};
}

// The unit changes at ten thousand, not at one thousand, to keep more digits: 9,999 prints as
// "9999 ns", 10,000 as "10.0 us" and 10,000,000 as "10.0 ms". The choice is made before rounding,
// so 9,999.7 prints as "10000 ns".
std::string FormatTime(double nanoseconds) {
  std::ostringstream text;
  text << std::fixed;
  if (nanoseconds < 10'000) {
    text << std::setprecision(0) << nanoseconds << " ns";
  } else if (nanoseconds < 10'000'000) {
    text << std::setprecision(1) << nanoseconds / 1e3 << " us";
  } else {
    text << std::setprecision(1) << nanoseconds / 1e6 << " ms";
  }
  return text.str();
}

std::string FormatRatio(double ratio) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << ratio;
  return text.str();
}

// Binary units: 1,572,864 bytes print as "1.5 MiB".
std::string FormatBytes(uint64_t bytes) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / (1024.0 * 1024.0)
       << " MiB";
  return text.str();
}

// The first engine's median over the other's, when both ran.
std::optional<double> Ratio(const EngineFigure& first, const EngineFigure& other) {
  // The missing value lets each caller choose its own mark: PrintTable writes "-", ToJson leaves
  // the ratio out.
  if (!first.Measured() || !other.Measured()) return std::nullopt;
  return first.MedianNanoseconds() / other.MedianNanoseconds();
}

// Holds all rows until Print, because a column's width is known only after the last row has been
// added. Widths count bytes, as setw does when it pads a string.
class TextTable {
 public:
  void Add(std::vector<std::string> row) {
    // Rows may differ in length; the widths only ever grow, so a short row does not drop the
    // columns of a longer one.
    widths_.resize(std::max(widths_.size(), row.size()));
    for (size_t i = 0; i < row.size(); ++i) widths_[i] = std::max(widths_[i], row[i].size());
    rows_.push_back(std::move(row));
  }
  void Print(std::ostream& out) const {
    for (const auto& row : rows_) {
      for (size_t i = 0; i < row.size(); ++i) {
        // The separator goes out before setw, which applies to the next item only. With "scan" and
        // "bulk-load" in the first column its width is 9, and the second column starts at offset
        // 11 in both rows.
        out << (i == 0 ? "" : "  ") << std::left << std::setw(static_cast<int>(widths_[i]))
            << row[i];
      }
      out << '\n';
    }
  }

 private:
  std::vector<size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

MachineInfo DescribeMachine(const std::filesystem::path& directory) {
  MachineInfo machine;
  machine.costs = MeasureSystemCosts(directory);
  machine.cpu = ProcValue("/proc/cpuinfo", "model name");
  // The standard library may return 0 here when it cannot tell the number.
  machine.cpus = std::thread::hardware_concurrency();
  machine.memory = ProcValue("/proc/meminfo", "MemTotal");
  utsname name{};
  if (uname(&name) == 0) machine.system = std::string(name.sysname) + " " + name.release;
  machine.compiler = "g++ " __VERSION__;
#if defined(__SANITIZE_ADDRESS__)
  // Tested before NDEBUG, so an optimised build with the address sanitizer is still reported as
  // instrumented.
  machine.build = "instrumented (sanitizers): figures are not representative";
#elif defined(NDEBUG)
  machine.build = "optimised (NDEBUG)";
#else
  machine.build = "debug (assertions on): figures are not representative";
#endif
  return machine;
}

void PrintTable(const BenchResults& results, const MachineInfo& machine, std::ostream& out) {
  const std::string& first = results.engines.front().first;
  out << "rows " << results.settings.rows << ", seed " << results.settings.seed << ", median of "
      << results.settings.repeat << " runs\n";
  out << machine.cpu << ", " << machine.cpus << " CPUs, " << machine.memory << ", "
      << machine.system << ", " << machine.compiler << ", " << machine.build << "\n";
  out << "system call " << FormatTime(machine.costs.system_call_ns)
      << ", byte-range lock and unlock " << FormatTime(machine.costs.lock_pair_ns)
      << " (a torvik reader takes one pair in each operation that reads its files)\n";
  for (const auto& [engine, version] : results.engines) out << engine << " " << version << "  ";
  out << "\n\n";

  TextTable table;
  std::vector<std::string> header{"workload", "per"};
  for (const auto& [engine, version] : results.engines) header.push_back(engine);
  // Starts at 1, since the first engine is the base. Three engines give 2 + 3 + 2 = 7 columns, and
  // the rows below must fill them in the same order.
  for (size_t i = 1; i < results.engines.size(); ++i) {
    header.push_back(first + "/" + results.engines[i].first);
  }
  table.Add(header);
  // Reasons are too long for a cell; they are collected while the tables are built and printed
  // after them.
  std::vector<std::string> notes;
  std::vector<std::string> failures;
  for (const WorkloadFigures& workload : results.workloads) {
    std::vector<std::string> row{workload.name, workload.unit};
    for (const auto& [engine, version] : results.engines) {
      const EngineFigure& figure = workload.engines.at(engine);
      if (figure.Measured()) {
        row.push_back(FormatTime(figure.MedianNanoseconds()));
      } else if (figure.failure) {
        row.push_back("FAILED");
        failures.push_back(workload.name + ", " + engine + ": " + *figure.failure);
      } else {
        row.push_back("not available");
        notes.push_back(workload.name + ", " + engine + ": " + figure.not_available.value_or(""));
      }
    }
    const EngineFigure& base = workload.engines.at(first);
    for (size_t i = 1; i < results.engines.size(); ++i) {
      const auto ratio = Ratio(base, workload.engines.at(results.engines[i].first));
      row.push_back(ratio ? FormatRatio(*ratio) : "-");
    }
    table.Add(std::move(row));
  }
  std::vector<std::string> sizes{"files on disk", "table"};
  for (const auto& [engine, version] : results.engines) {
    // Looked up with find, unlike the workload figures: an engine without a recorded size is
    // allowed and gets "not available" and a "-" for its ratio.
    const auto bytes = results.file_bytes.find(engine);
    sizes.push_back(bytes == results.file_bytes.end() ? "not available"
                                                      : FormatBytes(bytes->second));
  }
  for (size_t i = 1; i < results.engines.size(); ++i) {
    const auto a = results.file_bytes.find(first);
    const auto b = results.file_bytes.find(results.engines[i].first);
    sizes.push_back(
        a == results.file_bytes.end() || b == results.file_bytes.end()
            ? "-"
            : FormatRatio(static_cast<double>(a->second) / static_cast<double>(b->second)));
  }
  table.Add(std::move(sizes));
  table.Print(out);

  if (!results.writer_waits.empty()) {
    out << "\nwriter-wait: a writer process's wait for the write lock while another process "
           "scans the table, "
        << results.settings.waited_writes << " writes\n";
    TextTable waits;
    waits.Add({"engine", "other process reads", "median", "maximum"});
    for (const WaitFigures& figures : results.writer_waits) {
      if (figures.failure) {
        // The empty fourth cell keeps the row as long as the header. The reason joins the
        // workloads' failures in the list further down.
        waits.Add({figures.engine, figures.reader, "FAILED", ""});
        failures.push_back("writer-wait, " + figures.engine + ": " + *figures.failure);
        continue;
      }
      waits.Add({figures.engine, figures.reader, FormatTime(figures.MedianNanoseconds()),
                 FormatTime(figures.MaximumNanoseconds())});
    }
    waits.Print(out);
  }
  if (!notes.empty()) {
    out << "\nnot available:\n";
    for (const std::string& note : notes) out << "  " << note << '\n';
  }
  if (!failures.empty()) {
    out << "\nFAILED:\n";
    for (const std::string& text : failures) out << "  " << text << '\n';
  }
  if (!results.disagreements.empty()) {
    out << "\nTHE ENGINES READ DIFFERENT RESULTS:\n";
    for (const std::string& text : results.disagreements) out << "  " << text << '\n';
  }
}

nlohmann::json ToJson(const BenchResults& results, const MachineInfo& machine) {
  nlohmann::json json;
  json["machine"] = {{"cpu", machine.cpu},
                     {"cpus", machine.cpus},
                     {"memory", machine.memory},
                     {"system", machine.system},
                     {"compiler", machine.compiler},
                     {"build", machine.build},
                     {"system_call_ns", machine.costs.system_call_ns},
                     {"lock_pair_ns", machine.costs.lock_pair_ns}};
  json["settings"] = {{"rows", results.settings.rows},
                      {"seed", results.settings.seed},
                      {"repeat", results.settings.repeat},
                      {"searches", results.settings.searches},
                      {"inserts", results.settings.inserts},
                      {"opens", results.settings.opens},
                      {"waited_writes", results.settings.waited_writes}};
  // The default nlohmann object sorts its keys, so the order of the engines is lost here; the
  // ratio keys carry both names, as in "torvik/sqlite", and show which one was the base.
  for (const auto& [engine, version] : results.engines) json["engines"][engine] = version;
  const std::string& first = results.engines.front().first;
  for (const WorkloadFigures& workload : results.workloads) {
    nlohmann::json entry{{"name", workload.name}, {"per", workload.unit}};
    for (const auto& [engine, figure] : workload.engines) {
      if (figure.Measured()) {
        entry["engines"][engine] = {{"median_ns", figure.MedianNanoseconds()},
                                    {"runs_ns", figure.run_nanoseconds}};
      } else if (figure.failure) {
        // The double braces matter: a list of one pair becomes an object, while a single pair of
        // braces would make an array of two strings.
        entry["engines"][engine] = {{"failed", *figure.failure}};
      } else {
        entry["engines"][engine] = {{"not_available", figure.not_available.value_or("")}};
      }
    }
    for (size_t i = 1; i < results.engines.size(); ++i) {
      const std::string& other = results.engines[i].first;
      if (auto ratio = Ratio(workload.engines.at(first), workload.engines.at(other))) {
        entry["ratios"][first + "/" + other] = *ratio;
      }
    }
    // push_back turns the missing value into an array at the first entry. Without any entry the
    // key is absent, as with writer_waits below, whereas disagreements is written even when empty.
    json["workloads"].push_back(std::move(entry));
  }
  for (const WaitFigures& figures : results.writer_waits) {
    nlohmann::json entry{{"engine", figures.engine}, {"reader", figures.reader}};
    if (figures.failure) {
      entry["failed"] = *figures.failure;
    } else {
      entry["median_ns"] = figures.MedianNanoseconds();
      entry["max_ns"] = figures.MaximumNanoseconds();
      entry["waits_ns"] = figures.waits_ns;
    }
    json["writer_waits"].push_back(std::move(entry));
  }
  for (const auto& [engine, bytes] : results.file_bytes) json["file_bytes"][engine] = bytes;
  json["disagreements"] = results.disagreements;
  return json;
}

}  // namespace tools
