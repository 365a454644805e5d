// The routed files commands through the real zelvo-invoke, with good and bad requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/english_messages.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::apps::files {
namespace {

std::string command(std::string_view name, std::string_view request) {
    return "{\"cmd\":\"" + std::string(name) + "\",\"args\":{\"request\":" + std::string(request) + "}}";
}

std::string refused(std::string_view text) { return "{\"err\":\"" + std::string(text) + "\"}"; }

TEST(FilesCommands, AnswerThroughZelvoInvoke) {
    testing::TempDir data;
    testing::TempDir chosen;
    testing::write_text(chosen / "a.txt", "x");
    const std::string root = chosen.path().string();
    const std::string unknown_handle = testing::english_key("backend.shared.handles.thisItemIsNo");
    const std::string selection_changed = "The selection has changed. Review the list before continuing.";
    const auto lines = testing::invoke_lines(
        data.path(), {
                         R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
                         command("zelvo_files_list_folder", R"(["00",1])"),
                         command("zelvo_files_list_tags", "{}"),
                         R"({"dialog":[")" + root + R"(",")" + root + R"("]})",
                         command("zelvo_files_choose_roots", "{}"),
                         command("zelvo_files_choose_roots", R"({"x":1})"),
                         command("zelvo_files_choose_roots", "[]"),
                         command("zelvo_files_list_folder", R"(["00",1])"),
                         command("zelvo_files_list_folder", R"(["00",2])"),
                         command("zelvo_files_open_child", R"(["00",2,".."])"),
                         command("zelvo_files_adopt_children", R"(["00",1,["a.txt"]])"),
                         command("zelvo_files_add_tag", R"(["00",2,"work"])"),
                         command("zelvo_files_remove_tag", R"([1])"),
                         command("zelvo_files_remove_tag", R"({"tagId":-1})"),
                     });
    ASSERT_EQ(lines.size(), 14U);
    EXPECT_EQ(lines[1], refused("You have not yet selected folders for Zelvo Files to work with."));
    EXPECT_EQ(lines[2], R"({"ok":[]})");
    EXPECT_EQ(lines[3], R"({"ok":null})");
    const std::string label = chosen.path().filename().string();
    const auto selection = nlohmann::json::parse(lines[4]).at("ok");
    EXPECT_EQ(selection.at("revision"), 2);
    ASSERT_EQ(selection.at("rootTokens").size(), 1U);  // the same folder twice is one root
    EXPECT_THAT(selection.at("rootTokens")[0].get<std::string>(), ::testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(selection.at("rootLabels"), nlohmann::json::array({label}));
    EXPECT_EQ(lines[5], refused("invalid args `request` for command `zelvo_files_choose_roots`: unknown field `x`, "
                                "there are no fields"));
    EXPECT_EQ(lines[6], refused("Nothing was selected."));
    EXPECT_EQ(lines[7], refused(selection_changed));
    EXPECT_EQ(lines[8], refused(unknown_handle));
    EXPECT_EQ(lines[9], refused(unknown_handle));
    EXPECT_EQ(lines[10], refused(selection_changed));
    EXPECT_EQ(lines[11], refused(unknown_handle));
    EXPECT_EQ(lines[12], refused("This tag no longer exists."));
    EXPECT_EQ(lines[13], refused("invalid args `request` for command `zelvo_files_remove_tag`: invalid value: "
                                 "integer `-1`, expected u64"));
}

TEST(FilesCommands, SearchesAnswerThroughZelvoInvoke) {
    testing::TempDir data;
    testing::TempDir chosen;
    testing::write_text(chosen / "a.txt", "x");
    const std::string root = chosen.path().string();
    const auto lines = testing::invoke_lines(
        data.path(), {
                         R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
                         command("zelvo_files_start_search", R"([1,{"nameContains":"a"}])"),
                         R"({"dialog":[")" + root + R"("]})",
                         command("zelvo_files_choose_roots", "{}"),
                         command("zelvo_files_start_search", R"([1,{"nameContains":"a"}])"),
                         command("zelvo_files_start_search", R"({"revision":2,"criteria":{"maxResults":3}})"),
                         command("zelvo_files_start_search", R"({"revision":2,"criteria":{"depth":1}})"),
                         command("zelvo_files_start_search", R"({"revision":2,"criteria":{"extensions":["TXT"]}})"),
                         command("zelvo_files_cancel_search", R"({"searchId":1})"),
                         command("zelvo_files_search_status", R"([1])"),
                         command("zelvo_files_search_results", R"([1])"),
                         command("zelvo_files_search_results", R"([2])"),
                     });
    ASSERT_EQ(lines.size(), 12U);
    EXPECT_EQ(lines[1], refused("You have not yet selected folders for Zelvo Files to work with."));
    EXPECT_EQ(lines[4], refused("The selection has changed. Review the list before continuing."));
    EXPECT_EQ(lines[5], refused("Select at least one criterion. Zelvo does not scan everything without a filter."));
    EXPECT_THAT(lines[6], ::testing::HasSubstr("unknown field `depth`"));
    const auto started = nlohmann::json::parse(lines[7]).at("ok");
    EXPECT_EQ(started.at("searchId"), 1);
    EXPECT_EQ(started.at("cancelling"), false);
    // The keys of the answer on `line`, in the order written.
    const auto keys = [](const std::string& line) {
        std::vector<std::string> names;
        const auto answer = nlohmann::ordered_json::parse(line);
        for (const auto& [key, value] : answer.at("ok").items()) names.push_back(key);
        return names;
    };
    const std::vector<std::string> status_keys{"searchId", "running", "visited", "matched", "unreadable", "cancelling"};
    EXPECT_EQ(keys(lines[8]), status_keys);
    EXPECT_EQ(keys(lines[9]), status_keys);
    const auto results = nlohmann::json::parse(lines[10]).at("ok");
    EXPECT_EQ(keys(lines[10]),
              (std::vector<std::string>{"status", "hits", "complete", "stopMessage", "rootsCovered", "linksNotFollowed"}));
    EXPECT_THAT(results.at("stopMessage").get<std::string>(),
                ::testing::AnyOf("A pesquisa ainda está a decorrer. A lista está incompleta.",
                                 "A pesquisa percorreu tudo o que autorizaste.",
                                 "Paraste a pesquisa. A lista está incompleta."));
    EXPECT_EQ(lines[11], refused("This search no longer exists."));
}

}  // namespace
}  // namespace zelvo::apps::files
