// The focus commands through the real zelvo-invoke: the alert policy read, saved and read
// back across a restart, requests read strictly, a damaged "alerts" file answered with the
// record store's text, and the session, preparation and history commands with the file
// dialog answered from the input and a restart that brings a running session back.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/shared/record_store.hpp"
#include "support/english_messages.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::focus {
namespace {

using zelvo::testing::english_key;
using zelvo::testing::TempDir;

// The request goes in as raw JSON, not as a quoted string, so a caller can pass an object, an
// array or a malformed shape. With "{}" the line reads
// {"cmd":"zelvo_focus_alert_policy","args":{"request":{}}}, the two last braces closing args and
// the command.
std::string call(std::string_view command, std::string_view request) {
    return R"({"cmd":")" + std::string(command) + R"(","args":{"request":)" + std::string(request) + "}}";
}

// Builds the whole reply, so a comparison fails on a changed word as much as on a different error.
// The reason is inserted unescaped and must hold nothing that JSON would escape.
std::string refused_args(std::string_view command, std::string_view reason) {
    return R"({"err":"invalid args `request` for command `)" + std::string(command) + "`: " + std::string(reason) +
           R"("})";
}

// The reply is compared as text, so the order of the keys is part of what is expected. Only the
// two flags vary between calls; requiresZelvoOpen stays true whatever the policy is. The notices
// are looked up by key, so rewording one does not break these tests.
std::string policy_view(bool sound, bool visual) {
    return std::string(R"({"ok":{"sound":)") + (sound ? "true" : "false") + R"(,"visual":)" +
           (visual ? "true" : "false") + R"(,"requiresZelvoOpen":true,"backgroundNotice":")" +
           english_key("backend.focus.notice.alertsNeedZelvoOpen") + R"(","exitNotice":")" +
           english_key("backend.focus.notice.leavingInterrupts") + R"(","deliveryNote":")" +
           english_key("backend.focus.notice.alertsDelivery") + R"("}})";
}

// Each session here sends this before its first command, again after a restart, because the
// expected texts are the English ones.
constexpr std::string_view set_locale = R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})";

TEST(FocusInvoke, ReadsAndSavesTheAlertPolicy) {
    TempDir data;
    {
        // The session lives in its own block so that it has ended before the file is read and
        // before a second session opens the same directory.
        zelvo::testing::InvokeSession session{data.path(), {}};
        ASSERT_EQ(session.ask(std::string(set_locale)), R"({"ok":true})");
        // Nothing is saved yet, so this is the default: sound off, visual on. The policy saved
        // below flips both flags, which keeps a later read from passing on the default by
        // accident.
        EXPECT_EQ(session.ask(call("zelvo_focus_alert_policy", "{}")), policy_view(false, true));
        EXPECT_EQ(session.ask(call("zelvo_focus_alert_policy", R"({"x":1})")),
                  refused_args("zelvo_focus_alert_policy", "unknown field `x`, there are no fields"));
        EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true})")),
                  refused_args("zelvo_focus_set_alert_policy", "missing field `visual`"));
        EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true,"visual":1})")),
                  refused_args("zelvo_focus_set_alert_policy", "invalid type: integer `1`, expected a boolean"));
        EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true,"visual":false,"loud":true})")),
                  refused_args("zelvo_focus_set_alert_policy", "unknown field `loud`, expected `sound` or `visual`"));
        EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true,"visual":false})")),
                  policy_view(true, false));
        // An empty array reads as the same request without fields as {} does.
        EXPECT_EQ(session.ask(call("zelvo_focus_alert_policy", "[]")), policy_view(true, false));
        EXPECT_EQ(session.finish(), 0);
    }
    // The one record of "alerts".
    EXPECT_NE(zelvo::testing::read_text(data / "apps" / "focus" / "alerts.json")
                  .find(R"("records":[{"sound":true,"visual":false}])"),
              std::string::npos);
    // A new session on the same directory can only know the policy from disk.
    zelvo::testing::InvokeSession again{data.path(), {}};
    ASSERT_EQ(again.ask(std::string(set_locale)), R"({"ok":true})");
    EXPECT_EQ(again.ask(call("zelvo_focus_alert_policy", "{}")), policy_view(true, false));
    // As an array the values follow the field order, sound and then visual, so [false,true] means
    // sound off and visual on.
    EXPECT_EQ(again.ask(call("zelvo_focus_set_alert_policy", R"([false,true])")), policy_view(false, true));
    EXPECT_EQ(again.finish(), 0);
}

TEST(FocusInvoke, AnswersADamagedAlertsFileWithTheStoresText) {
    TempDir data;
    std::filesystem::create_directories(data / "apps" / "focus");
    // The text stops after "appId":, so it is not complete JSON. The directories have to be made
    // first, since no session has run here yet to create them.
    zelvo::testing::write_text(data / "apps" / "focus" / "alerts.json", R"({"schemaVersion":1,"appId":)");
    zelvo::testing::InvokeSession session{data.path(), {}};
    ASSERT_EQ(session.ask(std::string(set_locale)), R"({"ok":true})");
    // The damage is reported once, by the read that finds it. Asking again gives a normal answer,
    // so the reply is kept in a variable for the comparison.
    const std::string damaged = session.ask(call("zelvo_focus_alert_policy", "{}"));
    EXPECT_EQ(damaged, R"({"err":"The records file was damaged. It was kept in “quarantine” and the app opened empty; )"
                       R"(nothing was deleted."})");
    // is_empty throws when the path does not exist, so this also fails if no quarantine folder was
    // made.
    EXPECT_FALSE(std::filesystem::is_empty(data / "apps" / "focus" / "quarantine"));
    // Quarantined, the collection then reads as empty: the default, and a save works again.
    EXPECT_EQ(session.ask(call("zelvo_focus_alert_policy", "{}")), policy_view(false, true));
    EXPECT_EQ(session.ask(call("zelvo_focus_set_alert_policy", R"({"sound":true,"visual":true})")),
              policy_view(true, true));
    EXPECT_EQ(session.finish(), 0);
}

// The answer's "ok" value, or the error text as a JSON string under "err".
nlohmann::json answer(zelvo::testing::InvokeSession& session, std::string_view command, std::string_view request) {
    const nlohmann::json reply = nlohmann::json::parse(session.ask(call(command, request)));
    // An EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. On an error the whole reply is returned, and the caller's own
    // checks then fail on it too.
    EXPECT_TRUE(reply.contains("ok")) << command << ": " << reply.dump();
    return reply.value("ok", reply);
}

// Preparations, the running session and the history are each checked against a revision of their
// own, and a request must carry the current one. The steps therefore depend on their order: adding
// or removing a change shifts the numbers in the requests after it.
TEST(FocusInvoke, RunsPreparationsSessionsAndTheHistoryAcrossARestart) {
    TempDir data;
    zelvo::testing::write_text(data / "a.pdf", "a");
    zelvo::testing::write_text(data / "b.txt", "b");
    {
        zelvo::testing::InvokeSession session{data.path(), {}};
        ASSERT_EQ(session.ask(std::string(set_locale)), R"({"ok":true})");
        // The dialog's answer is queued before the command that opens it. Null is a dialog closed
        // without a choice, which the command reports as an error and not as an empty list.
        EXPECT_EQ(session.ask(R"({"dialog":null})"), R"({"ok":null})");
        EXPECT_EQ(session.ask(call("zelvo_focus_choose_materials", "{}")), R"({"err":"Nothing was selected."})");
        const std::string files = "[\"" + (data / "a.pdf").string() + "\",\"" + (data / "b.txt").string() + "\"]";
        EXPECT_EQ(session.ask(R"({"dialog":)" + files + "}"), R"({"ok":null})");
        const nlohmann::json chosen = answer(session, "zelvo_focus_choose_materials", "{}");
        EXPECT_EQ(chosen["materialLabels"], nlohmann::json({"a.pdf", "b.txt"}));

        // Id 0 with revision 0 creates a preparation in an empty store. nlohmann::json reads a
        // list of pairs that begin with strings as an object, so the extra braces around the task
        // are what make "tasks" an array of one object.
        nlohmann::json save = {{"id", 0},
                               {"revision", 0},
                               {"goal", "Ler"},
                               {"tasks", {{{"id", 0}, {"text", "um"}}}},
                               {"materialTokens", chosen["materialTokens"]}};
        const nlohmann::json saved = answer(session, "zelvo_focus_save_preparation", save.dump());
        EXPECT_EQ(saved["id"], 1);
        EXPECT_EQ(saved["materials"].size(), 2U);
        // The save moved the preparations from revision 0 to 1, the copy moves them to 2 and the
        // delete to 3, which is what the listing then shows.
        EXPECT_EQ(answer(session, "zelvo_focus_duplicate_preparation", R"({"preparationId":1,"revision":1})")["id"], 2);
        EXPECT_EQ(answer(session, "zelvo_focus_delete_preparation", R"({"preparationId":2,"revision":2})"), 1);
        const nlohmann::json listed = answer(session, "zelvo_focus_preparations", "{}");
        EXPECT_EQ(listed["revision"], 3);
        EXPECT_EQ(listed["maximum"], 200);

        EXPECT_EQ(answer(session, "zelvo_focus_observe_session", "{}"), nullptr);
        const nlohmann::json started =
            answer(session, "zelvo_focus_start_session", R"({"preparationId":1,"mode":{"kind":"stopwatch"}})");
        EXPECT_EQ(started["revision"], 1);
        EXPECT_EQ(started["session"]["goal"], "Ler");
        // Pausing moves the session from revision 1 to 2, so the same request sent again is stale
        // and refused. Resuming with 2 gives 3, the task 4 and the notes 5; observing reads 5 and
        // adds nothing.
        EXPECT_EQ(answer(session, "zelvo_focus_pause_session", R"({"revision":1})")["timer"]["state"], "paused");
        EXPECT_EQ(session.ask(call("zelvo_focus_pause_session", R"({"revision":1})")),
                  R"({"err":")" + english_key("backend.focus.notice.sessionChanged") + R"("})");
        EXPECT_EQ(answer(session, "zelvo_focus_resume_session", "[2]")["revision"], 3);
        // The task was not done before either, yet the call still raises the revision.
        EXPECT_EQ(answer(session, "zelvo_focus_set_task_done", R"({"revision":3,"taskId":1,"done":false})")["revision"],
                  4);
        EXPECT_EQ(answer(session, "zelvo_focus_set_notes",
                         R"({"revision":4,"notes":"n","nextStep":"s"})")["session"]["notes"],
                  "n");
        EXPECT_EQ(answer(session, "zelvo_focus_observe_session", "[]")["revision"], 5);
        // The session is left running on purpose: what the next process recovers is what was on
        // disk at this point.
        EXPECT_EQ(session.finish(), 0);
    }
    zelvo::testing::InvokeSession again{data.path(), {}};
    ASSERT_EQ(again.ask(std::string(set_locale)), R"({"ok":true})");
    // A session left running is not picked up by observing. It stays null until recover_session is
    // called.
    EXPECT_EQ(answer(again, "zelvo_focus_observe_session", "{}"), nullptr);
    const nlohmann::json recovered = answer(again, "zelvo_focus_recover_session", "{}");
    EXPECT_EQ(recovered["recovered"]["timerState"], "awaiting_resume");
    // The session was paused once and cut off once by the restart.
    EXPECT_EQ(recovered["recovered"]["interruptions"], 2);
    // Recovery starts the session's revision again at 1, although it had reached 5 before the
    // restart. The notes written then are still there when it finishes.
    const nlohmann::json finished = answer(again, "zelvo_focus_finish_session", R"({"revision":1,"nextStep":"t"})");
    EXPECT_EQ(finished["session"]["state"], "finished");
    EXPECT_EQ(finished["session"]["notes"], "n");

    const nlohmann::json history = answer(again, "zelvo_focus_history", R"({"filter":{"onlyInterrupted":true}})");
    EXPECT_EQ(history["sessions"].size(), 1U);
    EXPECT_EQ(history["totals"]["tasksTotal"], 1);
    EXPECT_EQ(
        again.ask(call("zelvo_focus_history", R"({"filter":{"x":1}})")).find("unknown field `x`") != std::string::npos,
        true);
    EXPECT_EQ(answer(again, "zelvo_focus_pending_tasks", R"({"sessionId":1})").size(), 1U);
    const nlohmann::json carried = answer(again, "zelvo_focus_carry_forward",
                                          R"({"sessionId":1,"revision":3,"choice":{"taskIds":[1],"keepGoal":true}})");
    EXPECT_EQ(carried["goal"], "Ler");
    const nlohmann::json exported = answer(again, "zelvo_focus_export_history", "{}");
    EXPECT_EQ(exported["excludedCollections"], nlohmann::json({"alerts"}));
    // This revision was read before the carry-forward and the export. The delete below still
    // accepts it, so neither of them changes the history.
    const std::uint64_t revision = history["revision"];
    EXPECT_EQ(again.ask(call("zelvo_focus_delete_session", R"({"sessionId":1,"revision":0})")),
              R"({"err":"The history changed in another tab. Reload before deleting."})");
    EXPECT_EQ(
        answer(again, "zelvo_focus_delete_session", R"({"sessionId":1,"revision":)" + std::to_string(revision) + "}"),
        1);
    // The delete raised the revision by one, hence the + 1. It removed the only session, so
    // clearing finds nothing and answers 0.
    EXPECT_EQ(answer(again, "zelvo_focus_clear_history", R"({"revision":)" + std::to_string(revision + 1) + "}"), 0);
    EXPECT_EQ(again.finish(), 0);
}

}  // namespace
}  // namespace zelvo::apps::focus
