// How zelvo ends, in its own window on a display of the test's own that openbox manages: each
// way of ending (a stop signal, the window manager's close, the page's close control clicked or
// pressed with a key, a display that cannot be opened) leaves in the data folder's log the line
// that says why, then the loop's end and the exit code; and a person's walk of the page with the
// keyboard leaves the window on the screen.
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

// The shared deadline every wait of these tests keeps, the process's end among them.
constexpr auto deadline = std::chrono::seconds(10);

class HubEnding : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ChildProcess::Options options;
        options.environment = {{"DISPLAY", display->display()}};
        auto started = ChildProcess::start({"openbox", "--sm-disable"}, options);
        ASSERT_TRUE(started.has_value()) << started.error();
        window_manager.emplace(std::move(*started));
        // Managed once the window manager announces itself on the root window.
        ASSERT_TRUE(eventually(
            [&] {
                return output_of({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, *display).find("window id") !=
                       std::string::npos;
            },
            deadline));
    }

    // The data folder's log of the run that just ended; the next run writes a new one.
    [[nodiscard]] std::string data_log() {
        const fs::path logs = home.data() / "Zelvo" / "logs";
        const std::string text = read_text(logs / "zelvo.log");
        std::error_code ignored;
        fs::remove_all(logs, ignored);
        return text;
    }

    // The X window of zelvo's main window once it is on the screen under its name (the page
    // can answer before the window is mapped); empty when it is not within the deadline.
    [[nodiscard]] std::string main_window() {
        std::string window;
        (void)eventually(
            [&] {
                const std::string found =
                    output_of({"xdotool", "search", "--onlyvisible", "--name", "^Zelvo$"}, *display);
                window = found.substr(0, found.find('\n'));
                return !window.empty();
            },
            deadline);
        return window;
    }

    std::optional<ChildProcess> window_manager;
};

struct Ending {
    std::string_view name;
    std::function<void()> end;
    std::string_view line;  // what the log says of why
};

TEST_F(HubEnding, EachWayOfEndingLeavesItsLineInTheLog) {
    const auto signal = [this](int number) {
        return [this, number] { ASSERT_EQ(::kill(run->zelvo.pid(), number), 0); };
    };
    // Focuses the title bar's close control.
    const auto on_close_control = [this] {
        auto done = run->session.execute_async(
            page_steps("const close = await waitFor(() => $('[data-action=\"close\"]')); close.focus(); return true;"));
        ASSERT_TRUE(done.has_value()) << done.error();
    };
    const Ending endings[] = {
        {"SIGTERM", signal(SIGTERM), "the hub ends: signal SIGTERM"},
        {"SIGINT", signal(SIGINT), "the hub ends: signal SIGINT"},
        {"SIGHUP", signal(SIGHUP), "the hub ends: signal SIGHUP"},
        {"the window manager's close",
         [this] {
             const std::string window = main_window();
             ASSERT_FALSE(window.empty()) << "no window named Zelvo";
             (void)output_of({"xdotool", "windowactivate", "--sync", window}, *display);
             // Typed as a person types it, for the window manager's own binding to catch: a key
             // aimed at a window that has no input focus yet is sent to it as a synthetic event,
             // which the window manager never sees.
             (void)output_of({"xdotool", "key", "alt+F4"}, *display);
         },
         "window `main`: the window manager asked to close it"},
        {"the close control clicked",
         [&] {
             on_close_control();
             // The window may go before the driver answers.
             (void)run->session.execute_async(page_steps("$('[data-action=\"close\"]').click(); return true;"));
         },
         "window `main`: its page, from the close control clicked, asked to close it"},
        {"the close control pressed with a key",
         [&] {
             on_close_control();
             // The window may go before the driver answers.
             (void)run->session.press("Space");
         },
         "window `main`: its page, from the close control pressed with a key, asked to close it"},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(ending.end());
        EXPECT_EQ(run->zelvo.wait_for_exit(deadline), 0) << read_text(home.log());
        run.reset();
        const std::string log = data_log();
        EXPECT_NE(log.find(ending.line), std::string::npos) << log;
        EXPECT_NE(log.find("the event loop ended with code 0"), std::string::npos) << log;
        EXPECT_NE(log.find("zelvo ends with code 0"), std::string::npos) << log;
    }
}

TEST_F(HubEnding, ADisplayThatCannotBeOpenedEndsWith101AndSaysSoInTheLog) {
    auto options = home.options(*display);
    for (auto& [name, value] : options.environment)
        if (name == "DISPLAY") value = ":65000";
    auto zelvo = ChildProcess::start({ZELVO_PATH}, options);
    ASSERT_TRUE(zelvo.has_value()) << zelvo.error();
    EXPECT_EQ(zelvo->wait_for_exit(deadline), 101) << read_text(home.log());
    const std::string log = data_log();
    EXPECT_NE(log.find("the hub ends: failed to build Zelvo: cannot open the display"), std::string::npos) << log;
    EXPECT_NE(log.find("zelvo ends with code 101"), std::string::npos) << log;
}

// The keys of a person walking the files page with the keyboard, from its history section: six
// Tabs, Space, Down, Space, pressed on the window as a keyboard does. The walk came round to
// the title bar's minimise control and Space took the window off the screen.
TEST_F(HubEnding, AKeyboardWalkOfThePageLeavesTheWindowWhereItIs) {
    TempDir tree;
    fs::create_directories(tree / "Raiz" / "Documentos");
    ASSERT_NO_FATAL_FAILURE(start_answering({tree / "Raiz"}));
    auto shown = run->session.execute_async(page_steps(R"(
        (await waitFor(() => $('[data-onboarding="skip"]'))).click();
        (await waitFor(() => $('[data-open-module="com.zelvo.files"]'))).click();
        const tab = await waitFor(() => $('[data-tab-panel="com.zelvo.files"] [data-rendered="true"]') &&
                                        $('[data-tab-panel="com.zelvo.files"]'));
        tab.querySelector('[data-files="choose-roots"]').click();
        await waitFor(() => tab.querySelector('[data-entry="Documentos"]'));
        tab.querySelector('[data-files-tab="history"]').click();
        await waitFor(() => tab.querySelector('[data-files-section="history"]'));
        tab.querySelector('[data-files-tab="history"]').focus();
        return document.activeElement.dataset.filesTab;)"));
    ASSERT_TRUE(shown.has_value()) << shown.error();
    ASSERT_EQ(*shown, "history") << shown->dump();
    const std::string window = main_window();
    ASSERT_FALSE(window.empty()) << "no window named Zelvo";
    (void)output_of({"xdotool", "windowactivate", "--sync", window}, *display);
    constexpr std::string_view focused = R"(const done = arguments[arguments.length - 1];
        done(document.activeElement?.dataset.action ?? null);)";
    for (const char* key : {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space", "Down", "space"}) {
        SCOPED_TRACE(key);
        (void)output_of({"xdotool", "key", key}, *display);
        const auto control = run->session.execute_async(focused);
        ASSERT_TRUE(control.has_value()) << control.error() << "\n" << read_text(home.log());
        EXPECT_EQ(*control, nullptr) << "a window control took the focus";
    }
    const auto minimized = run->session.execute_async(page_call("plugin:window|is_minimized"));
    ASSERT_TRUE(minimized.has_value()) << minimized.error();
    EXPECT_EQ(*minimized, (Json{{"ok", true}, {"value", false}}));
    EXPECT_EQ(main_window(), window) << "the window left the screen";
    run->photograph("zelvo-keyboard-walk-history.png");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
