// The real zelvo under xvfb-run, on a temporary home, with the browser's self-check switched
// on: its evidence file appears and tells the truth about the program that wrote it.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::browser {
namespace {

using namespace std::chrono_literals;

TEST(BrowserSelfCheckProgram, ZelvoUnderXvfbWritesEvidenceAboutItself) {
    testing::TempDir home;
    const auto evidence = home / "evidence" / "browser-smoke.json";
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    const testing::PrivateSessionBus session_bus(home.path());
    testing::ChildProcess::Options options;
    options.environment = {{"WAYLAND_DISPLAY", ""},
                           {"HOME", home.path().string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                           {"XDG_CACHE_HOME", (home / "cache").string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()},
                           {"DBUS_SESSION_BUS_ADDRESS", session_bus.address()},
                           {"UBSAN_OPTIONS", testing::webkit_sanitizer_options(home.path())},
                           {"ZELVO_BROWSER_SMOKE", "1"},
                           {"ZELVO_BROWSER_SMOKE_OUTPUT", evidence.string()}};
    options.output = home / "zelvo.log";
    auto zelvo = testing::ChildProcess::start({"xvfb-run", "--auto-servernum", ZELVO_PATH}, options);
    ASSERT_TRUE(zelvo) << zelvo.error();

    // The report is written whole under its name, so its name appearing is the event.
    ASSERT_TRUE(
        testing::eventually([&] { return std::filesystem::exists(evidence) || zelvo->wait_for_exit(0ms); }, 180s));
    ASSERT_TRUE(std::filesystem::exists(evidence)) << testing::read_text(home / "zelvo.log");
    EXPECT_EQ(zelvo->wait_for_exit(0ms), std::nullopt) << "the hub keeps running after its self-check";
    EXPECT_FALSE(std::filesystem::exists(home / "evidence" / "zelvo-browser-smoke-error.txt"));

    const json::Value report = json::Value::parse(testing::read_text(evidence));
    EXPECT_EQ(report.at("schemaVersion"), 1);
    EXPECT_EQ(report.at("nativeEngine"), true);
    EXPECT_THAT(report.at("fixtureOrigin").get<std::string>(), ::testing::StartsWith("http://127.0.0.1:"));
    const json::Value& run = report.at("run");
    EXPECT_EQ(run.at("executablePath"), std::filesystem::canonical(ZELVO_PATH).string());
    const auto sha256sum = testing::run_program({"sha256sum", ZELVO_PATH});
    EXPECT_EQ(run.at("executableSha256"), sha256sum.standard_output.substr(0, 64));

    // Every case is judged on the window's engine, and every one passes.
    const json::Value& cases = report.at("cases");
    ASSERT_EQ(cases.size(), 16U);
    // What the hub logged (its tab views' warnings among them) tells why a case failed.
    const ::testing::ScopedTrace hub_log(__FILE__, __LINE__, testing::read_text(home / "zelvo.log"));
    for (std::size_t at = 0; at < cases.size(); ++at) {
        const json::Value& c = cases.at(at);
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(c.at("number"), at + 1);
        EXPECT_EQ(c.at("status"), "passed");
    }
}

}  // namespace
}  // namespace zelvo::browser
