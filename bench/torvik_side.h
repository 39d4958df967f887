// The Torvik side: the engine's cursor and index operations, called the way
// the table layer calls them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "bench/engine_side.h"

namespace tools {

// How the reading workloads open the table. Shared is how the directory
// program opens it and what the comparison is of. Exclusive takes no
// byte-range locks at all (nobody else may use the table meanwhile): run
// beside the shared side, it shows what the lock protocol costs.
enum class TorvikReaders { Shared, Exclusive };

std::unique_ptr<EngineSide> MakeTorvikSide(TorvikReaders readers = TorvikReaders::Shared);

// Creates the subscriber table "base2" with its indexes in the directory and
// loads the rows through the engine's bulk loader; returns the record count.
uint64_t LoadTorvikTable(const std::filesystem::path& directory, std::span<const Subscriber> rows);

// Creates the street table "street" (fields "RecordID" AutoInc, "KODUL",
// "NAME"; primary index on the ID, secondary "indkodul" on the code) in the
// directory and loads the streets.
void LoadTorvikStreets(const std::filesystem::path& directory, std::span<const Street> streets);

}  // namespace tools
