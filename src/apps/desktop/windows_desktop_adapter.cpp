#include "apps/desktop/windows_desktop_adapter.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/text.hpp"
#include "platform/window_system.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

constexpr std::size_t max_class_characters = 127;
constexpr std::size_t max_title_characters = 255;

Rect rect_of(const platform::ScreenRect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

DesktopError refused(std::string reason) {
    return DesktopError::of(DesktopError::Kind::WindowsRefused, std::move(reason));
}

// The window system's refusal in plain words; a session that lets no program list or move
// windows says so by its name.
DesktopError refused(const platform::WindowSystem& system, std::uint32_t code) {
    const std::optional<std::string> session = system.session_without_windows();
    if (code == platform::not_offered && session)
        return DesktopError::of(DesktopError::Kind::Text,
                                session->empty()
                                    ? i18n::translate("backend.desktop.windowsAdapter.waylandOffersNoWindows")
                                    : i18n::translate_with("backend.desktop.windowsAdapter.sessionOffersNoWindows",
                                                           {{"session", *session}}));
    return refused(window_system_reason(code));
}

DesktopError refused_code(const platform::WindowSystem& system, std::uint32_t code) {
    if (code == platform::invalid_window_handle) return DesktopError::of(DesktopError::Kind::NotFound);
    return refused(system, code);
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

ObservedMonitor observe(const platform::SystemMonitor& monitor) {
    ObservedMonitor observed{monitor.device, {}, false, 0, rect_of(monitor.bounds), rect_of(monitor.work_area),
                             monitor.primary};
    if (monitor.mode_width && *monitor.mode_width != 0 && monitor.bounds.width > 0) {
        observed.scale_observed = true;
        observed.scale_percent = static_cast<std::uint32_t>(std::uint64_t{*monitor.mode_width} * 100 /
                                                            static_cast<std::uint64_t>(monitor.bounds.width));
    }
    const std::string name =
        monitor.primary ? i18n::translate("backend.desktop.windowsAdapter.primaryScreen") : monitor.device;
    observed.label =
        name + " (" + std::to_string(monitor.bounds.width) + "×" + std::to_string(monitor.bounds.height) + ")";
    return observed;
}

struct Surroundings {
    std::vector<ObservedMonitor> monitors;
    std::map<std::uint32_t, std::string> process_names;  // lower-cased
};

std::map<std::uint32_t, std::string> lower_case_names(platform::WindowSystem& system) {
    std::map<std::uint32_t, std::string> names = system.process_names();
    for (auto& [pid, name] : names) name = ascii_lower(std::move(name));
    return names;
}

std::string process_name(const Surroundings& around, std::uint32_t process_id) {
    const auto found = around.process_names.find(process_id);
    return found == around.process_names.end() ? std::string() : found->second;
}

// Access and notice, in the order the system's facts are tried.
std::pair<WindowAccess, std::optional<std::string>> access_of(platform::WindowSystem& system,
                                                              const platform::SystemWindow& window,
                                                              const std::string& title) {
    if (window.rect.height <= 0 || title.empty() || window.rect.width <= 0)
        return {WindowAccess::NotCandidate, i18n::translate("backend.desktop.windowsAdapter.thisWindowDoesNot")};
    if (window.tool_window || window.no_activate)
        return {WindowAccess::NotCandidate, i18n::translate("backend.desktop.windowsAdapter.itIsSystemTools")};
    // A window that names no process (many X programs set no process id) is an ordinary window
    // of the session: only a named process this user cannot open marks it as another's.
    if (window.process_id == 0 || system.can_open_process(window.process_id)) return {WindowAccess::Manageable, {}};
    return {WindowAccess::Elevated, i18n::translate("backend.desktop.windowsAdapter.itBelongsToProcess")};
}

std::optional<ObservedWindow> classify(platform::WindowSystem& system, const Surroundings& around,
                                       const platform::SystemWindow& window, std::uint32_t ordinal) {
    if (!window.visible) return std::nullopt;
    ObservedWindow observed;
    observed.title = std::string(truncate_to_characters(window.title, max_title_characters));
    observed.window_class = std::string(truncate_to_characters(window.class_name, max_class_characters));
    observed.rect = rect_of(window.rect);
    observed.application = process_name(around, window.process_id);
    std::tie(observed.access, observed.notice) = access_of(system, window, observed.title);
    observed.instance_ordinal = ordinal;
    observed.handle = window.handle;
    observed.monitor = most_overlapped_monitor(around.monitors, observed.rect);
    observed.state = window.minimised   ? WindowState::Minimised
                     : window.maximised ? WindowState::Maximised
                                        : WindowState::Normal;
    return observed;
}

}  // namespace

std::string window_system_reason(std::uint32_t code) {
    switch (code) {
        case 0: return i18n::translate("backend.desktop.windowsAdapter.refusalWithoutReason");
        case platform::access_denied: return i18n::translate("backend.desktop.windowsAdapter.refusalNotAllowed");
        case platform::not_offered: return i18n::translate("backend.desktop.windowsAdapter.refusalNotOffered");
        case platform::invalid_window_handle:
            return i18n::translate("backend.desktop.windowsAdapter.refusalWindowGone");
        case platform::no_answer: return i18n::translate("backend.desktop.windowsAdapter.refusalNoAnswer");
        default:
            return i18n::translate_with("backend.desktop.windowsAdapter.refusalWithCode",
                                        {{"code", std::to_string(code)}});
    }
}

std::string WindowsDesktopAdapter::describe() const { return "WindowsDesktopAdapter"; }

std::expected<std::vector<ObservedMonitor>, DesktopError> WindowsDesktopAdapter::list_monitors() {
    auto monitors = system_->monitors();
    if (!monitors) return std::unexpected(refused(*system_, monitors.error()));
    std::vector<ObservedMonitor> observed;
    observed.reserve(monitors->size());
    for (const platform::SystemMonitor& monitor : *monitors) observed.push_back(observe(monitor));
    return observed;
}

std::expected<std::vector<ObservedWindow>, DesktopError> WindowsDesktopAdapter::list_windows() {
    auto monitors = list_monitors();
    if (!monitors) return std::unexpected(std::move(monitors).error());
    const Surroundings around{std::move(*monitors), lower_case_names(*system_)};
    auto windows = system_->top_level_windows();
    if (!windows) return std::unexpected(refused(*system_, windows.error()));
    std::map<std::pair<std::string, std::string>, std::uint32_t> ordinals;
    std::vector<ObservedWindow> observed;
    for (const platform::SystemWindow& window : *windows) {
        if (window.owner != 0) continue;
        const std::string class_name(truncate_to_characters(window.class_name, max_class_characters));
        std::uint32_t& counter = ordinals[{process_name(around, window.process_id), class_name}];
        const std::uint32_t ordinal = counter;
        if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
        if (auto record = classify(*system_, around, window, ordinal)) observed.push_back(std::move(*record));
    }
    return observed;
}

std::expected<Rect, DesktopError> WindowsDesktopAdapter::set_window_rect(std::uint64_t window, const Rect& rect) {
    if (auto moved = system_->set_window_pos(window, {rect.left, rect.top, rect.width, rect.height}); !moved)
        return std::unexpected(refused_code(*system_, moved.error()));
    auto landed = system_->window_rect(window);
    if (!landed) return std::unexpected(refused_code(*system_, landed.error()));
    return rect_of(*landed);
}

std::expected<void, DesktopError> WindowsDesktopAdapter::set_topmost(std::uint64_t window, bool on) {
    if (auto set = system_->set_topmost(window, on); !set) return std::unexpected(refused(*system_, set.error()));
    return {};
}

std::expected<void, DesktopError> WindowsDesktopAdapter::show_overlay(
    const std::optional<PresentationOverlayConfig>& config) {
    if (!config) return {};
    if (system_->remote_session())
        return std::unexpected(
            DesktopError::of(DesktopError::Kind::Unsupported,
                             i18n::translate("backend.desktop.windowsAdapter.presentationOverlayIsNot")));
    // The presentation overlay does not exist in this version.
    return std::unexpected(DesktopError::of(DesktopError::Kind::Unsupported,
                                            i18n::translate("backend.desktop.windowsAdapter.overlayDoesNotExistYet")));
}

std::optional<ObservedWindow> WindowsDesktopAdapter::foreground_window() {
    auto window = system_->foreground_window();
    if (!window) return std::nullopt;
    auto monitors = list_monitors();
    const Surroundings around{monitors ? std::move(*monitors) : std::vector<ObservedMonitor>{},
                              lower_case_names(*system_)};
    return classify(*system_, around, *window, 0);
}

SessionFlags WindowsDesktopAdapter::session_flags() {
    SessionFlags flags{system_->remote_session(), false};
    if (auto monitors = list_monitors(); monitors && !monitors->empty())
        flags.scale_observed = std::ranges::all_of(*monitors, &ObservedMonitor::scale_observed);
    return flags;
}

}  // namespace zelvo::desktop
