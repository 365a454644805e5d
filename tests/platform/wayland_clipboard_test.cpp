// The clipboard on a real headless sway: the session's clipboard, as make_platform chooses it for
// a compositor with data-control, watched by the clipboard app's own listener. Text copied
// by wl-copy (another client) enters the history; a copy that offers the password managers'
// hint beside its text does not; the app's copies read back through wl-paste. The offer with
// the hint is made by a data-control client of the test's own, as a password manager would
// make it: wl-copy offers one type alone. The window in front, for a paste's target check, is
// the view sway focuses, or the window KWin activates; the compositor's windows are offered to
// paste into, and a paste for the one chosen is staged once it is in front.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wayland-client.h>

#include "apps/clipboard/clipboard_state.hpp"
#include "core/unique_fd.hpp"
#include "kwin_session.hpp"
#include "platform/linux/kwin_scripting.hpp"
#include "platform/linux/kwin_window_system.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "platform/linux/sway_ipc.hpp"
#include "platform/linux/sway_window_system.hpp"
#include "platform/linux/wl_clipboard.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "support/english_messages.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"
#include "sway_session.hpp"

namespace zelvo::platform {
namespace {

using testing::SwaySession;

// The data-control protocol's requests and events this client uses, as libwayland-client
// marshals them (wlroots' wlr-data-control-unstable-v1, version 1).
extern const wl_interface data_control_source;
extern const wl_interface data_control_device;
extern const wl_interface data_control_offer;
const wl_interface* source_types[] = {&data_control_source};
const wl_interface* device_types[] = {&data_control_device, &wl_seat_interface};
const wl_interface* selection_types[] = {&data_control_source};
const wl_interface* offer_types[] = {&data_control_offer};
const wl_interface* none[] = {nullptr, nullptr};
const wl_message manager_requests[] = {
    {"create_data_source", "n", source_types}, {"get_data_device", "no", device_types}, {"destroy", "", none}};
const wl_message device_requests[] = {{"set_selection", "?o", selection_types}, {"destroy", "", none}};
const wl_message device_events[] = {
    {"data_offer", "n", offer_types}, {"selection", "?o", offer_types}, {"finished", "", none}};
const wl_message source_requests[] = {{"offer", "s", none}, {"destroy", "", none}};
const wl_message source_events[] = {{"send", "sh", none}, {"cancelled", "", none}};
const wl_message offer_requests[] = {{"receive", "sh", none}, {"destroy", "", none}};
const wl_message offer_events[] = {{"offer", "s", none}};
const wl_interface data_control_manager{"zwlr_data_control_manager_v1", 1, 3, manager_requests, 0, nullptr};
const wl_interface data_control_device{"zwlr_data_control_device_v1", 1, 2, device_requests, 3, device_events};
const wl_interface data_control_source{"zwlr_data_control_source_v1", 1, 2, source_requests, 2, source_events};
const wl_interface data_control_offer{"zwlr_data_control_offer_v1", 1, 2, offer_requests, 1, offer_events};

// A client of the compositor that owns the clipboard with the bytes of each MIME type given,
// serving them from a thread of its own until it is dropped or another selection replaces it.
class DataControlOffer {
public:
    DataControlOffer(const std::string& display_name, std::map<std::string, std::string> types)
        : types_(std::move(types)), display_(wl_display_connect(display_name.c_str())) {
        if (display_ == nullptr) {
            ADD_FAILURE() << "cannot connect to " << display_name;
            return;
        }
        wl_registry* registry = wl_display_get_registry(display_);
        static const wl_registry_listener globals{.global = bind,
                                                  .global_remove = [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry, &globals, this);
        wl_display_roundtrip(display_);
        wl_registry_destroy(registry);
        if (manager_ == nullptr || seat_ == nullptr) {
            ADD_FAILURE() << "the compositor offers no data-control";
            return;
        }
        source_ = wl_proxy_marshal_constructor(manager_, 0, &data_control_source, nullptr);
        auto* source = source_;
        static void (*serve[])() = {reinterpret_cast<void (*)()>(&DataControlOffer::send),
                                    reinterpret_cast<void (*)()>(&DataControlOffer::cancelled)};
        wl_proxy_add_listener(source, serve, this);
        for (const auto& [type, bytes] : types_) wl_proxy_marshal(source, 0, type.c_str());
        device_ = wl_proxy_marshal_constructor(manager_, 1, &data_control_device, nullptr, seat_);
        static void (*offers[])() = {reinterpret_cast<void (*)()>(&DataControlOffer::offered),
                                     reinterpret_cast<void (*)()>(&DataControlOffer::selected),
                                     reinterpret_cast<void (*)()>(&DataControlOffer::finished)};
        wl_proxy_add_listener(device_, offers, this);
        wl_proxy_marshal(device_, 0, source);
        wl_display_roundtrip(display_);
        server_ = std::jthread([this] { run(); });
    }
    ~DataControlOffer() {
        if (server_.joinable()) {
            (void)::write(stop_[1], "x", 1);
            server_.join();
        }
        if (display_ != nullptr) wl_display_dispatch_pending(display_);  // the offers it read
        for (wl_proxy* offer : offers_) wl_proxy_destroy(offer);
        for (wl_proxy* proxy : {source_, device_, manager_, seat_})
            if (proxy != nullptr) wl_proxy_destroy(proxy);
        if (display_ != nullptr) wl_display_disconnect(display_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    DataControlOffer(const DataControlOffer&) = delete;
    DataControlOffer& operator=(const DataControlOffer&) = delete;

private:
    static void bind(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto& self = *static_cast<DataControlOffer*>(data);
        if (std::strcmp(interface, data_control_manager.name) == 0)
            self.manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &data_control_manager, 1));
        else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self.seat_ == nullptr)
            self.seat_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
    static void send(void* data, wl_proxy*, const char* type, int32_t fd) {
        const auto& types = static_cast<DataControlOffer*>(data)->types_;
        if (const auto found = types.find(type); found != types.end())
            (void)::write(fd, found->second.data(), found->second.size());
        ::close(fd);
    }
    // The offers of the selections this client sees are not read.
    static void offered(void* data, wl_proxy*, wl_proxy* offer) {
        static_cast<DataControlOffer*>(data)->offers_.push_back(offer);
    }
    static void selected(void*, wl_proxy*, wl_proxy*) {}
    static void finished(void*, wl_proxy*) {}
    static void cancelled(void* data, wl_proxy*) { static_cast<DataControlOffer*>(data)->replaced_ = true; }

    void run() {
        while (!replaced_) {
            wl_display_flush(display_);
            pollfd watched[] = {{wl_display_get_fd(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0 || watched[1].revents != 0) return;
            if (wl_display_dispatch(display_) < 0) return;
        }
    }

    std::map<std::string, std::string> types_;
    wl_display* display_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* seat_ = nullptr;
    wl_proxy* source_ = nullptr;
    wl_proxy* device_ = nullptr;
    std::vector<wl_proxy*> offers_;
    bool replaced_ = false;
    int stop_[2]{-1, -1};
    bool piped_ = ::pipe(stop_) == 0;
    std::jthread server_;
};

// The clipboard app's state over the clipboard the session's detection chooses.
class WaylandClipboardApp {
public:
    explicit WaylandClipboardApp(const SwaySession& sway)
        : environment_{{"WAYLAND_DISPLAY", sway.wayland_display()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}},
          clipboard_(data_control_clipboard(environment_, std::make_shared<LinuxProcessLauncher>(), nullptr)) {}

    [[nodiscard]] const std::shared_ptr<SystemClipboard>& clipboard() const { return clipboard_; }
    [[nodiscard]] apps::clipboard::ClipboardState& state() { return *state_; }
    // Whether an entry holds exactly `text`.
    [[nodiscard]] bool holds(const std::string& text) {
        const auto found = state_->entries(text);
        return found && std::ranges::any_of(*found, [&](const auto& entry) { return entry.text == text; });
    }

private:
    FakeEnvironment environment_;
    std::shared_ptr<SystemClipboard> clipboard_;
    testing::TempDir data_;
    std::shared_ptr<active_work::ActiveWorkLedger> ledger_ = active_work::ActiveWorkLedger::create(
        std::make_shared<active_work::ProcessIdentityOnce>([]() -> std::expected<ProcessIdentity, std::string> {
            return ProcessIdentity{.pid = 77, .creation_time_100ns = 1};
        }));
    std::optional<apps::clipboard::ClipboardState> state_{
        std::in_place, data_.path(), app_work::LedgerWorkPort::create(ledger_), clipboard_ports(clipboard_)};
};

testing::Environment on_display(const SwaySession& sway) { return {{"WAYLAND_DISPLAY", sway.wayland_display()}}; }

// wl-copy serving `text` until it is dropped or another selection replaces it.
testing::ChildProcess wl_copy(const SwaySession& sway, const std::string& text) {
    auto copy = testing::ChildProcess::start({"wl-copy", "--foreground", text}, {.environment = on_display(sway)});
    if (!copy) throw std::runtime_error("cannot start wl-copy: " + copy.error());
    return std::move(*copy);
}

TEST(WaylandClipboard, TheHistoryTakesWlCopysTextButNotACopyMarkedAsAPassword) {
    SwaySession sway;
    ASSERT_FALSE(sway.socket().empty()) << sway.log();
    WaylandClipboardApp app(sway);
    ASSERT_NE(app.clipboard(), nullptr) << "sway's data-control was not found";
    ASSERT_TRUE(app.state().start_collecting().has_value());

    const auto copied = wl_copy(sway, "copiado com wl-copy: ação");
    EXPECT_TRUE(testing::eventually([&] { return app.holds("copiado com wl-copy: ação"); }));
    {
        const std::uint64_t ignored = app.state().status()->ignored;
        DataControlOffer password(sway.wayland_display(), {{"text/plain;charset=utf-8", "hunter2-secret"},
                                                           {"x-kde-passwordManagerHint", "secret"}});
        EXPECT_TRUE(testing::eventually([&] { return app.state().status()->ignored > ignored; }));
        EXPECT_FALSE(app.holds("hunter2-secret"));
    }
    {
        // A hint of another kind leaves the text to the history.
        DataControlOffer other(sway.wayland_display(),
                               {{"text/plain;charset=utf-8", "a shown hint"}, {"x-kde-passwordManagerHint", "other"}});
        EXPECT_TRUE(testing::eventually([&] { return app.holds("a shown hint"); }));
    }

    // The app's own copies are the session's clipboard.
    ASSERT_TRUE(app.state().copy_text("copiado pelo Zelvo ✓").has_value());
    const auto pasted = testing::run_program({"wl-paste", "--no-newline"}, std::nullopt, on_display(sway));
    EXPECT_EQ(pasted.standard_output, "copiado pelo Zelvo ✓");
    ASSERT_TRUE(app.state().stop_collecting().has_value());
}

// A file of /proc, whose size the system does not tell.
// A file of /proc, empty where its process ended meanwhile (reading it then fails with ESRCH,
// which a stream turns into an exception).
std::string proc_text(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.valid()) return text;
    std::array<char, 4096> buffer{};
    for (ssize_t got = 0; (got = ::read(fd.get(), buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), got);
    return text;
}

// The process of this test's own that runs the clipboard's watch helper; 0 while none runs.
pid_t watch_helper() {
    static constexpr char helper_arguments[] = "wl-paste\0--watch\0wc\0-c";  // each ends with a zero
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (proc_text(entry.path() / "cmdline") != std::string(helper_arguments, sizeof helper_arguments)) continue;
        // One of ours: this process is among its ancestors.
        for (pid_t at = std::stoi(name); at > 1;) {
            const std::string stat = proc_text("/proc/" + std::to_string(at) + "/stat");
            const auto after = stat.rfind(')');
            if (after == std::string::npos) break;
            at = std::stoi(stat.substr(stat.find(' ', after + 2) + 1));
            if (at == ::getpid()) return std::stoi(name);
        }
    }
    return 0;
}

// The watch helper is supervised: one that ends is started again, and the history goes on.
TEST(WaylandClipboard, AWatchHelperThatEndsIsStartedAgain) {
    SwaySession sway;
    ASSERT_FALSE(sway.socket().empty()) << sway.log();
    WaylandClipboardApp app(sway);
    ASSERT_NE(app.clipboard(), nullptr);
    ASSERT_TRUE(app.state().start_collecting().has_value());
    const auto first = wl_copy(sway, "before the helper ended");
    ASSERT_TRUE(testing::eventually([&] { return app.holds("before the helper ended"); }));
    const pid_t helper = watch_helper();
    ASSERT_NE(helper, 0);
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    ASSERT_TRUE(testing::eventually([&] { return watch_helper() != 0 && watch_helper() != helper; }));
    const auto second = wl_copy(sway, "after the helper ended");
    EXPECT_TRUE(testing::eventually([&] { return app.holds("after the helper ended"); }));
    ASSERT_TRUE(app.state().stop_collecting().has_value());
}

// The container id and process of the view with `app_id` in sway's tree.
std::pair<std::uint64_t, std::uint32_t> view_of(const nlohmann::json& node, const std::string& app_id) {
    if (node.value("app_id", nlohmann::json()) == app_id)
        return {node.at("id").get<std::uint64_t>(), node.at("pid").get<std::uint32_t>()};
    for (const char* list : {"nodes", "floating_nodes"})
        for (const auto& child : node.value(list, nlohmann::json::array()))
            if (auto found = view_of(child, app_id); found.first != 0) return found;
    return {0, 0};
}

// A compositor's windows and the session's clipboard that reads them, as make_platform
// chooses them for the session; none, with the reason as a failure, where either is missing.
struct CompositorDesktop {
    std::shared_ptr<WindowSystem> windows;
    std::shared_ptr<SystemClipboard> clipboard;
};

std::optional<CompositorDesktop> with_clipboard(std::shared_ptr<WindowSystem> windows,
                                                const std::string& wayland_display) {
    FakeEnvironment environment{{"WAYLAND_DISPLAY", wayland_display}, {"PATH", "/usr/bin:/bin"}};
    auto clipboard = data_control_clipboard(environment, std::make_shared<LinuxProcessLauncher>(), windows);
    if (!clipboard) {
        ADD_FAILURE() << "no data-control clipboard on " << wayland_display;
        return std::nullopt;
    }
    return CompositorDesktop{std::move(windows), std::move(clipboard)};
}

// sway's windows over its IPC.
std::optional<CompositorDesktop> sway_desktop(const SwaySession& sway) {
    if (sway.socket().empty()) {
        ADD_FAILURE() << sway.log();
        return std::nullopt;
    }
    auto ipc = SwayIpc::connect(sway.socket());
    if (!ipc) {
        ADD_FAILURE() << ipc.error();
        return std::nullopt;
    }
    return with_clipboard(std::make_shared<SwayWindowSystem>(std::make_shared<SwayIpc>(std::move(*ipc))),
                          sway.wayland_display());
}

// KWin's windows through its scripting.
std::optional<CompositorDesktop> kwin_desktop(const testing::KWinSession& kwin) {
    auto scripting = KWinScripting::connect(kwin.bus_address());
    if (!scripting) {
        ADD_FAILURE() << kwin.log();
        return std::nullopt;
    }
    return with_clipboard(std::make_shared<KWinWindowSystem>(std::move(scripting)), kwin.wayland_display());
}

// The window in front, as a paste's target check and the companions read it: the view sway
// focuses, with its app id, process and container id, and the process's executable.
TEST(WaylandClipboard, TheForegroundTargetIsTheViewSwayFocuses) {
    SwaySession sway;
    const auto desktop = sway_desktop(sway);
    ASSERT_TRUE(desktop.has_value());
    const auto& [windows, clipboard] = *desktop;
    for (const std::string app_id : {"zelvo-left", "zelvo-right", "zelvo-left"}) {
        (void)sway.ask({"[app_id=" + app_id + "]", "focus"});
        const auto [container, pid] = view_of(sway.ask({"-t", "get_tree"}), app_id);
        ASSERT_NE(container, 0U) << app_id;
        const auto window = windows->foreground_window();
        ASSERT_TRUE(window.has_value()) << app_id;
        EXPECT_EQ(window->class_name, app_id);
        EXPECT_EQ(window->process_id, pid);
        const auto target = clipboard->foreground_target();
        ASSERT_TRUE(target.has_value() && target->has_value()) << app_id;
        EXPECT_EQ((*target)->process_name, "foot") << app_id;
        EXPECT_EQ((*target)->handle, container) << app_id;
    }
}

// The clipboard app on a compositor that lists its windows, every part real: its two windows,
// "left one" and "right one", are offered with their program, and a paste for the right one is
// refused while the left one is in front and staged on the session's clipboard once the right
// one is. The windows offered, by title.
std::map<std::string, apps::clipboard::PasteWindow> paste_into_the_window_chosen(
    std::shared_ptr<WindowSystem> windows, std::shared_ptr<SystemClipboard> clipboard, std::string session,
    const std::string& program, const std::function<void(const std::string& title)>& bring_to_front,
    const testing::Environment& display) {
    ClipboardPorts ports = clipboard_ports(std::move(clipboard));
    ports.windows = std::move(windows);
    ports.wayland_session = std::move(session);
    testing::TempDir data;
    auto ledger = active_work::ActiveWorkLedger::create(
        std::make_shared<active_work::ProcessIdentityOnce>([]() -> std::expected<ProcessIdentity, std::string> {
            return ProcessIdentity{.pid = 77, .creation_time_100ns = 1};
        }));
    apps::clipboard::ClipboardState state(data.path(), app_work::LedgerWorkPort::create(ledger), ports);

    const auto listed = state.paste_targets();
    std::map<std::string, apps::clipboard::PasteWindow> by_title;
    if (!listed) {
        ADD_FAILURE() << testing::english(listed.error());
        return by_title;
    }
    EXPECT_EQ(listed->unavailable, std::nullopt);
    for (const auto& window : listed->windows) by_title.emplace(window.title, window);
    if (by_title.size() != 2 || !by_title.contains("left one") || !by_title.contains("right one")) {
        ADD_FAILURE() << "offered: " << by_title.size() << " windows";
        return by_title;
    }
    const auto& left = by_title.at("left one");
    const auto& right = by_title.at("right one");
    EXPECT_EQ(left.process_name, program);
    EXPECT_EQ(right.process_name, program);

    const auto paste_into = [&](const apps::clipboard::PasteWindow& chosen) {
        return state.assisted_paste(
            {.text = "Bom dia, " + program,
             .expected_target = {
                 .process_name = chosen.process_name, .window_title = chosen.title, .window_handle = chosen.handle}});
    };
    bring_to_front("left one");
    const auto refused = paste_into(right);
    EXPECT_EQ(refused ? std::string("(staged)") : testing::english(refused.error()),
              "the foreground window changed ID (expected " + std::to_string(right.handle) + ", observed " +
                  std::to_string(left.handle) + "); assisted paste was refused");
    bring_to_front("right one");
    const auto staged = paste_into(right);
    EXPECT_EQ(staged ? staged->target_handle : 0U, right.handle) << (staged ? "" : testing::english(staged.error()));
    const auto pasted = testing::run_program({"wl-paste", "--no-newline"}, std::nullopt, display);
    EXPECT_EQ(pasted.standard_output, "Bom dia, " + program);
    return by_title;
}

// On sway the windows are the views of its tree, each offered with its container id.
TEST(WaylandClipboard, OffersSwaysWindowsAndStagesThePasteForTheOneChosenOnceFocused) {
    SwaySession sway;
    const auto desktop = sway_desktop(sway);
    ASSERT_TRUE(desktop.has_value());
    const std::map<std::string, std::string> app_ids{{"left one", "zelvo-left"}, {"right one", "zelvo-right"}};
    const auto offered = paste_into_the_window_chosen(
        desktop->windows, desktop->clipboard, "sway", "foot",
        [&](const std::string& title) {
            (void)sway.ask({"[app_id=" + app_ids.at(title) + "]", "focus"});
        },
        on_display(sway));
    ASSERT_TRUE(offered.contains("left one"));
    EXPECT_EQ(offered.at("left one").handle, view_of(sway.ask({"-t", "get_tree"}), "zelvo-left").first);
}

// On KDE Plasma the windows are KWin's clients, with the handles KWin's scripting gives them.
TEST(WaylandClipboard, OffersKWinsWindowsAndStagesThePasteForTheOneChosenOnceActive) {
    testing::KWinSession kwin;
    const auto desktop = kwin_desktop(kwin);
    ASSERT_TRUE(desktop.has_value());
    (void)paste_into_the_window_chosen(desktop->windows, desktop->clipboard, "KDE Plasma", "kwin_test_windows",
                                       [&](const std::string& title) { kwin.activate(title); },
                                       {{"WAYLAND_DISPLAY", kwin.wayland_display()}});
}

// On KDE Plasma the window in front is the client KWin activates, with its resource class,
// process and handle, and the process's executable; KWin offers data-control as sway does.
TEST(WaylandClipboard, TheForegroundTargetIsTheWindowKWinActivates) {
    testing::KWinSession kwin;
    const auto desktop = kwin_desktop(kwin);
    ASSERT_TRUE(desktop.has_value());
    const auto& [windows, clipboard] = *desktop;
    for (const std::string caption : {"left one", "right one", "left one"}) {
        kwin.activate(caption);
        ASSERT_EQ(kwin.active_window(), std::make_pair(caption, int{kwin.client_pid()}));
        const auto window = windows->foreground_window();
        ASSERT_TRUE(window.has_value()) << caption;
        EXPECT_EQ(window->title, caption);
        EXPECT_EQ(window->class_name, "zelvo-test-windows");
        EXPECT_EQ(window->process_id, static_cast<std::uint32_t>(kwin.client_pid()));
        const auto target = clipboard->foreground_target();
        ASSERT_TRUE(target.has_value() && target->has_value()) << caption;
        EXPECT_EQ((*target)->process_name, "kwin_test_windows") << caption;
        EXPECT_EQ((*target)->handle, window->handle) << caption;
    }
}

}  // namespace
}  // namespace zelvo::platform
