// The engine version every component of the table layer reports.
#pragma once

namespace tables {

inline constexpr char kEngineVersion[] = "1.19";

}  // namespace tables
