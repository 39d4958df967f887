// The Torvik side: the engine's cursor and index operations, called the way
// the table layer calls them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "bench/engine_side.h"
#include "engine/index/page.h"

namespace tools {

// How the reading workloads open the table. Shared is how the directory
// program opens it and what the comparison is of. Exclusive takes no
// byte-range locks at all (nobody else may use the table meanwhile): run
// beside the shared side, it shows what the lock protocol costs.
enum class TorvikReaders { Shared, Exclusive };

// The name index's leaf compression is the user's choice of space against
// time; the other indexes keep uncompressed leaves. A side with compressed
// name leaves reads shared and is named "torvik-name-prefix",
// "torvik-name-trailing" or "torvik-name-both".
std::unique_ptr<EngineSide> MakeTorvikSide(
    TorvikReaders readers = TorvikReaders::Shared,
    torvik::TPageCompression name_compression = torvik::TPageCompression::None);
// The side names of the name index's compressed modes, Prefix to
// PrefixTrailing.
inline constexpr const char* kNameCompressionSides[] = {"torvik-name-prefix",
                                                        "torvik-name-trailing", "torvik-name-both"};

// Creates the subscriber table "base2" with its indexes in the directory and
// loads the rows through the engine's bulk loader; returns the record count.
uint64_t LoadTorvikTable(
    const std::filesystem::path& directory, std::span<const Subscriber> rows,
    torvik::TPageCompression name_compression = torvik::TPageCompression::None);

// Creates the street table "street" (fields "RecordID" AutoInc, "KODUL",
// "NAME"; primary index on the ID, secondary "indkodul" on the code) in the
// directory and loads the streets.
void LoadTorvikStreets(const std::filesystem::path& directory, std::span<const Street> streets);

}  // namespace tools
