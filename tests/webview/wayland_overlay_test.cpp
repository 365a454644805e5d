// The companion overlay of the GTK window host, GTK in the test's own process, on real headless
// Wayland compositors. On sway, which offers layer-shell, the overlay is a surface of the
// overlay layer: sway lists it among no windows, and what sway draws (a grim screenshot of its
// output) shows the overlay's pixels at its placement over the hub's main window, which a
// click there reaches (a virtual pointer of the test's own) until the overlay's menu opens.
// On Mutter, which offers no layer-shell, the show is refused before a window is built.
//
// GTK opens one display a process: each test runs in a process of its own, as ctest runs them.
#include <linux/input-event-codes.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>
#include <wayland-client.h>

#include "modules/companions/overlay_runtime.hpp"
#include "mutter_session.hpp"
#include "platform/capture_exclusion.hpp"
#include "platform/sim/sim_session_events.hpp"
#include "support/english_messages.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"
#include "sway_session.hpp"
#include "tools/assets/asset_pack.hpp"
#include "webview/app_context.hpp"
#include "webview/gtk_host.hpp"

// GTK, WebKit and their libraries keep some memory for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libfontconfig\n"
           "leak:libgobject-2.0\nleak:libglib-2.0\nleak:libgio-2.0\nleak:libwayland-client\nleak:libpango\n"
           "leak:libcairo\nleak:libEGL\nleak:libepoxy\nleak:libharfbuzz\nleak:libsoup\nleak:libgtk-layer-shell\n";
}

namespace zelvo::webview {
namespace {

using namespace std::chrono_literals;

// wlroots' virtual-pointer protocol (wlr-virtual-pointer-unstable-v1, version 1), as
// libwayland-client marshals the requests this client makes.
extern const wl_interface virtual_pointer;
const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* create_types[] = {&wl_seat_interface, &virtual_pointer};
const wl_message manager_requests[] = {{"create_virtual_pointer", "?on", create_types}, {"destroy", "", no_types}};
const wl_message pointer_requests[] = {{"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
                                       {"button", "uuu", no_types},   {"axis", "uuf", no_types},
                                       {"frame", "", no_types},       {"axis_source", "u", no_types},
                                       {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
                                       {"destroy", "", no_types}};
const wl_interface virtual_pointer_manager{"zwlr_virtual_pointer_manager_v1", 1, 2, manager_requests, 0, nullptr};
const wl_interface virtual_pointer{"zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, nullptr};
enum PointerRequest : std::uint32_t { MotionAbsolute = 1, Button = 2, Frame = 4 };

// A pointer device of the compositor's seat, moved and pressed by the test.
class VirtualPointer {
public:
    explicit VirtualPointer(const std::string& display_name) : display_(wl_display_connect(display_name.c_str())) {
        if (display_ == nullptr) return;
        static const wl_registry_listener listener{.global = bind,
                                                   .global_remove = [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry* registry = wl_display_get_registry(display_);
        wl_registry_add_listener(registry, &listener, this);
        (void)wl_display_roundtrip(display_);
        wl_registry_destroy(registry);
        if (manager_ != nullptr && seat_ != nullptr)
            pointer_ = wl_proxy_marshal_constructor(manager_, 0, &virtual_pointer, seat_, nullptr);
        (void)wl_display_roundtrip(display_);
    }
    ~VirtualPointer() {
        if (display_ != nullptr) wl_display_disconnect(display_);
    }
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    [[nodiscard]] bool ready() const { return pointer_ != nullptr; }

    // A left click at `x`, `y` of an output layout `width` by `height`.
    void click(int x, int y, int width, int height) {
        const auto at = [](int value) { return static_cast<std::uint32_t>(value); };
        wl_proxy_marshal(pointer_, MotionAbsolute, next_time(), at(x), at(y), at(width), at(height));
        wl_proxy_marshal(pointer_, Frame);
        for (const std::uint32_t state : {1U, 0U}) {
            wl_proxy_marshal(pointer_, Button, next_time(), std::uint32_t{BTN_LEFT}, state);
            wl_proxy_marshal(pointer_, Frame);
        }
        (void)wl_display_roundtrip(display_);
    }

private:
    static void bind(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto& self = *static_cast<VirtualPointer*>(data);
        const std::string_view offered = interface;
        if (offered == virtual_pointer_manager.name)
            self.manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &virtual_pointer_manager, 1));
        else if (offered == "wl_seat" && self.seat_ == nullptr)
            self.seat_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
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
    explicit WaylandClientSession(const std::string& display) {
        std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
        std::filesystem::create_symlink(display, folder_ / "wayland-test");
        setenv("WAYLAND_DISPLAY", "wayland-test", 1);
        setenv("GDK_BACKEND", "wayland", 1);
        unsetenv("DISPLAY");
        setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
        // No GPU here: WebKit draws in memory.
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    }

private:
    testing::TempDir folder_;
};

std::string source_file(const std::string& relative) {
    return testing::read_text(std::filesystem::path(ZELVO_SOURCE_DIR) / relative);
}

// The main window's page, all blue, and the overlay's, all red, so that each is known in a
// screenshot by its colour; each tells the host of every press on it.
constexpr std::string_view main_js = R"(
import { invoke } from '/assets/ipc.js';
document.documentElement.style.background = '#0000ff';
document.addEventListener('pointerdown', () => invoke('probe_pressed'));
await invoke('probe_ready');
)";
constexpr std::string_view overlay_js = R"(
import { invoke } from '/assets/ipc.js';
document.documentElement.style.background = '#ff0000';
document.addEventListener('pointerdown', () => invoke('probe_overlay_pressed'));
requestAnimationFrame(() => requestAnimationFrame(() => invoke('probe_overlay_painted')));
)";

assets::SourceFile asset(std::string key, std::string_view content) {
    return assets::SourceFile{std::move(key), std::vector<std::uint8_t>(content.begin(), content.end())};
}

std::string module_page(std::string_view script) {
    return R"(<!doctype html><html><head><script type="module" src=")" + std::string(script) +
           R"("></script></head><body></body></html>)";
}

// The host's context: the real policy and access table, the two pages, the main window.
struct OverlayContext {
    std::vector<std::uint8_t> blob;  // the table points into it
    AppContext context;
};

std::unique_ptr<OverlayContext> overlay_context() {
    auto made = std::make_unique<OverlayContext>();
    made->blob = assets::pack({asset("/assets/ipc.js", source_file("ui/src/bridge/ipc.js")), asset("/main.js", main_js),
                               asset("/overlay.js", overlay_js), asset("/index.html", module_page("/main.js")),
                               asset("/overlay.html", module_page("/overlay.js"))})
                     .value();
    made->context = generated_context(AssetTable::from_blob(made->blob).value()).value();
    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    main.title = "main";
    main.inner_size = {640, 480};
    made->context.windows = {main};
    return made;
}

// The commands the pages called, by name.
class Calls {
public:
    void take(hub::Invocation invocation) {
        invocation.answer.settle(hub::Settlement{true, std::string("null")});
        const std::scoped_lock lock(mutex_);
        ++counts_[invocation.command];
    }
    int count(const std::string& command) {
        const std::scoped_lock lock(mutex_);
        return counts_[command];
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// Runs the host's loop; `scenario` runs on a thread of its own once the main page has called,
// and the loop ends after it.
int run_with_main_page(GtkHost& host, Calls& calls, const std::function<void()>& scenario) {
    std::jthread thread;
    hub::Host::Handlers handlers;
    handlers.command = [&](hub::Invocation invocation) { calls.take(std::move(invocation)); };
    handlers.setup = [&]() -> std::expected<void, std::string> {
        thread = std::jthread([&] {
            if (testing::eventually([&] { return calls.count("probe_ready") > 0; }, 60s)) scenario();
            else ADD_FAILURE() << "the main page did not load";
            host.request_exit(0);
        });
        return {};
    };
    const int code = host.run(std::move(handlers));
    thread.join();
    return code;
}

std::shared_ptr<companions::CompanionOverlayRuntime> overlay_runtime(GtkHost& host, const std::filesystem::path& data) {
    auto companions = std::make_shared<companions::CompanionsState>(data / "companions", nullptr);
    companions->lock().value()->consents.consents.desktop_presence = true;
    return std::make_shared<companions::CompanionOverlayRuntime>(companions::OverlayParts{
        .folder = data / "companions",
        .companions = companions,
        .windows = companions::host_overlay_windows(&host),
        .exclusion = std::make_shared<platform::SimCaptureExclusion>(),
        .session = std::make_shared<platform::SimSessionEvents>(),
        .announce = nullptr,
    });
}

// A binary PPM screenshot, as grim writes it.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // RGB rows

    static Screenshot read(const std::filesystem::path& file) {
        Screenshot shot;
        std::ifstream in(file, std::ios::binary);
        std::string magic;
        int depth = 0;
        in >> magic >> shot.width >> shot.height >> depth;
        in.get();
        if (magic != "P6" || depth != 255 || shot.width <= 0 || shot.height <= 0) return {};
        shot.pixels.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3);
        in.read(reinterpret_cast<char*>(shot.pixels.data()), static_cast<std::streamsize>(shot.pixels.size()));
        return in ? shot : Screenshot{};
    }
    // "red", "blue" or "other" at a point; "outside" beyond the picture.
    [[nodiscard]] std::string colour(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return "outside";
        const auto at =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        const int red = pixels[at];
        const int green = pixels[at + 1];
        const int blue = pixels[at + 2];
        if (red > 200 && green < 60 && blue < 60) return "red";
        if (blue > 200 && red < 60 && green < 60) return "blue";
        return "other";
    }
};

Screenshot screenshot(const testing::SwaySession& sway, const testing::TempDir& folder) {
    const auto file = folder / "output.ppm";
    std::filesystem::remove(file);
    (void)testing::run_program({"grim", "-t", "ppm", "-o", "HEADLESS-1", file.string()}, std::nullopt,
                               {{"WAYLAND_DISPLAY", sway.wayland_display()}});
    return Screenshot::read(file);
}

TEST(WaylandOverlay, OnSwayItIsALayerSurfaceOverTheWindowsThatClicksPassThroughUntilItsMenuOpens) {
    testing::SwaySession sway;
    ASSERT_FALSE(sway.socket().empty()) << sway.log();
    VirtualPointer pointer(sway.wayland_display());
    ASSERT_TRUE(pointer.ready()) << "sway offers no virtual pointer";
    const WaylandClientSession session(sway.wayland_display());
    auto made = overlay_context();
    GtkHost host(std::move(made->context), {});
    testing::TempDir data;
    Calls calls;
    std::optional<companions::OverlayState> shown;
    std::vector<std::string> titles;
    Screenshot shot;
    int presses_before = 0;
    bool pressed_through = false;
    bool taken_with_menu = false;
    bool taken_again = false;

    EXPECT_EQ(
        run_with_main_page(
            host, calls,
            [&] {
                // The main window covers the output, under the overlay.
                (void)sway.ask({"[title=\"^main$\"]", "fullscreen", "enable"});
                auto runtime = overlay_runtime(host, data.path());
                auto state = runtime->apply_action(companions::OverlayAction::Show);
                if (!state || !state->placement) {
                    ADD_FAILURE() << (state ? "no placement" : state.error());
                    return;
                }
                shown = *state;
                const auto& placed = *state->placement;
                const int middle_x = placed.x + static_cast<int>(placed.width) / 2;
                const int middle_y = placed.y + static_cast<int>(placed.height) / 2;
                // WebKit may take long to start the overlay's page.
                (void)testing::eventually([&] { return calls.count("probe_overlay_painted") > 0; }, 60s);
                (void)testing::eventually([&] {
                    shot = screenshot(sway, data);
                    return shot.colour(middle_x, middle_y) == "red" && shot.colour(placed.x - 1, middle_y) == "blue";
                });
                titles = sway.titles();
                presses_before = calls.count("probe_pressed");
                pointer.click(middle_x, middle_y, 1920, 1080);
                pressed_through = testing::eventually([&] { return calls.count("probe_pressed") > presses_before; });
                // With its menu open the overlay takes the clicks itself, once the compositor
                // has its new input region; and it goes on taking them.
                if (runtime->set_menu_open(true)) {
                    const auto taken = [&](int clicks) {
                        return testing::eventually([&] { return calls.count("probe_overlay_pressed") >= clicks; }, 1s);
                    };
                    taken_with_menu = testing::eventually([&] {
                        pointer.click(middle_x, middle_y, 1920, 1080);
                        return taken(1);
                    });
                    presses_before = calls.count("probe_pressed");
                    pointer.click(middle_x, middle_y, 1920, 1080);
                    taken_again = taken(2) && calls.count("probe_pressed") == presses_before;
                }
                (void)runtime->apply_action(companions::OverlayAction::Stop);
            }),
        0);

    ASSERT_TRUE(shown);
    const auto& placed = *shown->placement;
    const int right = placed.x + static_cast<int>(placed.width) - 1;
    const int bottom = placed.y + static_cast<int>(placed.height) - 1;
    // Its pixels exactly at its placement (the output's corner), the main window's beside them.
    const std::vector<std::tuple<int, int, std::string>> expected{
        {placed.x, placed.y, "red"},      {right, bottom, "red"},         {placed.x - 1, placed.y, "blue"},
        {placed.x, placed.y - 1, "blue"}, {placed.x - 1, bottom, "blue"}, {right, placed.y - 1, "blue"}};
    for (const auto& [x, y, colour] : expected)
        EXPECT_EQ(shot.colour(x, y), colour)
            << x << "," << y << " of " << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height;
    // Not a window sway lays out.
    EXPECT_EQ(titles, std::vector<std::string>({"left one", "main", "right one"}));
    EXPECT_TRUE(pressed_through) << "the click at the overlay did not reach the window below";
    EXPECT_TRUE(taken_with_menu) << "the overlay with its menu open did not take the click";
    EXPECT_TRUE(taken_again) << "a second click with the menu open did not stay on the overlay";
}

TEST(WaylandOverlay, OnMutterWithoutLayerShellTheShowIsRefusedAndBuildsNoWindow) {
    testing::MutterSession mutter({"1920x1080"});
    const WaylandClientSession session(mutter.wayland_display());
    auto made = overlay_context();
    GtkHost host(std::move(made->context), {});
    testing::TempDir data;
    Calls calls;
    std::optional<std::expected<companions::OverlayState, std::string>> answer;
    bool built = true;

    EXPECT_EQ(run_with_main_page(
                  host, calls,
                  [&] {
                      answer = overlay_runtime(host, data.path())->apply_action(companions::OverlayAction::Show);
                      built = host.has_window("companion-overlay");
                  }),
              0);

    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::unexpected(testing::english_key("backend.companions.native.overlayNotOffered")));
    EXPECT_FALSE(built);
}

}  // namespace
}  // namespace zelvo::webview
