#pragma once
// The window gate of the external reading context: the one place that decides which windows
// of the desktop a companion may look at. It admits an open, visible, unowned top-level
// window of the system's Settings app whose process is not elevated. The test over one
// window's facts is pure; the facts, the listing, the session id and what marks the Settings
// app come from the platform's `WindowGate` (on this desktop: the running desktop's own
// settings program, by its process's image name).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_gate.hpp"

namespace zelvo::companions {

using platform::CoreChild;
using platform::Elevation;
using platform::InspectedWindow;
using platform::SettingsAppMarks;
using platform::unknown_session_id;
using platform::WindowFacts;
using platform::WindowHandle;

// At most this many candidates come out of one listing.
inline constexpr std::size_t candidate_limit = 4096;
// A candidate's caption keeps at most this many characters.
inline constexpr std::size_t caption_limit = 64;

struct CandidateWindow {
    std::string caption;
    WindowHandle window = 0;  // the top-level window, not its core child
    std::uint32_t process_id = 0;
    friend bool operator==(const CandidateWindow&, const CandidateWindow&) = default;
};

// Visible and unowned, of the app's window class and core child where it has them, of one of
// its image names, and not elevated; tested in that order.
[[nodiscard]] bool is_settings_window(const WindowFacts& facts, const SettingsAppMarks& app);

// The last component of a process image path (after the last backslash or slash) with
// A to Z lowered.
[[nodiscard]] std::string process_image_name(std::string_view path);

// A window title as the person is shown it: control characters dropped, at most 64 of the
// others kept.
[[nodiscard]] std::string candidate_caption(std::string_view title);

// The windows that pass the test, in the order given, with their captions; at most 4096.
[[nodiscard]] std::vector<CandidateWindow> qualifying_windows(std::span<const InspectedWindow> windows,
                                                              const SettingsAppMarks& app);

// The desktop's windows that qualify now; an empty list is a normal answer.
[[nodiscard]] std::vector<CandidateWindow> list_candidate_windows(platform::WindowGate& gate);
// Whether the window still exists, still qualifies and still shows the given process.
[[nodiscard]] bool revalidate_chosen_window(platform::WindowGate& gate, WindowHandle window, std::uint32_t process_id);

}  // namespace zelvo::companions
