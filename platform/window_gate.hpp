#pragma once
// What the desktop tells about its top-level windows, for the companions' window gate: the
// facts one inspection learns about each window, one window inspected again, the login
// session of the running program, and what marks the system's Settings app among them. The
// back-end only reports; which windows a companion may look at is decided over these facts by
// the companions module. This desktop's back-end reports the X11 session's windows with their
// processes, and marks the running desktop's own settings program
// (platform/linux/settings_windows.hpp); the simulated one reports the windows a test scripts
// (platform/sim/sim_settings_windows.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::platform {

using WindowHandle = std::uint64_t;

// The session id answered when the running program's session cannot be read.
inline constexpr std::uint32_t unknown_session_id = 4294967295U;

enum class Elevation : std::uint8_t { NotElevated, Elevated, Undetermined };

// The first descendant window of the core window class.
struct CoreChild {
    WindowHandle window = 0;
    std::string class_name;
    friend bool operator==(const CoreChild&, const CoreChild&) = default;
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
    friend bool operator==(const WindowFacts&, const WindowFacts&) = default;
};

// What marks a top-level window as the system's Settings app. A desktop of frame windows knows
// it by the window's class, the core window inside it and its process's image name; a
// desktop whose settings program draws its own windows by the image name alone.
struct SettingsAppMarks {
    std::vector<std::string> window_classes;      // the window's class is one of them; empty: any class
    std::optional<std::string> core_child_class;  // the core child's class; none: no core child looked for
    std::vector<std::string> image_names;         // the process's image name is one of them
    friend bool operator==(const SettingsAppMarks&, const SettingsAppMarks&) = default;
};

// The Settings app of a desktop of frame windows.
[[nodiscard]] inline SettingsAppMarks frame_settings_app() {
    return {.window_classes = {"ApplicationFrameWindow", "Windows.UI.Core.CoreWindow"},
            .core_child_class = "Windows.UI.Core.CoreWindow",
            .image_names = {"systemsettings.exe"}};
}

// One top-level window as the enumeration reports it.
struct InspectedWindow {
    WindowHandle window = 0;
    std::string title;
    WindowFacts facts;
    friend bool operator==(const InspectedWindow&, const InspectedWindow&) = default;
};

// Stateless towards its callers and safe to call from any thread.
class WindowGate {
public:
    virtual ~WindowGate() = default;
    // Every top-level window with its facts, in the desktop's enumeration order; an empty list
    // is a normal answer.
    [[nodiscard]] virtual std::vector<InspectedWindow> top_level_windows() = 0;
    // The window's facts now; none, without inspecting anything, when it no longer exists.
    [[nodiscard]] virtual std::optional<WindowFacts> inspect_window(WindowHandle window) = 0;
    // The login session of the running program, or `unknown_session_id`.
    [[nodiscard]] virtual std::uint32_t current_session_id() = 0;
    // What marks the system's Settings app on this desktop.
    [[nodiscard]] virtual SettingsAppMarks settings_app() = 0;
};

}  // namespace zelvo::platform
