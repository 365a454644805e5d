#include "apps/desktop/window_profiles.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>
#include <variant>

#include "core/result.hpp"
#include "core/text_case.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

constexpr std::int64_t permille_limit = 100000;
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

constexpr std::int32_t to_i32(std::int64_t value) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), i32_max));
}

constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t permille_of(std::int64_t value, std::int32_t extent) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value * 1000 / std::max(extent, 1), -permille_limit, permille_limit));
}

RelativeRect relative_to(const Rect& window, const Rect& work) {
    return {permille_of(wrapping_sub(window.left, work.left), work.width),
            permille_of(wrapping_sub(window.top, work.top), work.height),
            std::max(permille_of(window.width, work.width), 1), std::max(permille_of(window.height, work.height), 1)};
}

std::expected<ProfileEntry, DesktopError> entry_for(const WindowInventory& inventory, std::uint64_t handle,
                                                    std::uint64_t entry_id) {
    const ObservedWindow* window = inventory.find_window(handle);
    if (window == nullptr) return std::unexpected(DesktopError::of(DesktopError::Kind::NotFound));
    if (window->is_protected())
        return std::unexpected(DesktopError::of(DesktopError::Kind::Protected, window->notice.value_or("")));
    const auto at = most_overlapped_index(inventory.monitors, window->rect);
    if (!at) return std::unexpected(DesktopError::of(DesktopError::Kind::ScreenNotObserved, window->monitor));
    const ObservedMonitor& monitor = inventory.monitors[*at];
    std::optional<std::uint32_t> scale;
    if (monitor.scale_observed && monitor.scale_percent != 0) scale = monitor.scale_percent;
    return ProfileEntry{entry_id,
                        {window->application, window->window_class, window->instance_ordinal},
                        window->title,
                        monitor.key,
                        relative_to(window->rect, monitor.work_area),
                        window->state,
                        scale};
}

// ---- matching ----

using IdentityKey = std::pair<std::string, std::string>;

IdentityKey identity_key(std::string_view process_name, const std::string& window_class) {
    return {unicode_lower(process_name), window_class};
}

struct Unresolved {};
struct Matched {
    const ObservedWindow* window = nullptr;
};
struct Ambiguous {
    std::vector<ProfileCandidate> candidates;
};
struct Missing {};
using Match = std::variant<Unresolved, Matched, Ambiguous, Missing>;

class Matcher {
public:
    Matcher(const WindowProfile& profile, const WindowInventory& inventory)
        : profile_(profile), inventory_(inventory), matches_(profile.entries.size()) {
        for (const ObservedWindow& window : inventory.windows)
            groups_[identity_key(window.application, window.window_class)].push_back(&window);
        for (const ProfileEntry& entry : profile.entries)
            entry_keys_.push_back(identity_key(entry.identity.process_name, entry.identity.window_class));
    }

    std::vector<Match> run(const ProfileResolutions& resolutions) {
        apply_choices(resolutions);
        assign_unique_proposals([](const ProfileEntry& entry, const ObservedWindow& window) {
            return !entry.title_hint.empty() && window.title == entry.title_hint;
        });
        assign_unique_proposals([](const ProfileEntry& entry, const ObservedWindow& window) {
            return window.instance_ordinal == entry.identity.instance_ordinal;
        });
        settle_the_rest();
        return std::move(matches_);
    }

private:
    void assign(std::size_t entry, const ObservedWindow& window) {
        matches_[entry] = Matched{&window};
        used_.insert(window.handle);
    }

    bool unresolved(std::size_t entry) const { return std::holds_alternative<Unresolved>(matches_[entry]); }

    std::vector<const ObservedWindow*> free_windows(std::size_t entry) const {
        std::vector<const ObservedWindow*> free;
        if (auto group = groups_.find(entry_keys_[entry]); group != groups_.end())
            for (const ObservedWindow* window : group->second)
                if (!used_.contains(window->handle)) free.push_back(window);
        return free;
    }

    void apply_choices(const ProfileResolutions& resolutions) {
        for (std::size_t at = 0; at < profile_.entries.size(); ++at) {
            const auto choice = resolutions.find(profile_.entries[at].entry_id);
            if (choice == resolutions.end()) continue;
            const ObservedWindow* window = inventory_.find_window(choice->second);
            if (window == nullptr) matches_[at] = Missing{};
            else if (!used_.contains(window->handle)) assign(at, *window);
        }
    }

    // Each open entry proposes the one free window of its identity that fits, if exactly one
    // does; a window proposed by exactly one entry goes to it.
    template <class Fits>
    void assign_unique_proposals(Fits fits) {
        std::vector<std::pair<std::size_t, const ObservedWindow*>> proposals;
        std::map<std::uint64_t, std::size_t> proposers;
        for (std::size_t at = 0; at < profile_.entries.size(); ++at) {
            if (!unresolved(at)) continue;
            const ObservedWindow* proposed = nullptr;
            std::size_t fitting = 0;
            for (const ObservedWindow* window : free_windows(at))
                if (fits(profile_.entries[at], *window)) {
                    proposed = window;
                    ++fitting;
                }
            if (fitting != 1) continue;
            proposals.emplace_back(at, proposed);
            ++proposers[proposed->handle];
        }
        for (const auto& [at, window] : proposals)
            if (proposers[window->handle] == 1) assign(at, *window);
    }

    void settle_the_rest() {
        std::map<IdentityKey, std::vector<std::size_t>> open;
        for (std::size_t at = 0; at < profile_.entries.size(); ++at)
            if (unresolved(at)) open[entry_keys_[at]].push_back(at);
        for (const auto& [key, entries] : open) {
            const std::vector<const ObservedWindow*> candidates = free_windows(entries.front());
            if (entries.size() == 1 && candidates.size() == 1) {
                assign(entries.front(), *candidates.front());
                continue;
            }
            std::vector<ProfileCandidate> listed;
            for (const ObservedWindow* window : candidates)
                listed.push_back({window->title, window->handle, window->instance_ordinal});
            for (std::size_t at : entries) {
                if (listed.empty()) matches_[at] = Missing{};
                else matches_[at] = Ambiguous{listed};
            }
        }
    }

    const WindowProfile& profile_;
    const WindowInventory& inventory_;
    std::vector<Match> matches_;
    std::map<IdentityKey, std::vector<const ObservedWindow*>> groups_;
    std::vector<IdentityKey> entry_keys_;
    std::set<std::uint64_t> used_;
};

// ---- placement ----

// `value` × `permille` ÷ 1000 in 64 bits, truncated toward zero, within the 32-bit range.
constexpr std::int32_t share_of(std::int32_t value, std::int32_t permille) {
    return to_i32(std::int64_t{value} * permille / 1000);
}

// A size kept within 1 … extent (at least 1 even when the extent is not).
constexpr std::int32_t fit_size(std::int64_t size, std::int32_t extent) {
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(std::min<std::int64_t>(std::max<std::int64_t>(size, 1), extent), 1));
}

// A position kept inside the work area as far as the size allows, the origin winning.
constexpr std::int32_t fit_position(std::int32_t position, std::int32_t origin, std::int32_t extent,
                                    std::int32_t size) {
    return std::max(std::min(position, sat_sub(sat_add(origin, extent), size)), origin);
}

constexpr std::int32_t rescaled(std::int32_t size, std::uint32_t to, std::uint32_t from) {
    const std::uint64_t scaled = static_cast<std::uint64_t>(std::max(size, 0)) * to / from;
    return static_cast<std::int32_t>(std::max<std::uint64_t>(std::min<std::uint64_t>(scaled, i32_max), 1));
}

Rect place_on(const ProfileEntry& entry, const ObservedMonitor& monitor) {
    const Rect& work = monitor.work_area;
    const RelativeRect& relative = entry.relative;
    Rect target;
    target.height = fit_size(share_of(work.height, relative.height_permille), work.height);
    target.width = fit_size(share_of(work.width, relative.width_permille), work.width);
    target.top = fit_position(to_i32(std::int64_t{work.top} + share_of(work.height, relative.top_permille)), work.top,
                              work.height, target.height);
    target.left = fit_position(to_i32(std::int64_t{work.left} + share_of(work.width, relative.left_permille)),
                               work.left, work.width, target.width);
    const std::uint32_t saved = entry.scale_percent.value_or(0);
    const std::uint32_t now = monitor.scale_observed ? monitor.scale_percent : 0;
    if (saved != 0 && now != 0 && saved != now) {
        target.width = fit_size(rescaled(target.width, now, saved), work.width);
        target.height = fit_size(rescaled(target.height, now, saved), work.height);
        target.left = fit_position(target.left, work.left, work.width, target.width);
        target.top = fit_position(target.top, work.top, work.height, target.height);
    }
    return target;
}

const ObservedMonitor* fallback_monitor(const WindowInventory& inventory) {
    if (inventory.monitors.empty()) return nullptr;
    const auto primary = std::ranges::find_if(inventory.monitors, &ObservedMonitor::primary);
    return primary != inventory.monitors.end() ? &*primary : &inventory.monitors.front();
}

void place_matched(LayoutDraft& draft, const ProfileEntry& entry, const ObservedWindow& window,
                   const WindowInventory& inventory) {
    if (window.is_protected()) {
        draft.protected_entries.push_back({entry.entry_id, window.notice.value_or("")});
        return;
    }
    LayoutStep step{window.title, std::nullopt, std::nullopt, entry.entry_id, window.handle, {}, entry.state};
    const ObservedMonitor* monitor = inventory.find_monitor(entry.monitor);
    if (monitor == nullptr) {
        monitor = fallback_monitor(inventory);
        if (monitor == nullptr) {
            draft.missing_entries.push_back(entry.entry_id);
            return;
        }
        if (std::ranges::find(draft.missing_monitors, entry.monitor) == draft.missing_monitors.end())
            draft.missing_monitors.push_back(entry.monitor);
        step.approximation = i18n::translate_with("backend.desktop.profiles.screenNotConnectedFallback",
                                                  {{"missing", entry.monitor}, {"fallback", monitor->label}});
        step.missing_monitor = entry.monitor;
    }
    step.target = place_on(entry, *monitor);
    draft.steps.push_back(std::move(step));
}

}  // namespace

std::expected<WindowProfile, DesktopError> capture_window_profile(std::string id, std::string name,
                                                                  const WindowInventory& inventory,
                                                                  std::span<const std::uint64_t> windows) {
    if (windows.size() > max_profile_windows)
        return std::unexpected(DesktopError::too_many(windows.size(), max_profile_windows));
    WindowProfile profile{std::move(id), std::move(name), {}};
    for (std::size_t at = 0; at < windows.size(); ++at)
        profile.entries.push_back(TRY(entry_for(inventory, windows[at], at + 1)));
    if (profile.entries.empty()) return std::unexpected(DesktopError::of(DesktopError::Kind::NotInspected));
    return profile;
}

LayoutDraft plan_window_profile(const WindowProfile& profile, const WindowInventory& inventory,
                                const ProfileResolutions& resolutions) {
    const std::vector<Match> matches = Matcher(profile, inventory).run(resolutions);
    LayoutDraft draft;
    for (std::size_t at = 0; at < matches.size(); ++at) {
        const ProfileEntry& entry = profile.entries[at];
        if (const auto* ambiguous = std::get_if<Ambiguous>(&matches[at]))
            draft.ambiguities.push_back({entry.entry_id, ambiguous->candidates});
        else if (const auto* matched = std::get_if<Matched>(&matches[at]))
            place_matched(draft, entry, *matched->window, inventory);
        else draft.missing_entries.push_back(entry.entry_id);
    }
    return draft;
}

}  // namespace zelvo::desktop
