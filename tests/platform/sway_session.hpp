#pragma once
// A headless sway of the test's own (sway refuses to run as root, so a test run as root starts
// it as the unprivileged user), its runtime folder and configuration in a temporary folder,
// with two foot terminals titled "left one" and "right one" (app ids zelvo-left and
// zelvo-right) started by its configuration. Each terminal runs a program of its own: the
// unprivileged user's login shell is nologin, which would end a terminal at once where no
// SHELL is set.
#include <chrono>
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

inline constexpr auto compositor_start_limit = std::chrono::seconds(30);

class SwaySession {
public:
    // `outputs` lines of sway's configuration for its virtual outputs, one output each.
    explicit SwaySession(const std::vector<std::string>& outputs = {"output HEADLESS-1 resolution 1920x1080"});

    [[nodiscard]] std::filesystem::path runtime() const { return folder_ / "runtime"; }
    // The compositor's display by its whole path.
    [[nodiscard]] std::string wayland_display() const { return (runtime() / "wayland-1").string(); }
    // sway's IPC socket, as sway names it in its runtime folder; empty until it is there.
    [[nodiscard]] std::string socket() const;
    [[nodiscard]] std::string log() const;

    // What sway's own client prints for `arguments`.
    [[nodiscard]] nlohmann::json ask(std::vector<std::string> arguments) const;
    // The views of sway's tree: title to the frame, title bar included, as x, y, width, height.
    [[nodiscard]] std::map<std::string, std::vector<int>> frames() const;
    [[nodiscard]] std::vector<std::string> titles() const;
    // Each shown output's name and place, as sway lists them.
    [[nodiscard]] std::map<std::string, std::vector<int>> outputs() const;
    // The session as the hub is started in it (the hub keeps a runtime folder of its own).
    [[nodiscard]] Environment environment() const;

private:
    TempDir folder_;
    std::optional<ChildProcess> sway_;
};

}  // namespace zelvo::testing
