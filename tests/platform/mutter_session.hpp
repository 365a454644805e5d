#pragma once
// A headless Mutter (GNOME's compositor) of the test's own on a session bus of its own, with
// one virtual monitor for each size given (Meta-0, Meta-1, ...).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::testing {

class MutterSession {
public:
    explicit MutterSession(const std::vector<std::string>& monitors);

    // The compositor's display by its whole path.
    [[nodiscard]] std::string wayland_display() const { return (runtime() / "wayland-0").string(); }
    // The session as the hub is started in it.
    [[nodiscard]] Environment environment() const;
    // The monitors Mutter shows, in the order of their names, as gdbus prints its state.
    [[nodiscard]] std::vector<std::string> shown_monitors() const;

private:
    [[nodiscard]] std::filesystem::path runtime() const { return folder_ / "runtime"; }
    [[nodiscard]] std::string gdbus(std::vector<std::string> arguments) const;
    static bool make_runtime(const std::filesystem::path& runtime);

    TempDir folder_;
    bool runtime_made_ = make_runtime(folder_ / "runtime");
    PrivateSessionBus bus_;
    std::optional<ChildProcess> mutter_;
};

}  // namespace zelvo::testing
