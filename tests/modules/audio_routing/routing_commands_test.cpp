// The routing commands and the factory profiles through zelvo-invoke, with the real routing
// helper staged beside it working on a simulated machine shared through its state file; and
// the request readers.
#include <string>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/json_read.hpp"
#include "modules/audio_routing/routing_invoke_support.hpp"
#include "modules/audio_routing/routing_requests.hpp"
#include "modules/audio_routing/routing_test_support.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "services/i18n/i18n.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::audio_routing {
namespace {

using Json = nlohmann::json;
using platform::AudioRole;
using platform::DataFlow;

using testing::call;
using testing::key_named;

// Two outputs and a playing application, shared with zelvo-invoke and the helper it starts.
struct SharedMachine {
    // Declared first because the state file's path is built from it, and so destroyed last, after
    // the simulated system that is attached to that file.
    zelvo::testing::TempDir folder;
    std::string state_file = (folder.path() / "audio-state.json").string();
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    // A real child process, so the session added below carries the id of a process that exists;
    // the destructor ends it.
    pid_t player = testing::start_sleep();

    // The file is attached before anything is added, so the devices, the default and the session
    // are set up on a system already tied to it. Speakers starts as the default with the player on
    // it, which makes a later move to HDMI a visible change.
    SharedMachine() {
        system->attach_state_file(state_file);
        system->add({.id = "spk", .name = "Speakers", .flow = DataFlow::Render});
        system->add({.id = "hdmi", .name = "HDMI", .flow = DataFlow::Render});
        system->set_default(DataFlow::Render, "spk");
        system->add_session(testing::session_of("spk", static_cast<std::uint32_t>(player), "Player"));
    }
    // A copy would hold the same process id, and two destructors would end one child.
    SharedMachine(const SharedMachine&) = delete;
    SharedMachine& operator=(const SharedMachine&) = delete;
    ~SharedMachine() { testing::end_child(player); }
    // Returned by value, so a test can add variables of its own, as the test without a helper
    // does.
    [[nodiscard]] zelvo::testing::Environment environment() const { return {{"ZELVO_SIM_AUDIO_STATE", state_file}}; }
};

// One session runs through the whole life of a revision: stale before the first refresh, valid for
// several changes and reads, stale again after the second. The steps build on each other, since a
// later one relies on the default and the route that an earlier one left behind.
TEST(RoutingCommands, ChangesAndReadBacksRunThroughTheRealHelper) {
    SharedMachine machine;
    zelvo::testing::InvokeSession invoke(machine.folder / "data", machine.environment());

    // Before any refresh every key is stale.
    EXPECT_EQ(
        call(invoke, "set_audio_default_output",
             {{"request", {{"endpointKey", std::string(73, 'a')}, {"expectedRevision", 0}, {"roles", {"console"}}}}}),
        (Json{{"err", "the audio discovery snapshot is stale; refresh and try again"}}));

    const Json first = call(invoke, "refresh_audio_routing_snapshot")["ok"];
    // Stops here when there is no snapshot, because the steps below take their revision and keys
    // from it.
    ASSERT_TRUE(first.is_object()) << first.dump();
    EXPECT_EQ(first["warnings"], Json::array()) << first.dump();
    EXPECT_EQ(first["bluetoothInventory"]["state"], "complete") << first.dump();
    // The keys and the revision are taken from the same snapshot, because a request sends both and
    // is refused when its revision is no longer the current one.
    const std::uint64_t revision = first["revision"];
    const std::string hdmi = key_named(first["endpoints"], "HDMI");
    const std::string player = key_named(first["applications"], "Player");

    // The extra key is ignored; a role may be written as {"name": null}.
    const Json changed = call(invoke, "set_audio_default_output",
                              {{"request",
                                {{"endpointKey", hdmi},
                                 {"expectedRevision", revision},
                                 {"roles", {"console", {{"multimedia", nullptr}}}},
                                 {"note", "ignored"}}}})["ok"];
    // The whole object is compared, so a field added or dropped fails too. The revision is the one
    // that was sent: a change does not move it on, which lets the following requests use the same
    // keys.
    EXPECT_EQ(changed, (Json{{"modelVersion", "zelvo-audio-routing/1.2"},
                             {"revision", revision},
                             {"state", "applied"},
                             {"desiredEndpointKey", hdmi},
                             {"observedEndpointKey", hdmi},
                             {"policyApplied", true},
                             {"verified", true},
                             {"message", i18n::translate("backend.audioRouting.windowsConfirmedSelectedDefault")}}))
        << changed.dump();
    // Asks this process's own system object and not the answer, so it shows that the helper's
    // write came back through the shared state. Multimedia is the role sent in the object form, so
    // this also shows that the form was read as a role.
    EXPECT_EQ(machine.system->role_default(DataFlow::Render, AudioRole::Multimedia), "hdmi");

    const Json routed =
        call(invoke, "set_audio_application_output",
             {{"request", {{"applicationKey", player}, {"endpointKey", hdmi}, {"expectedRevision", revision}}}})["ok"];
    // HDMI is already the default for two roles by now, yet the application gets a route of its
    // own; the reads before and after the reset tell the two situations apart.
    EXPECT_EQ(routed["state"], "applied") << routed.dump();
    EXPECT_EQ(routed["observedEndpointKey"], hdmi);
    // The request names no endpoint, so the HDMI key in the answer has to come from the route that
    // is in force.
    const Json read = call(invoke, "read_audio_application_output",
                           {{"request", {{"applicationKey", player}, {"expectedRevision", revision}}}})["ok"];
    EXPECT_EQ(read["state"], "applied") << read.dump();
    EXPECT_EQ(read["observedEndpointKey"], hdmi);
    EXPECT_EQ(read["message"], i18n::translate("backend.audioRouting.windowsConfirmedThisApplication"));

    // A reset in the array form: the application follows the default again.
    const Json reset = call(invoke, "set_audio_application_output", {{"request", {player, nullptr, revision}}})["ok"];
    // The array gives the application key, the endpoint key and the revision in that order, and
    // the null in second place asks for the reset. It counts as applied and verified although
    // policyApplied is false, because no endpoint is assigned to the application afterwards.
    EXPECT_EQ(reset["state"], "applied") << reset.dump();
    EXPECT_EQ(reset["policyApplied"], false);
    EXPECT_EQ(reset["verified"], true);
    EXPECT_EQ(reset["message"], i18n::translate("backend.audioRouting.windowsConfirmedThatApplication"));
    const Json follows = call(invoke, "read_audio_application_output",
                              {{"request", {{"applicationKey", player}, {"expectedRevision", revision}}}})["ok"];
    // Following the default is told by the message and a null endpoint. The key of the current
    // default, HDMI, is not filled in, so a caller can't take it for a route of the application.
    EXPECT_EQ(follows["message"], i18n::translate("backend.audioRouting.applicationFollowsWindowsDefault"));
    EXPECT_EQ(follows["observedEndpointKey"], nullptr);

    // A refresh moves the revision on: the keys just used are stale now.
    const Json second = call(invoke, "refresh_audio_routing_snapshot")["ok"];
    // Exactly one step: the change, the route and the reset in between did not count.
    EXPECT_EQ(second["revision"], revision + 1);
    EXPECT_EQ(call(invoke, "set_audio_default_output",
                   {{"request", {{"endpointKey", hdmi}, {"expectedRevision", revision}, {"roles", {"console"}}}}}),
              (Json{{"err", "the audio discovery snapshot is stale; refresh and try again"}}));

    // A change Windows does not keep, whose restore is refused too.
    machine.system->ignore_policy_writes(true);
    // Two roles are requested, so the change itself takes two writes and the third is the first of
    // the restore. Changing the number of roles in the request below means changing this number
    // with it.
    machine.system->refuse_policy_write(3);
    const Json rolled = call(invoke, "set_audio_default_output",
                             {{"request",
                               {{"endpointKey", key_named(second["endpoints"], "Speakers")},
                                {"expectedRevision", second["revision"]},
                                {"roles", {"console", "multimedia"}}}}})["ok"];
    // A change that failed and could not be undone is still an answer under ok, with its state
    // telling what happened; the stale request above came back under err. The request asks for
    // Speakers because both roles stand on HDMI, so an ignored write differs from what is read
    // back.
    EXPECT_EQ(rolled["state"], "rollback_failed") << rolled.dump();
    EXPECT_EQ(rolled["policyApplied"], false);
    // Refused and failed commands leave the exit status at 0.
    EXPECT_EQ(invoke.finish(), 0);
}

// The resource root points to a folder that is not created, so no helper is found there. Discovery
// still lists the endpoints, and a change is what fails.
TEST(RoutingCommands, WithoutItsHelperTheRefreshStillAnswersWithAWarning) {
    SharedMachine machine;
    auto environment = machine.environment();
    environment.emplace_back("ZELVO_AUDIO_ROUTING_RESOURCE_ROOT", (machine.folder / "nowhere").string());
    zelvo::testing::InvokeSession invoke(machine.folder / "data", environment);
    const Json snapshot = call(invoke, "refresh_audio_routing_snapshot")["ok"];
    ASSERT_TRUE(snapshot.is_object()) << snapshot.dump();
    // Compares the last warning alone, so others may stand before it.
    EXPECT_EQ(snapshot["warnings"].back(), (Json{{"code", "routing_helper_unavailable"},
                                                 {"message", "the internal Zelvo Audio routing helper is missing"}}));
    // The key and the revision are fresh, so the stale check can't be what refuses this request
    // and the missing helper has to be the reason.
    EXPECT_EQ(call(invoke, "set_audio_default_output",
                   {{"request",
                     {{"endpointKey", key_named(snapshot["endpoints"], "HDMI")},
                      {"expectedRevision", snapshot["revision"]},
                      {"roles", {"console"}}}}}),
              (Json{{"err", "the internal Zelvo Audio routing helper is missing"}}));
    EXPECT_EQ(invoke.finish(), 0);
}

TEST(RoutingCommands, RefusedArgumentsNameTheirKeyAndTheFactoryProfilesAnswer) {
    SharedMachine machine;
    zelvo::testing::InvokeSession invoke(machine.folder / "data", machine.environment());
    // Three faults: a fractional revision, an array one element short, and an object without its
    // revision. The JSON library makes an array of {"k", 7} because its elements are not pairs
    // that start with a string, while the other two become objects.
    for (const Json& request : {Json{{"endpointKey", "k"}, {"expectedRevision", 7.5}, {"roles", {"console"}}},
                                Json{"k", 7}, Json{{"endpointKey", "k"}, {"roles", {"console"}}}}) {
        const Json answer = call(invoke, "set_audio_default_output", {{"request", request}});
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        // The error has to name the argument, request, so that a caller knows which one was
        // refused.
        EXPECT_NE(answer["err"].get<std::string>().find("request"), std::string::npos) << answer.dump();
    }
    EXPECT_TRUE(call(invoke, "open_audio_routing_settings", {{"page", "mixer"}}).contains("err"));

    const Json profiles = call(invoke, "get_audio_factory_profiles")["ok"];
    ASSERT_EQ(profiles.size(), 7u) << profiles.dump();
    std::vector<std::string> ids;
    for (const auto& profile : profiles) ids.push_back(profile["id"]);
    // Order counts as well as content: the vectors are compared element by element, so moving a
    // profile fails here.
    EXPECT_EQ(ids, (std::vector<std::string>{"neutral", "clear", "warm", "cinema", "gaming", "night", "speech"}));
    EXPECT_EQ(profiles[0]["moduleCount"], 0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : profiles[1].items()) keys.push_back(key);
    // Counts the fields of the second profile without naming them, so adding or dropping one fails
    // here.
    EXPECT_EQ(keys.size(), 6u);
    EXPECT_EQ(invoke.finish(), 0);
}

// Reads the text directly, without a process. An array gives its fields by position, so a short
// one fails with the struct's name and a long one as trailing, while an unknown key in an object
// is ignored. Both forms lead to the same values.
TEST(RoutingRequests, ObjectsAndArraysAreReadByTheSameRules) {
    const struct {
        const char* text;
        // A part of the error text, not the whole, so the wording around it may change.
        std::optional<std::string> error_part;  // none: read
    } default_output[] = {
        {R"({"endpointKey":"k","expectedRevision":7,"roles":["console",{"communications":null}],"x":1})", std::nullopt},
        {R"(["k",7,["console","multimedia"]])", std::nullopt},
        {R"(["k",7])", "struct SetDefaultOutputRequest"},
        {R"(["k",7,["console"],1])", "trailing"},
        {R"({"endpointKey":"k","expectedRevision":7.5,"roles":[]})", "7.5"},
        {R"({"endpointKey":"k","expectedRevision":"7","roles":[]})", "\"7\""},
        {R"({"endpointKey":"k","expectedRevision":-1,"roles":[]})", "-1"},
        {R"({"endpointKey":"k","roles":[]})", "expectedRevision"},
        {R"({"endpointKey":"k","expectedRevision":7,"roles":["speakers"]})", "speakers"},
        {R"({"endpointKey":"k","expectedRevision":7,"roles":[{"console":1}]})", "expected unit"},
    };
    for (const auto& row : default_output) {
        // Names the failing row by its JSON text, since the checks below are the same lines for
        // the whole table.
        SCOPED_TRACE(row.text);
        const auto read = json::read_text<SetDefaultOutputRequest>(row.text);
        if (!row.error_part) {
            ASSERT_TRUE(read.has_value()) << read.error().text();
            EXPECT_EQ(read->endpoint_key, "k");
            EXPECT_EQ(read->expected_revision, 7u);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_NE(read.error().text().find(*row.error_part), std::string::npos) << read.error().text();
        }
    }
    const auto roles = json::read_text<SetDefaultOutputRequest>(R"(["k",7,[{"communications":null},"console"]])");
    // The roles keep the order of the request; they are not sorted by their enum value.
    EXPECT_EQ(roles->roles, (std::vector{DefaultRole::Communications, DefaultRole::Console}));

    const auto without = json::read_text<ApplicationOutputRequest>(R"({"applicationKey":"a","expectedRevision":3})");
    // In an object a left-out endpoint key means the same as null, which is how a reset is asked
    // for.
    EXPECT_EQ(without->endpoint_key, std::nullopt);
    const auto with_null = json::read_text<ApplicationOutputRequest>(R"(["a",null,3])");
    EXPECT_EQ(with_null->endpoint_key, std::nullopt);
    EXPECT_EQ(json::read_text<ApplicationOutputRequest>(R"(["a","e",3])")->endpoint_key, "e");
    // In an array the null can't be left out: the revision is the third element, so two elements
    // leave it without a value and the read fails.
    const auto short_array = json::read_text<ApplicationOutputRequest>(R"(["a",null])");
    ASSERT_FALSE(short_array.has_value());
    EXPECT_NE(short_array.error().text().find("struct ApplicationOutputRequest"), std::string::npos)
        << short_array.error().text();
    // A repeated key is refused; neither "a" nor "b" quietly wins.
    EXPECT_FALSE(
        json::read_text<ApplicationOutputRequest>(R"({"applicationKey":"a","applicationKey":"b","expectedRevision":3})")
            .has_value());
}

}  // namespace
}  // namespace zelvo::audio_routing
