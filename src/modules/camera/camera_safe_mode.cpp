/*
 * Keeps a camera-active indicator window in step with a saved switch and with current camera use.
 * Changing the switch, refreshing and reporting camera activity follow one path: take the lock,
 * confirm other camera users from the leases, then let the reconcile step build or dismiss the
 * window. Building happens with the lock released, so the shared state carries a creation flag and
 * a window generation, and conditions are checked again once the lock is back. Failures end up as
 * text in the state's last error, which the snapshots carry.
 */
#include "modules/camera/camera_safe_mode.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/i18n/i18n.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::camera {

struct CameraSafeMode::State {
    std::optional<IndicatorWindowId> window;
    std::optional<std::string> last_error;
    // Clock reading before which no new indicator is attempted; empty means no wait. A failed
    // creation sets it and a successful one clears it.
    std::optional<std::uint64_t> retry_at_ms;
    // Revision of the settings last loaded or saved; a change of the switch must name this number.
    std::uint64_t revision = 0;
    // Grows by one with each stored window, so an answer about an earlier window can be told from
    // one about the current window.
    std::uint64_t generation = 0;
    // Highest report sequence accepted so far; lower ones are ignored.
    std::uint64_t activity_sequence = 0;
    bool enabled = false;
    bool runtime_camera_active = false;
    bool other_camera_users = false;
    // True while one caller builds a window with the lock released; it keeps a second caller from
    // building another.
    bool creating = false;
    bool capture_excluded = false;
    // Set while the latest lease snapshot failed, so that a reconcile in the same pass does not
    // wipe the message just written.
    bool error_from_confirmation = false;

    [[nodiscard]] bool camera_active() const { return runtime_camera_active || other_camera_users; }
    void clear_error_unless_confirmation() {
        if (!error_from_confirmation) last_error.reset();
    }
    [[nodiscard]] CameraSafeModeSnapshot snapshot() const {
        return {enabled, camera_active(), window.has_value(), capture_excluded, revision, last_error};
    }
};

namespace {

constexpr std::string_view main_window_missing =
    "A janela principal do Zelvo não está disponível para posicionar o indicador.";

struct RequestStep {
    IndicatorRequest request;
    std::string_view key;
};
// Sent in array order. Show stands last, so the window is asked to appear only after the earlier
// requests have succeeded.
constexpr std::array<RequestStep, 6> indicator_requests{{
    {IndicatorRequest::IgnoreCursor, "backend.cameraSafeMode.safeIndicatorCouldNot"},
    {IndicatorRequest::NotFocusable, "backend.cameraSafeMode.safeIndicatorCouldNot2"},
    {IndicatorRequest::NotClosable, "backend.cameraSafeMode.safeIndicatorCouldNot3"},
    {IndicatorRequest::SkipTaskbar, "backend.cameraSafeMode.safeIndicatorCouldNot4"},
    {IndicatorRequest::AlwaysOnTop, "backend.cameraSafeMode.safeIndicatorCouldNot5"},
    {IndicatorRequest::Show, "backend.cameraSafeMode.couldNotShowCamera"},
}};

std::string with_error(std::string_view key, const std::string& error) {
    return i18n::translate_with(key, {{"error", error}});
}

}  // namespace

// Works in physical pixels and divides by the scale at the end. A 1920 wide monitor at x 0, y 0
// and scale 1 gives (1650, 18); one 3840 wide at x 1920 and scale 2 gives ((1920 + 3840 - 504 -
// 36) / 2, 18) = (2610, 18). A scale below 1 counts as 1, so a zero scale never becomes the
// divisor.
std::pair<double, double> indicator_position(const Monitor& monitor) {
    const double s = std::max(monitor.scale, 1.0);
    // The cast makes the sum floating point. In integers, a negative monitor.x added to the
    // unsigned width would be converted to unsigned, and a negative sum would wrap to a huge
    // number.
    const double x = (monitor.x + static_cast<double>(monitor.width) - indicator_width * s - indicator_margin * s) / s;
    const double y = (monitor.y + indicator_margin * s) / s;
    return {x, y};
}

std::expected<bool, std::string> read_safe_mode_settings(const nlohmann::ordered_json& value) {
    // [true] yields true, while [] and [1] fall through to the object check and are refused there.
    if (value.is_array() && value.size() == 1 && value[0].is_boolean()) return value[0].get<bool>();
    if (!value.is_object()) return std::unexpected(std::string("expected an object with the member `enabled`"));
    std::optional<bool> enabled;
    for (const auto& [key, member] : value.items()) {
        if (key != "enabled") return std::unexpected(fmt::format("unexpected member `{}`", key));
        if (enabled) return std::unexpected(std::string("duplicate member `enabled`"));
        if (!member.is_boolean()) return std::unexpected(std::string("`enabled` must be a boolean"));
        enabled = member.get<bool>();
    }
    // Reached with nothing read when the object is empty.
    if (!enabled) return std::unexpected(std::string("missing member `enabled`"));
    return *enabled;
}

CameraSafeMode::CameraSafeMode(std::shared_ptr<IndicatorWindows> windows,
                               std::shared_ptr<settings::ModuleSettingsStore> settings,
                               std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases,
                               std::shared_ptr<const Clock> clock)
    : windows_(std::move(windows)),
      settings_(std::move(settings)),
      leases_(std::move(leases)),
      clock_(std::move(clock)),
      state_(std::make_unique<State>()) {
    auto guard = state_.lock_ignoring_poison();
    State& state = **guard;
    auto loaded = settings_->load(safe_mode_module_id);
    if (!loaded) {
        state.last_error = with_error("backend.cameraSafeMode.couldNotReadCamera", loaded.error().text());
        return;
    }
    // Taken over before the settings are parsed: even when they turn out invalid, the state holds
    // the stored revision, and a later change of the switch can be matched against it.
    state.revision = loaded->revision;
    auto enabled = read_safe_mode_settings(loaded->settings);
    if (!enabled) {
        state.last_error = with_error("backend.cameraSafeMode.safeModeSettingsAre", enabled.error());
        return;
    }
    state.enabled = *enabled;
}

CameraSafeMode::~CameraSafeMode() {
    auto guard = state_.lock();
    if (!guard) return;
    // The stored id is emptied in the same step that hands it over, so one window is not dismissed
    // twice.
    if (auto window = std::exchange((**guard)->window, std::nullopt)) dismiss(*window);
    (**guard)->capture_excluded = false;
}

// Asks for an ordinary close first; hiding and destroying follow only when that request was not
// delivered. Callers pass an id that is no longer in the state or was never put there.
void CameraSafeMode::dismiss(IndicatorWindowId window) {
    if (windows_->request_close(window)) return;
    windows_->hide(window);
    windows_->destroy(window);
}

// Must run under the lock and before the reconcile step, which reads the values written here. When
// the lease snapshot fails, other users count as absent and camera_active() rests on the runtime's
// own report alone.
void CameraSafeMode::confirm_camera_users(State& state) {
    auto snapshot = leases_->snapshot();
    if (!snapshot) {
        state.other_camera_users = false;
        state.error_from_confirmation = true;
        state.last_error = with_error("backend.cameraSafeMode.couldNotConfirmCamera", snapshot.error().text());
        return;
    }
    state.error_from_confirmation = false;
    state.other_camera_users =
        std::ranges::any_of(snapshot->resources, [](const device_leases::ResourceLeaseView& view) {
            // Grants of the camera module itself are left out, since its use arrives through
            // report_camera_activity. A camera resource held by that module alone gives false; one
            // further grant from another module gives true.
            return view.key.resource() == device_leases::ResourceKind::Camera &&
                   std::ranges::any_of(view.grants,
                                       [](const auto& grant) { return grant.first.name_space() != camera_module_id; });
        });
}

// Expects an engaged guard and hands it back engaged. With the mode off or no camera in use it
// removes the window; otherwise it builds one unless a window exists, a build is under way or the
// retry time has not come.
CameraSafeModeSnapshot CameraSafeMode::reconcile_indicator(std::optional<Guard>& guard) {
    State* state = (*guard)->get();
    if (!state->enabled || !state->camera_active()) {
        if (auto window = std::exchange(state->window, std::nullopt)) dismiss(*window);
        state->capture_excluded = false;
        state->clear_error_unless_confirmation();
        return state->snapshot();
    }
    if (state->window || state->creating) return state->snapshot();
    // After a failure at 12000 ms the retry time is 17000: a call at 16999 returns here, one at
    // 17000 tries again.
    if (state->retry_at_ms && clock_->now_ms() < *state->retry_at_ms) return state->snapshot();
    // Set before the lock is released, so whoever takes the lock next already sees the build under
    // way.
    state->creating = true;
    guard.reset();
    std::expected<IndicatorWindowId, std::string> created;
    try {
        created = create_indicator();
    } catch (...) {
        created = std::unexpected(i18n::translate("backend.cameraSafeMode.cameraSafeIndicatorFailed"));
    }
    guard.emplace(state_.lock_ignoring_poison());
    state = (*guard)->get();
    state->creating = false;
    if (!created) {
        state->last_error = created.error();
        state->capture_excluded = false;
        state->retry_at_ms = clock_->now_ms() + indicator_retry_ms;
    } else if (state->enabled && state->camera_active() && !state->window) {
        state->window = *created;
        ++state->generation;
        state->retry_at_ms.reset();
        state->capture_excluded = true;
        state->clear_error_unless_confirmation();
    } else {
        dismiss(*created);
    }
    return state->snapshot();
}

// Runs without the lock and therefore leaves the state untouched; the caller stores the id or the
// error.
std::expected<IndicatorWindowId, std::string> CameraSafeMode::create_indicator() {
    if (!windows_->keeps_windows_above())
        return std::unexpected(i18n::translate("backend.cameraSafeMode.indicatorNotOffered"));
    if (!windows_->has_main_window()) return std::unexpected(i18n::translate_source_text(main_window_missing));
    IndicatorWindowSpec spec;
    spec.title = i18n::translate_source_text(spec.title);
    if (const auto monitor = windows_->main_window_monitor()) spec.position = indicator_position(*monitor);
    auto window = windows_->build(spec);
    if (!window) return std::unexpected(with_error("backend.cameraSafeMode.couldNotCreateCamera", window.error()));
    // Collects the steps that can fail once the window exists, so that a single place below
    // dismisses it whichever step stops.
    auto finish = [&]() -> std::expected<void, std::string> {
        if (auto handle = windows_->native_handle(*window); !handle)
            return std::unexpected(with_error("backend.cameraSafeMode.couldNotObtainIndicator", handle.error()));
        if (auto excluded = windows_->exclude_from_capture(*window); !excluded)
            return std::unexpected(i18n::translate_with("backend.cameraSafeMode.windowsRefusedToExclude",
                                                        {{"fromWin32", excluded.error()}}));
        auto affinity = windows_->capture_affinity(*window);
        if (!affinity)
            return std::unexpected(
                i18n::translate_with("backend.cameraSafeMode.windowsDidNotAllow", {{"fromWin32", affinity.error()}}));
        // The value read back must equal the constant exactly; any other, such as 0x1, fails the
        // creation and appears in hexadecimal in the message.
        if (*affinity != capture_excluded_affinity)
            return std::unexpected(i18n::translate_with("backend.cameraSafeMode.windowsConfirmedUnexpectedAffinity",
                                                        {{"affinity", fmt::format("0x{:x}", *affinity)}}));
        for (const auto& step : indicator_requests)
            if (auto sent = windows_->request(*window, step.request); !sent)
                return std::unexpected(with_error(step.key, sent.error()));
        return {};
    };
    if (auto finished = finish(); !finished) {
        dismiss(*window);
        return std::unexpected(std::move(finished).error());
    }
    return *window;
}

// Holding revision 4, a call that expects 3 is refused with both numbers in the text. The settings
// are saved before the state changes, so a failed save leaves switch and revision as they were.
std::expected<CameraSafeModeSnapshot, std::string> CameraSafeMode::set_enabled(bool enabled,
                                                                               std::uint64_t expected_revision) {
    std::optional<Guard> guard(state_.lock_ignoring_poison());
    State& state = ***guard;
    if (expected_revision != state.revision)
        return std::unexpected(i18n::translate_with(
            "backend.cameraSafeMode.safeModeSettingsChanged",
            {{"revision", std::to_string(state.revision)}, {"expectedRevision", std::to_string(expected_revision)}}));
    nlohmann::ordered_json value = {{"enabled", enabled}};
    auto saved = settings_->save(safe_mode_module_id, expected_revision, std::move(value));
    if (!saved) return std::unexpected(with_error("backend.cameraSafeMode.couldNotSaveCamera", saved.error().text()));
    state.enabled = enabled;
    state.revision = saved->revision;
    // Cleared before the leases are confirmed, because that step may write a fresh error that has
    // to survive.
    state.last_error.reset();
    confirm_camera_users(state);
    return reconcile_indicator(guard);
}

// Works in two locked stretches with the visibility query between them. The id and generation are
// copied in the first and compared in the second.
CameraSafeModeSnapshot CameraSafeMode::refresh() {
    std::optional<std::pair<IndicatorWindowId, std::uint64_t>> stored;
    {
        auto guard = state_.lock_ignoring_poison();
        if ((*guard)->window) stored = {{*(*guard)->window, (*guard)->generation}};
    }
    bool lost = false;
    if (stored) {
        const auto visible = windows_->is_visible(stored->first);
        // A failed query counts as lost, just like a window that is not visible.
        lost = !visible || !*visible;
    }
    std::optional<Guard> guard(state_.lock_ignoring_poison());
    State& state = ***guard;
    confirm_camera_users(state);
    // If generation 3 was asked about and 4 is stored by now, the answer concerns an old window
    // and is dropped. On a match the id is forgotten, and the reconcile below can build a
    // replacement.
    if (lost && state.window && state.generation == stored->second) {
        state.window.reset();
        state.capture_excluded = false;
    }
    return reconcile_indicator(guard);
}

void CameraSafeMode::report_camera_activity(bool active, std::uint64_t sequence) {
    std::optional<Guard> guard(state_.lock_ignoring_poison());
    State& state = ***guard;
    // After sequence 7, a late 6 is ignored while another 7 is still accepted.
    if (sequence < state.activity_sequence) return;
    state.activity_sequence = sequence;
    state.runtime_camera_active = active;
    confirm_camera_users(state);
    (void)reconcile_indicator(guard);
}

CameraSafeModeSnapshot CameraSafeMode::snapshot() { return (*state_.lock_ignoring_poison())->snapshot(); }

// Reports success whatever happens; a failure shows in the snapshot's last_error instead.
std::expected<void, std::string> CameraSafeMode::refresh_indicator() {
    (void)refresh();
    return {};
}

}  // namespace zelvo::camera
