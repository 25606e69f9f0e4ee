/*
 * Compacts the list in place using a set of identifiers seen: 5, 3, 5, 7 becomes 5, 3, 7.
 */
#include "Lumo4IDLists.h"

#include <unordered_set>

void RemoveSameIDs(std::vector<std::int64_t>& ids) {
    std::unordered_set<std::int64_t> seen;
    seen.reserve(ids.size());
    std::size_t kept = 0;
    for (const std::int64_t id : ids)
        if (seen.insert(id).second) ids[kept++] = id;
    ids.resize(kept);
}
