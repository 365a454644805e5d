// The external reading context on this desktop, and the opener of a settings page. The
// desktop has no Settings app, so its gate offers no window and the accessibility back-end is
// never reached; the login session comes from the kernel's audit session id.
#include "modules/companions/external_desktop.hpp"

#include <charconv>
#include <fstream>
#include <iterator>

#include "core/threads.hpp"

namespace zelvo::companions {
namespace {

class DesktopWindowGate final : public WindowGate {
public:
    std::vector<CandidateWindow> list_candidate_windows() override { return {}; }
    bool revalidate_chosen_window(WindowHandle, std::uint32_t) override { return false; }
    std::uint32_t current_session_id() override {
        std::ifstream file("/proc/self/sessionid");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return parse_session_id(text);
    }
};

std::string_view settings_address(ExternalDestination destination) {
    return destination == ExternalDestination::SoundOutput ? "ms-settings:sound" : "ms-settings:display";
}

}  // namespace

std::uint32_t parse_session_id(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint32_t id = unknown_session_id;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return unknown_session_id;
    return id;
}

std::shared_ptr<WindowGate> make_desktop_window_gate() { return std::make_shared<DesktopWindowGate>(); }

ControlSource desktop_control_source() {
    return [](WindowHandle, std::vector<std::int32_t>) { return std::optional<std::vector<ControlReading>>(); };
}

bool open_settings_page(platform::ProcessLauncher& launcher, ExternalDestination destination) {
    const platform::LaunchRequest request{.argv = {"xdg-open", std::string(settings_address(destination))},
                                          .time_limit = settings_opener_limit};
    auto opener = start_reporting_thread("companions", "opener", [&launcher, &request] {
        const auto result = launcher.run(request);
        return result && result->succeeded();
    });
    if (!opener) return false;
    const auto opened = opener->join();
    return opened && *opened;
}

}  // namespace zelvo::companions
