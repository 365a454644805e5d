#pragma once
// The GTK window host in the test's own process on a real headless Wayland compositor: the
// session GTK and WebKit look for, the host's context with the main window's page (all blue,
// telling the host once it runs and of every press on it) and the side windows' pages, the
// commands the pages call, the host's loop around a scenario, a pointer device of the test's
// own, and what sway draws, read back with grim.
//
// GTK opens one display a process: each test runs in a process of its own, as ctest runs them.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <wayland-client.h>

#include "mutter_session.hpp"
#include "support/test_support.hpp"
#include "sway_session.hpp"
#include "tools/assets/asset_pack.hpp"
#include "webview/app_context.hpp"
#include "webview/gtk_host.hpp"

namespace zelvo::webview::wayland_host {

// A pointer device of the compositor's seat (wlroots' virtual-pointer protocol), moved and
// pressed by the test.
class VirtualPointer {
public:
    explicit VirtualPointer(const std::string& display_name);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    [[nodiscard]] bool ready() const { return pointer_ != nullptr; }
    // A left click at `x`, `y` of an output layout `width` by `height`.
    void click(int x, int y, int width, int height);

private:
    static void bind(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t);
    std::uint32_t next_time() { return time_ += 10; }

    wl_display* display_;
    wl_proxy* manager_ = nullptr;
    wl_proxy* seat_ = nullptr;
    wl_proxy* pointer_ = nullptr;
    std::uint32_t time_ = 0;
};

// GTK and WebKit on the compositor of `display` (a whole path), with the desktop session they
// look for in a temporary folder; set before the host's loop opens the display. The display is
// named in the runtime folder, where WebKit's sandbox looks for it.
class WaylandClientSession {
public:
    explicit WaylandClientSession(const std::string& display);

private:
    testing::TempDir folder_;
};

// A headless sway of the test's own, a pointer device on it, and GTK's session on it.
struct SwayClient {
    testing::SwaySession sway;
    VirtualPointer pointer{sway.wayland_display()};
    WaylandClientSession session{sway.wayland_display()};

    // What keeps the test from running on it; empty when nothing does.
    [[nodiscard]] std::string fault() const;
};

// A headless Mutter of the test's own with one 1920 by 1080 monitor, and GTK's session on it.
struct MutterClient {
    testing::MutterSession mutter{{"1920x1080"}};
    WaylandClientSession session{mutter.wayland_display()};
};

std::string source_file(const std::string& relative);
assets::SourceFile asset(std::string key, std::string_view content);
// A page that runs the module `script`.
std::string module_page(std::string_view script);

// The host's context: the real policy and access table, the main window (640 by 480) with its
// page, and `pages`, the side windows' files.
struct HostContext {
    std::vector<std::uint8_t> blob;  // the table points into it
    AppContext context;
};
std::unique_ptr<HostContext> host_context(std::vector<assets::SourceFile> pages);

// The commands the pages called, by name.
class Calls {
public:
    void take(hub::Invocation invocation);
    int count(const std::string& command);

private:
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// The host on its context, the commands its pages call and a folder of the test's; made once
// GTK's session is set.
struct HostRig {
    explicit HostRig(std::unique_ptr<HostContext> context)
        : made(std::move(context)), host(std::move(made->context), {}) {}

    // Runs the host's loop; `scenario` runs on a thread of its own once the main page has
    // called "probe_ready", and the loop ends after it.
    int run(const std::function<void()>& scenario);

    std::unique_ptr<HostContext> made;
    GtkHost host;
    Calls calls;
    testing::TempDir data;
};

// A binary PPM screenshot, as grim writes it.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // RGB rows

    static Screenshot read(const std::filesystem::path& file);
    // "red", "blue" or "other" at a point; "outside" beyond the picture.
    [[nodiscard]] std::string colour(int x, int y) const;
};

// What sway shows on its output HEADLESS-1, through a file in `folder`.
Screenshot screenshot(const testing::SwaySession& sway, const testing::TempDir& folder);

}  // namespace zelvo::webview::wayland_host
