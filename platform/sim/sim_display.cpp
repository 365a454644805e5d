/*
 * Answers display queries and changes from a JSON state file instead of real hardware. The calls
 * that work on the state go through transact, which locks, loads, runs a lambda on the parsed
 * state and saves when that lambda reports a change; inspect is its read-only form. No state is
 * cached in the object, so a change made by another process is seen at the next call. Armed
 * refusals live in the same file, so one process can arm a refusal that another one meets.
 */
#include "platform/sim/sim_display.hpp"

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/documents.hpp"

namespace zelvo::platform {
namespace {

using nlohmann::json;

// A display state is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t max_state_bytes = 4 * 1024 * 1024;

json mode_to_json(const MonitorMode& mode) {
    return {{"width", mode.width},
            {"height", mode.height},
            {"refreshMhz", mode.refresh_mhz},
            {"orientationDegrees", mode.orientation_degrees}};
}
// Width, height and refresh are required: at() throws when one is missing, and
// sim_display_state_from_text turns that into "no state". Orientation may be left out and is then
// 0.
MonitorMode mode_from_json(const json& value) {
    return {value.at("width").get<std::uint32_t>(), value.at("height").get<std::uint32_t>(),
            value.at("refreshMhz").get<std::uint32_t>(), value.value("orientationDegrees", std::uint16_t{0})};
}
json optional_mode_to_json(const std::optional<MonitorMode>& mode) {
    return mode ? mode_to_json(*mode) : json(nullptr);
}
std::optional<MonitorMode> optional_mode_from_json(const json& value) {
    if (value.is_null()) return std::nullopt;
    return mode_from_json(value);
}
json optional_text_to_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
std::optional<std::string> optional_text_from_json(const json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

// The key names here must match those state_from_json reads. Most of them are optional there, so a
// name changed on one side alone would load as a default instead of failing.
json state_to_json(const SimDisplayState& state) {
    json monitors = json::array();
    for (const SimMonitor& monitor : state.monitors) {
        json offered = json::array();
        for (const MonitorMode& mode : monitor.offered) offered.push_back(mode_to_json(mode));
        monitors.push_back({{"key", monitor.key},
                            {"x", monitor.x},
                            {"y", monitor.y},
                            {"offered", std::move(offered)},
                            {"current", optional_mode_to_json(monitor.current)},
                            {"stored", optional_mode_to_json(monitor.stored)},
                            {"active", monitor.active}});
    }
    const SimDisplayRefusals& refusals = state.refusals;
    return {{"monitors", std::move(monitors)},
            {"builtIn", optional_text_to_json(state.built_in)},
            {"primary", optional_text_to_json(state.primary)},
            {"remoteSession", state.remote_session},
            {"refuse",
             {{"query", refusals.query},
              {"change", refusals.change},
              {"changesBeforeRefusal", refusals.changes_before_refusal},
              {"primary", refusals.primary},
              {"validation", refusals.validation},
              {"apply", refusals.apply}}}};
}

SimDisplayState state_from_json(const json& value) {
    SimDisplayState state;
    // "monitors" must be present, though it may be an empty array, and each entry needs a "key".
    // The other fields of an entry fall back to defaults, and for the modes a missing key and an
    // explicit null mean the same.
    for (const json& item : value.at("monitors")) {
        SimMonitor monitor{item.at("key").get<std::string>(),
                           item.value("x", 0),
                           item.value("y", 0),
                           {},
                           optional_mode_from_json(item.value("current", json(nullptr))),
                           optional_mode_from_json(item.value("stored", json(nullptr))),
                           item.value("active", false)};
        for (const json& mode : item.value("offered", json::array())) monitor.offered.push_back(mode_from_json(mode));
        state.monitors.push_back(std::move(monitor));
    }
    state.built_in = optional_text_from_json(value.value("builtIn", json(nullptr)));
    state.primary = optional_text_from_json(value.value("primary", json(nullptr)));
    state.remote_session = value.value("remoteSession", false);
    // Without a "refuse" object, the defaults below leave each refusal at zero, which is unarmed.
    const json refuse = value.value("refuse", json::object());
    state.refusals = {
        refuse.value("query", 0U),  refuse.value("change", 0),     refuse.value("changesBeforeRefusal", 0U),
        refuse.value("primary", 0), refuse.value("validation", 0), refuse.value("apply", 0)};
    return state;
}

// Holds the exclusive lock on the file beside the state for one call.
class StateLock {
public:
    explicit StateLock(const std::filesystem::path& file) {
        // A model without a file has nothing to share, so it takes no lock.
        if (file.empty()) return;
        std::error_code ignored;
        // On a first run the directory may not exist yet, and open could not create the lock file
        // in it.
        std::filesystem::create_directories(file.parent_path(), ignored);
        // For display.json this opens display.json.lock. O_CLOEXEC matters because a flock belongs
        // to the open file description: a program started meanwhile would inherit the descriptor
        // and keep the lock held after this process closes its own.
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Closing the descriptor releases the lock. The lock file itself stays on disk: if it were
    // deleted, one process could hold the old file while another locks a newly created one.
    ~StateLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

// A missing file is a machine without monitors; an unreadable or malformed one is no state.
std::optional<SimDisplayState> load(const std::filesystem::path& file) {
    // No path reads like a missing file: a state without monitors. nullopt is kept for a file that
    // exists but gives no usable state, so callers can tell the two apart.
    if (file.empty()) return SimDisplayState{};
    auto text = read_limited(file, max_state_bytes);
    if (!text) {
        if (text.error().kind == DocumentError::Kind::NotFound) return SimDisplayState{};
        return std::nullopt;
    }
    return sim_display_state_from_text(*text);
}

bool save(const std::filesystem::path& file, const SimDisplayState& state) {
    // With no file a change cannot be kept, so transact answers its `otherwise` value for it.
    if (file.empty()) return false;
    return write_file_atomically(file.parent_path(), file, state_to_json(state).dump(2)).has_value();
}

// Runs `act` on the state under the lock and writes the state back when `act` says it changed
// it. `otherwise` is the answer when there is no state to act on.
template <class Result, class Act>
Result transact(const std::filesystem::path& file, Result otherwise, Act act) {
    // The lock is held until return, so load, act and save form one step for other processes.
    // `act` must not call back into SimDisplay: a second StateLock opens the lock file anew, and
    // its flock would wait forever for this one.
    StateLock lock(file);
    auto state = load(file);
    if (!state) return otherwise;
    bool changed = false;
    Result result = act(*state, changed);
    // A result computed by `act` counts only once it is stored; when saving fails the caller gets
    // `otherwise`, not a success the file doesn't show.
    if (changed && !save(file, *state)) return otherwise;
    return result;
}

// `act` sees a const state and `changed` stays false, so nothing is written. Without a readable
// state the answer is an empty Result: false, nullopt or an empty vector.
template <class Act>
auto inspect(const std::filesystem::path& file, Act act) {
    using Result = decltype(act(std::declval<const SimDisplayState&>()));
    return transact<Result>(file, Result{}, [&](SimDisplayState& state, bool&) { return act(state); });
}

// The pointer goes into state.monitors and lasts only while that vector isn't resized or replaced.
// With duplicate keys the first entry wins.
SimMonitor* find(SimDisplayState& state, std::string_view key) {
    auto it = std::ranges::find(state.monitors, key, &SimMonitor::key);
    return it == state.monitors.end() ? nullptr : &*it;
}
const SimMonitor* find(const SimDisplayState& state, std::string_view key) {
    // The cast only lets both overloads share one search, which modifies nothing; the result is
    // const again.
    return find(const_cast<SimDisplayState&>(state), key);
}

// Answers an armed refusal once and clears it.
template <class Code>
Code take(Code& armed, bool& changed) {
    // Zero means unarmed, so it cannot be used as a refusal code. Setting `changed` gets the
    // cleared slot saved; otherwise the next call would load the same refusal again. `changed` is
    // never reset here, so an earlier change is kept.
    const Code code = std::exchange(armed, Code{});
    if (code != Code{}) changed = true;
    return code;
}

// The current mode comes first, then the stored one, then the first offered. A monitor with none
// of them cannot take part in a topology.
std::optional<MonitorMode> usable_mode(const SimMonitor& monitor) {
    if (monitor.current) return monitor.current;
    if (monitor.stored) return monitor.stored;
    if (!monitor.offered.empty()) return monitor.offered.front();
    return std::nullopt;
}

// The monitors the topology makes active, or none when the machine cannot show it.
std::vector<std::size_t> topology_members(const SimDisplayState& state, DisplayTopology topology) {
    std::vector<std::size_t> usable;
    for (std::size_t at = 0; at < state.monitors.size(); ++at)
        if (usable_mode(state.monitors[at])) usable.push_back(at);
    // An unset built_in equals no key, so Internal then finds nothing and External takes the first
    // usable monitor.
    auto is_built_in = [&](std::size_t at) { return state.monitors[at].key == state.built_in; };
    switch (topology) {
        case DisplayTopology::Internal: {
            auto it = std::ranges::find_if(usable, is_built_in);
            return it == usable.end() ? std::vector<std::size_t>{} : std::vector<std::size_t>{*it};
        }
        // Only one screen is chosen even if several are external: with usable A (built in), B and
        // C, the answer is B alone.
        case DisplayTopology::External: {
            auto it = std::ranges::find_if_not(usable, is_built_in);
            return it == usable.end() ? std::vector<std::size_t>{} : std::vector<std::size_t>{*it};
        }
        case DisplayTopology::Clone:
        case DisplayTopology::Extend: return usable.size() >= 2 ? usable : std::vector<std::size_t>{};
    }
    return {};
}

// Clone puts every screen at the origin; extend lines them up left to right.
void arrange(SimDisplayState& state, DisplayTopology topology, const std::vector<std::size_t>& members) {
    for (SimMonitor& monitor : state.monitors) monitor.active = false;
    std::int32_t next_x = 0;
    for (std::size_t at : members) {
        SimMonitor& monitor = state.monitors[at];
        // Fixes the fallback mode as current, since current_mode reads that field alone. Monitors
        // left out keep their current mode and return with it later.
        monitor.current = usable_mode(monitor);
        monitor.active = true;
        monitor.y = 0;
        monitor.x = topology == DisplayTopology::Extend ? next_x : 0;
        // Widths of 1920 and 2560 put the screens at x 0 and 1920 when extended; in clone the sum
        // is not used.
        next_x += static_cast<std::int32_t>(monitor.current->width);
    }
    const SimMonitor* primary = state.primary ? find(state, *state.primary) : nullptr;
    // A primary that is still active is kept; otherwise the first member takes over, so the
    // primary is never left on a screen that was just switched off.
    if (!primary || !primary->active) state.primary = state.monitors[members.front()].key;
}

}  // namespace

std::string SimDisplay::describe() const {
    if (note_.empty()) return fmt::format("SimDisplay {{ file: \"{}\" }}", file_.string());
    return fmt::format("SimDisplay {{ file: \"{}\", note: \"{}\" }}", file_.string(), note_);
}

bool SimDisplay::remote_session() {
    return inspect(file_, [](const SimDisplayState& state) { return state.remote_session; });
}

DisplayRestoreTarget SimDisplay::restore_target() const {
    if (file_.empty()) return {};
    // display_state_from_environment looks at this variable first, so a process started with it
    // resolves to the same file.
    return {{{std::string(display_state_variable), file_.string()}}};
}

std::expected<std::vector<DisplayPath>, std::uint32_t> SimDisplay::active_paths() {
    using Answer = std::expected<std::vector<DisplayPath>, std::uint32_t>;
    // Uses transact rather than inspect because an armed query refusal has to be cleared in the
    // file, and because an unreadable state must answer an error, not an empty list.
    return transact<Answer>(
        file_, std::unexpected(display_state_unreadable), [](SimDisplayState& state, bool& changed) {
            if (const std::uint32_t code = take(state.refusals.query, changed)) return Answer(std::unexpected(code));
            std::vector<DisplayPath> paths;
            for (const SimMonitor& monitor : state.monitors)
                if (monitor.active)
                    paths.push_back({monitor.key, monitor.x, monitor.y, usable_mode(monitor).value_or(MonitorMode{})});
            return Answer(std::move(paths));
        });
}

std::optional<std::string> SimDisplay::primary_monitor() {
    return inspect(file_, [](const SimDisplayState& state) { return state.primary; });
}

std::vector<MonitorMode> SimDisplay::offered_modes(std::string_view monitor, std::size_t limit) {
    return inspect(file_, [&](const SimDisplayState& state) {
        const SimMonitor* found = find(state, monitor);
        if (!found) return std::vector<MonitorMode>{};
        // Clamped so the range stays inside the list: 3 offered modes with limit 2 give the first
        // two, with limit 5 all three.
        const auto count = static_cast<std::ptrdiff_t>(std::min(limit, found->offered.size()));
        return std::vector<MonitorMode>(found->offered.begin(), found->offered.begin() + count);
    });
}

std::optional<MonitorMode> SimDisplay::current_mode(std::string_view monitor) {
    return inspect(file_, [&](const SimDisplayState& state) -> std::optional<MonitorMode> {
        const SimMonitor* found = find(state, monitor);
        // An inactive monitor may still hold a current mode in the state, but it is answered as
        // having none.
        return found && found->active ? found->current : std::nullopt;
    });
}

std::optional<MonitorMode> SimDisplay::stored_mode(std::string_view monitor) {
    return inspect(file_, [&](const SimDisplayState& state) -> std::optional<MonitorMode> {
        const SimMonitor* found = find(state, monitor);
        return found ? found->stored : std::nullopt;
    });
}

std::int32_t SimDisplay::change_mode(std::string_view monitor, const MonitorMode& mode) {
    return transact(file_, display_change_bad_param, [&](SimDisplayState& state, bool& changed) {
        // After refuse_next_change(-2, 2), two calls count down 2 to 0 and go on to the normal
        // checks, the third answers -2 and disarms, and the fourth is normal again. A counted call
        // uses up its pass even if the checks below reject it.
        if (state.refusals.change != 0 && state.refusals.changes_before_refusal > 0) {
            --state.refusals.changes_before_refusal;
            changed = true;
        } else if (const std::int32_t code = take(state.refusals.change, changed)) {
            return code;
        }
        SimMonitor* found = find(state, monitor);
        if (!found || !found->active) return display_change_bad_param;
        // The mode must equal an offered one; a near match is not rounded to it. The stored mode
        // is left alone on success.
        if (std::ranges::find(found->offered, mode) == found->offered.end()) return display_change_bad_mode;
        found->current = mode;
        changed = true;
        return 0;
    });
}

std::int32_t SimDisplay::set_primary(std::string_view monitor) {
    return transact(file_, display_change_bad_param, [&](SimDisplayState& state, bool& changed) {
        if (const std::int32_t code = take(state.refusals.primary, changed)) return code;
        const SimMonitor* found = find(state, monitor);
        if (!found || !found->active) return display_change_bad_param;
        state.primary = std::string(monitor);
        changed = true;
        return 0;
    });
}

std::int32_t SimDisplay::validate_topology(DisplayTopology topology) {
    return transact(file_, display_config_not_supported, [&](SimDisplayState& state, bool& changed) {
        // The refusal is the only thing this call can change. The choice of members is the one
        // apply_topology makes, so both agree on the same state.
        if (const std::int32_t code = take(state.refusals.validation, changed)) return code;
        return topology_members(state, topology).empty() ? display_config_not_supported : 0;
    });
}

std::int32_t SimDisplay::apply_topology(DisplayTopology topology) {
    return transact(file_, display_config_not_supported, [&](SimDisplayState& state, bool& changed) {
        if (const std::int32_t code = take(state.refusals.apply, changed)) return code;
        const auto members = topology_members(state, topology);
        // Must come before arrange, which reads the first member.
        if (members.empty()) return display_config_not_supported;
        arrange(state, topology, members);
        changed = true;
        return 0;
    });
}

bool SimDisplay::set_up(const SimDisplayState& state) {
    // Locks directly instead of using transact, which would first need a readable state; this way
    // a malformed file can be replaced too. The lock keeps the write from landing inside another
    // process's load and save.
    StateLock lock(file_);
    return save(file_, state);
}

std::optional<SimDisplayState> SimDisplay::read_back() const {
    StateLock lock(file_);
    return load(file_);
}

namespace {
// The member pointer picks the slot, and its type must match the code's. Arming again overwrites
// the earlier value, and a code of 0 disarms.
template <class Code>
void arm(const std::filesystem::path& file, Code SimDisplayRefusals::*slot, Code code) {
    (void)transact(file, false, [&](SimDisplayState& state, bool& changed) {
        state.refusals.*slot = code;
        changed = true;
        return true;
    });
}
}  // namespace

void SimDisplay::refuse_next_query(std::uint32_t code) { arm(file_, &SimDisplayRefusals::query, code); }
void SimDisplay::refuse_next_change(std::int32_t code, std::uint32_t passing) {
    // The count is stored before the code because these are two transactions: in the other order,
    // a change arriving between them could meet the code with the count still 0 and be refused too
    // early.
    arm(file_, &SimDisplayRefusals::changes_before_refusal, passing);
    arm(file_, &SimDisplayRefusals::change, code);
}
void SimDisplay::refuse_next_primary(std::int32_t code) { arm(file_, &SimDisplayRefusals::primary, code); }
void SimDisplay::refuse_next_validation(std::int32_t code) { arm(file_, &SimDisplayRefusals::validation, code); }
void SimDisplay::refuse_next_apply(std::int32_t code) { arm(file_, &SimDisplayRefusals::apply, code); }

std::optional<SimDisplayState> sim_display_state_from_text(std::string_view text) {
    try {
        return state_from_json(json::parse(text));
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::filesystem::path display_state_from_environment(const EnvironmentLookup& lookup) {
    // A variable set to an empty string counts as unset: with XDG_STATE_HOME empty and HOME at
    // /home/u, the path is /home/u/.local/state/zelvo/display.json.
    auto set = [&](std::string_view name) -> std::optional<std::string> {
        auto value = lookup(name);
        if (value && !value->empty()) return value;
        return std::nullopt;
    };
    if (auto file = set(display_state_variable)) return *file;
    if (auto state = set("XDG_STATE_HOME")) return std::filesystem::path(*state) / "zelvo" / "display.json";
    if (auto home = set("HOME")) return std::filesystem::path(*home) / ".local" / "state" / "zelvo" / "display.json";
    return {};
}

}  // namespace zelvo::platform
