/*
 * Puts a GTK window host on a real compositor, then drives and observes it from outside. The
 * process environment is set first, because GTK reads it on opening its display. A context of
 * packed pages then goes to a rig, whose run blocks in the host's loop while a scenario works on a
 * second thread. The pages report back as commands counted under a mutex, and those counts start
 * the scenario and let it wait for results. Clicks and screenshots use Wayland connections of
 * their own, so they test what the compositor does.
 */
#include "wayland_host_support.hpp"

#include <linux/input-event-codes.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support/program_run.hpp"

// GTK, WebKit and their libraries keep some memory for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libfontconfig\n"
           "leak:libgobject-2.0\nleak:libglib-2.0\nleak:libgio-2.0\nleak:libwayland-client\nleak:libpango\n"
           "leak:libcairo\nleak:libEGL\nleak:libepoxy\nleak:libharfbuzz\nleak:libsoup\nleak:libgtk-layer-shell\n";
}

namespace zelvo::webview::wayland_host {
namespace {

using namespace std::chrono_literals;

// wlroots' virtual-pointer protocol (wlr-virtual-pointer-unstable-v1, version 1), as
// libwayland-client marshals the requests this client makes.
extern const wl_interface virtual_pointer;
// One entry per argument, null where the argument is no object; five cover the longest such
// signature, "uuuuu".
const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* create_types[] = {&wl_seat_interface, &virtual_pointer};
const wl_message manager_requests[] = {{"create_virtual_pointer", "?on", create_types}, {"destroy", "", no_types}};
// A request's index here is its opcode on the wire, so requests that are never sent must keep
// their places: "button" is third, hence Button = 2.
const wl_message pointer_requests[] = {{"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
                                       {"button", "uuu", no_types},   {"axis", "uuf", no_types},
                                       {"frame", "", no_types},       {"axis_source", "u", no_types},
                                       {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
                                       {"destroy", "", no_types}};
const wl_interface virtual_pointer_manager{"zwlr_virtual_pointer_manager_v1", 1, 2, manager_requests, 0, nullptr};
const wl_interface virtual_pointer{"zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, nullptr};
enum PointerRequest : std::uint32_t { MotionAbsolute = 1, Button = 2, Frame = 4 };

// The main window's page, all blue, so that it is known in a screenshot by its colour.
constexpr std::string_view main_js = R"(
import { invoke } from '/assets/ipc.js';
document.documentElement.style.background = '#0000ff';
document.addEventListener('pointerdown', () => invoke('probe_pressed'));
await invoke('probe_ready');
)";

}  // namespace

// On any failure pointer_ stays null and ready() answers false. The first roundtrip delivers the
// registry's globals to bind, so manager_ and seat_ are known only after it; the second waits
// until the compositor has handled the creation.
VirtualPointer::VirtualPointer(const std::string& display_name) : display_(wl_display_connect(display_name.c_str())) {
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

VirtualPointer::~VirtualPointer() {
    if (display_ != nullptr) wl_display_disconnect(display_);
}

// Needs ready(), as pointer_ is used unchecked. The compositor scales the position by the given
// extent: 960 of 1920 is the middle. The roundtrip proves only that the compositor handled the
// requests, not that a page saw the press, so callers still have to wait for that.
void VirtualPointer::click(int x, int y, int width, int height) {
    // The marshal call is variadic, so each argument must already have the type its signature
    // letter names.
    const auto at = [](int value) { return static_cast<std::uint32_t>(value); };
    wl_proxy_marshal(pointer_, MotionAbsolute, next_time(), at(x), at(y), at(width), at(height));
    wl_proxy_marshal(pointer_, Frame);
    // Press (1), then release (0), each closed by its own frame so that they arrive as separate
    // events.
    for (const std::uint32_t state : {1U, 0U}) {
        wl_proxy_marshal(pointer_, Button, next_time(), std::uint32_t{BTN_LEFT}, state);
        wl_proxy_marshal(pointer_, Frame);
    }
    (void)wl_display_roundtrip(display_);
}

void VirtualPointer::bind(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& self = *static_cast<VirtualPointer*>(data);
    const std::string_view offered = interface;
    if (offered == virtual_pointer_manager.name)
        self.manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &virtual_pointer_manager, 1));
    else if (offered == "wl_seat" && self.seat_ == nullptr)
        self.seat_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

WaylandClientSession::WaylandClientSession(const std::string& display) {
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
    // A relative WAYLAND_DISPLAY is resolved against XDG_RUNTIME_DIR, so the link must lie in the
    // folder that variable names.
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

std::string SwayClient::fault() const {
    // Checked first, since without sway the pointer is missing too and would hide the cause.
    if (sway.socket().empty()) return "sway did not start: " + sway.log();
    return pointer.ready() ? std::string() : std::string("sway offers no virtual pointer");
}

std::string source_file(const std::string& relative) {
    return testing::read_text(std::filesystem::path(ZELVO_SOURCE_DIR) / relative);
}

assets::SourceFile asset(std::string key, std::string_view content) {
    return assets::SourceFile{std::move(key), std::vector<std::uint8_t>(content.begin(), content.end())};
}

// A module script may import and await at its top level, as main_js does, and runs only after the
// document is parsed.
std::string module_page(std::string_view script) {
    return R"(<!doctype html><html><head><script type="module" src=")" + std::string(script) +
           R"("></script></head><body></body></html>)";
}

std::unique_ptr<HostContext> host_context(std::vector<assets::SourceFile> pages) {
    auto made = std::make_unique<HostContext>();
    pages.push_back(asset("/assets/ipc.js", source_file("ui/src/bridge/ipc.js")));
    pages.push_back(asset("/main.js", main_js));
    pages.push_back(asset("/index.html", module_page("/main.js")));
    // The blob is stored before the table is made from it and must outlive the context; HostRig
    // therefore keeps `made` after moving the context out.
    made->blob = assets::pack(pages).value();
    made->context = generated_context(AssetTable::from_blob(made->blob).value()).value();
    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    main.title = "main";
    main.inner_size = {640, 480};
    made->context.windows = {main};
    return made;
}

// Settles before locking, so the mutex is not held while the answer is delivered.
void Calls::take(hub::Invocation invocation) {
    invocation.answer.settle(hub::Settlement{true, std::string("null")});
    const std::scoped_lock lock(mutex_);
    ++counts_[invocation.command];
}

int Calls::count(const std::string& command) {
    const std::scoped_lock lock(mutex_);
    return counts_[command];
}

int HostRig::run(const std::function<void()>& scenario) {
    // Declared outside setup, which must return at once for the loop to go on while the scenario
    // runs.
    std::jthread thread;
    hub::Host::Handlers handlers;
    handlers.command = [&](hub::Invocation invocation) { calls.take(std::move(invocation)); };
    handlers.setup = [&]() -> std::expected<void, std::string> {
        thread = std::jthread([&] {
            if (testing::eventually([&] { return calls.count("probe_ready") > 0; }, 60s)) scenario();
            else ADD_FAILURE() << "the main page did not load";
            // Also reached when the page never loads, so a failed start ends the loop instead of
            // hanging the test.
            host.request_exit(0);
        });
        return {};
    };
    const int code = host.run(std::move(handlers));
    thread.join();
    return code;
}

Screenshot Screenshot::read(const std::filesystem::path& file) {
    Screenshot shot;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int depth = 0;
    in >> magic >> shot.width >> shot.height >> depth;
    // Skips the single whitespace byte after the depth; otherwise every colour would shift by one
    // byte.
    in.get();
    if (magic != "P6" || depth != 255 || shot.width <= 0 || shot.height <= 0) return {};
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3);
    in.read(reinterpret_cast<char*>(shot.pixels.data()), static_cast<std::streamsize>(shot.pixels.size()));
    return in ? shot : Screenshot{};
}

// At width 1920, point (10, 2) starts at byte (2 * 1920 + 10) * 3 = 11550. An empty screenshot
// answers "outside" everywhere.
std::string Screenshot::colour(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return "outside";
    const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    const int red = pixels[at];
    const int green = pixels[at + 1];
    const int blue = pixels[at + 2];
    if (red > 200 && green < 60 && blue < 60) return "red";
    if (blue > 200 && red < 60 && green < 60) return "blue";
    return "other";
}

Screenshot screenshot(const testing::SwaySession& sway, const testing::TempDir& folder) {
    const auto file = folder / "output.ppm";
    // Without this, a failed grim run would leave the previous picture to be read as the current
    // one.
    std::filesystem::remove(file);
    (void)testing::run_program({"grim", "-t", "ppm", "-o", "HEADLESS-1", file.string()}, std::nullopt,
                               {{"WAYLAND_DISPLAY", sway.wayland_display()}});
    return Screenshot::read(file);
}

}  // namespace zelvo::webview::wayland_host
