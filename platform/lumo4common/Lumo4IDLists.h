#pragma once
// The host's routines on lists of record identifiers.

#include <cstdint>
#include <vector>

// Drops every identifier that an earlier element already holds, keeping the
// first of each in its place.
void RemoveSameIDs(std::vector<std::int64_t>& ids);
