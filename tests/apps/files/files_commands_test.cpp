// The routed files commands through the real zelvo-invoke, with good and bad requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "core/file_ops.hpp"
#include "support/english_messages.hpp"
#include "support/invoke_session.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::apps::files {
namespace {

// Both arguments are pasted in as they stand, so `request` must already be valid JSON text.
// command("zelvo_files_list_tags", "{}") gives
// {"cmd":"zelvo_files_list_tags","args":{"request":{}}}.
std::string command(std::string_view name, std::string_view request) {
    return "{\"cmd\":\"" + std::string(name) + "\",\"args\":{\"request\":" + std::string(request) + "}}";
}

// Matched against the whole answer line, so it must have the same compact form, with no spaces
// between tokens. The text is not escaped: one holding a double quote or a backslash would need
// escaping by the caller first.
std::string refused(std::string_view text) { return "{\"err\":\"" + std::string(text) + "\"}"; }

TEST(FilesCommands, AnswerThroughZelvoInvoke) {
    // Inside these namespaces a plain `testing::` finds zelvo::testing, the project's own helpers.
    // GoogleTest's matchers need the leading `::testing::`.
    testing::TempDir data;
    testing::TempDir chosen;
    testing::write_text(chosen / "a.txt", "x");
    // Spliced into the dialog line below without escaping, which works as long as the temporary
    // path has no quote, backslash or control character.
    const std::string root = chosen.path().string();
    const std::string unknown_handle = testing::english_key("backend.shared.handles.thisItemIsNo");
    const std::string selection_changed = "The selection has changed. Review the list before continuing.";
    // One input line gives one answer line, the dialog line included, so lines[i] answers the i-th
    // entry counted from 0. The entries share one run and their order matters: the selection is at
    // revision 1 until the first choose_roots succeeds and at revision 2 from then on.
    const auto lines =
        testing::invoke_lines(data.path(), {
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
    // Revision 1 is current at this point, so the refusal is about the missing folders. The same
    // request, sent again after the choice, gets the changed-selection text in lines[7].
    EXPECT_EQ(lines[1], refused("You have not yet selected folders for Zelvo Files to work with."));
    EXPECT_EQ(lines[2], R"({"ok":[]})");
    EXPECT_EQ(lines[3], R"({"ok":null})");
    const std::string label = chosen.path().filename().string();
    const auto selection = nlohmann::json::parse(lines[4]).at("ok");
    // The choice moves the revision from 1 to 2, which is what makes a request that still carries
    // 1 stale.
    EXPECT_EQ(selection.at("revision"), 2);
    ASSERT_EQ(selection.at("rootTokens").size(), 1U);  // the same folder twice is one root
    // A token is 64 hexadecimal digits, so the "00" used in the requests can never be one that was
    // handed out.
    EXPECT_THAT(selection.at("rootTokens")[0].get<std::string>(), ::testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(selection.at("rootLabels"), nlohmann::json::array({label}));
    EXPECT_EQ(lines[5], refused("invalid args `request` for command `zelvo_files_choose_roots`: unknown field `x`, "
                                "there are no fields"));
    // An empty array is accepted as a request without fields, just like {}. It gets as far as the
    // dialog, but the one prepared dialog answer was used up by lines[4], so nothing is selected.
    EXPECT_EQ(lines[6], refused("Nothing was selected."));
    EXPECT_EQ(lines[7], refused(selection_changed));
    // Revision 2 is still accepted here, so the two failed choices before it did not advance the
    // revision. What is refused now is the token.
    EXPECT_EQ(lines[8], refused(unknown_handle));
    // The child name ".." is never reached as a reason: the unknown parent token is reported
    // first.
    EXPECT_EQ(lines[9], refused(unknown_handle));
    // This request has both a stale revision and an unknown token. The revision is the one
    // reported, so a client learns that it must reload its list and not that a single item is
    // gone.
    EXPECT_EQ(lines[10], refused(selection_changed));
    EXPECT_EQ(lines[11], refused(unknown_handle));
    // The number 1 is well formed but names no tag, so the command itself refuses it. The -1 in
    // the next request fails earlier, while the request is read, because the field is unsigned.
    EXPECT_EQ(lines[12], refused("This tag no longer exists."));
    EXPECT_EQ(lines[13], refused("invalid args `request` for command `zelvo_files_remove_tag`: invalid value: "
                                 "integer `-1`, expected u64"));
}

// The cases come in pairs that show the order of the checks: with revision 7 the revision is
// refused, and with the current revision 1 the token "00" is. A handoff of no items has no token
// to look up, so it succeeds even before any folder is chosen.
TEST(FilesCommands, ComparisonAndHandoffCheckTheirRequestBeforeAnyFoldersAreChosen) {
    testing::TempDir data;
    const std::string selection_changed = refused("The selection has changed. Review the list before continuing.");
    const std::string unknown_handle = refused(testing::english_key("backend.shared.handles.thisItemIsNo"));
    const struct {
        std::string name;
        std::string request;  // revision 1 is the selection before any choice
        std::string answer;
    } cases[] = {
        {"zelvo_files_compare_folders", R"(["00","01",7])", selection_changed},
        {"zelvo_files_compare_folders", R"(["00","01",1])", unknown_handle},
        {"zelvo_files_prepare_handoff", R"([[],7,"backup"])", selection_changed},
        {"zelvo_files_prepare_handoff", R"([["00"],1,"backup"])", unknown_handle},
        {"zelvo_files_prepare_handoff", R"([[],1,"backup"])",
         R"({"ok":{"target":"backup","targetModuleId":"com.zelvo.backup","label":"Criar salvaguarda",)"
         R"("itemLabels":[],"itemCount":0,"delivered":false,"notice":"This prepares the delivery of 0 items )"
         R"(to «Criar salvaguarda». The final operation is confirmed in that app; Zelvo does not start it for )"
         R"(you."}})"},
    };
    // The locale line takes index 0 and shifts the answers by one, so case i is answered by
    // lines[i + 1].
    std::vector<std::string> asked{R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"};
    for (const auto& c : cases) asked.push_back(command(c.name, c.request));
    const auto lines = testing::invoke_lines(data.path(), asked);
    // Must stop the test on a mismatch, because the loop below indexes `lines` by the number of
    // cases.
    ASSERT_EQ(lines.size(), asked.size());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[i + 1], cases[i].answer) << cases[i].name << " " << cases[i].request;
}

TEST(FilesCommands, SearchesAnswerThroughZelvoInvoke) {
    testing::TempDir data;
    testing::TempDir chosen;
    testing::write_text(chosen / "a.txt", "x");
    const std::string root = chosen.path().string();
    // The search requests depend on the lines before them: the first runs with no folders, the
    // second still carries revision 1 after the choice made it 2, and the next three carry
    // revision 2. Only the one with `extensions` starts a search.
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
    // `maxResults` limits a search but does not narrow it, so on its own it does not count as a
    // criterion.
    EXPECT_EQ(lines[5], refused("Select at least one criterion. Zelvo does not scan everything without a filter."));
    EXPECT_THAT(lines[6], ::testing::HasSubstr("unknown field `depth`"));
    const auto started = nlohmann::json::parse(lines[7]).at("ok");
    // The starts refused before this one used up no search id, so the first search that really
    // starts is number 1.
    EXPECT_EQ(started.at("searchId"), 1);
    EXPECT_EQ(started.at("cancelling"), false);
    // The keys of the answer on `line`, in the order written.
    const auto keys = [](const std::string& line) {
        std::vector<std::string> names;
        // ordered_json keeps the keys as they were written. The plain nlohmann::json used
        // elsewhere sorts them by name, so the order could not be compared with it.
        const auto answer = nlohmann::ordered_json::parse(line);
        for (const auto& [key, value] : answer.at("ok").items()) names.push_back(key);
        return names;
    };
    const std::vector<std::string> status_keys{"searchId", "running", "visited", "matched", "unreadable", "cancelling"};
    // Cancelling answers with the same status object as asking for the status, which is why both
    // lines are held to one key list.
    EXPECT_EQ(keys(lines[8]), status_keys);
    EXPECT_EQ(keys(lines[9]), status_keys);
    const auto results = nlohmann::json::parse(lines[10]).at("ok");
    EXPECT_EQ(keys(lines[10]), (std::vector<std::string>{"status", "hits", "complete", "stopMessage", "rootsCovered",
                                                         "linksNotFollowed"}));
    // The search runs beside the commands, so by the time its results are read it may still be
    // running, have finished, or have been cancelled. Any of the three texts is right; expecting a
    // single one would make the test depend on timing.
    EXPECT_THAT(results.at("stopMessage").get<std::string>(),
                ::testing::AnyOf(zelvo::testing::english_key("backend.files.search.stillRunning"),
                                 zelvo::testing::english_key("backend.files.search.stopComplete"),
                                 zelvo::testing::english_key("backend.files.search.stopCancelled")));
    // Search 1 exists and number 2 was never given out, so an unknown id gets the same text as one
    // that has gone.
    EXPECT_EQ(lines[11], refused("This search no longer exists."));
}

using Json = nlohmann::json;

// One files command through the session: its answer, "ok" or "err".
Json ask(testing::InvokeSession& invoke, std::string_view name, const Json& request) {
    // The callers' braces become JSON by nlohmann's rule: a list made up only of pairs that start
    // with a string turns into an object, any other list into an array. So {{"operationId", 3}} is
    // {"operationId":3}, while {src, dst, 2} is a three-element array whose values are matched to
    // the request's fields by position.
    return Json::parse(invoke.ask(command(name, request.dump())));
}
Json ok(testing::InvokeSession& invoke, std::string_view name, const Json& request) {
    const Json answer = ask(invoke, name, request);
    // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. After a
    // refusal the caller gets a null Json, and the next .at() on it throws, which ends the test
    // with the refusal already printed.
    EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
    return answer.value("ok", Json());
}
// The operation's status once it has ended.
Json finished(testing::InvokeSession& invoke, std::uint64_t operation_id) {
    // Polls for at most ten seconds. An answer without a `running` key counts as still running, so
    // a malformed status ends in the failure below and is not taken for a finished operation.
    const Json status = testing::read_until(
        [&] {
            return ok(invoke, "zelvo_files_operation_status", {{"operationId", operation_id}});
        },
        [](const Json& read) { return !read.value("running", true); }, std::chrono::seconds(10));
    // Running out of time also leaves read_until with an answer, so `running` has to be looked at
    // again to tell the two cases apart.
    if (!status.value("running", true)) return status;
    ADD_FAILURE() << "operation " << operation_id << " did not end";
    return Json();
}

// The session in English, with `folder` chosen as the one base folder: its token and the
// selection revision.
std::pair<Json, std::uint64_t> english_session_on(testing::InvokeSession& invoke, const std::filesystem::path& folder) {
    // The tests compare English message texts, so the locale must be set before any command whose
    // text is checked.
    EXPECT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // The dialog answer has to be in place before choose_roots asks for it. Building it as Json
    // lets dump() escape the path; pasted in raw, a folder name with a line break would split the
    // request into two lines.
    EXPECT_EQ(invoke.ask(Json({{"dialog", {folder.string()}}}).dump()), R"({"ok":null})");
    const Json roots = ok(invoke, "zelvo_files_choose_roots", Json::object());
    return {roots.at("rootTokens")[0], roots.at("revision").get<std::uint64_t>()};
}

// A folder whose name holds a line break, as any file manager makes one, is picked as a base
// folder and listed like any other.
TEST(FilesCommands, AFolderWhoseNameHoldsALineBreakIsPickedAndListed) {
    testing::TempDir data;
    testing::TempDir chosen;
    // The real line break in the name is the point of the test: it has to survive the dialog line,
    // the choice and the listing.
    const std::filesystem::path folder = chosen / "Fotos\nde férias";
    std::filesystem::create_directory(folder);
    testing::write_text(folder / "praia.jpg", "x");
    testing::InvokeSession invoke(data.path(), {});
    const auto [root, revision] = english_session_on(invoke, folder);
    const Json listed = ok(invoke, "zelvo_files_list_folder", Json::array({root, revision}));
    EXPECT_NE(listed.dump().find("praia.jpg"), std::string::npos) << listed.dump();
}

TEST(FilesCommands, AMoveIsPreviewedRunRecordedAndUndoneThroughZelvoInvoke) {
    testing::TempDir data;
    testing::TempDir chosen;
    std::filesystem::create_directories(chosen / "src");
    std::filesystem::create_directories(chosen / "dst");
    testing::write_text(chosen / "src" / "a.txt", "alpha");
    testing::write_text(chosen / "src" / "b.txt", "beta");
    // The same name as a file in src and the same length, but other content. It blocks the move of
    // b.txt here and later gives the two comparisons something to disagree on.
    testing::write_text(chosen / "dst" / "b.txt", "BETA");
    testing::InvokeSession invoke(data.path(), {});
    const auto [root, revision] = english_session_on(invoke, chosen.path());
    const Json src = ok(invoke, "zelvo_files_open_child", {root, revision, "src"});
    const Json dst = ok(invoke, "zelvo_files_open_child", {root, revision, "dst"});
    // The tokens come in the order of the names, so items[0] of the plan below is a.txt and
    // items[1] is b.txt.
    const Json files = ok(invoke, "zelvo_files_adopt_children", {src, revision, {"a.txt", "b.txt"}});

    // Preview the move: b.txt is taken at the destination and skipped.
    const Json preview =
        ok(invoke, "zelvo_files_preview_transfer",
           {{"fileTokens", files}, {"destinationToken", dst}, {"revision", revision}, {"mode", "move"}});
    EXPECT_EQ(preview.at("policyLabel"), "Do not handle the ones that already exist");
    const Json plan = preview.at("plan");
    EXPECT_EQ(plan.at("items")[1].at("blockedReason"), "A file with this name already exists at the destination.");
    // `revision` here is the plan's own, not the revision of the selection that the preview was
    // given.
    const Json started = ok(invoke, "zelvo_files_start_operation",
                            {{"planId", plan.at("id")}, {"revision", plan.at("revision")}, {"destinationToken", dst}});
    EXPECT_EQ(started.at("total"), 2);
    const Json moved = finished(invoke, started.at("operationId"));
    // `done` counts items dealt with, not files moved: the skipped b.txt is counted too, so it
    // reaches the total of 2 although only a.txt changed place.
    EXPECT_EQ(moved.at("done"), 2);
    EXPECT_EQ(moved.at("report").at("items")[0].at("outcome"), "done");
    EXPECT_EQ(moved.at("report").at("items")[1].at("outcome"), "skipped");
    EXPECT_TRUE(std::filesystem::exists(chosen / "dst" / "a.txt"));
    EXPECT_FALSE(std::filesystem::exists(chosen / "src" / "a.txt"));

    // The history holds the move; its undo is possible and planned back.
    const Json history = ok(invoke, "zelvo_files_history", Json::array());
    EXPECT_EQ(history.at("maximum"), 200);
    ASSERT_EQ(history.at("entries").size(), 1U);
    const Json entry = history.at("entries")[0];
    EXPECT_EQ(entry.at("kind"), "move");
    EXPECT_EQ(entry.at("labels"), Json::array({"a.txt", "b.txt"}));
    // The labels name both files that were asked for, while `moves` holds only what really moved.
    // An undo built from the labels would try to bring back b.txt, which never left.
    EXPECT_EQ(entry.at("moves"), Json::parse(R"([{"label":"a.txt","destinationLabel":"a.txt"}])"));
    const Json evaluation = ok(invoke, "zelvo_files_evaluate_undo", {{"historyId", entry.at("id")}});
    const Json undo = ok(invoke, "zelvo_files_preview_undo", Json::array({entry.at("id")}));
    // Going back is planned as a rename of a.txt with its 5 bytes, the length of "alpha". The null
    // `blockedReason` says that nothing stands in its way.
    EXPECT_EQ(undo.at("items"), Json::parse(R"([{"id":1,"action":"rename","label":"a.txt","destinationLabel":"a.txt",)"
                                            R"("bytes":5,"blockedReason":null}])"));
    // Evaluating and previewing must agree on the items, so that what is judged possible is
    // exactly what the plan would do.
    EXPECT_EQ(evaluation, Json({{"decision", "possible"}, {"items", undo.at("items")}}));
    // Labels only: no answer carries where the files are.
    for (const Json& answer : {history, evaluation, undo})
        EXPECT_EQ(answer.dump().find(chosen.path().string()), std::string::npos) << answer.dump();
    // The undo runs through the same start command as any other plan; its destination is the
    // folder the file came from.
    const Json undoing = ok(invoke, "zelvo_files_start_operation",
                            {{"planId", undo.at("id")}, {"revision", 1}, {"destinationToken", src}});
    EXPECT_EQ(finished(invoke, undoing.at("operationId")).at("report").at("items")[0].at("outcome"), "done");
    EXPECT_EQ(testing::read_text(chosen / "src" / "a.txt"), "alpha");
    EXPECT_FALSE(std::filesystem::exists(chosen / "dst" / "a.txt"));
    const Json after = ok(invoke, "zelvo_files_history", Json::object());
    // The undo is recorded as an entry of its own after the move, oldest first, so entries[1] is
    // the rename and entries[0] remains the move.
    ASSERT_EQ(after.at("entries").size(), 2U);
    EXPECT_EQ(after.at("entries")[1].at("kind"), "rename");
    // Once undone, the move cannot be undone again. This comes as an "ok" answer whose decision is
    // "refused", not as an "err".
    EXPECT_EQ(ask(invoke, "zelvo_files_evaluate_undo", {{"historyId", entry.at("id")}}).at("ok").at("decision"),
              "refused");

    // Discarding: once, then the plan store's text; unknown operations and entries.
    EXPECT_EQ(ask(invoke, "zelvo_files_discard_plan", {{"planId", plan.at("id")}}), Json({{"ok", nullptr}}));
    // The plan could still be discarded once after it had run; the second time it is no longer
    // there.
    EXPECT_EQ(ask(invoke, "zelvo_files_discard_plan", {{"planId", plan.at("id")}}),
              Json({{"err", "This plan is no longer open. Prepare it again."}}));
    EXPECT_EQ(ask(invoke, "zelvo_files_operation_status", Json::array({99})),
              Json({{"err", "This operation no longer exists."}}));
    EXPECT_EQ(ask(invoke, "zelvo_files_preview_undo", {{"historyId", 99}}),
              Json({{"err", "This operation is no longer in the history."}}));
    EXPECT_EQ(ask(invoke, "zelvo_files_history", {{"all", true}}),
              Json({{"err",
                     "invalid args `request` for command `zelvo_files_history`: unknown field `all`, there are "
                     "no fields"}}));
    // The refusal is matched only in part, because the text goes on to name more than the unknown
    // variant.
    EXPECT_THAT(ask(invoke, "zelvo_files_preview_transfer",
                    {{"fileTokens", files}, {"destinationToken", dst}, {"revision", revision}, {"mode", "delete"}})
                    .at("err")
                    .get<std::string>(),
                ::testing::HasSubstr("unknown variant `delete`"));

    // Compare the two folders quickly and verified, and prepare a handoff to backups.
    const auto compared = [&](const Json& request) {
        return finished(invoke, ok(invoke, "zelvo_files_compare_folders", request).at("operationId"))
            .value("comparison", Json());
    };
    // After the undo, src holds a.txt and b.txt again and dst only b.txt. That gives two rows,
    // with a.txt as the one found only on the left.
    const Json quick = compared({src, dst, revision});
    EXPECT_EQ(quick.at("mode"), "quick");
    ASSERT_EQ(quick.at("rows").size(), 2U);  // no staging folder is left on either side
    EXPECT_EQ(quick.at("rows")[0].at("name"), "a.txt");
    EXPECT_EQ(quick.at("onlyLeft"), 1);
    EXPECT_EQ(quick.at("cancelled"), false);
    const Json verified = compared({src, dst, revision, "verified"});
    // "beta" and "BETA" are both 4 bytes long, so their sizes cannot tell them apart; only reading
    // the content does.
    EXPECT_EQ(verified.at("rows")[1].at("verdict"), "content_differs");
    EXPECT_EQ(verified.at("caveat"), "The content of each pair was read and compared.");
    // `files` still holds the tokens adopted before the move. They remain usable because the undo
    // put a.txt back where it was.
    const Json handoff_request = {{"fileTokens", files}, {"revision", revision}, {"target", "backup"}};
    EXPECT_EQ(invoke.ask(command("zelvo_files_prepare_handoff", handoff_request.dump())),
              R"({"ok":{"target":"backup","targetModuleId":"com.zelvo.backup","label":"Criar salvaguarda",)"
              R"("itemLabels":["a.txt","b.txt"],"itemCount":2,"delivered":false,"notice":"This prepares the delivery )"
              R"(of 2 items to «Criar salvaguarda». The final operation is confirmed in that app; Zelvo does not )"
              R"(start it for you."}})");
    EXPECT_EQ(ok(invoke, "zelvo_files_prepare_handoff", {Json::array(), revision, "link"}).at("label"),
              "Enviar com Zelvo Liga");
    EXPECT_EQ(invoke.finish(), 0);
}

// A verified comparison counts the files and bytes it reads of the total it will read, and
// a stop ends it within a second, in the middle of a file, with the pairs compared before.
TEST(FilesCommands, AVerifiedComparisonShowsItsProgressAndStopsWithinASecond) {
    testing::TempDir data;
    testing::TempDir chosen;
    // The cast comes first because 4 << 30 does not fit in an int. The value is 4294967296 bytes,
    // and a sparse file of that size takes up almost no disk space.
    constexpr std::uintmax_t big = std::uintmax_t{4} << 30;  // sparse: read fast, hashed slowly
    for (const char* side : {"left", "right"}) {
        std::filesystem::create_directories(chosen / side);
        testing::write_text(chosen / side / "a.txt", "alpha");
        testing::write_text(chosen / side / "b.bin", "");
        std::filesystem::resize_file(chosen / side / "b.bin", big);
        testing::write_text(chosen / side / "c.txt", side);  // not read: the sizes differ
    }
    testing::InvokeSession invoke(data.path(), {});
    const auto [root, revision] = english_session_on(invoke, chosen.path());
    const Json left = ok(invoke, "zelvo_files_open_child", {root, revision, "left"});
    const Json right = ok(invoke, "zelvo_files_open_child", {root, revision, "right"});

    const Json started = ok(invoke, "zelvo_files_compare_folders", {left, right, revision, "verified"});
    // Only pairs that need reading are counted: a.txt and b.bin on two sides make 4 files, with 2
    // * (5 + 4294967296) = 8589934602 bytes. c.txt holds "left" (4 bytes) on one side and "right"
    // (5 bytes) on the other, so its sizes already settle it.
    EXPECT_EQ(started.at("total"), 4);
    EXPECT_EQ(started.at("bytesTotal"), 2 * (5 + big));
    const std::uint64_t id = started.at("operationId");
    // The two a.txt files make up 10 bytes, so a count above 10 shows that the run is already
    // inside b.bin. Stopping before that would not test a stop in the middle of a file.
    const Json reading = testing::read_until(
        [&] {
            return ok(invoke, "zelvo_files_operation_status", {{"operationId", id}});
        },
        [](const Json& status) { return status.value("bytesDone", 0U) > 10U; }, std::chrono::seconds(20));
    EXPECT_EQ(reading.at("running"), true);
    EXPECT_GE(reading.at("done"), 2);  // both a.txt
    EXPECT_LT(reading.at("bytesDone").get<std::uint64_t>(), reading.at("bytesTotal").get<std::uint64_t>());

    // Taken before the stop is asked for, so the second allowed below covers the command, the stop
    // itself and the polling that notices it.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(ok(invoke, "zelvo_files_cancel_operation", {{"operationId", id}}).at("stopping"), true);
    const Json stopped = finished(invoke, id);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_LT(stopped.at("bytesDone").get<std::uint64_t>(), stopped.at("bytesTotal").get<std::uint64_t>());
    const Json& comparison = stopped.at("comparison");
    EXPECT_EQ(comparison.at("cancelled"), true);
    // Only the a.txt pair was finished. The interrupted b.bin gets no row, and neither does c.txt
    // after it, so a partial result never holds a verdict on a file that was not fully read.
    ASSERT_EQ(comparison.at("rows").size(), 1U);
    EXPECT_EQ(comparison.at("rows")[0].at("verdict"), "equal");

    // A run to its end reads all it counted.
    std::filesystem::resize_file(chosen / "left" / "b.bin", 1);
    std::filesystem::resize_file(chosen / "right" / "b.bin", 1);
    // The tokens taken before the resize still serve, and the files are now small enough to finish
    // at once: 2 * (5 + 1) = 12 bytes in 4 files. c.txt adds the third row without being read.
    const Json whole = finished(
        invoke, ok(invoke, "zelvo_files_compare_folders", {left, right, revision, "verified"}).at("operationId"));
    EXPECT_EQ(whole.at("done"), 4);
    EXPECT_EQ(whole.at("bytesDone"), whole.at("bytesTotal"));
    EXPECT_EQ(whole.at("comparison").at("rows").size(), 3U);
    EXPECT_EQ(whole.at("comparison").at("cancelled"), false);
    // The newer comparison took the place of the one that was stopped.
    EXPECT_EQ(ask(invoke, "zelvo_files_operation_status", {{"operationId", id}}),
              Json({{"err", "This operation no longer exists."}}));
}

// Polls `name` with `request` until `done` holds for its answer.
Json answer_when(testing::InvokeSession& invoke, std::string_view name, const Json& request,
                 const std::function<bool(const Json&)>& done) {
    // Each poll goes through ok(), so a refusal fails the test even if a later poll would succeed.
    // Use this only for commands that should answer from the first call on.
    const Json answer = testing::read_until([&] { return ok(invoke, name, request); }, done, std::chrono::seconds(20));
    // Tested once more because read_until also comes back when the twenty seconds are over, with
    // an answer that may not satisfy `done`.
    if (done(answer)) return answer;
    ADD_FAILURE() << name << " never gave the awaited answer";
    return Json();
}

TEST(FilesCommands, AWatchedFileIsMovedIntoItsRuleFolderThroughZelvoInvoke) {
    testing::TempDir data;
    testing::TempDir chosen;
    testing::write_text(chosen / "notes.txt", "n");
    testing::write_text(chosen / "photo.jpg", "p");
    testing::InvokeSession invoke(data.path(), {});
    const auto [root, revision] = english_session_on(invoke, chosen.path());
    // The rule matches by extension and names its destination relative to the watched folder, so a
    // match ends up in `Texts` below `chosen`.
    const Json rules = Json::parse(R"([{"id":1,"name":"Texts","condition":{"kind":"extensionIs","extensions":["txt"]},)"
                                   R"("destinationFolder":"Texts","enabled":true}])");
    const Json request = {{"folderToken", root}, {"revision", revision}, {"rules", rules}};

    const Json simulation = ok(invoke, "zelvo_files_simulate_rules", request);
    // notes.txt matches the rule and photo.jpg matches none. The second is still listed, with an
    // issue in place of a destination, which gives the counts of 1 matched and 1 untouched below.
    EXPECT_EQ(simulation.at("outcomes"),
              Json::parse(R"([{"id":1,"name":"notes.txt","ruleName":"Texts","destinationFolder":"Texts","issue":null},)"
                          R"({"id":2,"name":"photo.jpg","ruleName":null,"destinationFolder":null,)"
                          R"("issue":"no_rule_matched"}])"));
    EXPECT_EQ(simulation.at("matched"), 1);
    EXPECT_EQ(simulation.at("untouched"), 1);
    EXPECT_THAT(simulation.at("setFingerprint").get<std::string>(), ::testing::MatchesRegex("[0-9a-f]{24}"));
    EXPECT_EQ(simulation.at("simulatedOnly"), true);
    // The token is as wrong as the revision here, and again the revision is the one reported.
    EXPECT_EQ(ask(invoke, "zelvo_files_simulate_rules", {{"folderToken", "bad"}, {"revision", 7}, {"rules", rules}}),
              Json({{"err", "The selection has changed. Review the list before continuing."}}));
    // The positional form has room for the folder token, the revision and the rules. A fourth
    // value is refused and not silently dropped.
    EXPECT_THAT(
        ask(invoke, "zelvo_files_start_watcher", Json::array({root, revision, rules, 1})).at("err").get<std::string>(),
        ::testing::HasSubstr("`zelvo_files_start_watcher`: invalid length 4"));

    const Json started = ok(invoke, "zelvo_files_start_watcher", request);
    EXPECT_EQ(started.at("watcherId"), 1);
    EXPECT_EQ(started.at("rootLabel"), chosen.path().filename().string());
    // The watch must be running before report.txt is written; a file that arrives earlier might
    // not be seen as new.
    answer_when(invoke, "zelvo_files_watcher_status", {{"watcherId", 1}},
                [](const Json& status) { return status.at("running") == true; });
    testing::write_text(chosen / "report.txt", "r");
    // Name and status are tested together, because an event for report.txt that is not yet pending
    // has no plan to prepare.
    const auto has_pending = [](const Json& list) {
        for (const Json& event : list.at("events"))
            if (event.at("name") == "report.txt" && event.at("status") == "pending") return true;
        return false;
    };
    const Json events = answer_when(invoke, "zelvo_files_watcher_events", Json::array({1}), has_pending);
    EXPECT_EQ(events.at("maximum"), 256);
    // Events are appended, so the last one belongs to report.txt, the only file written since the
    // watch began.
    const Json event = events.at("events").back();
    EXPECT_EQ(event.at("destinationFolder"), "Texts");
    EXPECT_EQ(event.at("message"), nullptr);

    // A pending event moves nothing by itself. It has to be turned into a plan first, which then
    // runs through the same start and status commands as a move asked for by hand.
    const Json plan = ok(invoke, "zelvo_files_prepare_watcher_event",
                         {{"watcherId", 1}, {"eventId", event.at("eventId")}, {"revision", revision}});
    EXPECT_EQ(plan.at("items"), Json::parse(R"([{"id":1,"action":"move","label":"report.txt",)"
                                            R"("destinationLabel":"report.txt","bytes":1,"blockedReason":null}])"));
    // The destination token is the watched folder and not `Texts`: no token for `Texts` is ever
    // asked for, and the file still arrives in it.
    const Json operation =
        ok(invoke, "zelvo_files_start_operation",
           {{"planId", plan.at("id")}, {"revision", plan.at("revision")}, {"destinationToken", root}});
    EXPECT_EQ(finished(invoke, operation.at("operationId")).at("report").at("items")[0].at("outcome"), "done");
    EXPECT_EQ(testing::read_text(chosen / "Texts" / "report.txt"), "r");
    EXPECT_FALSE(std::filesystem::exists(chosen / "report.txt"));
    const Json after = ok(invoke, "zelvo_files_watcher_events", {{"watcherId", 1}});
    for (const Json& e : after.at("events")) {
        if (e.at("eventId") == event.at("eventId")) {
            EXPECT_EQ(e.at("status"), "completed");
        }
    }
    // An event gives a plan only while it is pending. Now that it is completed, a second request
    // cannot move the file again.
    EXPECT_EQ(ask(invoke, "zelvo_files_prepare_watcher_event",
                  {{"watcherId", 1}, {"eventId", event.at("eventId")}, {"revision", revision}}),
              Json({{"err", "This event no longer has a pending plan."}}));

    const Json stopped = ok(invoke, "zelvo_files_stop_watcher", {{"watcherId", 1}});
    EXPECT_EQ(stopped.at("watcherId"), 1);
    // Stopping only asks the watch to end. It is over once `running` and `stopping` are both
    // false, so the test waits for the two together.
    answer_when(invoke, "zelvo_files_watcher_status", {{"watcherId", 1}},
                [](const Json& status) { return status.at("running") == false && status.at("stopping") == false; });
    EXPECT_EQ(ask(invoke, "zelvo_files_watcher_status", {{"watcherId", 9}}),
              Json({{"err", "This watch no longer exists."}}));
    EXPECT_EQ(invoke.finish(), 0);
}

// Two base folders with the same trail to a file of the same name: each hit is placed in the
// base folder it was found in, and its tokens reach that file and the folders above it.
TEST(FilesCommands, HitsOfASearchArePlacedInTheBaseFolderTheyWereFoundIn) {
    testing::TempDir data;
    testing::TempDir one;
    testing::TempDir two;
    std::filesystem::create_directories(one / "docs" / "notas");
    std::filesystem::create_directories(two / "docs" / "notas");
    // The contents are 1 and 2 bytes long. With names and trails alike, the size is what later
    // shows which of the two files a token reaches.
    testing::write_text(one / "docs" / "notas" / "r.txt", "1");
    testing::write_text(two / "docs" / "notas" / "r.txt", "22");
    testing::InvokeSession invoke(data.path(), {});
    EXPECT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    EXPECT_EQ(invoke.ask(Json({{"dialog", {one.path().string(), two.path().string()}}}).dump()), R"({"ok":null})");
    const Json roots = ok(invoke, "zelvo_files_choose_roots", Json::object());
    const std::uint64_t revision = roots.at("revision");
    ok(invoke, "zelvo_files_start_search", {revision, {{"nameContains", "r.txt"}}});
    // Waits for the search to end, since hits read earlier could be incomplete.
    const Json results = answer_when(invoke, "zelvo_files_search_results", Json::array({1}),
                                     [](const Json& read) { return !read.at("status").at("running").get<bool>(); });
    ASSERT_EQ(results.at("hits").size(), 2U);

    // The request is the search id, the selection revision and the hit ids. The ids are given in
    // reverse, so the loop below finds its hit by `hitId` and not by position.
    const Json places = ok(invoke, "zelvo_files_place_hits", {1, revision, {2, 1}});
    ASSERT_EQ(places.size(), 2U);
    for (const Json& place : places) {
        // Hit ids start at 1 and the array at 0, so hit 2 is hits[1].
        const Json& hit = results.at("hits")[place.at("hitId").get<std::size_t>() - 1];
        const std::size_t root = place.at("rootIndex");
        // The order of the chosen folders is not taken for granted: the label at `rootIndex`
        // decides which temporary folder to compare with.
        const auto& folder = roots.at("rootLabels")[root] == one.path().filename().string() ? one : two;
        ASSERT_EQ(place.at("folderTokens").size(), 2U);  // docs, then notas
        const Json notas = ok(invoke, "zelvo_files_list_folder", {place.at("folderTokens")[1], revision});
        EXPECT_EQ(notas.at("entries")[0].at("name"), "r.txt");
        const Json docs = ok(invoke, "zelvo_files_list_folder", {place.at("folderTokens")[0], revision});
        EXPECT_EQ(docs.at("entries")[0].at("name"), "notas");
        // Only the preview is asked for, so nothing is recycled. The plan's byte count, 1 or 2,
        // proves that the file token leads to the file in this very base folder.
        const Json plan = ok(invoke, "zelvo_files_preview_recycle", {{place.at("fileToken")}, revision});
        EXPECT_EQ(plan.at("items")[0].at("bytes"), std::filesystem::file_size(folder / "docs" / "notas" / "r.txt"))
            << hit.dump();
    }
    EXPECT_NE(places[0].at("rootIndex"), places[1].at("rootIndex"));

    const std::string gone = "This result is no longer part of the search.";
    // With two hits the valid ids are 1 and 2, so 0 and 3 lie just outside. {1, 3} is refused as a
    // whole although 1 is valid: a caller never gets part of the places it asked for.
    const struct {
        Json request;
        std::string refusal;
    } refused_cases[] = {
        {{1, revision, {0}}, gone},
        {{1, revision, {1, 3}}, gone},
        {{1, revision + 1, {1}}, "The selection has changed. Review the list before continuing."},
        {{9, revision, {1}}, "This search no longer exists."},
    };
    for (const auto& c : refused_cases)
        EXPECT_EQ(ask(invoke, "zelvo_files_place_hits", c.request), Json({{"err", c.refusal}})) << c.request.dump();
    EXPECT_EQ(invoke.finish(), 0);
}

// One file or folder of a tree as the walk below its top finds it.
struct TreeEntry {
    std::string path;
    bool folder = false;
    unsigned mode = 0;  // the permission bits with set-user-ID, set-group-ID and sticky
    // Whole seconds since the epoch; any fraction is dropped, so two trees can differ below a
    // second and still compare equal.
    std::int64_t modified = 0;
    friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};
// GoogleTest finds this by its name and argument type and uses it when two trees differ, so modes
// are printed in octal, as 755, and not as raw bytes. std::dec puts the stream back before the
// time is printed.
void PrintTo(const TreeEntry& e, std::ostream* out) {
    *out << e.path << (e.folder ? "/ " : " ") << std::oct << e.mode << std::dec << " " << e.modified;
}

// Lists what lies below `top` but not `top` itself, so the differing names and times of the two
// output folders do not enter the comparison.
std::vector<TreeEntry> tree_of(const std::filesystem::path& top) {
    std::vector<TreeEntry> entries;
    for (const auto& found : std::filesystem::recursive_directory_iterator(top)) {
        struct stat info {};
        // lstat describes a symbolic link itself; stat would report its target and hide that a
        // link had been extracted.
        EXPECT_EQ(::lstat(found.path().c_str(), &info), 0) << found.path();
        // Paths are made relative to `top`, otherwise no entry of one tree could equal an entry of
        // another. The mask 07777 removes the file type from st_mode and keeps the permission and
        // special bits.
        entries.push_back({found.path().lexically_relative(top).string(), S_ISDIR(info.st_mode),
                           static_cast<unsigned>(info.st_mode & 07777), info.st_mtim.tv_sec});
    }
    // The directory iterator promises no order, and the trees are compared element by element.
    std::ranges::sort(entries, {}, &TreeEntry::path);
    return entries;
}

// chmod sets the exact bits, whereas a mode given at creation would be cut by the file-creation
// mask. A failed ASSERT leaves only this helper: the calling test goes on, but is marked as
// failed.
void set_mode_and_time(const std::filesystem::path& path, mode_t mode, std::int64_t modified) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    const std::array<timespec, 2> times{timespec{modified, 0}, timespec{modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0) << path;
}

struct ZipProducer {
    std::string name;
    std::string command;  // run by sh in the tree's folder; "$1" is the archive
};
void PrintTo(const ZipProducer& p, std::ostream* out) { *out << p.name; }

class ArchivesOfOtherPrograms : public ::testing::TestWithParam<ZipProducer> {};

// A tree with an empty folder, a program, a private file, a set-user-ID file and one that
// anyone may write, archived by another program and extracted through the command surface,
// comes out as unzip extracts it, but under the file-creation mask and never set-user-ID:
// the same folders (the empty one too), modification times and permission bits.
TEST_P(ArchivesOfOtherPrograms, ExtractAsUnzipExtractsThem) {
    namespace fs = std::filesystem;
    testing::TempDir data;
    testing::TempDir chosen;
    const fs::path tree = chosen / "tree";
    fs::create_directories(tree / "empty");
    fs::create_directories(tree / "bin");
    // The archive, the hub's output and unzip's output each get a folder beside the tree, so the
    // archive cannot end up inside itself or in either of the compared trees.
    fs::create_directories(chosen / "archive");
    fs::create_directories(chosen / "out");
    fs::create_directories(chosen / "unzipped");
    testing::write_text(tree / "bin" / "run.sh", "#!/bin/sh\necho hi\n");
    testing::write_text(tree / "secret", "mine");
    testing::write_text(tree / "setid", "raised");
    testing::write_text(tree / "shared", "anyone");
    set_mode_and_time(tree / "bin" / "run.sh", 0755, 1552659825);  // 2019-03-15 14:23:45 UTC
    // An odd second, as several of these times have. The basic time field of a zip entry counts in
    // steps of two seconds, so such a time is kept exactly only through the extra timestamps an
    // archive may carry.
    set_mode_and_time(tree / "secret", 0600, 1262347201);
    set_mode_and_time(tree / "setid", 04755, 1700000003);
    set_mode_and_time(tree / "shared", 0666, 1600000000);
    set_mode_and_time(tree / "empty", 0750, 1500000001);
    // Folder times are set after the files are written, because creating an entry in a folder
    // changes that folder's modification time.
    set_mode_and_time(tree / "bin", 0755, 1400000000);
    const fs::path archive = chosen / "archive" / "made.zip";
    // sh -c takes the next argument as $0 and the one after as $1: here the tree and the archive.
    // Passed this way, the paths need no quoting inside the command text. The cd makes the
    // archived names relative to the tree, such as bin/run.sh.
    const auto made = testing::run_program(
        {"sh", "-c", "cd \"$0\" && " + GetParam().command + " >/dev/null", tree.string(), archive.string()});
    ASSERT_TRUE(made.succeeded()) << made.standard_error;
    // unzip's result is the reference, so what is expected follows from what each archiver really
    // stored and not from the modes set above.
    ASSERT_TRUE(
        testing::run_program({"unzip", "-q", archive.string(), "-d", (chosen / "unzipped").string()}).succeeded());

    testing::InvokeSession invoke(data.path(), {});
    const auto [root, revision] = english_session_on(invoke, chosen.path());
    const Json folder = ok(invoke, "zelvo_files_open_child", {root, revision, "archive"});
    const Json out = ok(invoke, "zelvo_files_open_child", {root, revision, "out"});
    const Json files = ok(invoke, "zelvo_files_adopt_children", {folder, revision, {"made.zip"}});
    const Json preview = ok(invoke, "zelvo_files_preview_extract",
                            {{"archiveToken", files[0]}, {"destinationToken", out}, {"revision", revision}});
    const Json plan = preview.at("plan");
    const Json started = ok(invoke, "zelvo_files_start_operation",
                            {{"planId", plan.at("id")}, {"revision", plan.at("revision")}, {"destinationToken", out}});
    const Json report = finished(invoke, started.at("operationId")).at("report");
    // Checked item by item, so that a skipped or failed entry is named here before the trees are
    // compared.
    for (const Json& item : report.at("items")) EXPECT_EQ(item.at("outcome"), "done") << item.dump();
    EXPECT_EQ(invoke.finish(), 0);

    // unzip keeps the bits as stored, less set-user-ID; the mask is the hub's to apply.
    std::vector<TreeEntry> expected = tree_of(chosen / "unzipped");
    const mode_t mask = file_ops::creation_mask();
    // Clears the bits of the mask and everything above 0777. With a mask of 022, the shared file's
    // 0666 becomes 0644 and the 0755 of run.sh stays as it is.
    for (TreeEntry& entry : expected) entry.mode &= ~static_cast<unsigned>(mask) & 0777U;
    // The six are bin, bin/run.sh, empty, secret, setid and shared. Without this count, two
    // equally incomplete trees would pass as equal.
    ASSERT_EQ(expected.size(), 6U);
    EXPECT_EQ(tree_of(chosen / "out"), expected);
}

// The last argument names the cases by producer, for example
// Producers/ArchivesOfOtherPrograms.ExtractAsUnzipExtractsThem/InfoZip. GoogleTest allows only
// letters, digits and underscores there. zip, bsdtar, 7z and unzip must be installed, since a
// program that cannot run fails its case.
INSTANTIATE_TEST_SUITE_P(
    Producers, ArchivesOfOtherPrograms,
    ::testing::Values(ZipProducer{"InfoZip", "zip -qr \"$1\" empty bin secret setid shared"},
                      ZipProducer{"Bsdtar", "bsdtar --format zip -cf \"$1\" empty bin secret setid shared"},
                      ZipProducer{"SevenZip", "7z a -tzip -bd \"$1\" empty bin secret setid shared"}),
    [](const ::testing::TestParamInfo<ZipProducer>& made) { return made.param.name; });

}  // namespace
}  // namespace zelvo::apps::files
