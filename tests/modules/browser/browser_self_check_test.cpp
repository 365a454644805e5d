// The browser's self-check: its switch, its evidence and error files, and its cases judged
// against the runtime on the unsupported engine and on the scripted one.
#include "modules/browser/browser_self_check.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser_fixture.hpp"
#include "core/json.hpp"
#include "core/unique_fd.hpp"
#include "modules/browser/fixture_server.hpp"
#include "platform/browser_surface.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/english_messages.hpp"
#include "support/program_run.hpp"

namespace zelvo::browser {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;

constexpr std::string_view not_run_text =
    "no WebView2 child webview: the Browser integration stage has not registered the runtime in run() yet";

// Waits short enough for a test, polled often.
constexpr SmokeWaits quick_waits{.poll = 1ms,
                                 .page_loaded = 100ms,
                                 .new_tab = 100ms,
                                 .page_report = 100ms,
                                 .download_appears = 100ms,
                                 .download_ends = 100ms,
                                 .downloads_released = 100ms};

platform::FakeEnvironment switched_on(const std::filesystem::path& output) {
    return {{"ZELVO_BROWSER_SMOKE", "1"}, {"ZELVO_BROWSER_SMOKE_OUTPUT", output.string()}};
}

std::vector<std::pair<int, std::string>> statuses(const json::Value& cases) {
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& c : cases) seen.emplace_back(c.at("number").get<int>(), c.at("status").get<std::string>());
    return seen;
}

std::vector<std::pair<int, std::string>> statuses(const std::vector<BrowserSmokeCase>& cases) {
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& c : cases) {
        const char* status = c.status == SmokeCaseStatus::Passed   ? "passed"
                             : c.status == SmokeCaseStatus::Failed ? "failed"
                                                                   : "not_run";
        seen.emplace_back(c.number, status);
    }
    return seen;
}

std::string detail_of(const std::vector<BrowserSmokeCase>& cases, int number) {
    for (const auto& c : cases)
        if (c.number == number) return c.detail;
    return "(not recorded)";
}

bool accepts_connections(std::string_view origin) {
    const auto port = static_cast<std::uint16_t>(std::stoi(std::string(origin.substr(origin.rfind(':') + 1))));
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::string sha256sum_of(const std::filesystem::path& file) {
    const auto run = testing::run_program({"sha256sum", file.string()});
    return run.standard_output.substr(0, run.standard_output.find(' '));
}

TEST(BrowserSmokeSwitch, OnlyTheExactValueOneTurnsItOn) {
    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{std::nullopt, false}, {"", false},   {"true", false}, {" 1", false},
                 {"1 ", false},         {"01", false}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        platform::FakeEnvironment environment{{"ZELVO_BROWSER_SMOKE_OUTPUT", "/tmp/report.json"}};
        if (c.value) environment.set("ZELVO_BROWSER_SMOKE", *c.value);
        EXPECT_EQ(browser_smoke_output_path(environment),
                  c.on ? std::optional<std::filesystem::path>("/tmp/report.json") : std::nullopt);
        if (!c.on) EXPECT_FALSE(start_browser_smoke_test(nullptr, std::make_shared<platform::FakeEnvironment>()));
    }
    EXPECT_EQ(browser_smoke_output_path(platform::FakeEnvironment{{"ZELVO_BROWSER_SMOKE", "1"}}), std::nullopt);
}

class BrowserSelfCheck : public BrowserFixture {};

TEST_F(BrowserSelfCheck, ARunEndsEarlyWhenSwitchedOffOrWithoutAPath) {
    build();
    EXPECT_EQ(run_browser_smoke(*runtime, platform::FakeEnvironment{{"ZELVO_BROWSER_SMOKE", "true"}}),
              std::unexpected(testing::english_key("backend.browser.integration.zelvoBrowserNativeVerification")));
    EXPECT_EQ(run_browser_smoke(*runtime, platform::FakeEnvironment{{"ZELVO_BROWSER_SMOKE", "1"}}),
              std::unexpected(std::string("ZELVO_BROWSER_SMOKE_OUTPUT is not set.")));
    EXPECT_TRUE(surface->calls().empty()) << "nothing was driven";
}

TEST_F(BrowserSelfCheck, WithoutAnEngineJudgesOnlyTheLayoutAndTheBlockedScheme) {
    runtime = std::make_shared<BrowserRuntime>(BrowserRuntimeParts{
        .surface = platform::make_unsupported_surface(), .clock = clock, .store = store, .id_seed = 1});
    const auto output = dir / "evidence" / "report.json";
    ASSERT_TRUE(run_browser_smoke(*runtime, switched_on(output)));

    const std::string text = testing::read_text(output);
    EXPECT_EQ(text.back(), '}');
    const json::Value report = json::Value::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("schemaVersion", "nativeEngine", "fixtureOrigin", "run", "cases"));
    EXPECT_EQ(report.at("schemaVersion"), 1);
    EXPECT_EQ(report.at("nativeEngine"), false);
    const std::string origin = report.at("fixtureOrigin");
    EXPECT_THAT(origin, ::testing::MatchesRegex(R"(http://127\.0\.0\.1:[0-9]+)"));
    EXPECT_FALSE(accepts_connections(origin)) << "the page server stopped with the run";

    const json::Value& run = report.at("run");
    std::vector<std::string> run_keys;
    for (const auto& [key, value] : run.items()) run_keys.push_back(key);
    EXPECT_THAT(run_keys, ElementsAre("startedAt", "finishedAt", "executablePath", "executableSha256"));
    const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    EXPECT_TRUE(std::regex_match(run.at("startedAt").get<std::string>(), rfc3339)) << run.at("startedAt");
    EXPECT_TRUE(std::regex_match(run.at("finishedAt").get<std::string>(), rfc3339)) << run.at("finishedAt");
    EXPECT_LE(run.at("startedAt").get<std::string>(), run.at("finishedAt").get<std::string>());
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(run.at("executablePath"), program.string());
    EXPECT_EQ(run.at("executableSha256"), sha256sum_of(program));

    const json::Value& cases = report.at("cases");
    ASSERT_EQ(cases.size(), 16U);
    for (int number = 1; number <= 16; ++number) {
        SCOPED_TRACE(number);
        const json::Value& c = cases.at(static_cast<std::size_t>(number - 1));
        std::vector<std::string> case_keys;
        for (const auto& [key, value] : c.items()) case_keys.push_back(key);
        EXPECT_THAT(case_keys, ElementsAre("number", "id", "description", "status", "detail"));
        EXPECT_EQ(c.at("number"), number);
        if (number == 2) {
            EXPECT_EQ(c.at("status"), "passed");
            EXPECT_EQ(c.at("id"), "bounds-respected");
            EXPECT_EQ(c.at("detail"), "viewport_ready=true after reporting a 1024x640 content host");
        } else if (number == 8) {
            EXPECT_EQ(c.at("status"), "passed");
            EXPECT_THAT(c.at("detail").get<std::string>(), ::testing::StartsWith("denied with: "));
        } else {
            EXPECT_EQ(c.at("status"), "not_run");
            EXPECT_EQ(c.at("detail"), not_run_text);
        }
    }
    EXPECT_EQ(cases.at(6).at("description"),
              R"(target="_blank" becomes an internal tab, with no second top-level window)");
}

TEST_F(BrowserSelfCheck, AReportThatCannotBeWrittenLeavesTheErrorFileBeside) {
    build();
    const auto output = dir / "out" / "report.json";
    std::filesystem::create_directories(output);  // a folder stands where the file should go
    browser_smoke_thread(*runtime, switched_on(output), quick_waits);
    EXPECT_THAT(testing::read_text(dir / "out" / "zelvo-browser-smoke-error.txt"),
                ::testing::StartsWith("could not write the evidence: "));
}

TEST_F(BrowserSelfCheck, AWrittenReportReplacesTheOldOne) {
    const auto output = dir / "report.json";
    testing::write_text(output, "an older report, much longer than the new one will be, ........................");
    BrowserSmokeReport report;
    report.fixture_origin = "http://127.0.0.1:1";
    ASSERT_TRUE(write_browser_smoke_report(report, output));
    EXPECT_EQ(testing::read_text(output),
              "{\n  \"schemaVersion\": 1,\n  \"nativeEngine\": false,\n  \"fixtureOrigin\": \"http://127.0.0.1:1\",\n"
              "  \"run\": null,\n  \"cases\": []\n}");
    EXPECT_FALSE(std::filesystem::exists(dir / "zelvo-browser-smoke-error.txt"));
}

TEST(BrowserSmokeJudging, TheProbeMustBeWithheldOrRefused) {
    const struct {
        std::string_view report;
        bool refused;
    } cases[] = {
        {"invoke webkit:undefined handler:undefined events:undefined invoke:no-answer", true},
        {"invoke a b c invoke:threw", true},
        {"invoke a b c invoke:rejected", true},
        {"invoke a b c invoke:no-promise", true},
        {"invoke webkit:object handler:object events:function invoke:resolved", false},
        {"invoke a invoke:rejected invoke:resolved", false},
        {"invoke a b c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EQ(invoke_was_refused(c.report), c.refused);
    }
}

TEST(BrowserSmokeJudging, AFinishedDownloadMustSitWholeInsideTheFolder) {
    testing::TempDir dir;
    const auto folder = dir / "downloads";
    std::filesystem::create_directories(folder);
    for (const char* name : {"deterministic.bin", "deterministic (1).bin", "other.bin"})
        testing::write_text(folder / name, std::string(4096, 'B'));
    testing::write_text(dir / "deterministic.bin", std::string(4096, 'B'));
    std::filesystem::create_symlink(dir / "deterministic.bin", folder / "deterministic-link.bin");
    const struct {
        std::string name;
        DownloadState state;
        std::uint64_t received;
        bool inside_root;
        bool single_component;
        bool passed;
    } cases[] = {
        {"deterministic.bin", DownloadState::Completed, 4096, true, true, true},
        {"deterministic (1).bin", DownloadState::Completed, 4096, true, true, true},
        {"deterministic.bin", DownloadState::Completed, 4095, true, true, false},
        {"deterministic.bin", DownloadState::Failed, 4096, true, true, false},
        {"other.bin", DownloadState::Completed, 4096, true, true, false},
        {"deterministic-missing.bin", DownloadState::Completed, 4096, false, true, false},
        {"../deterministic.bin", DownloadState::Completed, 4096, false, false, false},
        {"deterministic-link.bin", DownloadState::Completed, 4096, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DownloadCheck check =
            check_finished_download({.file_name = c.name, .state = c.state, .received_bytes = c.received}, folder);
        EXPECT_EQ(check.inside_root, c.inside_root);
        EXPECT_EQ(check.single_component, c.single_component);
        EXPECT_EQ(check.passed, c.passed);
    }
    EXPECT_FALSE(
        check_finished_download(
            {.file_name = "deterministic.bin", .state = DownloadState::Completed, .received_bytes = 4096}, std::nullopt)
            .inside_root);
}

TEST_F(BrowserSelfCheck, AnEngineThatNeverAnswersPassesOnlyWhatTheRuntimeDecidesAlone) {
    build();
    auto fixtures = FixtureServer::start();
    ASSERT_TRUE(fixtures);
    const auto report = run_browser_smoke_cases(*runtime, **fixtures, true, quick_waits);
    EXPECT_TRUE(report.native_engine);
    EXPECT_EQ(report.fixture_origin, (*fixtures)->origin());
    EXPECT_FALSE(report.run);
    EXPECT_THAT(statuses(report.cases),
                ElementsAre(Pair(1, "passed"), Pair(2, "passed"), Pair(3, "passed"), Pair(4, "failed"),
                            Pair(5, "passed"), Pair(6, "passed"), Pair(7, "failed"), Pair(8, "passed"),
                            Pair(9, "failed"), Pair(10, "failed"), Pair(11, "failed"), Pair(12, "failed"),
                            Pair(13, "passed"), Pair(14, "passed"), Pair(15, "passed"), Pair(16, "passed")));
    EXPECT_EQ(detail_of(report.cases, 1), "live_webview_count=1");
    EXPECT_EQ(detail_of(report.cases, 3), "current url ends with /b: true");
    EXPECT_EQ(detail_of(report.cases, 4), "url=" + (*fixtures)->origin() + "/b title= loading=true");
    EXPECT_EQ(detail_of(report.cases, 7), "logical tabs before=1 after=1");
    EXPECT_EQ(detail_of(report.cases, 9),
              "the fixture page never reported: it did not run, or it could not reach the loopback server");
    EXPECT_EQ(detail_of(report.cases, 10), "no new download record appeared within fifteen seconds");
    EXPECT_EQ(detail_of(report.cases, 11), "no download record from this run to follow");
    EXPECT_EQ(detail_of(report.cases, 12), "the slow download never produced a record to cancel");
    EXPECT_EQ(detail_of(report.cases, 14), "no private tab, history entry or profile folder survived deactivation");
    EXPECT_EQ(detail_of(report.cases, 15), "live=0 suspended=0");
    EXPECT_EQ(detail_of(report.cases, 16), "8 create/close cycles");
    EXPECT_TRUE(surface->live_surfaces().empty());
}

TEST_F(BrowserSelfCheck, WithoutAnActiveTabOnlyTheFirstCasesAreRecorded) {
    build();
    auto fixtures = FixtureServer::start();
    ASSERT_TRUE(fixtures);
    runtime->poison_for_test();
    const auto report = run_browser_smoke_cases(*runtime, **fixtures, true, quick_waits);
    EXPECT_THAT(statuses(report.cases), ElementsAre(Pair(1, "failed"), Pair(2, "failed"), Pair(8, "failed")));
    EXPECT_EQ(detail_of(report.cases, 1), "no active tab");
    EXPECT_EQ(detail_of(report.cases, 8), "no active tab to test with");
}

}  // namespace
}  // namespace zelvo::browser
