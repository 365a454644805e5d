/*
 * Builds projections that pass the checks and stores that hold them, and turns records into
 * compact JSON text. compact_of converts a record with json::to_value and hands it to compact, so
 * tests can write import files and compare answers as whole strings. store_with calls
 * valid_projection for each identifier, so its creatures differ only in that identifier.
 */
#pragma once
// Valid companion records for the tests, and their JSON text.
#include <string>

#include "core/json_write.hpp"
#include "modules/companions/companion_projection.hpp"
#include "modules/companions/store_document.hpp"

namespace zelvo::companions::testing {

// The two identifiers have 26 characters and differ only in the last one.
inline constexpr std::string_view creature_a = "01HZY3K5Q8V6W4R2T0M9N7P5XA";
inline constexpr std::string_view creature_b = "01HZY3K5Q8V6W4R2T0M9N7P5XB";

// A projection that passes every check.
inline CompanionProjection valid_projection(std::string_view creature_id = creature_a, std::uint64_t revision = 7) {
    return {.protocol = std::string(projection_protocol),
            .profile_id = "7ZZZZZZZZZZZZZZZZZZZZZZZZZ",
            .creature_id = std::string(creature_id),
            .revision = revision,
            .name = "Pip",
            .body_family = "echo",
            .stage = "baby",
            .level = 3,
            .visual = {"palette-moss-2", "pattern/spots", "ear-long", "tail/short", "face-calm"},
            .personality = {"curious", "calm"},
            .help_style_hint = "direct",
            .traits_and_milestones = {},
            .art_refs = {"body/echo"}};
}

// value() throws when the text can't be written, so a test stops there and doesn't go on with an
// empty string.
inline std::string compact(const json::Value& value) { return json::write_compact(value).value(); }

template <class T>
std::string compact_of(const T& record) {
    return compact(json::to_value(record));
}

// A store holding the given creatures, each from a file at revision 7.
inline StoreDocument store_with(std::initializer_list<std::string_view> ids) {
    // A repeated identifier adds nothing, as emplace keeps the first entry.
    StoreDocument store;
    for (const auto id : ids)
        store.creatures.emplace(std::string(id),
                                StoredProjection{valid_projection(id), "2026-01-01T00:00:00Z", ProjectionSource::File});
    return store;
}

}  // namespace zelvo::companions::testing
