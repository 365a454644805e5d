// The browser's self-check: its switch, its evidence and error files, and its cases judged
// against the runtime on the unsupported engine and on the scripted one.
#include "modules/browser/browser_self_check.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <regex>

#include <fmt/format.h>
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
#include "webview/desktop_support.hpp"

namespace zelvo::browser {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;

// Compared character for character with the detail of the cases that did not run, so a change of
// that wording has to be made here too.
constexpr std::string_view not_run_text =
    "no WebView2 child webview: the Browser integration stage has not registered the runtime in run() yet";

// Every wait `limit` long, polled every millisecond.
constexpr SmokeWaits waits_of(std::chrono::milliseconds limit) {
    // Gives every step the same limit, so a test picks one number: short where nothing will ever
    // answer, generous where pages do.
    return {.poll = 1ms,
            .page_loaded = limit,
            .new_tab = limit,
            .page_report = limit,
            .download_appears = limit,
            .download_ends = limit,
            .downloads_released = limit};
}
// With an engine that stays silent each wait runs to its end, so the limit directly sets how long
// those tests take.
constexpr SmokeWaits quick_waits = waits_of(100ms);

platform::FakeEnvironment switched_on(const std::filesystem::path& output) {
    // Both variables are needed. With only the switch set, a run ends with an error before it
    // drives anything.
    return {{"ZELVO_BROWSER_SMOKE", "1"}, {"ZELVO_BROWSER_SMOKE_OUTPUT", output.string()}};
}

// Reduces the cases to number and status in recorded order, so one matcher shows a wrong result, a
// missing case and a wrong order alike.
std::vector<std::pair<int, std::string>> statuses(const std::vector<BrowserSmokeCase>& cases) {
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& c : cases) {
        // Any status other than Passed or Failed is shown as "not_run".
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
    // A case that was never recorded gives a text of its own, so a comparison fails with a
    // readable message instead of reading past the list.
    return "(not recorded)";
}

bool accepts_connections(std::string_view origin) {
    const auto port = static_cast<std::uint16_t>(std::stoi(std::string(origin.substr(origin.rfind(':') + 1))));
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Connects to loopback whatever host the origin names, and only the port is taken from it.
    // Port and address both have to be in network byte order.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Takes the digest from the system's own tool, so the self-check's hash is compared with an
// independent one. The tool prints the digest, then a space and the file name, and the text is cut
// at that first space.
std::string sha256sum_of(const std::filesystem::path& file) {
    const auto run = testing::run_program({"sha256sum", file.string()});
    return run.standard_output.substr(0, run.standard_output.find(' '));
}

class BrowserSelfCheck : public BrowserFixture {};

TEST_F(BrowserSelfCheck, OnlyTheExactValueOneTurnsItOn) {
    build();
    // The value is compared as it stands, without trimming or reading it as a number, so " 1", "1
    // " and "01" leave the check off.
    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{std::nullopt, false}, {"", false},   {"true", false}, {" 1", false},
                 {"1 ", false},         {"01", false}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        auto environment = std::make_shared<platform::FakeEnvironment>();
        // The path is set in every row, so only the switch can decide the outcome.
        environment->set("ZELVO_BROWSER_SMOKE_OUTPUT", "/tmp/report.json");
        if (c.value) environment->set("ZELVO_BROWSER_SMOKE", *c.value);
        EXPECT_EQ(browser_smoke_output_path(*environment),
                  c.on ? std::optional<std::filesystem::path>("/tmp/report.json") : std::nullopt);
        // Starting is tried only for the values that must not start anything; with "1" it would
        // launch a real run.
        if (!c.on) {
            EXPECT_FALSE(start_browser_smoke_test(runtime, environment));
        }
    }
    EXPECT_TRUE(surface->calls().empty()) << "nothing was driven";
    // The switch without a path gives no path either, the same answer as being switched off.
    EXPECT_EQ(browser_smoke_output_path(platform::FakeEnvironment{{"ZELVO_BROWSER_SMOKE", "1"}}), std::nullopt);
}

TEST_F(BrowserSelfCheck, ARunEndsEarlyWhenSwitchedOffOrWithoutAPath) {
    build();
    // The two early ends have different texts: switched off gives a translated message, a missing
    // path a fixed English sentence.
    EXPECT_EQ(run_browser_smoke(*runtime, platform::FakeEnvironment{{"ZELVO_BROWSER_SMOKE", "true"}}),
              std::unexpected(testing::english_key("backend.browser.integration.zelvoBrowserNativeVerification")));
    EXPECT_EQ(run_browser_smoke(*runtime, platform::FakeEnvironment{{"ZELVO_BROWSER_SMOKE", "1"}}),
              std::unexpected(std::string("ZELVO_BROWSER_SMOKE_OUTPUT is not set.")));
    EXPECT_TRUE(surface->calls().empty()) << "nothing was driven";
}

TEST_F(BrowserSelfCheck, WithoutAnEngineJudgesOnlyTheLayoutAndTheBlockedScheme) {
    // Puts a runtime over the unsupported surface in place of the fixture's own, and keeps the
    // fixture's clock and store. build() is not called in this test.
    runtime = std::make_shared<BrowserRuntime>(BrowserRuntimeParts{.surface = platform::make_unsupported_surface(),
                                                                   .sink = nullptr,
                                                                   .clock = clock,
                                                                   .store = store,
                                                                   .id_seed = 1});
    // Nothing in this test creates the evidence folder, so the run has to make it before writing.
    const auto output = dir / "evidence" / "report.json";
    ASSERT_TRUE(run_browser_smoke(*runtime, switched_on(output)));

    const std::string text = testing::read_text(output);
    // The report ends at its closing brace, with no newline after it.
    EXPECT_EQ(text.back(), '}');
    const json::Value report = json::Value::parse(text);
    // The keys are compared in order, and the order is not alphabetical, so the report has to keep
    // them as they were added.
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("schemaVersion", "nativeEngine", "fixtureOrigin", "run", "cases"));
    EXPECT_EQ(report.at("schemaVersion"), 1);
    EXPECT_EQ(report.at("nativeEngine"), false);
    const std::string origin = report.at("fixtureOrigin");
    EXPECT_THAT(origin, ::testing::MatchesRegex(R"(http://127\.0\.0\.1:[0-9]+)"));
    // Nobody may be listening on the reported port any more, which shows that the server's life
    // ends with the run and not with the program.
    EXPECT_FALSE(accepts_connections(origin)) << "the page server stopped with the run";

    const json::Value& run = report.at("run");
    std::vector<std::string> run_keys;
    for (const auto& [key, value] : run.items()) run_keys.push_back(key);
    EXPECT_THAT(run_keys, ElementsAre("startedAt", "finishedAt", "executablePath", "executableSha256"));
    const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    EXPECT_TRUE(std::regex_match(run.at("startedAt").get<std::string>(), rfc3339)) << run.at("startedAt");
    EXPECT_TRUE(std::regex_match(run.at("finishedAt").get<std::string>(), rfc3339)) << run.at("finishedAt");
    // Both stamps have the same fixed width and end in Z, so comparing them as text compares them
    // as times. Equal stamps are allowed for a run shorter than a millisecond.
    EXPECT_LE(run.at("startedAt").get<std::string>(), run.at("finishedAt").get<std::string>());
    // The link resolves to the running test program, which is the executable the evidence has to
    // name and hash here.
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(run.at("executablePath"), program.string());
    EXPECT_EQ(run.at("executableSha256"), sha256sum_of(program));

    const json::Value& cases = report.at("cases");
    ASSERT_EQ(cases.size(), 16U);
    // Case numbers start at 1 and array positions at 0, so case 7 is found at position 6, as in
    // the last check of this test.
    for (int number = 1; number <= 16; ++number) {
        SCOPED_TRACE(number);
        const json::Value& c = cases.at(static_cast<std::size_t>(number - 1));
        std::vector<std::string> case_keys;
        for (const auto& [key, value] : c.items()) case_keys.push_back(key);
        EXPECT_THAT(case_keys, ElementsAre("number", "id", "description", "status", "detail"));
        EXPECT_EQ(c.at("number"), number);
        // Cases 2 and 8 are settled by the runtime without any page: storing the viewport, and
        // refusing an address with a blocked scheme. Everything else needs an engine and has to
        // say that it did not run, not that it failed.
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
    // A regular file cannot take the place of a folder, so the write fails for certain, while the
    // parent folder stays writable for the error file.
    std::filesystem::create_directories(output);  // a folder stands where the file should go
    // Called directly rather than on a thread, so the error file is there once it returns. It
    // hands back no result, which leaves that file as the only sign of the failure.
    browser_smoke_thread(*runtime, switched_on(output), quick_waits);
    EXPECT_THAT(testing::read_text(dir / "out" / "zelvo-browser-smoke-error.txt"),
                ::testing::StartsWith("could not write the evidence: "));
}

TEST_F(BrowserSelfCheck, AWrittenReportReplacesTheOldOne) {
    const auto output = dir / "report.json";
    // The old text is there to be replaced whole. If the file were written over without being cut,
    // remains of the old text could follow the closing brace.
    testing::write_text(output, "an older report, much longer than the new one will be, ........................");
    BrowserSmokeReport report;
    report.fixture_origin = "http://127.0.0.1:1";
    ASSERT_TRUE(write_browser_smoke_report(report, output));
    // Fixes the exact bytes: an indent of two spaces, null for a run that was never filled in, and
    // an empty list on one line.
    EXPECT_EQ(testing::read_text(output),
              "{\n  \"schemaVersion\": 1,\n  \"nativeEngine\": false,\n  \"fixtureOrigin\": \"http://127.0.0.1:1\",\n"
              "  \"run\": null,\n  \"cases\": []\n}");
    EXPECT_FALSE(std::filesystem::exists(dir / "zelvo-browser-smoke-error.txt"));
}

TEST(BrowserSmokeJudging, TheProbeMustBeWithheldOrRefused) {
    // A refusal needs evidence: at least one invoke outcome, and none of them "resolved". So
    // "invoke a b c" does not count as refused, because it holds no outcome, and one resolved call
    // outweighs a rejected one beside it.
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
    // All files have the full 4096 bytes, so a row fails for its name, place, state or count and
    // not for what is on disk. The "(1)" name is accepted as well, which allows for an earlier
    // download of the same name.
    for (const char* name : {"deterministic.bin", "deterministic (1).bin", "other.bin"})
        testing::write_text(folder / name, std::string(4096, 'B'));
    // A file of the right name and size just outside the folder. The "../" row points to something
    // real and is refused for where it is, not for being absent.
    testing::write_text(dir / "deterministic.bin", std::string(4096, 'B'));
    // The link sits inside the folder but leads out of it, so the location has to be judged after
    // links are followed.
    std::filesystem::create_symlink(dir / "deterministic.bin", folder / "deterministic-link.bin");
    // The two flags are independent. A link or a missing file has a name of one component and is
    // still not inside the root, while "../deterministic.bin" fails both. Being inside is not
    // enough to pass: 4095 bytes, a Failed state or another name each fail alone.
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
    // With no download folder known nothing can be inside it, even though a matching file exists.
    EXPECT_FALSE(
        check_finished_download(
            {.file_name = "deterministic.bin", .state = DownloadState::Completed, .received_bytes = 4096}, std::nullopt)
            .inside_root);
}

TEST(BrowserSmokeJudging, PrivateBrowsingMustLeaveNothingBehind) {
    // The old and the new visit share an address and differ only in their id, so entries have to
    // be told apart by id. A visit made before the private tab opened must not be taken for a
    // trace of it.
    const HistoryEntry old_visit{.id = HistoryId::made("h-old"), .url = "http://127.0.0.1:9/a"};
    const HistoryEntry new_visit{.id = HistoryId::made("h-new"), .url = "http://127.0.0.1:9/a"};
    const HistoryEntry other_visit{.id = HistoryId::made("h-other"), .url = "http://127.0.0.1:9/b"};
    const BrowserTab normal{.id = TabId::made("tab-1"), .profile = TabProfile::Normal};
    const BrowserTab hidden{.id = TabId::made("tab-2"), .profile = TabProfile::Private};
    // In the first row other_visit is new but at another address, and old_visit is at the private
    // page's address but was there before. Neither is a trace; only an entry that is both new and
    // at that address is. Several survivors are listed in a fixed order: tab, history entry,
    // folder.
    const struct {
        std::string_view name;
        std::vector<BrowserTab> tabs;
        std::vector<HistoryEntry> after;
        bool profiles_remain;
        std::vector<std::string_view> survivors;
    } cases[] = {
        {"nothing left", {normal}, {other_visit, old_visit}, false, {}},
        {"a private tab", {normal, hidden}, {old_visit}, false, {"a private tab"}},
        {"a visit", {normal}, {new_visit, old_visit}, false, {"a history entry of the private page"}},
        {"a folder", {normal}, {old_visit}, true, {"a private profile folder"}},
        {"all three",
         {hidden},
         {new_visit},
         true,
         {"a private tab", "a history entry of the private page", "a private profile folder"}},
    };
    const std::vector<HistoryEntry> before{old_visit};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(private_survivors({.tabs = c.tabs,
                                     .history_before = before,
                                     .history_after = c.after,
                                     .profiles_remain = c.profiles_remain}),
                  c.survivors);
    }
}

TEST_F(BrowserSelfCheck, AnEngineThatNeverAnswersPassesOnlyWhatTheRuntimeDecidesAlone) {
    build();
    auto fixtures = FixtureServer::start();
    ASSERT_TRUE(fixtures);
    // The flag says that the engine is a native one, so cases are judged instead of being marked
    // as not run. The page server is real, but the scripted surface loads nothing from it, and
    // each wait for a page runs out after 100 ms.
    const auto report = run_browser_smoke_cases(*runtime, **fixtures, true, quick_waits);
    EXPECT_TRUE(report.native_engine);
    EXPECT_EQ(report.fixture_origin, (*fixtures)->origin());
    EXPECT_FALSE(report.run);
    // What passes is decided by the runtime's own state. Loading to the end, a new tab asked for
    // by a page, the probe's report and the downloads all need an event from the engine, and those
    // cases fail.
    EXPECT_THAT(statuses(report.cases),
                ElementsAre(Pair(1, "passed"), Pair(2, "passed"), Pair(3, "passed"), Pair(4, "failed"),
                            Pair(5, "passed"), Pair(6, "passed"), Pair(7, "failed"), Pair(8, "passed"),
                            Pair(9, "failed"), Pair(10, "failed"), Pair(11, "failed"), Pair(12, "failed"),
                            Pair(13, "passed"), Pair(14, "passed"), Pair(15, "passed"), Pair(16, "passed")));
    EXPECT_EQ(detail_of(report.cases, 1), "live_webview_count=1");
    EXPECT_EQ(detail_of(report.cases, 3), "current url ends with /b: true");
    // The address is set as soon as the navigation is asked for. The empty title and loading=true
    // show that no page event ever followed.
    EXPECT_EQ(detail_of(report.cases, 4), "url=" + (*fixtures)->origin() + "/b title= loading=true");
    EXPECT_EQ(detail_of(report.cases, 7), "logical tabs before=1 after=1");
    EXPECT_EQ(detail_of(report.cases, 9),
              "the fixture page never reported: it did not run, or it could not reach the loopback server");
    // The wording is fixed and does not follow the limits handed in; the wait in this test was 100
    // ms.
    EXPECT_EQ(detail_of(report.cases, 10), "no new download record appeared within fifteen seconds");
    // Case 11 follows the download that case 10 found, so without a record it fails with a reason
    // of its own.
    EXPECT_EQ(detail_of(report.cases, 11), "no download record from this run to follow");
    EXPECT_EQ(detail_of(report.cases, 12), "the slow download never produced a record to cancel");
    EXPECT_EQ(detail_of(report.cases, 14), "no private tab, history entry or profile folder survived deactivation");
    EXPECT_EQ(detail_of(report.cases, 15), "live=0 suspended=0");
    EXPECT_EQ(detail_of(report.cases, 16), "8 create/close cycles");
    // Every web view opened along the way, those of the repeated create and close cycles included,
    // has been closed by the end.
    EXPECT_TRUE(surface->live_surfaces().empty());
}

TEST_F(BrowserSelfCheck, WithoutAnActiveTabOnlyTheFirstCasesAreRecorded) {
    build();
    auto fixtures = FixtureServer::start();
    ASSERT_TRUE(fixtures);
    // A poisoned runtime refuses each call, so no tab can be opened. Cases that need one are left
    // out of the report altogether, and three numbers remain in place of sixteen.
    runtime->poison_for_test();
    const auto report = run_browser_smoke_cases(*runtime, **fixtures, true, quick_waits);
    EXPECT_THAT(statuses(report.cases), ElementsAre(Pair(1, "failed"), Pair(2, "failed"), Pair(8, "failed")));
    EXPECT_EQ(detail_of(report.cases, 1), "no active tab");
    EXPECT_EQ(detail_of(report.cases, 8), "no active tab to test with");
}

}  // namespace
}  // namespace zelvo::browser

namespace zelvo::browser {
namespace {

namespace page_event = platform::browser_event;

// What a scripted page does differently from a sound engine.
struct PageFaults {
    // The defaults describe a sound page, so PageFaults{} passes every case and a test names only
    // what it breaks, as in {.deterministic_bytes = 4095}.
    std::string_view invoke_outcome = "no-answer";  // what the probe page reports
    std::uint64_t deterministic_bytes = 4096;       // what lands of the deterministic download
    bool opens_popups = true;                       // a target="_blank" link asks for a window
};

// The scripted engine, plus pages: each load of a fixture address answers as the real page
// would, on a thread of its own, through the runtime's event door.
class ScriptedPages final : public platform::BrowserSurface {
public:
    // The worker is not started here. The runtime needs its surface when it is made and the pages
    // need the runtime, so attach() closes the circle afterwards.
    ScriptedPages(std::shared_ptr<platform::SimBrowserSurface> sim, PageFaults faults)
        : sim_(std::move(sim)), faults_(faults) {}
    ~ScriptedPages() override { stop_pages(); }
    // Waits for the page being played; the runtime must not be let go from the worker.
    void stop_pages() {
        // A stop does not drop loads already queued: the wait in serve still returns true while
        // the queue holds any, so they are played before the join ends. After the join the worker
        // is no longer joinable, which lets the destructor call this again without harm.
        worker_.request_stop();
        if (worker_.joinable()) worker_.join();
    }
    ScriptedPages(const ScriptedPages&) = delete;
    ScriptedPages& operator=(const ScriptedPages&) = delete;

    // Must come before the first navigation, which otherwise waits for a worker that does not
    // exist. The runtime and the origin are set before the thread starts, so the worker reads them
    // without the lock.
    void attach(const std::shared_ptr<BrowserRuntime>& runtime, std::string origin) {
        runtime_ = runtime;
        origin_ = std::move(origin);
        worker_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
    }

    [[nodiscard]] std::string debug_text() const override { return "ScriptedPages"; }
    [[nodiscard]] bool is_supported() const override { return sim_->is_supported(); }
    [[nodiscard]] platform::EngineCapabilities capabilities() const override { return sim_->capabilities(); }
    [[nodiscard]] std::expected<std::string, platform::SurfaceError> create_tab_view(
        const platform::SurfaceCreateRequest& request) override {
        // The surface is matched to its tab before the load is queued, and only when the engine
        // made it. Unlike navigate, this returns without waiting for the page to answer.
        auto made = sim_->create_tab_view(request);
        if (made) {
            remember(*made, request.tab_id);
            load(request.tab_id, request.address);
        }
        return made;
    }
    // Returns once the page has answered, as a load that supersedes the one before it would:
    // an earlier page of the tab never completes after it.
    std::expected<void, platform::SurfaceError> navigate(std::string_view id, std::string_view address) override {
        auto done = sim_->navigate(id, address);
        if (!done) return done;
        // One worker plays the queue in order, so played_count_ reaching this ticket means that
        // this load and all before it are done. The worker reports through apply_event while the
        // caller waits here, so the caller must not hold a lock that apply_event needs, or neither
        // would move.
        const std::uint64_t ticket = load(tab_of(id), std::string(address));
        std::unique_lock lock(mutex_);
        played_.wait(lock, [&] { return played_count_ >= ticket; });
        return done;
    }
    // From here on the calls go straight to the scripted engine. Going back, going forward and
    // reloading queue no page, so no page event follows them.
    std::expected<void, platform::SurfaceError> go_back(std::string_view id) override { return sim_->go_back(id); }
    std::expected<void, platform::SurfaceError> go_forward(std::string_view id) override {
        return sim_->go_forward(id);
    }
    std::expected<void, platform::SurfaceError> stop(std::string_view id) override { return sim_->stop(id); }
    std::expected<void, platform::SurfaceError> reload(std::string_view id) override { return sim_->reload(id); }
    std::expected<void, platform::SurfaceError> set_bounds(std::string_view id, platform::SurfaceBounds b) override {
        return sim_->set_bounds(id, b);
    }
    std::expected<void, platform::SurfaceError> show(std::string_view id) override { return sim_->show(id); }
    std::expected<void, platform::SurfaceError> hide(std::string_view id) override { return sim_->hide(id); }
    std::expected<void, platform::SurfaceError> focus(std::string_view id) override { return sim_->focus(id); }
    [[nodiscard]] std::expected<platform::SuspendOutcome, platform::SurfaceError> suspend(
        std::string_view id) override {
        return sim_->suspend(id);
    }
    std::expected<void, platform::SurfaceError> resume(std::string_view id) override { return sim_->resume(id); }
    std::expected<void, platform::SurfaceError> set_zoom(std::string_view id, double factor) override {
        return sim_->set_zoom(id, factor);
    }
    [[nodiscard]] std::expected<platform::FindOutcome, platform::SurfaceError> find_in_page(
        std::string_view id, std::string_view term, platform::FindStep step) override {
        return sim_->find_in_page(id, term, step);
    }
    [[nodiscard]] std::expected<platform::PrintOutcome, platform::SurfaceError> print(std::string_view id) override {
        return sim_->print(id);
    }
    std::expected<void, platform::SurfaceError> set_tracking_prevention(std::string_view id,
                                                                        platform::TrackingPrevention level) override {
        return sim_->set_tracking_prevention(id, level);
    }
    std::expected<void, platform::SurfaceError> close(std::string_view id) override { return sim_->close(id); }
    std::expected<void, platform::SurfaceError> cancel_download(std::string_view id) override {
        return sim_->cancel_download(id);
    }
    std::expected<void, platform::SurfaceError> pause_download(std::string_view id) override {
        return sim_->pause_download(id);
    }
    std::expected<void, platform::SurfaceError> resume_download(std::string_view id) override {
        return sim_->resume_download(id);
    }
    std::expected<void, platform::SurfaceError> open_externally(std::string_view address) override {
        return sim_->open_externally(address);
    }
    void set_download_directory(const std::filesystem::path& folder) override { sim_->set_download_directory(folder); }

private:
    // Navigation names a surface, while the events name a tab; this map leads from one to the
    // other. Entries stay when a surface is closed.
    void remember(const std::string& surface, const std::string& tab) {
        const std::scoped_lock lock(mutex_);
        tabs_[surface] = tab;
    }
    std::string tab_of(std::string_view surface) {
        const std::scoped_lock lock(mutex_);
        const auto found = tabs_.find(std::string(surface));
        // Returns a copy, since another thread may change the map once the lock is released. An
        // unknown surface gives an empty tab id.
        return found == tabs_.end() ? std::string() : found->second;
    }
    // Queues the page's answer; its number in the queue.
    std::uint64_t load(std::string tab, std::string address) {
        const std::scoped_lock lock(mutex_);
        loads_.emplace_back(std::move(tab), std::move(address));
        wake_.notify_all();
        // Tickets start at 1 and played_count_ at 0, so the first load counts as played once the
        // worker has raised the count to 1.
        return ++queued_count_;
    }
    void serve(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        // Returns false only when a stop was asked for and the queue is empty, which ends the
        // thread.
        while (wake_.wait(lock, stop, [&] { return !loads_.empty(); })) {
            // The pair is copied out, because pop_front destroys the element it came from.
            auto [tab, address] = loads_.front();
            loads_.pop_front();
            // The page is played without the lock. The runtime may call back into this surface,
            // and taking the mutex again on the same thread would hang; other threads can also
            // queue loads meanwhile.
            lock.unlock();
            if (auto runtime = runtime_.lock()) play(*runtime, tab, address);
            lock.lock();
            // Counted even when the runtime is already gone and nothing was played, so that a
            // waiting navigate is released all the same.
            ++played_count_;
            played_.notify_all();
        }
    }

    void play(BrowserRuntime& runtime, const std::string& tab, const std::string& address) {
        const std::string path = address.starts_with(origin_) ? address.substr(origin_.size()) : address;
        const auto apply = [&runtime](platform::BrowserPlatformEvent happened) {
            const auto applied = runtime.apply_event(happened);
            EXPECT_TRUE(applied) << (applied ? "" : applied.error().to_message());
        };
        // An address that turns into a download sends download events only; the tab gets no
        // completed navigation and no title from it.
        if (path == "/download/deterministic.bin" || path == "/download/slow.bin") {
            const bool slow = path == "/download/slow.bin";
            // Only the worker touches this counter, so it needs no lock.
            const std::string id = fmt::format("dl-{}", ++downloads_);
            const std::string name = slow ? "slow.bin" : "deterministic.bin";
            const std::uint64_t total = slow ? 8388608 : 4096;
            apply(page_event::DownloadStarting{id, tab, name, total});
            // The slow download stops after its first 65536 bytes and never finishes, so it is
            // still under way when the check comes to cancel it.
            if (slow) return apply(page_event::DownloadProgress{id, 65536, total});
            const auto folder = runtime.download_directory();
            ASSERT_TRUE(folder);
            // The file is on disk before the finish is announced, since the check looks for it
            // once the record says Completed. With 4095 bytes the announced total stays 4096 and
            // the download still ends as a success, so only the byte count gives the fault away.
            testing::write_text(*folder / name, std::string(faults_.deterministic_bytes, 'B'));
            apply(page_event::DownloadProgress{id, faults_.deterministic_bytes, total});
            return apply(page_event::DownloadFinished{id, true});
        }
        // Completion comes before the title. The title has a letter outside ASCII, so the text is
        // also carried through the runtime and into the case's detail.
        apply(page_event::NavigationCompleted{tab, address, true});
        apply(page_event::TitleChanged{tab, std::string("Página ") + path});
        // Stands in for a click on a target="_blank" link: the engine asks for a window and the
        // runtime is expected to open /b as a tab of its own.
        if (path == "/blank" && faults_.opens_popups) apply(page_event::NewWindowRequested{tab, origin_ + "/b"});
        if (path == "/invoke") {
            const std::string port = origin_.substr(origin_.rfind(':') + 1);
            // Does what the probe page's script would do, and reports to the page server by a real
            // request. Decoded, the query is "invoke webkit:undefined invoke:no-answer" with the
            // default outcome, which is the text case 9 shows.
            const auto sent = testing::http_request(
                std::stoi(port), "GET",
                fmt::format("/report?invoke%20webkit%3Aundefined%20invoke%3A{}", faults_.invoke_outcome));
            EXPECT_TRUE(sent);
        }
    }

    std::shared_ptr<platform::SimBrowserSurface> sim_;
    PageFaults faults_;
    // Weak, because the runtime owns this surface; a strong pointer back would keep both alive for
    // ever.
    std::weak_ptr<BrowserRuntime> runtime_;
    std::string origin_;
    int downloads_ = 0;
    // Guards the queue, the tab map and the two counts, which the worker shares with the threads
    // that call the surface.
    std::mutex mutex_;
    // The _any kind is needed because its wait takes a stop token; std::condition_variable has no
    // such wait.
    std::condition_variable_any wake_;
    std::condition_variable_any played_;
    std::uint64_t queued_count_ = 0;
    std::uint64_t played_count_ = 0;
    std::map<std::string, std::string> tabs_;
    std::deque<std::pair<std::string, std::string>> loads_;
    // Declared last and so destroyed first: the thread is joined while the mutex, the queue and
    // the rest it uses still exist.
    std::jthread worker_;
};

// The cases against pages that answer, on a data folder of their own; `faults` names what
// goes wrong.
BrowserSmokeReport run_against_pages(PageFaults faults) {
    // Declared first so that the folder is removed last, after the runtime and the store that
    // write into it are gone.
    testing::TempDir home;
    auto fixtures = FixtureServer::start();
    EXPECT_TRUE(fixtures);
    // Without a page server an empty report is returned. The failure is already recorded, and the
    // callers' checks on the cases fail as well.
    if (!fixtures) return {};
    auto pages = std::make_shared<ScriptedPages>(std::make_shared<platform::SimBrowserSurface>(), faults);
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000);
    auto runtime = std::make_shared<BrowserRuntime>(
        BrowserRuntimeParts{.surface = pages,
                            .sink = nullptr,
                            .clock = clock,
                            .store = std::make_shared<BrowserStore>(home / "browser", clock),
                            .id_seed = 7});
    pages->attach(runtime, (*fixtures)->origin());
    // Five seconds is only an upper limit. Pages answer at once, so a sound run does not wait that
    // long.
    auto report = run_browser_smoke_cases(*runtime, **fixtures, true, waits_of(5s));
    // While it plays a page the worker holds a strong pointer to the runtime. If that were the
    // last one, the runtime and then this surface would be destroyed on the worker, which would
    // have to join itself.
    pages->stop_pages();
    return report;
}

TEST(BrowserSelfCheckPages, PagesThatAnswerAsTheyShouldPassEveryCase) {
    const auto report = run_against_pages({});
    for (const auto& c : report.cases) EXPECT_EQ(c.status, SmokeCaseStatus::Passed) << int(c.number) << " " << c.detail;
    // The loop above also passes on an empty report, so the count is what proves that all sixteen
    // cases were judged.
    EXPECT_EQ(report.cases.size(), 16U);
    // The accented letter takes two bytes in UTF-8 and a dot may match only one, hence ".*"
    // between the P and "gina".
    EXPECT_THAT(detail_of(report.cases, 4),
                ::testing::MatchesRegex("url=http://127\\.0\\.0\\.1:[0-9]+/b title=P.*gina /b loading=false"));
    EXPECT_EQ(detail_of(report.cases, 7), "logical tabs before=1 after=2");
    EXPECT_EQ(detail_of(report.cases, 9), "invoke webkit:undefined invoke:no-answer");
    EXPECT_THAT(
        detail_of(report.cases, 10),
        ::testing::MatchesRegex("a new download record appeared: file_name=deterministic\\.bin state=[A-Za-z]+"));
    EXPECT_EQ(
        detail_of(report.cases, 11),
        "file_name=deterministic.bin state=Completed received=4096 inside_canonical_root=true single_component=true");
    // The state before the cancel is left open, while the state after it and the count of active
    // downloads are fixed.
    EXPECT_THAT(detail_of(report.cases, 12),
                ::testing::MatchesRegex("state_before_cancel=[A-Za-z]+ state_after=Some\\(Cancelled\\) "
                                        "active_download_count=0"));
}

TEST(BrowserSelfCheckPages, EachFaultOfThePagesFailsItsOwnCase) {
    // Each row breaks one thing and names the single case that must notice it, with the detail
    // that case has to give.
    const struct {
        std::string_view name;
        PageFaults faults;
        int failing;
        std::string detail;
    } cases[] = {
        {"the page reaches the bridge", {.invoke_outcome = "resolved"}, 9, "invoke webkit:undefined invoke:resolved"},
        {"a byte is missing",
         {.deterministic_bytes = 4095},
         11,
         "file_name=deterministic.bin state=Completed received=4095 inside_canonical_root=true single_component=true"},
        {"a new-tab link opens nothing", {.opens_popups = false}, 7, "logical tabs before=1 after=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = run_against_pages(c.faults);
        // Every other case still has to pass, so a fault that spreads beyond its own case is
        // caught too.
        for (const auto& judged : report.cases)
            EXPECT_EQ(judged.status, judged.number == c.failing ? SmokeCaseStatus::Failed : SmokeCaseStatus::Passed)
                << int(judged.number) << " " << judged.detail;
        EXPECT_EQ(detail_of(report.cases, c.failing), c.detail);
    }
}

}  // namespace
}  // namespace zelvo::browser
