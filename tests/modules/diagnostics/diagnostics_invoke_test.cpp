// The check commands through zelvo-invoke against the fake engine: every command answers its
// operation's validated reply under the next request id, having asked for its sampling time.
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "diagnostics_fixtures.hpp"
#include "fake_engine.hpp"
#include "modules/diagnostics/diagnostics_contract.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::diagnostics {
namespace {

using Json = nlohmann::ordered_json;

// Keeps the order of the contract, because the fold expression appends one name after another. The
// tests match commands to answers by position, and the golden comparison further down needs the
// quick scan to be the first entry.
std::vector<std::string> check_commands() {
    std::vector<std::string> names;
    std::apply([&](const auto&... entry) { (names.emplace_back(entry.name), ...); }, diagnostics_check_contract);
    return names;
}

// Each test gets its own engine folder and its own data folder. A test may call `run` several
// times. Those calls share both folders, so a record removed before one call is still missing in
// the next, and the request log at `data / "requests"` belongs to the whole test, not to one call.
struct DiagnosticsInvoke : ::testing::Test {
    testing::FakeEngineFolder engine;
    zelvo::testing::TempDir data;

    // The commands' answers, after the backend's locale was set to `locale` when one is named.
    std::vector<Json> run(const std::vector<std::string>& commands, std::string_view locale = {}) {
        std::vector<std::string> requests;
        // A named locale puts one more request in front, and that request has an answer of its
        // own. Two commands with a locale therefore give three answers, and the first command's
        // answer is at index 1 instead of 0.
        if (!locale.empty())
            requests.push_back(Json{{"cmd", "set_backend_locale"}, {"args", {{"tag", locale}}}}.dump());
        for (const auto& name : commands) requests.push_back(Json{{"cmd", name}, {"args", Json::object()}}.dump());
        // The first variable leads the backend to the fake engine's folder, and the second gives
        // it the digest to hold that engine to. The third names the file where the requests that
        // reach the engine are logged. All requests go in with one call, so the request numbers
        // count up across the list.
        const auto lines =
            zelvo::testing::invoke_lines(data.path(), requests,
                                         {{"ZELVO_DIAGNOSTICS_ENGINE_ROOT", engine.folder().string()},
                                          {"ZELVO_DIAGNOSTICS_TEST_ENGINE_SHA256", engine.digest()},
                                          {"ZELVO_FAKE_DIAG_REQUEST_LOG", (data / "requests").string()}});
        std::vector<Json> answers;
        for (const auto& line : lines) answers.push_back(Json::parse(line));
        return answers;
    }
};

TEST_F(DiagnosticsInvoke, EveryCheckAnswersItsReplyUnderTheNextRequestId) {
    const auto commands = check_commands();
    // Pins the size of the contract, so a command added or dropped shows up here first. The sizes
    // are asserted, not merely expected, because the loop below indexes three lists with one
    // counter.
    ASSERT_EQ(commands.size(), 28u);
    const auto answers = run(commands);
    ASSERT_EQ(answers.size(), commands.size());
    // One logged line per command shows that each command reached the engine once. A command
    // answered without an engine run would leave the log short, and a repeated run would make it
    // too long.
    const auto requests = zelvo::testing::split_lines(zelvo::testing::read_text(data / "requests"));
    ASSERT_EQ(requests.size(), commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // Cuts the seven characters of the prefix, so `run_pc_quick_scan` becomes `quick_scan`.
        // The prefix itself is not compared here. A name with another beginning would show up as
        // an operation that differs from the answer's.
        const std::string operation = commands[i].substr(std::string_view("run_pc_").size());
        const Json& answer = answers[i];
        ASSERT_TRUE(answer.contains("ok")) << commands[i] << ": " << answer.dump();
        EXPECT_EQ(answer["ok"]["operation"], operation);
        const std::string id = answer["ok"]["requestId"];
        // The middle number may be any digits, but the last one must be the command's place
        // counted from one: the first answer ends in -1 and the 28th in -28. The match covers the
        // whole id, so -1 does not pass for -10.
        EXPECT_TRUE(std::regex_match(id, std::regex("pcdiag-[0-9]+-" + std::to_string(i + 1)))) << id;
        // The log is compared as text, and `ordered_json` writes members in the order they are
        // listed here. A request with the right values in another member order would fail. The id
        // comes from the answer, which ties the logged request and its reply together.
        const std::string expected_request = Json{{"protocolVersion", 2},
                                                  {"operation", operation},
                                                  {"requestId", id},
                                                  {"sampleDurationMs", operation == "quick_scan" ? 5000 : 1000}}
                                                 .dump();
        EXPECT_EQ(requests[i], expected_request);
        // The interface form: every member, the absent ones as null.
        EXPECT_EQ(answer["ok"].size(), 14u);
    }
    // The request id changes from run to run, so the golden text takes over the id of the answer.
    // Assigning to a member that already exists keeps its place, so the dump still checks the
    // order of all members.
    EXPECT_EQ(answers[0]["ok"].dump(), [&] {
        Json golden = Json::parse(testing::golden_text("quick_scan.json"));
        golden["requestId"] = answers[0]["ok"]["requestId"];
        return golden.dump();
    }());
}

// The engine writes its fixed labels in Portuguese; the answer names each one the catalogue
// knows in the chosen language, and leaves the values and any other label as the engine wrote
// them.
TEST_F(DiagnosticsInvoke, EvidenceLabelsSpeakTheChosenLanguage) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    // Collects label and value of the first check's evidence in the order of the answer. The
    // comparison below is therefore sensitive to order as well as to wording. The items' source is
    // left out.
    const auto evidence_of = [](const Json& answer) {
        Items items;
        for (const auto& item : answer["ok"]["essentials"]["checks"][0]["evidence"])
            items.emplace_back(item["label"], item["value"]);
        return items;
    };
    // The backup check's English labels, the same in every language.
    const Items backup_english = {
        {"Cloud sync", "Configured"}, {"File History", "Recent"}, {"Windows Backup", "NotConfigured"}};
    // The values repeat from row to row while the labels change, so a translation that touched a
    // value would fail in the same comparison.
    const struct {
        std::string_view locale;
        Items drive_health;
        Items backup_portuguese;
    } cases[] = {
        {"de-DE",
         {{"Fehlerfreie Datenträger", "2"}, {"Datenträger mit Warnung", "0"}},
         {{"Schutzstatus", "RecentBackup"},
          {"Ausfallende Datenträger", "0"},
          {"Bekannte Ordner in der Cloud", "2"},
          {"Installierte Sicherungssoftware", "1"}}},
        {"ja-JP",
         {{"正常なディスク", "2"}, {"警告のあるディスク", "0"}},
         {{"保護の状態", "RecentBackup"},
          {"障害のあるディスク", "0"},
          {"クラウド上の既知のフォルダー", "2"},
          {"インストール済みのバックアップソフトウェア", "1"}}},
        {"pt-PT",
         {{"Discos saudáveis", "2"}, {"Discos em aviso", "0"}},
         {{"Estado da protecção", "RecentBackup"},
          {"Discos em falha", "0"},
          {"Pastas conhecidas em cloud", "2"},
          {"Software de backup instalado", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const auto answers = run({"run_pc_drive_health_check", "run_pc_backup_protection_check"}, c.locale);
        // One answer for the locale and two for the checks, which is why the drive check is read
        // at index 1 and the backup check at index 2.
        ASSERT_EQ(answers.size(), 3u);
        ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();
        ASSERT_TRUE(answers[2].contains("ok")) << answers[2].dump();
        EXPECT_EQ(evidence_of(answers[1]), c.drive_health);
        Items backup = backup_english;
        // The expected backup evidence is the three English items followed by the four translated
        // ones, seven in all, in that order.
        backup.insert(backup.end(), c.backup_portuguese.begin(), c.backup_portuguese.end());
        EXPECT_EQ(evidence_of(answers[2]), backup);
    }
}

TEST_F(DiagnosticsInvoke, AFailedCheckAnswersItsTextAndStillTakesItsRequestNumber) {
    // Two failures are arranged at once. With the record gone the first run reports the missing
    // engine, so the `error` behaviour cannot show until the record is written back below.
    testing::FakeEngineFolder::behave("error");
    std::filesystem::remove(engine.record());
    const auto answers = run({"run_pc_page_file_check", "run_pc_quick_scan"});
    ASSERT_EQ(answers.size(), 2u);
    // `value` gives an empty text when the answer has no `err`, so a check that wrongly succeeded
    // fails this comparison instead of throwing.
    EXPECT_EQ(answers[0].value("err", ""), "the internal Zelvo PC Diagnostic engine is missing");
    zelvo::testing::write_text(engine.record(), engine.digest());
    const auto later = run({"run_pc_quick_scan"});
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].value("err", ""), "the engine could not read the system");
}

// The page asks before any check whether the engine is in this build: the failure every check
// would give, or null; no engine run starts for it.
TEST_F(DiagnosticsInvoke, SaysBeforeAnyCheckWhetherTheEngineIsMissing) {
    const auto present = run({"get_pc_diagnostic_engine_absence"});
    ASSERT_EQ(present.size(), 1u);
    // The exact text tells a null answer from a missing member or an empty string.
    EXPECT_EQ(present[0].dump(), R"({"ok":null})");
    std::filesystem::remove(engine.record());
    const auto absent = run({"get_pc_diagnostic_engine_absence", "run_pc_page_file_check"});
    ASSERT_EQ(absent.size(), 2u);
    // The query itself succeeds, so the sentence arrives under `ok`, while the check that follows
    // gives the same sentence under `err`.
    EXPECT_EQ(absent[0].value("ok", ""), "the internal Zelvo PC Diagnostic engine is missing");
    EXPECT_EQ(absent[0]["ok"], absent[1]["err"]) << "the same sentence a check answers";
    // The log is shared by both runs of this test, so its absence also covers the first query,
    // made while the engine was still in place.
    EXPECT_FALSE(std::filesystem::exists(data / "requests")) << "no engine ran";
}

}  // namespace
}  // namespace zelvo::diagnostics

namespace zelvo::diagnostics {
namespace {

// The switch, run by a link to zelvo that stands beside the engine's resources, or by a copy
// where the temporary folder is on another file system than the build (a tmpfs /tmp).
TEST(DiagnosticsSelfTestSwitch, ExitsWithZeroOrOneAndWritesNothing) {
    testing::FakeEngineFolder engine;
    const auto program = engine.base() / "zelvo";
    std::error_code not_linked;
    // This overload reports a failed link through `not_linked` instead of throwing, which lets the
    // copy take over. The copy has no such argument, so if it fails too the test ends with an
    // exception.
    std::filesystem::create_hard_link(ZELVO_PROGRAM_PATH, program, not_linked);
    if (not_linked) std::filesystem::copy_file(ZELVO_PROGRAM_PATH, program);
    // Both runs use the same pin. The only difference between them is the removed record, so the
    // change from 0 to 1 comes from that.
    const zelvo::testing::Environment pin{{"ZELVO_DIAGNOSTICS_TEST_ENGINE_SHA256", engine.digest()}};
    const auto good = zelvo::testing::run_program({program.string(), "--self-test-pc-diagnostics"}, "", pin);
    EXPECT_EQ(good.exit_code, 0) << good.standard_error;
    // Joining the two streams lets one comparison cover both, and a failure prints whatever was
    // written.
    EXPECT_EQ(good.standard_output + good.standard_error, "");
    std::filesystem::remove(engine.record());
    const auto missing = zelvo::testing::run_program({program.string(), "--self-test-pc-diagnostics"}, "", pin);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.standard_output + missing.standard_error, "");
}

}  // namespace
}  // namespace zelvo::diagnostics

namespace zelvo::diagnostics {
namespace {

// The export through zelvo-invoke, each dialog answered by a queued line.
TEST(DiagnosticsReportInvoke, WritesCancelsAndRefusesAsTheDialogAnswers) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir out;
    const Json model =
        Json::parse(zelvo::testing::read_text(std::string(ZELVO_DIAGNOSTICS_FIXTURES) + "/report/model.json"));
    // A copy with its first entry removed: it still parses as a model but no longer covers every
    // check. The intact model stays available for the other exports.
    Json bad_model = model;
    bad_model["entries"].erase(0);
    // An array holds a chosen path, null stands for a cancelled dialog, and an object with `url`
    // is a choice that is not a local file.
    const auto dialog = [](const Json& answer) { return Json{{"dialog", answer}}.dump(); };
    const auto export_call = [](const Json& with) {
        return Json{{"cmd", "export_diagnostic_report"}, {"args", {{"model", with}}}}.dump();
    };
    // A dialog line must come before the export it answers, and it has an answer of its own, so
    // these ten requests give ten lines. The last dialog is followed by two exports: the bad model
    // is refused without using up the queued choice, and the good model after it then takes that
    // choice and writes `named.md`.
    const auto lines = zelvo::testing::invoke_lines(
        data.path(),
        {R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})", dialog(Json::array({(out / "report.md").string()})),
         export_call(model), dialog(nullptr), export_call(model),
         dialog(Json::array({Json{{"url", "smb://host/report.md"}}})), export_call(model),
         dialog(Json::array({(out / "named").string()})), export_call(bad_model), export_call(model)});
    const std::vector<std::string> expected = {
        R"({"ok":true})",
        R"({"ok":null})",
        Json{{"ok", {{"status", "written"}, {"path", (out / "report.md").string()}}}}.dump(),
        R"({"ok":null})",
        R"({"ok":{"status":"cancelled"}})",
        R"({"ok":null})",
        R"({"err":"the chosen report destination was not a valid file path"})",
        R"({"ok":null})",
        R"({"err":"the diagnostic report did not cover every supported check"})",
        // The answer names the file as written, its extension added.
        Json{{"ok", {{"status", "written"}, {"path", (out / "named.md").string()}}}}.dump(),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(zelvo::testing::read_text(out / "report.md"), testing::golden_text("report.en-US.md"));
    EXPECT_EQ(zelvo::testing::read_text(out / "named.md"), testing::golden_text("report.en-US.md"));
    // The extension is part of the name the file is written under, so nothing may remain at the
    // path exactly as it was chosen.
    EXPECT_FALSE(std::filesystem::exists(out / "named"));
}

}  // namespace
}  // namespace zelvo::diagnostics
