#pragma once
// A headless KWin (KDE Plasma's compositor) of the test's own on its virtual outputs, on a
// session bus of its own, with the tests' GTK client showing two windows titled "left one" and
// "right one" (resource class zelvo-test-windows). KWin runs as the unprivileged user when the
// test runs as root, from a copy of its program: the installed one carries a file capability
// that such a user may not take on. The bus lets every user connect, so that the hub (as
// root) and KWin meet on it. What KWin shows is read with scripts of the test's own.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.hpp"
#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::testing {

class KWinSession {
public:
    explicit KWinSession(int outputs = 1);

    [[nodiscard]] std::string wayland_display() const { return (runtime() / "wayland-kwin").string(); }
    [[nodiscard]] const std::string& bus_address() const { return bus_address_; }
    [[nodiscard]] std::string log() const;
    // The process of the two windows.
    [[nodiscard]] pid_t client_pid() const { return client_ ? client_->pid() : -1; }

    // What a script of the test's answered with `answer(value)`; null when KWin did not answer.
    [[nodiscard]] nlohmann::json ask(const std::string& script) const;
    // Each window's caption to its frame as x, y, width, height.
    [[nodiscard]] std::map<std::string, std::vector<int>> frames() const;
    // Each enabled screen's name to its place, size and scale as KWin's support information
    // gives them ("1920,0,1920x1080 scale 1").
    [[nodiscard]] std::map<std::string, std::string> screens() const;
    // The active window's caption and process.
    [[nodiscard]] std::pair<std::string, int> active_window() const;
    // Activates the window with `caption`, as a click on it would.
    void activate(const std::string& caption) const;
    // The session as the hub is started in it.
    [[nodiscard]] Environment environment() const;

private:
    [[nodiscard]] std::filesystem::path runtime() const { return folder_ / "runtime"; }

    TempDir folder_;
    std::string bus_address_;
    std::optional<ChildProcess> bus_;
    std::optional<ChildProcess> kwin_;
    std::optional<ChildProcess> client_;
};

}  // namespace zelvo::testing
