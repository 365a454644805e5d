#pragma once
// The browser's self-check: with ZELVO_BROWSER_SMOKE set to exactly "1" at start-up, a thread
// of its own drives the live runtime, through the same operations the commands use, against
// the loopback page server, judges sixteen fixed cases and writes a JSON evidence report to
// the path in ZELVO_BROWSER_SMOKE_OUTPUT. It changes the browser's state as a user would
// (tabs, downloads in the real folder, the workspace) and the hub keeps running after it.
//
// A run that cannot write its report leaves its failure text in
// "zelvo-browser-smoke-error.txt" beside the report's path; without a path nothing is written.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::platform {
class Environment;
}

namespace zelvo::browser {

class BrowserRuntime;
class FixtureServer;
struct DownloadRecord;
struct BrowserTab;
struct HistoryEntry;

enum class SmokeCaseStatus { Passed, Failed, NotRun };

struct BrowserSmokeCase {
    std::uint8_t number = 0;
    std::string id;
    std::string description;
    SmokeCaseStatus status = SmokeCaseStatus::NotRun;
    std::string detail;
    friend bool operator==(const BrowserSmokeCase&, const BrowserSmokeCase&) = default;
};

struct BrowserSmokeRun {
    std::string started_at;   // RFC 3339 UTC, or "unknown"
    std::string finished_at;  // likewise
    std::string executable_path;
    std::string executable_sha256;  // 64 lowercase hex digits, or "unknown: " and why
};

struct BrowserSmokeReport {
    std::uint32_t schema_version = 1;
    bool native_engine = false;
    std::string fixture_origin;
    std::optional<BrowserSmokeRun> run;
    std::vector<BrowserSmokeCase> cases;  // by number
};

// How long each case waits for the engine; a wait polls every `poll`.
struct SmokeWaits {
    std::chrono::milliseconds poll{50};
    std::chrono::milliseconds page_loaded{10'000};
    std::chrono::milliseconds new_tab{10'000};
    std::chrono::milliseconds page_report{10'000};
    std::chrono::milliseconds download_appears{15'000};
    std::chrono::milliseconds download_ends{20'000};
    std::chrono::milliseconds downloads_released{10'000};
};

// Judges the cases against the runtime and the page server; every problem becomes a case's
// status and detail. Without an engine only the viewport and the blocked scheme are judged
// and the other cases are recorded not run. `run` is left empty.
[[nodiscard]] BrowserSmokeReport run_browser_smoke_cases(BrowserRuntime& runtime, const FixtureServer& fixtures,
                                                         bool native_engine, const SmokeWaits& waits = {});

// Whether the probe page's report shows the command bridge withheld or refused: an outcome
// of refusal, and never "resolved".
[[nodiscard]] bool invoke_was_refused(std::string_view report);

// A finished deterministic download as it should be: one name component starting
// "deterministic" and ending ".bin", completed with all 4096 bytes, its file a regular one
// directly inside the download folder (both resolved; none when it cannot be read).
struct DownloadCheck {
    bool single_component = false;
    bool inside_root = false;
    bool passed = false;
};
[[nodiscard]] DownloadCheck check_finished_download(const DownloadRecord& record,
                                                    const std::optional<std::filesystem::path>& folder);

// What is left once private browsing ended: the tabs then listed, the history before the
// private page was opened and after, and whether a private profile's folder remains.
struct AfterPrivateBrowsing {
    const std::vector<BrowserTab>& tabs;
    const std::vector<HistoryEntry>& history_before;
    const std::vector<HistoryEntry>& history_after;
    bool profiles_remain = false;
};
// What of the private browsing survived, in words: "a private tab", "a history entry of the
// private page" (a new visit of "/a"), "a private profile folder"; none when all is gone.
[[nodiscard]] std::vector<std::string_view> private_survivors(const AfterPrivateBrowsing& after);

// The report as pretty JSON, two spaces, no line break at the end.
[[nodiscard]] std::string browser_smoke_report_text(const BrowserSmokeReport& report);
// Creates the path's folder and writes the report there, replacing a file of that name; the
// system's text on failure.
[[nodiscard]] std::expected<void, std::string> write_browser_smoke_report(const BrowserSmokeReport& report,
                                                                          const std::filesystem::path& path);

// The report's path, only while the switch is exactly "1".
[[nodiscard]] std::optional<std::filesystem::path> browser_smoke_output_path(const platform::Environment& environment);

// One whole run: the page server started, the cases judged, the run's facts (times, this
// program and its SHA-256) added, the report written and the server stopped. The failure's
// text in the user's language.
[[nodiscard]] std::expected<void, std::string> run_browser_smoke(BrowserRuntime& runtime,
                                                                 const platform::Environment& environment,
                                                                 const SmokeWaits& waits = {});

// The thread's body: a run, and the error file when it failed.
void browser_smoke_thread(BrowserRuntime& runtime, const platform::Environment& environment,
                          const SmokeWaits& waits = {});

// Starts the run on a thread of its own, not waited for, when the switch is exactly "1".
// Answers whether it started one.
bool start_browser_smoke_test(const std::shared_ptr<BrowserRuntime>& runtime,
                              const std::shared_ptr<const platform::Environment>& environment);

}  // namespace zelvo::browser
