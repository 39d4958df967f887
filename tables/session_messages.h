// The message texts of sessions and databases. Those with a %s are formatted
// with the name through Format and raised with DatabaseError, without the
// component's name in front.
#pragma once

namespace tables {

inline constexpr char SInvalidSessionName[] = "Session name %s is not valid.";
inline constexpr char SSessionNameMissing[] = "Session name is missing.";
inline constexpr char SDuplicateSessionName[] = "Session name %s already exists.";
inline constexpr char SSessionActive[] = "Cannot perform this operation on an active session.";
inline constexpr char SAutoSessionActive[] =
    "Cannot perform this operation on the active auto-session.";
inline constexpr char SAutoSessionExclusive[] =
    "The active auto-session can be the only active session.";
inline constexpr char SAutoSessionExists[] = "This auto-session already exists.";
inline constexpr char SDatabaseNameMissing[] = "Database name is missing.";
inline constexpr char SInvalidDatabaseName[] = "Database name %s is not valid.";
inline constexpr char SDuplicateDatabaseName[] = "Database name %s already exists.";
inline constexpr char SDatabaseOpen[] = "Cannot perform this operation on an open database.";

}  // namespace tables
