/*
 * Window and tray calls change plain maps instead of a screen, and the fallible ones can be made
 * to fail by name. A test sets the public fields, runs the code under test, then reads back calls,
 * events, handlers and exit_requested. The window operations go through change(), which records
 * the call before it decides on success, so refused calls show up in calls as well. Nothing is
 * posted to another thread, and only emit() takes the lock.
 */
#pragma once
// A host held in memory whose operations a test can make fail, for the code that stands on
// the Host interface without its loop: the lifecycle's window and tray handling, and the
// assembly's context thread. run() records the handlers and answers at once.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hub/host.hpp"

namespace zelvo::testing {

class ScriptedHost final : public hub::Host {
public:
    struct Window {
        bool visible = true;
        bool minimized = false;
        bool focused = false;
    };
    struct Tray {
        hub::TrayIconSpec spec;
        std::function<void()> on_left_click;
    };

    // ---- What the test scripts ----
    std::map<std::string, Window, std::less<>> windows{{"main", Window{}}};
    std::map<std::string, Tray, std::less<>> trays;
    // One opaque white pixel, 1 by 1 at four bytes. Reset it to test a host without an icon.
    std::optional<hub::RgbaImage> icon = hub::RgbaImage{std::vector<std::uint8_t>(4, 0xff), 1, 1};
    // Operations named here ("set_window_visible", "set_tray_icon_visible", "create_tray_icon",
    // "build_context", ...) fail with "<name> refused".
    std::set<std::string, std::less<>> refuse;
    std::function<void()> on_build_context;
    int run_answer = 0;

    // ---- What the test reads back ----
    std::vector<std::string> calls;  // every window and tray operation, in order
    // Appended under mutex_ but read by the test without it, so whatever emits on other threads
    // must have finished first.
    std::vector<std::pair<std::string, json::Value>> events;
    std::optional<Handlers> handlers;
    // -1 means no exit was asked for; a later request overwrites an earlier one.
    int exit_requested = -1;

    int run(Handlers given) override {
        handlers = std::move(given);
        return run_answer;
    }
    void request_exit(int code) override { exit_requested = code; }
    // Runs the work on the calling thread before returning, so a caller must not hold a plain
    // mutex that the work locks.
    void run_on_main(MainWork work) override { work(); }

    bool has_window(std::string_view label) override { return windows.contains(label); }
    [[nodiscard]] std::expected<void, std::string> set_window_visible(std::string_view label, bool visible) override {
        return change("set_window_visible", label, [visible](Window& window) { window.visible = visible; });
    }
    [[nodiscard]] std::expected<void, std::string> unminimize_window(std::string_view label) override {
        return change("unminimize_window", label, [](Window& window) { window.minimized = false; });
    }
    [[nodiscard]] std::expected<void, std::string> focus_window(std::string_view label) override {
        return change("focus_window", label, [](Window& window) { window.focused = true; });
    }

    [[nodiscard]] std::expected<void, std::string> create_tray_icon(const hub::TrayIconSpec& spec,
                                                                    std::function<void()> on_left_click) override {
        calls.push_back("create_tray_icon " + spec.id);
        if (refuse.contains("create_tray_icon")) return std::unexpected(std::string("create_tray_icon refused"));
        // A second icon with the same id replaces the first, click handler included.
        trays[spec.id] = Tray{spec, std::move(on_left_click)};
        return {};
    }
    bool has_tray_icon(std::string_view id) override { return trays.contains(id); }
    [[nodiscard]] std::expected<void, std::string> set_tray_icon_visible(std::string_view id, bool visible) override {
        // Logs the wanted state and not the id, as in "set_tray_icon_visible false".
        calls.push_back(std::string("set_tray_icon_visible ") + (visible ? "true" : "false"));
        if (refuse.contains("set_tray_icon_visible"))
            return std::unexpected(std::string("set_tray_icon_visible refused"));
        const auto tray = trays.find(id);
        if (tray == trays.end()) return std::unexpected(std::string("no tray icon"));
        tray->second.spec.visible = visible;
        return {};
    }

    [[nodiscard]] std::expected<void, std::string> build_context() override {
        // The hook runs before the refusal is looked up, so it can add "build_context" to refuse
        // and make this very call fail.
        if (on_build_context) on_build_context();
        if (refuse.contains("build_context")) return std::unexpected(std::string("build_context refused"));
        return {};
    }
    std::optional<hub::RgbaImage> default_window_icon() override { return icon; }

    void emit(std::string_view event, const json::Value& payload) override {
        std::scoped_lock lock(mutex_);
        events.emplace_back(std::string(event), payload);
    }

private:
    // Records, refuses, looks up the label, then applies, in that order. With "focus_window" in
    // refuse, focusing "main" leaves "focus_window main" in calls and the window unfocused; an
    // unknown label is recorded too and answers "no window".
    template <class Change>
    std::expected<void, std::string> change(std::string name, std::string_view label, Change apply) {
        calls.push_back(name + " " + std::string(label));
        if (refuse.contains(name)) return std::unexpected(name + " refused");
        const auto window = windows.find(label);
        if (window == windows.end()) return std::unexpected(std::string("no window"));
        apply(window->second);
        return {};
    }

    std::mutex mutex_;
};

}  // namespace zelvo::testing
