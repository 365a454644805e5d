#pragma once
// Choosing what a table of finished work drops when it holds too much: the least recently
// used entries first, until what stays is within a bound in count and in bytes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/saturating.hpp"

namespace zelvo {

struct KeptEntry {
    std::uint64_t id = 0;
    std::uint64_t last_used = 0;  // a tick that grows with every use
    std::uint64_t bytes = 0;      // an estimate of what it holds
    bool evictable = true;        // false for work still under way: it counts, but stays
};

struct KeepBounds {
    std::uint64_t max_count = 0;
    std::uint64_t max_bytes = 0;
};

// The ids to drop, least recently used first: evictable entries go until the count and the
// bytes of all that stays are within the bounds, or none is left to drop.
[[nodiscard]] inline std::vector<std::uint64_t> least_recent_beyond(std::vector<KeptEntry> entries, KeepBounds bounds) {
    std::uint64_t count = entries.size();
    std::uint64_t bytes = 0;
    for (const KeptEntry& entry : entries) bytes = saturating_add(bytes, entry.bytes);
    std::ranges::sort(entries, {}, &KeptEntry::last_used);
    std::vector<std::uint64_t> dropped;
    for (const KeptEntry& entry : entries) {
        if (count <= bounds.max_count && bytes <= bounds.max_bytes) break;
        if (!entry.evictable) continue;
        dropped.push_back(entry.id);
        --count;
        bytes -= std::min(bytes, entry.bytes);
    }
    return dropped;
}

}  // namespace zelvo
