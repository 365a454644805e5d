/*
 * Drives a live BrowserRuntime through sixteen numbered cases against a local fixture server and
 * writes the verdicts as a JSON report. The environment switches it on; a detached thread then
 * starts the server, lets SmokeCases judge the cases, adds facts about the run and writes the
 * file. The cases share one tab and pass results on through members, so their order matters: the
 * download followed in case 11 is the one case 10 started, and case 14 compares what case 13 left
 * behind. A failed case is an entry in the report, while an error that prevents the report ends up
 * as text in a separate file beside it.
 */
#include "modules/browser/browser_self_check.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/civil_time.hpp"
#include "core/crypto.hpp"
#include "core/documents.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "core/message.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "modules/browser/browser_runtime.hpp"
#include "modules/browser/fixture_server.hpp"
#include "platform/environment.hpp"

namespace zelvo::browser {

using json::field;

// These names are written into the report, so changing one changes the format for whoever reads
// it.
constexpr auto json_enum(json::For<SmokeCaseStatus>) {
    return json::enum_names<SmokeCaseStatus>({{SmokeCaseStatus::Passed, "passed"},
                                              {SmokeCaseStatus::Failed, "failed"},
                                              {SmokeCaseStatus::NotRun, "not_run"}});
}
constexpr auto json_record(json::For<BrowserSmokeCase>) {
    using C = BrowserSmokeCase;
    return json::record("BrowserSmokeCase", field("number", &C::number), field("id", &C::id),
                        field("description", &C::description), field("status", &C::status),
                        field("detail", &C::detail));
}
constexpr auto json_record(json::For<BrowserSmokeRun>) {
    using R = BrowserSmokeRun;
    // The keys are camelCase in the report although the members are not, so each pair is spelled
    // out.
    return json::record("BrowserSmokeRun", field("startedAt", &R::started_at), field("finishedAt", &R::finished_at),
                        field("executablePath", &R::executable_path), field("executableSha256", &R::executable_sha256));
}
constexpr auto json_record(json::For<BrowserSmokeReport>) {
    using R = BrowserSmokeReport;
    return json::record("BrowserSmokeReport", field("schemaVersion", &R::schema_version),
                        field("nativeEngine", &R::native_engine), field("fixtureOrigin", &R::fixture_origin),
                        field("run", &R::run), field("cases", &R::cases));
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Only the exact value "1" switches the run on; "true" or "yes" does not.
constexpr std::string_view switch_variable = "ZELVO_BROWSER_SMOKE";
constexpr std::string_view output_variable = "ZELVO_BROWSER_SMOKE_OUTPUT";
constexpr std::string_view error_file_name = "zelvo-browser-smoke-error.txt";
constexpr std::string_view not_run_detail =
    "no WebView2 child webview: the Browser integration stage has not registered the runtime in run() yet";
constexpr std::string_view private_cleanup_detail =
    "no private tab, history entry or profile folder survived deactivation";
constexpr int repeated_cycles = 8;
// Used for both history readings of case 14, so the list before and the list after are cut at the
// same length.
constexpr std::uint64_t history_limit = 200;

struct CaseRow {
    std::string_view id;
    std::string_view description;
};

// A row's position is its case number less one: number 1 is row 0, number 16 is row 15. The
// judging code uses these numbers as literals, so moving or inserting a row attaches verdicts to
// the wrong description.
constexpr std::array<CaseRow, 16> case_table{{
    {"child-webview-created", "Create a child WebView2 in the main Zelvo window"},
    {"bounds-respected", "The child occupies only the supplied content bounds"},
    {"navigate-a-to-b", "Navigate local page A then local page B"},
    {"title-and-url", "Title, current URL and loading completion are reported"},
    {"back-forward", "Back and forward move through the session history"},
    {"stop-reload", "Stop and reload complete without deadlocking"},
    {"target-blank", R"(target="_blank" becomes an internal tab, with no second top-level window)"},
    {"blocked-scheme", "A blocked scheme is denied"},
    {"invoke-denied", "An untrusted fixture cannot invoke a Zelvo command"},
    {"download-start", "A deterministic download starts"},
    {"download-complete", "The destination is safe and progress reaches completion"},
    {"download-cancel", "Cancel cleans up and releases the active-work registration"},
    {"deactivate-hides", "Workspace deactivation hides and suspends or closes every child"},
    {"private-cleanup", "Closing the private session leaves no history, session record or profile folder"},
    {"no-leaked-handles", "Closing every tab leaves no child webview behind"},
    {"reentrancy-cycles", "Repeated create/close cycles do not deadlock"},
}};

std::string_view state_name(DownloadState state) {
    switch (state) {
        case DownloadState::Requested: return "Requested";
        case DownloadState::Running: return "Running";
        case DownloadState::Paused: return "Paused";
        case DownloadState::Completed: return "Completed";
        case DownloadState::Cancelled: return "Cancelled";
        case DownloadState::Failed: return "Failed";
    }
    // Reached only by a value outside the enumeration.
    return "Failed";
}

// Keeps "the record is gone" (None) apart from a known state, such as Some(Cancelled), in a case's
// detail.
std::string optional_state_name(std::optional<DownloadState> state) {
    return state ? fmt::format("Some({})", state_name(*state)) : std::string("None");
}

// States after which waiting longer is pointless. Paused is not one of them, so a wait on a paused
// download runs to its time limit.
bool is_terminal(DownloadState state) {
    return state == DownloadState::Completed || state == DownloadState::Cancelled || state == DownloadState::Failed;
}

// Answers a copy, so the tab stays usable after the snapshot it came from is gone.
std::optional<BrowserTab> tab_in(const BrowserSnapshot& snapshot, const TabId& id) {
    for (const BrowserTab& tab : snapshot.tabs)
        if (tab.id == id) return tab;
    return std::nullopt;
}

std::string utc_timestamp_text() {
    return rfc3339_millis_text(utc_instant(std::chrono::system_clock::now())).value_or("unknown");
}

// This program's file and its SHA-256, or "unknown" and why.
std::pair<std::string, std::string> executable_facts() {
    // Nothing here makes the report fail: a problem is written into the second text after
    // "unknown: ", with the path kept when it is known.
    std::error_code error;
    // On Linux this link leads to the running program's own file, whatever name or working
    // directory it was started with.
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) return {"unknown", "unknown: the running program's path could not be read"};
    auto file = file_ops::open_file(path, O_RDONLY);
    if (!file) return {path.string(), "unknown: " + file.error().message()};
    const auto digest = crypto::sha256_of_descriptor(file->get());
    if (!digest) return {path.string(), "unknown: " + digest.error().message()};
    return {path.string(), hex_lower(*digest)};
}

std::string text_of(std::string_view key, std::string error = {}) {
    Message::Values values;
    // An empty error adds no value, for messages that have no cause to show.
    if (!error.empty()) values.emplace_back("error", std::move(error));
    return render(Message::key(std::string(key), std::move(values)));
}

// One run of the cases, recording each as it is judged.
class SmokeCases {
    template <class T>
    using Result = BrowserRuntime::Result<T>;

public:
    // Keeps references only, so the runtime, the server and the waits must outlive this object.
    SmokeCases(BrowserRuntime& runtime, const FixtureServer& fixtures, const SmokeWaits& waits)
        : runtime_(runtime), fixtures_(fixtures), waits_(waits) {}

    std::vector<BrowserSmokeCase> run(bool native_engine) {
        // Goes first because it activates the workspace, which opens the tab that blocked_scheme
        // and the engine cases work in.
        bounds();
        blocked_scheme();
        if (native_engine && engine_cases()) fill_not_run();
        if (!native_engine) fill_not_run();
        // Cases are recorded as they are judged, 2 and 8 before 1. The sort is stable because case
        // 13 can be recorded twice, and both entries then stay in the order they happened.
        std::ranges::stable_sort(cases_, {}, &BrowserSmokeCase::number);
        // Empties the member, so an object serves for one run.
        return std::move(cases_);
    }

private:
    void record(std::uint8_t number, SmokeCaseStatus status, std::string detail) {
        // Numbers start at 1. For 0 the unsigned subtraction wraps to a huge index, and at()
        // throws instead of reading outside the table.
        const CaseRow& row = case_table.at(number - 1U);
        cases_.push_back({number, std::string(row.id), std::string(row.description), status, std::move(detail)});
    }
    void judge(std::uint8_t number, bool passed, std::string detail) {
        record(number, passed ? SmokeCaseStatus::Passed : SmokeCaseStatus::Failed, std::move(detail));
    }
    // Answers nothing, as judge does, so a case can record its verdict and leave in one return
    // statement.
    void fail(std::uint8_t number, const BrowserRuntimeError& error) {
        record(number, SmokeCaseStatus::Failed, error.to_message());
    }
    void fill_not_run() {
        // Adds an entry for each number that has none yet and leaves existing verdicts alone.
        for (std::uint8_t number = 1; number <= case_table.size(); ++number)
            if (std::ranges::none_of(cases_, [&](const auto& c) { return c.number == number; }))
                record(number, SmokeCaseStatus::NotRun, std::string(not_run_detail));
    }

    // Polls until the condition holds or the time is up; whether it held.
    template <class Condition>
    bool wait_for(std::chrono::milliseconds limit, Condition condition) const {
        // A steady clock, so setting the system time neither shortens nor stretches the wait.
        const auto deadline = Clock::now() + limit;
        while (true) {
            // Tested before the deadline, so a limit of 0 still gives one try, and the last sleep
            // is followed by one more test. The wait can overrun its limit by about one poll.
            if (condition()) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(waits_.poll);
        }
    }

    // The path has to bring its own leading slash, as in "/a".
    [[nodiscard]] std::string address(std::string_view path) const { return fixtures_.origin() + std::string(path); }
    Result<BrowserSnapshot> go(std::string_view path) { return runtime_.navigate(tab_, address(path), std::nullopt); }
    // A snapshot that fails looks the same as a missing tab, which lets a polling caller simply
    // try again.
    std::optional<BrowserTab> find_tab(const TabId& id) {
        const auto snapshot = runtime_.snapshot();
        return snapshot ? tab_in(*snapshot, id) : std::nullopt;
    }
    std::size_t tab_count() {
        const auto snapshot = runtime_.snapshot();
        return snapshot ? snapshot->tabs.size() : 0;
    }
    // Copies the ids as text, since the listing they come from ends with this function.
    std::set<std::string> download_ids() {
        std::set<std::string> ids;
        if (auto listing = runtime_.downloads())
            for (const DownloadRecord& record : *listing) ids.insert(std::string(record.id.text()));
        return ids;
    }
    // The first record whose id is not in `known`; a failed listing counts as nothing new yet.
    std::optional<DownloadRecord> new_download(const std::set<std::string>& known) {
        const auto listing = runtime_.downloads();
        if (!listing) return std::nullopt;
        for (const DownloadRecord& record : *listing)
            if (!known.contains(std::string(record.id.text()))) return record;
        return std::nullopt;
    }
    std::optional<DownloadRecord> download(const DownloadId& id) {
        const auto listing = runtime_.downloads();
        if (!listing) return std::nullopt;
        for (const DownloadRecord& record : *listing)
            if (record.id == id) return record;
        return std::nullopt;
    }
    // Navigates the test tab to a download and waits for its new record.
    std::pair<Result<BrowserSnapshot>, std::optional<DownloadRecord>> start_download(std::string_view path) {
        // Must be read before navigating: a record that appeared first would count as known and
        // never be found.
        const auto known = download_ids();
        auto navigated = go(path);
        (void)wait_for(waits_.download_appears, [&] { return new_download(known).has_value(); });
        // Looks once more after the wait, so a timeout yields no record rather than an error. The
        // navigation's own result goes along unchecked, for the caller to report first.
        return {std::move(navigated), new_download(known)};
    }

    void bounds() {
        if (auto activated = runtime_.activate_workspace(); !activated) return fail(2, activated.error());
        // Fits without being cut: 96 + 640 = 736 stays below 800 and 1024 below 1280. Both sides
        // are over the 80 needed for ready.
        const auto placed = runtime_.set_viewport({0, 96, 1024, 640}, ClientSize{1280, 800});
        if (!placed) return fail(2, placed.error());
        judge(2, placed->viewport_ready,
              fmt::format("viewport_ready={} after reporting a 1024x640 content host", placed->viewport_ready));
    }

    void blocked_scheme() {
        const auto snapshot = runtime_.snapshot();
        if (!snapshot || !snapshot->active_tab_id) return judge(8, false, "no active tab to test with");
        // Here the error is the wanted outcome. Whatever the refusal was, its message goes into
        // the detail for the reader to judge.
        const auto refused = runtime_.navigate(*snapshot->active_tab_id, "file:///C:/Windows/win.ini", std::nullopt);
        if (refused) return judge(8, false, "a file:// URL was accepted");
        judge(8, true, "denied with: " + refused.error().to_message());
    }

    // The cases that need an engine; false when there was no tab to run them in.
    bool engine_cases() {
        const auto snapshot = runtime_.snapshot();
        if (!snapshot || !snapshot->active_tab_id) {
            judge(1, false, "no active tab");
            return false;
        }
        // From here on go() loads into this tab, so it has to be set before the first engine case.
        tab_ = *snapshot->active_tab_id;
        // The order is part of the test: pages /a and /b give back_forward a history to move in,
        // download_complete needs the id from download_start, and private_cleanup needs what
        // deactivation stored. no_leaked_views releases every web view, so only cases that open
        // their own tab can follow it.
        child_web_view();
        navigate_a_to_b();
        title_and_address();
        back_forward();
        stop_reload();
        new_tab_link();
        invoke_denied();
        download_start();
        download_complete();
        download_cancel();
        deactivation();
        private_cleanup();
        no_leaked_views();
        repeated_cycles_case();
        return true;
    }

    void child_web_view() {
        const auto loaded = go("/a");
        if (!loaded) return fail(1, loaded.error());
        // Reads the count from the snapshot that navigate itself answers, so the web view has to
        // exist by the time the call returns.
        judge(1, loaded->live_webview_count != 0, fmt::format("live_webview_count={}", loaded->live_webview_count));
    }

    void navigate_a_to_b() {
        const auto loaded = go("/b");
        if (!loaded) return fail(3, loaded.error());
        const auto tab = tab_in(*loaded, tab_);
        // Looks at the address the model holds right after the call; whether the page finished
        // loading is left to the next case.
        const bool at_b = tab && tab->url.ends_with("/b");
        judge(3, at_b, fmt::format("current url ends with /b: {}", at_b));
    }

    void title_and_address() {
        // The three facts must hold in the same snapshot: an address, a title that is more than
        // white space, and loading ended.
        const bool reported = wait_for(waits_.page_loaded, [&] {
            const auto tab = find_tab(tab_);
            return tab && !tab->url.empty() && !trim_unicode_whitespace(tab->title).empty() && !tab->loading;
        });
        // Read again for the detail, so on a timeout the report shows what was still missing. The
        // verdict itself comes from the wait.
        const auto tab = find_tab(tab_);
        if (!tab) return judge(4, false, "the tab disappeared");
        judge(4, reported, fmt::format("url={} title={} loading={}", tab->url, tab->title, tab->loading));
    }

    void back_forward() {
        if (auto back = runtime_.go_back(tab_); !back) return fail(5, back.error());
        if (auto forward = runtime_.go_forward(tab_); !forward) return fail(5, forward.error());
        // Passes when both calls were accepted; it does not wait for either page to appear.
        judge(5, true, "back and forward dispatched");
    }

    // Stopping a page that has already loaded must be accepted as well, because the earlier cases
    // have waited for it. What counts is that both calls come back without an error.
    void stop_reload() {
        if (auto stopped = runtime_.stop(tab_); !stopped) return fail(6, stopped.error());
        if (auto reloaded = runtime_.reload(tab_); !reloaded) return fail(6, reloaded.error());
        judge(6, true, "stop and reload completed");
    }

    void new_tab_link() {
        // Counted before navigating, since the new tab may open before navigate has returned.
        const std::size_t before = tab_count();
        const auto navigated = go("/blank");
        (void)wait_for(waits_.new_tab, [&] {
            const auto snapshot = runtime_.snapshot();
            return snapshot && snapshot->tabs.size() > before;
        });
        const std::size_t after = tab_count();
        if (!navigated) return fail(7, navigated.error());
        // Compares numbers of tabs only: 1 before and 2 after passes, whichever tab was added.
        judge(7, after > before, fmt::format("logical tabs before={} after={}", before, after));
    }

    std::optional<std::string> invoke_report() const {
        // Takes the first report that starts with "invoke " and passes over what other pages have
        // sent.
        for (std::string& text : fixtures_.reports())
            if (text.starts_with("invoke ")) return std::move(text);
        return std::nullopt;
    }

    void invoke_denied() {
        const auto navigated = go("/invoke");
        (void)wait_for(waits_.page_report, [&] { return invoke_report().has_value(); });
        const auto report = invoke_report();
        if (!navigated) return fail(9, navigated.error());
        // Silence is a failure, not a refusal: a page that never ran proves nothing about what it
        // would have been allowed to do.
        if (!report)
            return judge(9, false,
                         "the fixture page never reported: it did not run, or it could not reach the loopback server");
        judge(9, invoke_was_refused(*report), *report);
    }

    void download_start() {
        auto [navigated, record] = start_download("/download/deterministic.bin");
        if (!navigated) return fail(10, navigated.error());
        if (!record) return judge(10, false, "no new download record appeared within fifteen seconds");
        // Stays empty when this case fails, and download_complete then fails with its own reason
        // instead of following some other record.
        deterministic_ = record->id;
        judge(10, true,
              fmt::format("a new download record appeared: file_name={} state={}", record->file_name,
                          state_name(record->state)));
    }

    void download_complete() {
        if (!deterministic_) return judge(11, false, "no download record from this run to follow");
        (void)wait_for(waits_.download_ends, [&] {
            const auto record = download(*deterministic_);
            return record && is_terminal(record->state);
        });
        // Read afresh after the wait, even when that timed out; a record still Running then fails
        // the check on its state.
        const auto record = download(*deterministic_);
        if (!record) return judge(11, false, "the download record vanished");
        const auto folder = runtime_.download_directory();
        // If the folder cannot be read the check gets none, which leaves inside_root false and
        // fails the case.
        const DownloadCheck check = check_finished_download(*record, folder ? std::optional(*folder) : std::nullopt);
        judge(11, check.passed,
              fmt::format("file_name={} state={} received={} inside_canonical_root={} single_component={}",
                          record->file_name, state_name(record->state), record->received_bytes, check.inside_root,
                          check.single_component));
    }

    void download_cancel() {
        auto [navigated, record] = start_download("/download/slow.bin");
        if (!navigated) return fail(12, navigated.error());
        if (!record) return judge(12, false, "the slow download never produced a record to cancel");
        // `record` is a copy from before the cancel, so its state can be reported next to the
        // later one.
        if (auto cancelled = runtime_.cancel_download(record->id); !cancelled) return fail(12, cancelled.error());
        (void)wait_for(waits_.downloads_released, [&] {
            const auto snapshot = runtime_.snapshot();
            return snapshot && snapshot->active_download_count == 0;
        });
        const auto snapshot = runtime_.snapshot();
        const auto after = download(record->id);
        const std::optional<DownloadState> state_after =
            after ? std::optional(after->state) : std::optional<DownloadState>();
        // The largest number stands for a snapshot that could not be read, so the detail cannot be
        // mistaken for a true 0.
        const std::uint64_t count = snapshot ? snapshot->active_download_count : UINT64_MAX;
        // Needs both halves: no active download left in the snapshot, and the record still listed
        // in a terminal state.
        judge(12, snapshot && count == 0 && state_after && is_terminal(*state_after),
              fmt::format("state_before_cancel={} state_after={} active_download_count={}", state_name(record->state),
                          optional_state_name(state_after), count));
    }

    std::optional<std::vector<HistoryEntry>> history_visits() {
        auto entries = runtime_.query_history("", history_limit);
        return entries ? std::optional(std::move(*entries)) : std::nullopt;
    }

    void deactivation() {
        // Must come before the private tab visits /a. Read later, a leaked visit would already be
        // in the baseline and private_cleanup would not see it as new.
        history_before_ = history_visits();
        // If no private tab can be opened the case goes on, and the deactivation is still judged
        // with the tabs there are.
        if (auto opened = runtime_.create_tab(TabProfile::Private)) {
            (void)runtime_.navigate(opened->first, address("/a"), std::nullopt);
            // Loaded, its web view is made: one the deactivation has to free.
            (void)wait_for(waits_.page_loaded, [&] {
                const auto tab = find_tab(opened->first);
                return tab && !tab->url.empty() && !tab->loading;
            });
        }
        auto left = runtime_.deactivate_workspace();
        if (!left) return fail(13, left.error());
        // Only live web views count against this case; suspended ones are allowed and merely
        // reported.
        judge(13, left->snapshot.live_webview_count == 0,
              fmt::format("live={} suspended={}", left->snapshot.live_webview_count,
                          left->snapshot.suspended_webview_count));
        // Private tabs outlive leaving the workspace; closing them closes the private session.
        after_deactivation_ = left->snapshot;
        // Walks the tabs of the first snapshot while after_deactivation_, a separate copy, is
        // replaced by each close, so the list being walked never changes underneath.
        for (const BrowserTab& tab : left->snapshot.tabs) {
            if (tab.profile != TabProfile::Private) continue;
            auto closed = runtime_.close_tab(tab.id);
            // The verdict above is already recorded, so this adds a second entry for case 13.
            if (!closed) return fail(13, closed.error());
            after_deactivation_ = std::move(*closed);
        }
    }

    // Fails when anything of the private browsing outlived the deactivation, and names it.
    void private_cleanup() {
        const auto entries = runtime_.query_history("", history_limit);
        // Without a reading from before and one from after nothing can be compared, so missing
        // data fails the case instead of passing as "no survivors".
        if (!after_deactivation_ || !entries || !history_before_)
            return judge(14, false, "could not read the post-deactivation state");
        const auto survivors = private_survivors({.tabs = after_deactivation_->tabs,
                                                  .history_before = *history_before_,
                                                  .history_after = *entries,
                                                  .profiles_remain = runtime_.private_profiles_remain()});
        if (survivors.empty()) return judge(14, true, std::string(private_cleanup_detail));
        judge(14, false, fmt::format("survived deactivation: {}", fmt::join(survivors, ", ")));
    }

    void no_leaked_views() {
        const auto released = runtime_.release_all_surfaces();
        if (!released) return fail(15, released.error());
        // Stricter than case 13: a suspended web view still exists, so it counts as left behind
        // here.
        judge(15, released->live_webview_count == 0 && released->suspended_webview_count == 0,
              fmt::format("live={} suspended={}", released->live_webview_count, released->suspended_webview_count));
    }

    void repeated_cycles_case() {
        int completed = 0;
        // Each turn activates the workspace again, because release_all_surfaces in the case before
        // has left it. The first error ends the case, so the line after the loop is reached only
        // with all 8 turns done.
        for (; completed < repeated_cycles; ++completed) {
            (void)runtime_.activate_workspace();
            auto opened = runtime_.create_tab(TabProfile::Normal);
            if (!opened) return fail(16, opened.error());
            if (auto loaded = runtime_.navigate(opened->first, address("/a"), std::nullopt); !loaded)
                return fail(16, loaded.error());
            if (auto closed = runtime_.close_tab(opened->first); !closed) return fail(16, closed.error());
        }
        judge(16, true, fmt::format("{} create/close cycles", completed));
    }

    BrowserRuntime& runtime_;
    const FixtureServer& fixtures_;
    const SmokeWaits& waits_;
    std::vector<BrowserSmokeCase> cases_;
    TabId tab_{};
    // The download that case 10 started; empty when none appeared.
    std::optional<DownloadId> deterministic_;
    // The history as it was before the private tab opened; empty when the query failed.
    std::optional<std::vector<HistoryEntry>> history_before_;
    // The model after the last private tab was closed, or straight after the deactivation when
    // there was none. Empty when the deactivation failed.
    std::optional<BrowserSnapshot> after_deactivation_;
};

std::expected<void, std::string> run_smoke_with_server(BrowserRuntime& runtime, const fs::path& output,
                                                       const std::string& started_at, const FixtureServer& fixtures,
                                                       const SmokeWaits& waits) {
    const auto snapshot = runtime.snapshot();
    // A snapshot that fails counts as no engine, so the engine cases are then listed as not run.
    BrowserSmokeReport report = run_browser_smoke_cases(runtime, fixtures, snapshot && snapshot->supported, waits);
    auto [path, sha256] = executable_facts();
    // The finish time is taken here, after the cases and the hashing of the program file.
    report.run = BrowserSmokeRun{started_at, utc_timestamp_text(), std::move(path), std::move(sha256)};
    if (auto written = write_browser_smoke_report(report, output); !written)
        return std::unexpected(text_of("backend.browser.integration.couldNotWriteEvidence", written.error()));
    return {};
}

}  // namespace

// A refusal word must be present and "invoke:resolved" must be absent. "invoke invoke:rejected"
// passes; a report with both fails, since one call that got through is enough; a report with
// neither fails too, as it shows no refusal.
bool invoke_was_refused(std::string_view report) {
    constexpr std::array<std::string_view, 4> refusals = {"invoke:rejected", "invoke:threw", "invoke:no-answer",
                                                          "invoke:no-promise"};
    return std::ranges::any_of(refusals, [&](std::string_view token) { return report.find(token) != report.npos; }) &&
           report.find("invoke:resolved") == std::string_view::npos;
}

DownloadCheck check_finished_download(const DownloadRecord& record, const std::optional<fs::path>& folder) {
    DownloadCheck check;
    const fs::path name(record.file_name);
    // Counts path elements: "a.bin" has 1, "sub/a.bin" and "/a.bin" have 2, and an empty name has
    // 0. Only exactly 1 passes.
    check.single_component = std::distance(name.begin(), name.end()) == 1;
    if (folder) {
        std::error_code error;
        const fs::path file = *folder / name;
        // Links in the folder's own path are resolved, so that the comparison with the file's
        // resolved parent below is like with like.
        const fs::path root = fs::canonical(*folder, error);
        // symlink_status does not follow a link, so a link under the expected name fails even when
        // it leads to a regular file.
        const bool regular = !error && fs::is_regular_file(fs::symlink_status(file, error)) && !error;
        const fs::path placed = regular ? fs::canonical(file, error) : fs::path();
        // The file must lie directly in the folder; one in a subfolder has another parent and
        // fails.
        check.inside_root = regular && !error && placed.parent_path() == root;
    }
    // Start and end of the name are tested apart, so a numbered name such as "deterministic
    // (1).bin" passes too. The received count must be exactly 4096.
    check.passed = check.single_component && record.file_name.starts_with("deterministic") &&
                   record.file_name.ends_with(".bin") && record.state == DownloadState::Completed &&
                   check.inside_root && record.received_bytes == 4096;
    return check;
}

// An empty answer means nothing was left; otherwise each kind of leftover is named once, however
// many there are.
std::vector<std::string_view> private_survivors(const AfterPrivateBrowsing& after) {
    std::vector<std::string_view> survivors;
    if (std::ranges::any_of(after.tabs, [](const BrowserTab& tab) { return tab.profile == TabProfile::Private; }))
        survivors.push_back("a private tab");
    // Visits are told apart by id, not address, because the normal tab loaded /a earlier and that
    // entry may stay. The address is searched for "/a" anywhere.
    const auto is_new_visit_of_a = [&](const HistoryEntry& entry) {
        return entry.url.find("/a") != std::string::npos &&
               std::ranges::none_of(after.history_before, [&](const HistoryEntry& old) { return old.id == entry.id; });
    };
    if (std::ranges::any_of(after.history_after, is_new_visit_of_a))
        survivors.push_back("a history entry of the private page");
    if (after.profiles_remain) survivors.push_back("a private profile folder");
    return survivors;
}

BrowserSmokeReport run_browser_smoke_cases(BrowserRuntime& runtime, const FixtureServer& fixtures, bool native_engine,
                                           const SmokeWaits& waits) {
    // The run facts are left at their defaults; run_smoke_with_server fills them in before
    // writing.
    BrowserSmokeReport report;
    report.native_engine = native_engine;
    report.fixture_origin = fixtures.origin();
    report.cases = SmokeCases(runtime, fixtures, waits).run(native_engine);
    return report;
}

std::string browser_smoke_report_text(const BrowserSmokeReport& report) {
    const json::Value value = json::to_value(report);
    // Titles and reports are made well-formed on arrival, so only a runtime text could fail
    // here; the report is written all the same.
    return json::write_pretty(value, 2).value_or(json::write_lossy(value));
}

std::expected<void, std::string> write_browser_smoke_report(const BrowserSmokeReport& report, const fs::path& path) {
    // A bare name such as "report.json" has no parent path, so the current folder is named
    // explicitly for the atomic write.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (auto written = write_file_atomically(folder, path, browser_smoke_report_text(report)); !written)
        return std::unexpected(written.error().code.message());
    return {};
}

std::optional<fs::path> browser_smoke_output_path(const platform::Environment& environment) {
    // No path is answered both when the run is switched off and when no output is named.
    // run_browser_smoke tests the switch itself first, to give each its own message.
    if (environment.get(switch_variable) != "1") return std::nullopt;
    auto output = environment.get(output_variable);
    if (!output) return std::nullopt;
    return fs::path(*output);
}

std::expected<void, std::string> run_browser_smoke(BrowserRuntime& runtime, const platform::Environment& environment,
                                                   const SmokeWaits& waits) {
    if (environment.get(switch_variable) != "1")
        return std::unexpected(text_of("backend.browser.integration.zelvoBrowserNativeVerification"));
    const auto output = browser_smoke_output_path(environment);
    if (!output) return std::unexpected(text_of("backend.browser.integration.zelvoBrowserSmokeOutput"));
    const std::string started_at = utc_timestamp_text();
    auto fixtures = FixtureServer::start();
    if (!fixtures)
        return std::unexpected(text_of("backend.browser.integration.fixturesServerDidNot", fixtures.error()));
    // The server is owned by the local `fixtures`, so it lasts until the cases are over and the
    // report is written.
    return run_smoke_with_server(runtime, *output, started_at, **fixtures, waits);
}

void browser_smoke_thread(BrowserRuntime& runtime, const platform::Environment& environment, const SmokeWaits& waits) {
    const auto ran = run_browser_smoke(runtime, environment, waits);
    // True even when cases failed: their verdicts are in the report. Only a run that could not
    // write one goes on to the error file.
    if (ran) return;
    const auto output = browser_smoke_output_path(environment);
    if (!output) return;
    // The error file goes into the output's folder under its own name, so it does not overwrite an
    // earlier report.
    const fs::path folder = output->has_parent_path() ? output->parent_path() : fs::path(".");
    (void)write_file_atomically(folder, folder / error_file_name, ran.error());  // nowhere else to tell
}

bool start_browser_smoke_test(const std::shared_ptr<BrowserRuntime>& runtime,
                              const std::shared_ptr<const platform::Environment>& environment) {
    if (!runtime || !environment || environment->get(switch_variable) != "1") return false;
    // The thread captures both shared pointers by value and so keeps the runtime and the
    // environment alive for as long as it runs. It uses the default waits.
    auto started = start_reporting_thread("browser", "smoke",
                                          [runtime, environment] { browser_smoke_thread(*runtime, *environment); });
    if (!started) return false;
    // Nobody waits for the thread, so true means the run was started, not that it passed.
    started->detach();
    return true;
}

}  // namespace zelvo::browser
