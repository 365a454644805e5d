// The zelvo_intents_* commands: through the dispatcher with fake apps in the registry, and
// end to end through the real zelvo-invoke.
#include <future>

#include <gtest/gtest.h>

#include "apps/shared/intent/intent_views.hpp"
#include "hub/dispatcher.hpp"
#include "intents_support.hpp"
#include "services/handles/handles.hpp"
#include "support/no_events.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::apps {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The intent commands over a registry holding the bus, the handle store and what the test adds.
class Surface {
public:
    // The initialisers follow declaration order, so states_, runtime_ and events_ exist before
    // app_ takes them, and so do the public bus and handles managed here. The editor port is left
    // out; a test that needs one adds it through states().
    Surface() : app_(states_, runtime_, events_) {
        attach_intent_commands(commands_);
        states_.manage(bus);
        states_.manage(handles);
    }
    // The body of a destructor runs before the members are destroyed, so the runtime stops while
    // the registry, the bus and the store still exist.
    ~Surface() { runtime_.shut_down(); }

    hub::StateRegistry& states() { return states_; }

    // The call's answer: {"ok": value} or {"err": text}, as zelvo-invoke writes it.
    json::Value call(const std::string& name, const json::Value& args) {
        // The answer channel's callback holds this local promise by reference, so call() has to
        // wait for the settlement before it returns. A promise takes a single value: settling the
        // same call twice would throw.
        std::promise<hub::Settlement> settled;
        auto answer = settled.get_future();
        hub::invoke(commands_, app_,
                    hub::Invocation{name, std::make_shared<const json::Value>(args), hub::CallOrigin{},
                                    hub::AnswerChannel([&](hub::Settlement s) { settled.set_value(std::move(s)); })});
        // EXPECT is used because ASSERT needs a function returning void, and this one returns a
        // value.
        EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
        const hub::Settlement settlement = answer.get();
        // The body is read as JSON text and wrapped under one key, so a purge that settles ok with
        // the text 1 becomes {"ok": 1}. std::get throws if the body holds something other than a
        // string.
        return json::Value{{settlement.ok ? "ok" : "err", json::Value::parse(std::get<std::string>(settlement.body))}};
    }
    // Wraps the parsed text under "request": {"party":"editor"} is sent as
    // {"request":{"party":"editor"}}. To test a missing or oddly shaped "request", use the other
    // overload, which passes its arguments as they are.
    json::Value call(const std::string& name, const char* request) {
        return call(name, json::Value{{"request", json::Value::parse(request)}});
    }

    // The bus and the handle store share this clock. No test here advances it, so nothing expires
    // during a test.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1);
    std::shared_ptr<IntentBus> bus = std::make_shared<IntentBus>(clock);
    std::shared_ptr<HandleStore> handles = std::make_shared<HandleStore>(clock);

private:
    testing::NoEvents events_;
    hub::StateRegistry states_;
    hub::CommandRegistry commands_;
    hub::Runtime runtime_{1, 1};
    hub::AppHandle app_;
};

// Builds the same shape that call() returns for a failed settlement, so a whole answer can be
// compared at once.
json::Value err(const std::string& text) { return json::Value{{"err", text}}; }

// The count is exact, so adding or removing an intent command means changing the 18 here. Each
// command must also keep the prefix and the synchronous mode.
TEST(IntentCommands, EighteenCommandsAreRoutedSynchronously) {
    hub::CommandRegistry commands;
    attach_intent_commands(commands);
    const auto routed = commands.routed();
    EXPECT_EQ(routed.size(), 18u);
    for (const auto& command : routed) {
        EXPECT_TRUE(command.name.starts_with("zelvo_intents_")) << command.name;
        EXPECT_EQ(command.mode, hub::CommandMode::Sync) << command.name;
    }
}

TEST(IntentCommands, AProposalTravelsFromFilesToTheEditor) {
    Surface surface;
    testing::TempDir folder;
    testing::make_file(folder / "report.pdf", 10);
    auto editor = std::make_shared<testing::FakeEditor>();
    // The port type is named explicitly, so the fake is registered as an EditorIntentPort;
    // deduction would have registered it as FakeEditor.
    surface.states().manage<EditorIntentPort>(editor);
    const std::string token =
        surface.handles->issue(app_work::AppId::Files, HandleKind::File, folder / "report.pdf", handle_lifetime_ms)
            .value();

    // The request names the file by its token and never by its path. Revision 1 matches the Files
    // selection of a new store, which issuing the token did not change.
    const json::Value offered =
        surface.call("zelvo_intents_offer_files",
                     json::Value{{"request", {{"kind", "prepare_documents"}, {"revision", 1}, {"tokens", {token}}}}});
    ASSERT_TRUE(offered.contains("ok")) << offered.dump();
    const std::string id = offered["ok"]["offer"]["intentId"].get<std::string>();

    const json::Value pending = surface.call("zelvo_intents_pending", R"({"party":"editor"})");
    ASSERT_EQ(pending["ok"].size(), 1u);
    EXPECT_EQ(pending["ok"][0]["intentId"], id);
    EXPECT_EQ(pending["ok"][0]["items"][0], json::Value::parse(R"({"label":"report.pdf","payload":"files"})"));
    // A request may also be an array holding the fields in order: ["files"] stands for
    // {"party":"files"}. The purge with [] below relies on the same form.
    EXPECT_EQ(surface.call("zelvo_intents_outgoing", R"(["files"])")["ok"].size(), 1u);

    const json::Value accepted =
        surface.call("zelvo_intents_accept_in_editor", json::Value{{"request", {{"intentId", id}}}});
    ASSERT_TRUE(accepted.contains("ok")) << accepted.dump();
    EXPECT_EQ(accepted["ok"]["openedCount"], 1);
    // The editor receives the real path, so the token was resolved on the way from the offer to
    // the acceptance.
    EXPECT_EQ(editor->opened, std::vector<std::filesystem::path>{folder / "report.pdf"});

    const json::Value state_request{{"request", {{"intentId", id}, {"party", "files"}}}};
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(surface.call("zelvo_intents_state", state_request), (json::Value{{"ok", "accepted"}}));
    EXPECT_EQ(surface.call("zelvo_intents_decline", state_request),
              err("This proposal has already been accepted. Nothing was repeated."));
    // An accepted proposal stays on the bus, which is why its state could still be read above. The
    // first purge removes it and counts 1, the second finds 0, and after that the identifier is
    // unknown.
    EXPECT_EQ(surface.call("zelvo_intents_purge", "{}"), (json::Value{{"ok", 1}}));
    EXPECT_EQ(surface.call("zelvo_intents_purge", "[]"), (json::Value{{"ok", 0}}));
    EXPECT_EQ(surface.call("zelvo_intents_state", state_request),
              err("This proposal no longer exists. Try again from the source app."));
}

// Each row breaks the arguments in one way: no request, no party, a party in the wrong case, an
// unknown field, and a negative preparationId. The answer must name both the `request` argument
// and the particular fault.
TEST(IntentCommands, ABadRequestIsRefusedBeforeTheCommandRuns) {
    Surface surface;
    const struct {
        const char* command;
        json::Value args;
        std::string fault;
    } cases[] = {
        {"zelvo_intents_pending", json::Value::object(), "missing required key request"},
        {"zelvo_intents_pending", json::Value{{"request", json::Value::object()}}, "missing field `party`"},
        {"zelvo_intents_pending", json::Value{{"request", {{"party", "Files"}}}}, "unknown variant `Files`"},
        {"zelvo_intents_purge", json::Value{{"request", {{"all", true}}}}, "unknown field `all`"},
        {"zelvo_intents_accept_in_focus",
         json::Value{{"request", {{"intentId", "x"}, {"revision", 1}, {"preparationId", -1}}}}, "invalid value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const json::Value answer = surface.call(c.command, c.args);
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        EXPECT_THAT(answer["err"].get<std::string>(),
                    ::testing::AllOf(HasSubstr("invalid args `request`"), HasSubstr(c.fault)));
    }
    EXPECT_TRUE(surface.bus->pending_for(IntentParty::Editor).value().empty());
}

// No app port is registered here, only the bus and the handle store. The photo offer words its
// refusal differently, because without a link app there is simply no such transfer.
TEST(IntentCommands, CommandsThatNeedAnAbsentAppRefuseWithoutPretending) {
    Surface surface;
    const std::string cannot = "This app cannot propose this handoff.";
    EXPECT_EQ(surface.call("zelvo_intents_offer_output_folder", "{}"), err(cannot));
    EXPECT_EQ(surface.call("zelvo_intents_offer_maintenance", R"({"linkKey":"k"})"), err(cannot));
    EXPECT_EQ(surface.call("zelvo_intents_offer_focus_session", R"({"eventId":"e"})"), err(cannot));
    EXPECT_EQ(surface.call("zelvo_intents_offer_data_export", R"({"source":"focus"})"), err(cannot));
    EXPECT_EQ(surface.call("zelvo_intents_offer_photo", R"({"transferId":1})"),
              err("This transfer does not exist in this session."));

    // The proposal is put on the bus directly, so the acceptance has something real to act on and
    // fails only for want of an editor.
    const std::string id =
        surface.bus->offer(IntentParty::Files, IntentKind::PrepareDocuments, {IntentFile{"a", "/a", false}})
            .value()
            .intent_id;
    EXPECT_EQ(surface.call("zelvo_intents_accept_in_editor", json::Value{{"request", {{"intentId", id}}}}),
              err("The internal state of Zelvo is unavailable."));
    // A failed acceptance must not use up the proposal: it is still Offered, so it can be accepted
    // later.
    EXPECT_EQ(surface.bus->state_of(id, IntentParty::Editor).value(), IntentState::Offered);
}

// ---- end to end ----

// The answers of the real zelvo-invoke on a fresh data folder, parsed.
std::vector<json::Value> invoke_answers(const std::vector<std::string>& requests) {
    // The requests of one call share this folder, while a second call would start from an empty
    // one.
    testing::TempDir data;
    std::vector<json::Value> answers;
    for (const auto& line : testing::invoke_lines(data.path(), requests)) answers.push_back(json::Value::parse(line));
    return answers;
}

TEST(IntentCommands, ZelvoInvokeReachesTheIntentCommands) {
    // The locale comes first because the refusals below are compared in English. Its own answer,
    // lines[0], is not checked.
    const auto lines = invoke_answers({
        R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
        R"({"cmd":"zelvo_intents_pending","args":{"request":{"party":"editor"}}})",
        R"({"cmd":"zelvo_intents_editor_exports","args":{"request":[]}})",
        R"({"cmd":"zelvo_intents_purge","args":{"request":{}}})",
        R"({"cmd":"zelvo_intents_state","args":{"request":{"intentId":"00","party":"files"}}})",
        R"({"cmd":"zelvo_intents_offer_files","args":{"request":{"kind":"prepare_documents","revision":1,"tokens":[]}}})",
        R"({"cmd":"zelvo_intents_offer_output_folder","args":{"request":{}}})",
        R"({"cmd":"zelvo_intents_accept_data_export","args":{"request":{"intentId":"00"}}})",
    });
    // Stops the test before the fixed indexes below could read past the end of a shorter list.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], (json::Value{{"ok", json::Value::array()}}));
    EXPECT_EQ(lines[2], (json::Value{{"ok", json::Value::array()}}));
    EXPECT_EQ(lines[3], (json::Value{{"ok", 0}}));
    EXPECT_EQ(lines[4], err("This proposal no longer exists. Try again from the source app."));
    // The kind and revision 1 are accepted in a fresh process, so the empty token list is what
    // gets refused.
    EXPECT_EQ(lines[5], err("Select at least one item before proposing a handoff."));
    // The media app answers for its output folder, none chosen yet.
    EXPECT_EQ(lines[6], err("You have not chosen an output folder yet."));
    EXPECT_EQ(lines[7], err("This proposal no longer exists. Try again from the source app."));
}

}  // namespace
}  // namespace zelvo::apps
