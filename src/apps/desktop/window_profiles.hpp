#pragma once
// The stored window profiles: where a set of windows stood, in a form that survives restarts
// and changes of screen. One record of the `profiles` collection per profile.
//
// Written with the keys in the order of the tables below. Read as an object (keys in any
// order, unknown keys skipped, a key given twice refused) or as the array of the values in
// that order; numbers strictly (u32 and u64 refuse negatives and fractions).
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/desktop/desktop_adapter.hpp"
#include "apps/desktop/desktop_error.hpp"
#include "apps/desktop/layout_planners.hpp"
#include "core/json_table.hpp"

namespace zelvo::desktop {

struct WindowIdentity {
    std::string process_name;  // lower-case executable name; empty when unknown
    std::string window_class;
    std::uint32_t instance_ordinal = 0;
    friend bool operator==(const WindowIdentity&, const WindowIdentity&) = default;
};

// Thousandths of the work area's width (left, width) or height (top, height).
struct RelativeRect {
    std::int32_t left_permille = 0;
    std::int32_t top_permille = 0;
    std::int32_t width_permille = 0;
    std::int32_t height_permille = 0;
    friend bool operator==(const RelativeRect&, const RelativeRect&) = default;
};

struct ProfileEntry {
    std::uint64_t entry_id = 0;  // 1 for the first window chosen
    WindowIdentity identity;
    std::string title_hint;
    std::string monitor;
    RelativeRect relative;
    WindowState state = WindowState::Normal;
    std::optional<std::uint32_t> scale_percent;  // written as null when absent
    friend bool operator==(const ProfileEntry&, const ProfileEntry&) = default;
};

struct WindowProfile {
    std::string id;  // unique within the collection, compared byte for byte
    std::string name;
    std::vector<ProfileEntry> entries;
    friend bool operator==(const WindowProfile&, const WindowProfile&) = default;
};

// The layout remembered before the last application, with the inventory it was taken from.
struct PreviousLayout {
    WindowProfile profile;
    std::uint64_t inventory_revision = 0;
};

constexpr auto json_record(json::For<WindowIdentity>) {
    using json::field;
    return json::record("WindowIdentity", field("processName", &WindowIdentity::process_name),
                        field("windowClass", &WindowIdentity::window_class),
                        field("instanceOrdinal", &WindowIdentity::instance_ordinal))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<RelativeRect>) {
    using json::field;
    return json::record("RelativeRect", field("leftPermille", &RelativeRect::left_permille),
                        field("topPermille", &RelativeRect::top_permille),
                        field("widthPermille", &RelativeRect::width_permille),
                        field("heightPermille", &RelativeRect::height_permille))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<ProfileEntry>) {
    using json::field;
    return json::record("ProfileEntry", field("entryId", &ProfileEntry::entry_id),
                        field("identity", &ProfileEntry::identity), field("titleHint", &ProfileEntry::title_hint),
                        field("monitor", &ProfileEntry::monitor), field("relative", &ProfileEntry::relative),
                        field("state", &ProfileEntry::state), field("scalePercent", &ProfileEntry::scale_percent))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<WindowProfile>) {
    using json::field;
    return json::record("WindowProfile", field("id", &WindowProfile::id), field("name", &WindowProfile::name),
                        field("entries", &WindowProfile::entries))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// The most windows one profile remembers.
inline constexpr std::size_t max_profile_windows = 64;

// One entry per window, in the order given, each on the monitor it overlaps most (no
// fallback) in thousandths of that monitor's work area. Refuses the whole profile: more than
// 64 windows (TooMany), a window the inventory lacks (NotFound), a protected one (Protected),
// one on no monitor (ScreenNotObserved), no window at all (NotInspected).
[[nodiscard]] std::expected<WindowProfile, DesktopError> capture_window_profile(std::string id, std::string name,
                                                                                const WindowInventory& inventory,
                                                                                std::span<const std::uint64_t> windows);

// The user's choice of window per entry id, for entries an earlier plan found ambiguous.
using ProfileResolutions = std::map<std::uint64_t, std::uint64_t>;

// Matches the entries to the open windows (choices, then unique titles, then unique instance
// ordinals, then what is left of each identity) and places each matched one on its saved
// monitor, or the primary one with a note when that monitor is gone. Never fails.
[[nodiscard]] LayoutDraft plan_window_profile(const WindowProfile& profile, const WindowInventory& inventory,
                                              const ProfileResolutions& resolutions);

}  // namespace zelvo::desktop
