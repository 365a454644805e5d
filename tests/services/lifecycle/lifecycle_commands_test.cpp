// The lifecycle's and the tab self-test's commands end to end, in the real zelvo-invoke.
#include <ranges>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hub_tabs.hpp"
#include "services/lifecycle/tab_self_test.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo {
namespace {

using testing::run_invoke;

// Builds the request as a single line, which dump() gives without indentation. Each tab is
// reported as rendered, so a verdict can differ between submissions only through the ids and their
// order.
std::string submission(const std::vector<std::string>& ids) {
    // An explicit array, because a default json value is null: with no ids the request has to
    // carry "tabs":[] and not "tabs":null.
    nlohmann::json tabs = nlohmann::json::array();
    for (const auto& id : ids) tabs.push_back({{"id", id}, {"rendered", true}, {"ms", 5}, {"extra", "ignored"}});
    return nlohmann::json{{"cmd", "submit_tab_self_test_report"}, {"args", {{"tabs", tabs}}}}.dump();
}

// Serves both as the ids submitted and as the plan the hub must answer with, so the order counts.
std::vector<std::string> expected_ids() { return testing::hub_tab_ids(); }

TEST(LifecycleCommands, AnswerInTheChosenLanguage) {
    testing::TempDir data;
    // The same two commands run before and after set_backend_locale. The first answers are
    // Portuguese because no locale has been chosen in the new data directory.
    const auto result = run_invoke(data.path(), {
                                                    R"({"cmd":"get_exit_readiness"})",
                                                    R"({"cmd":"continue_zelvo_in_background"})",
                                                    R"({"cmd":"stop_all_active_work_for_exit"})",
                                                    R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
                                                    R"({"cmd":"continue_zelvo_in_background"})",
                                                    R"({"cmd":"stop_all_active_work_for_exit"})",
                                                });
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    // The answers only: stopping for exit also tells the pages that the companion overlay stopped.
    std::string answers;
    // Output ending in a newline yields an empty last piece, which is skipped along with the event
    // lines.
    for (const auto line : std::views::split(std::string_view(result.standard_output), '\n')) {
        const std::string_view text(line.begin(), line.end());
        if (!text.empty() && !text.starts_with("{\"event\"")) (answers += text) += '\n';
    }
    // Compared as text, so the order of the members within an answer is fixed too.
    EXPECT_EQ(answers,
              "{\"ok\":{\"revision\":0,\"activeWorkCount\":0,\"needsDecision\":false,\"work\":[]}}\n"
              "{\"ok\":{\"ok\":false,\"message\":\"Não há trabalho ativo para manter em segundo plano.\"}}\n"
              "{\"ok\":{\"ok\":true,\"message\":\"Todo o trabalho do Zelvo foi parado em segurança.\"}}\n"
              "{\"ok\":true}\n"
              "{\"ok\":{\"ok\":false,\"message\":\"There is no active work to keep in the background.\"}}\n"
              "{\"ok\":{\"ok\":true,\"message\":\"All Zelvo work was stopped safely.\"}}\n");
}

TEST(TabSelfTestCommands, AreRefusedOutsideSelfTestMode) {
    testing::TempDir data;
    // The last request lacks "tabs" and is refused for that, not for the mode, so arguments are
    // checked first. That it is answered at all, with exit code 0, shows that a refused submission
    // does not end the run.
    const auto result = run_invoke(data.path(), {R"({"cmd":"get_tab_self_test_plan"})", submission(expected_ids()),
                                                 R"({"cmd":"submit_tab_self_test_report","args":{}})"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output,
              "{\"ok\":null}\n"
              "{\"err\":\"Zelvo was not launched in tab self-test mode.\"}\n"
              "{\"err\":\"invalid args `tabs` for command `submit_tab_self_test_report`: command "
              "submit_tab_self_test_report missing required key tabs\"}\n");
}

TEST(TabSelfTestCommands, ASubmissionEndsTheRunWithTheVerdict) {
    // Swapping "home" and "com.zelvo.cam" keeps the same set of ids, so this case fails on order
    // alone.
    auto swapped = expected_ids();
    std::swap(swapped[0], swapped[1]);
    const struct {
        std::string name;
        std::vector<std::string> ids;
        int exit_code;
    } cases[] = {{"in order", expected_ids(), 0}, {"two swapped", swapped, 1}, {"none", {}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir data;
        const auto report = data / "reports" / "tabs.json";
        // The variable both turns on self-test mode and names the report file. The trailing
        // get_exit_readiness is there to show that nothing runs after the submission.
        const auto result = run_invoke(
            data.path(), {R"({"cmd":"get_tab_self_test_plan"})", submission(c.ids), R"({"cmd":"get_exit_readiness"})"},
            {{"ZELVO_SELFTEST_TABS_REPORT", report.string()}});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.standard_error;
        // The plan, then nothing: the submission never answers and no later call runs.
        nlohmann::json plan{{"tabIds", expected_ids()}};
        // The plan is the full list in each case, whatever is submitted afterwards.
        EXPECT_EQ(result.standard_output, "{\"ok\":" + plan.dump() + "}\n");
        const auto written = nlohmann::json::parse(testing::read_text(report));
        EXPECT_EQ(written["ok"].get<bool>(), c.exit_code == 0);
        // The report keeps the tabs as submitted: 20 for the two full lists and 0 for "none",
        // which still gets a report.
        EXPECT_EQ(written["tabs"].size(), c.ids.size());
    }
}

}  // namespace
}  // namespace zelvo
