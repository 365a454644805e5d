#pragma once
// The window gate of the external reading context: the one place that decides which windows
// of the desktop a companion may look at. It admits an open, visible, unowned top-level
// window of the system's Settings app whose process is not elevated. The test over one
// window's facts is pure; listing, revalidation and the session id go through `WindowGate`,
// which the platform provides (this desktop has no Settings app: its gate offers nothing).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::companions {

using WindowHandle = std::uint64_t;

// The session id answered when the running program's session cannot be read.
inline constexpr std::uint32_t unknown_session_id = 4294967295U;
// At most this many candidates come out of one listing.
inline constexpr std::size_t candidate_limit = 4096;
// A candidate's caption keeps at most this many characters.
inline constexpr std::size_t caption_limit = 64;

enum class Elevation : std::uint8_t { NotElevated, Elevated, Undetermined };

// The first descendant window of the core window class.
struct CoreChild {
    WindowHandle window = 0;
    std::string class_name;
};

// What one inspection learns about one top-level window. Every fact a failing system call
// could not establish is absent, 0 or undetermined.
struct WindowFacts {
    bool visible = false;
    bool unowned = false;
    std::string class_name;
    std::optional<CoreChild> core_child;
    std::uint32_t process_id = 0;  // of the process behind the core child
    std::optional<std::string> process_image_name;
    Elevation elevation = Elevation::Undetermined;
};

struct CandidateWindow {
    std::string caption;
    WindowHandle window = 0;  // the top-level window, not its core child
    std::uint32_t process_id = 0;
    friend bool operator==(const CandidateWindow&, const CandidateWindow&) = default;
};

[[nodiscard]] bool is_settings_window(const WindowFacts& facts);

// The last component of a process image path (after the last backslash or slash) with
// A to Z lowered.
[[nodiscard]] std::string process_image_name(std::string_view path);

// A window title as the person is shown it: control characters dropped, at most 64 of the
// others kept.
[[nodiscard]] std::string candidate_caption(std::string_view title);

// One top-level window as a platform's enumeration reports it.
struct InspectedWindow {
    WindowHandle window = 0;
    std::string title;
    WindowFacts facts;
};

// The windows that pass the test, in the order given, with their captions; at most 4096.
[[nodiscard]] std::vector<CandidateWindow> qualifying_windows(std::span<const InspectedWindow> windows);

class WindowGate {
public:
    virtual ~WindowGate() = default;
    // The windows that qualify now; an empty list is a normal answer.
    [[nodiscard]] virtual std::vector<CandidateWindow> list_candidate_windows() = 0;
    // Whether the window still exists, still qualifies and still shows the given process.
    [[nodiscard]] virtual bool revalidate_chosen_window(WindowHandle window, std::uint32_t process_id) = 0;
    // The login session of the running program, or `unknown_session_id`.
    [[nodiscard]] virtual std::uint32_t current_session_id() = 0;
};

}  // namespace zelvo::companions
