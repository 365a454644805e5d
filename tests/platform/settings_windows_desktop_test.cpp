// The companions' reading context on a real desktop through zelvo-invoke: an Xvfb and openbox
// session, a session bus of the test's own that starts the accessibility bus, and the tests'
// settings program under GNOME Settings' name beside a copy of it under its own. The hub offers
// only the settings program's own window, and reads the controls of the chosen window alone,
// and of a program serving no accessible tree nothing.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/accessibility_tree.hpp"
#include "platform/x11_session.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"
#include "support/unprivileged_user.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zelvo::testing::ChildProcess;
using zelvo::testing::InvokeSession;

constexpr auto program_start_limit = 30s;

Json answer_of(InvokeSession& invoke, std::string_view command, const Json& args) {
    const Json answer = Json::parse(invoke.ask(Json{{"cmd", command}, {"args", args}}.dump()));
    EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
    return answer.value("ok", Json());
}

Json text(std::string_view value) { return {{"kind", "text"}, {"text", value}}; }
Json flag(bool value) { return {{"kind", "flag"}, {"flag", value}}; }

// The names of an identified control's properties, in the observation's order.
std::vector<std::string> property_names(const Json& observed) {
    std::vector<std::string> names;
    for (const Json& entry : observed.at("outcome").at("control").at("properties")) names.push_back(entry.at("name"));
    return names;
}

// The property of an identified control's, as the observation names it.
Json property(const Json& observed, std::string_view name) {
    for (const Json& entry : observed.at("outcome").at("control").at("properties"))
        if (entry.at("name") == name) return entry.at("value");
    return nullptr;
}

// A person's desktop on the shared X session: a home, a session bus that starts its services
// on the desktop's display, GNOME named as the running desktop, and the settings program of the
// tests under GNOME Settings' name.
class Desktop {
public:
    explicit Desktop(const std::string& display)
        : environment_{{"DISPLAY", display},
                       {"ZELVO_DISPLAY_STATE", ""},
                       {"XDG_CURRENT_DESKTOP", "GNOME"},
                       {"XDG_RUNTIME_DIR", runtime().string()},
                       {"HOME", home_.path().string()}},
          bus_(home_.path(), environment_) {
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        fs::create_directories(home_ / "programs");
        fs::copy_file(ZELVO_SETTINGS_STAND_IN, settings_program());
        fs::create_directories(data());
        environment_.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    }
    [[nodiscard]] fs::path settings_program() const { return home_ / "programs" / "gnome-control-center"; }
    [[nodiscard]] fs::path data() const { return home_ / "data"; }
    [[nodiscard]] const zelvo::testing::Environment& environment() const { return environment_; }
    [[nodiscard]] const std::string& bus_address() const { return bus_.address(); }

    // `program` with `arguments`, `more` set on top of the desktop's environment.
    [[nodiscard]] ChildProcess start(const fs::path& program, zelvo::testing::Environment more = {},
                                     std::vector<std::string> arguments = {}) const {
        ChildProcess::Options options{.environment = environment_};
        options.environment.insert(options.environment.end(), more.begin(), more.end());
        arguments.insert(arguments.begin(), program.string());
        auto started = ChildProcess::start(arguments, options);
        EXPECT_TRUE(started) << started.error();
        return std::move(*started);
    }

private:
    [[nodiscard]] fs::path runtime() const { return home_ / "runtime"; }

    zelvo::testing::TempDir home_;
    zelvo::testing::Environment environment_;
    zelvo::testing::PrivateSessionBus bus_;
};

// The offer once the window manager has shown `windows` windows that qualify.
Json offer_once_shown(InvokeSession& hub, std::string_view guide, std::size_t windows = 1) {
    Json offered;
    EXPECT_TRUE(zelvo::testing::eventually(
        [&] {
            offered = answer_of(hub, "companions_external_offer_windows", {{"guide", guide}});
            return offered.at("candidates").size() >= windows;
        },
        program_start_limit))
        << offered.dump();
    return offered;
}

// The session's token for the window offered under `caption`.
Json choose(InvokeSession& hub, std::string_view guide, const Json& offered, std::string_view caption) {
    const auto& candidates = offered.at("candidates");
    const auto found =
        std::ranges::find_if(candidates, [&](const Json& candidate) { return candidate.at("caption") == caption; });
    if (found == candidates.end()) {
        ADD_FAILURE() << "no window offered as " << caption << ": " << offered.dump();
        return nullptr;
    }
    const Json chosen = answer_of(hub, "companions_external_choose_window",
                                  {{"guide", guide}, {"candidate", found->at("candidateId")}});
    EXPECT_TRUE(chosen.at("token").is_string()) << chosen.dump();
    return chosen.at("token");
}

// The observation once the program has come onto the accessibility bus; when it never does,
// the failure shows what the desktop's accessibility bus held.
Json observe_once_identified(InvokeSession& hub, const Desktop& desktop, std::string_view guide, const Json& token) {
    Json observed;
    EXPECT_TRUE(zelvo::testing::eventually(
        [&] {
            observed = answer_of(hub, "companions_external_observe", {{"guide", guide}, {"token", token}});
            return observed.at("outcome").at("kind") == "identified";
        },
        program_start_limit))
        << observed.dump() << "\n"
        << zelvo::testing::accessibility_tree(desktop.bus_address());
    return observed;
}

constexpr std::string_view display_caption = "Definições — Ecrã";

// The hub and everything it reads run as a user that is not root, as on a person's desktop:
// a process of root's is never offered.
TEST(SettingsWindowsOnTheDesktop, OffersTheSettingsProgramsWindowAndReadsOnlyTheChosenOne) {
    auto session = zelvo::testing::X11Session::shared();
    ASSERT_TRUE(session) << session.error();
    zelvo::testing::as_unprivileged_user([display = (*session)->display()] {
        const Desktop desktop(display);
        const ChildProcess settings = desktop.start(desktop.settings_program());
        const ChildProcess ours = desktop.start(ZELVO_SETTINGS_STAND_IN);
        InvokeSession hub(desktop.data(), desktop.environment());
        answer_of(hub, "companions_set_consent", {{"flag", "externalContext"}, {"value", true}});

        const Json offered = offer_once_shown(hub, "displayScale");
        // Neither the notice transient for it nor the same window of a program of another name.
        ASSERT_EQ(offered.at("candidates").size(), 1U) << offered.dump();
        const Json scale = observe_once_identified(hub, desktop, "displayScale",
                                                   choose(hub, "displayScale", offered, display_caption));
        // A combo box offers no toggle, selection item or value: those are left out.
        const std::vector<std::string> read{"AutomationId", "BoundingRectangle", "ControlType",
                                            "IsEnabled",    "IsOffscreen",       "Name"};
        EXPECT_EQ(property_names(scale), read);
        // The chosen window's combo box, not the notice's, which the program showed first.
        EXPECT_EQ(property(scale, "AutomationId"), text("display-scale"));
        EXPECT_EQ(property(scale, "ControlType"), text("ComboBox"));
        EXPECT_EQ(property(scale, "Name"), text("Scale"));
        EXPECT_EQ(property(scale, "IsEnabled"), flag(true));
        EXPECT_EQ(property(scale, "IsOffscreen"), flag(false));
        const Json rect = property(scale, "BoundingRectangle");
        EXPECT_GT(rect.value("width", 0), 0) << rect.dump();
        EXPECT_GT(rect.value("height", 0), 0) << rect.dump();
        EXPECT_EQ(scale.at("notice"), nullptr);

        const Json devices =
            observe_once_identified(hub, desktop, "soundOutput",
                                    choose(hub, "soundOutput", offer_once_shown(hub, "soundOutput"), display_caption));
        EXPECT_EQ(property(devices, "AutomationId"), text("output-devices"));
        EXPECT_EQ(property(devices, "ControlType"), text("List"));
        EXPECT_EQ(property(devices, "Name"), text("Output device"));
        EXPECT_EQ(property_names(devices), read);
    });
}

// A settings program that serves no accessible tree beside one that serves its own, on the same
// desktop, bus and hub: the one is read and the other is not.
TEST(SettingsWindowsOnTheDesktop, AProgramWithoutAnAccessibleTreeIsNotRead) {
    auto session = zelvo::testing::X11Session::shared();
    ASSERT_TRUE(session) << session.error();
    zelvo::testing::as_unprivileged_user([display = (*session)->display()] {
        const Desktop desktop(display);
        const ChildProcess readable = desktop.start(desktop.settings_program());
        constexpr std::string_view unreadable_caption = "Definições — Som";
        const ChildProcess unreadable =
            desktop.start(desktop.settings_program(), {{"NO_AT_BRIDGE", "1"}}, {std::string(unreadable_caption)});
        InvokeSession hub(desktop.data(), desktop.environment());
        answer_of(hub, "companions_set_consent", {{"flag", "externalContext"}, {"value", true}});
        const auto chosen = [&](std::string_view caption) {
            return choose(hub, "displayScale", offer_once_shown(hub, "displayScale", 2), caption);
        };

        const Json read = observe_once_identified(hub, desktop, "displayScale", chosen(display_caption));
        EXPECT_EQ(property(read, "AutomationId"), text("display-scale")) << read.dump();
        const Json token = chosen(unreadable_caption);
        const Json observed =
            answer_of(hub, "companions_external_observe", {{"guide", "displayScale"}, {"token", token}});
        EXPECT_EQ(observed, (Json{{"outcome", {{"kind", "notIdentified"}}},
                                  {"notice", "Não consigo identificar este controlo nesta versão."},
                                  {"fallbackGuide", "displayScale"}}));
    });
}

}  // namespace
}  // namespace zelvo::platform
