// What a bounded table of finished work drops.
#include "core/eviction.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

// A busy entry cannot be dropped but still counts towards both bounds, and the ids come back in
// the order they are dropped.
TEST(Eviction, DropsTheLeastRecentlyUsedUntilCountAndBytesFit) {
    // Ids 1..4, used in the order 3, 1, 4, 2; id 1 is still under way.
    const std::vector<KeptEntry> table{{.id = 1, .last_used = 20, .bytes = 10, .evictable = false},
                                       {.id = 2, .last_used = 40, .bytes = 10},
                                       {.id = 3, .last_used = 10, .bytes = 500},
                                       {.id = 4, .last_used = 30, .bytes = 10}};
    // Both bounds are inclusive: 4 entries with 530 bytes fit exactly. With 15 bytes allowed,
    // dropping 3 leaves 30, dropping 4 leaves 20 and dropping 2 leaves 10, the share of the busy
    // entry.
    const struct {
        std::string what;
        KeepBounds bounds;
        std::vector<std::uint64_t> dropped;
    } cases[] = {
        {"within both", {.max_count = 4, .max_bytes = 530}, {}},
        {"one too many", {.max_count = 3, .max_bytes = 1000}, {3}},
        {"two too many: the busy one is passed over", {.max_count = 2, .max_bytes = 1000}, {3, 4}},
        {"bytes alone", {.max_count = 10, .max_bytes = 100}, {3}},
        {"bytes after the count", {.max_count = 10, .max_bytes = 15}, {3, 4, 2}},
        {"nothing may stay but the busy one stays", {.max_count = 0, .max_bytes = 0}, {3, 4, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(least_recent_beyond(table, c.bounds), c.dropped) << c.what;
}

}  // namespace
}  // namespace zelvo
