// The reconciliation through zelvo-invoke on a simulated machine shared through its state
// file: the test changes the machine while the hub watches it.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/audio_reconciliation/reconciliation_snapshot.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "support/invoke_call.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"
#include "worker_fixture.hpp"

namespace zelvo::audio_reconciliation {
namespace {

using Json = nlohmann::json;

using zelvo::testing::call;

// Asks for the state until `done` holds, for at most ten seconds.
template <class Done>
Json snapshot_when(zelvo::testing::InvokeSession& invoke, Done done) {
    // The hub works on its own threads.
    return zelvo::testing::read_until([&] { return call(invoke, "get_audio_reconciliation_snapshot")["ok"]; }, done,
                                      std::chrono::seconds(10), std::chrono::milliseconds(20));
}

// The test and the hub meet in one state file: changes to this system appear on the machine that
// the hub is watching. The folder is declared before the path because the path is built from it.
struct SharedMachine {
    zelvo::testing::TempDir folder;
    std::string state_file = (folder.path() / "audio-state.json").string();
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();

    // The system is tied to the file before the speakers are added, so the hub finds one default
    // output when it starts.
    SharedMachine() {
        system->attach_state_file(state_file);
        system->add(testing::render_endpoint("speakers"));
        system->set_default(platform::DataFlow::Render, "speakers");
    }
    [[nodiscard]] zelvo::testing::Environment environment() const { return {{"ZELVO_SIM_AUDIO_STATE", state_file}}; }
};

// Reads the count from the exit check, so it shows what the shell would see as running work at
// that moment.
std::uint64_t active_work(zelvo::testing::InvokeSession& invoke) {
    return call(invoke, "get_exit_readiness")["ok"]["activeWorkCount"].get<std::uint64_t>();
}

TEST(ReconciliationCommands, ARunWatchesTheMachineUntilItIsStopped) {
    SharedMachine machine;
    zelvo::testing::InvokeSession invoke(machine.folder.path() / "data", machine.environment());
    // Json sorts its keys by name, so the raw answer is parsed as ordered_json to keep the order
    // in which the hub wrote them. That order is compared in full: adding, removing or moving a
    // field breaks this test.
    const auto in_order = nlohmann::ordered_json::parse(invoke.ask(R"({"cmd":"get_audio_reconciliation_snapshot"})"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : in_order["ok"].items()) keys.push_back(key);
    const Json fresh = call(invoke, "get_audio_reconciliation_snapshot")["ok"];
    EXPECT_EQ(keys, (std::vector<std::string>{"modelVersion",
                                              "lifecycleState",
                                              "optedIn",
                                              "sourceState",
                                              "sourceActive",
                                              "batchesConsumed",
                                              "notificationsConsumed",
                                              "discoveriesSucceeded",
                                              "lastDiscoveryRevision",
                                              "lastEndpointCount",
                                              "lastApplicationCount",
                                              "baselineComplete",
                                              "sourceSessionCoverageDegraded",
                                              "ruleBindingState",
                                              "rulesLoaded",
                                              "rulesBound",
                                              "rulesPendingApplication",
                                              "rulesPendingEndpoint",
                                              "rulesObservedOnTarget",
                                              "rulesDiverged",
                                              "ruleTransitionsApplied",
                                              "routingMutationsApplied",
                                              "blocker",
                                              "terminalError"}));
    EXPECT_EQ(fresh["modelVersion"], "zelvo-audio-reconciliation/1.0");
    EXPECT_EQ(fresh["lifecycleState"], "disabled");
    EXPECT_EQ(fresh["ruleBindingState"], "pending_baseline");
    EXPECT_EQ(fresh["blocker"], texts::association_after_start);
    // Before the first discovery the revision is null and not 0, so a reader can tell "none yet"
    // from a number.
    EXPECT_EQ(fresh["lastDiscoveryRevision"], nullptr);

    const Json started = call(invoke, "start_audio_reconciliation");
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    // The start answers once the source is active. The first discovery may come later, so the
    // baseline is waited for separately.
    EXPECT_EQ(started["ok"]["lifecycleState"], "running");
    EXPECT_EQ(started["ok"]["sourceState"], "active");
    // The whole run is one piece of active work, however many batches it handles.
    EXPECT_EQ(active_work(invoke), 1u);
    const Json baseline = snapshot_when(invoke, [](const Json& s) { return s["discoveriesSucceeded"] == 1; });
    // The binding state leaves pending_baseline once the first discovery has succeeded, even with
    // no rules in play.
    EXPECT_EQ(baseline["ruleBindingState"], "ready");
    EXPECT_EQ(baseline["lastEndpointCount"], 1);

    // A headset arrives on the machine, changed by this process through the state file.
    machine.system->add(testing::render_endpoint("headset"));
    const Json watched = snapshot_when(invoke, [](const Json& s) { return s["discoveriesSucceeded"] == 2; });
    // The baseline is a discovery but not a batch, so after the headset there are two discoveries
    // and one batch.
    EXPECT_EQ(watched["batchesConsumed"], 1);
    EXPECT_EQ(watched["notificationsConsumed"], 2);  // device added, state changed
    EXPECT_EQ(watched["discoveriesSucceeded"], 2);
    EXPECT_EQ(watched["lastEndpointCount"], 2);
    // Watching a device arrive changes no routing by itself.
    EXPECT_EQ(watched["routingMutationsApplied"], 0);

    const Json stopped = call(invoke, "stop_audio_reconciliation");
    ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
    EXPECT_EQ(stopped["ok"]["lifecycleState"], "stopped");
    EXPECT_EQ(stopped["ok"]["sourceState"], "inactive");
    // Stopping also withdraws the opt-in, and a requested stop leaves no terminal error.
    EXPECT_EQ(stopped["ok"]["optedIn"], false);
    EXPECT_EQ(stopped["ok"]["terminalError"], nullptr);
    EXPECT_EQ(active_work(invoke), 0u);

    std::vector<std::string> lifecycles;
    std::uint64_t batches = 0;
    // The events tell the same story as the answers, including the starting and stopping states
    // that the start and stop answers above have already passed.
    for (const auto& line : invoke.events()) {
        const Json event = Json::parse(line);
        ASSERT_EQ(event["event"], "zelvo://audio-reconciliation-state");
        const std::string lifecycle = event["payload"]["lifecycleState"];
        // Several events can carry the same lifecycle, for instance when a counter moves during
        // the run. Neighbouring repeats are folded into one, so the list shows the transitions
        // alone.
        if (lifecycles.empty() || lifecycles.back() != lifecycle) lifecycles.push_back(lifecycle);
        // The batch counter may stand still between two events but must not go back; the last
        // event is expected to carry the final value of 1.
        EXPECT_GE(event["payload"]["batchesConsumed"].get<std::uint64_t>(), batches);
        batches = event["payload"]["batchesConsumed"].get<std::uint64_t>();
    }
    EXPECT_EQ(lifecycles, (std::vector<std::string>{"starting", "running", "stopping", "stopped"}));
    EXPECT_EQ(batches, 1u);
    EXPECT_EQ(invoke.finish(), 0);
}

TEST(ReconciliationCommands, TheShellOffersTheStopAndTheExitStopsTheRun) {
    SharedMachine machine;
    zelvo::testing::InvokeSession invoke(machine.folder.path() / "data", machine.environment());
    // Each call asks the shell again, because the offered actions and the revision change with the
    // run. ADD_FAILURE is used since ASSERT macros cannot return from a lambda that yields a
    // value; the null result lets the caller's checks fail as well.
    auto audio_module = [&] {
        const Json shell = call(invoke, "get_shell_snapshot")["ok"];
        for (const auto& module : shell["modules"])
            if (module["id"] == "com.zelvo.audio") return module;
        ADD_FAILURE() << "no audio module";
        return Json();
    };
    // The stop is not offered while nothing runs. Searching the printed list is enough to show
    // that the id is absent.
    EXPECT_EQ(audio_module()["quickActions"].dump().find("audio.stop_reconciliation"), std::string::npos);

    ASSERT_TRUE(call(invoke, "start_audio_reconciliation").contains("ok"));
    const Json module = audio_module();
    EXPECT_EQ(module["engineLoaded"], true);
    Json offered;
    // If the action is not offered, the entry stays null and the comparison fails with the whole
    // module printed.
    for (const auto& entry : module["quickActions"])
        if (entry["id"] == "audio.stop_reconciliation") offered = entry;
    EXPECT_EQ(offered,
              (Json{{"id", "audio.stop_reconciliation"}, {"enabled", true}, {"active", true}, {"busy", false}}))
        << module.dump();
    // The revision comes from the same snapshot that offered the action, so the request refers to
    // the state that was actually seen.
    const Json action = call(invoke, "run_module_quick_action",
                             {{"moduleId", "com.zelvo.audio"},
                              {"actionId", "audio.stop_reconciliation"},
                              {"expectedRevision", module["runtimeRevision"]}});
    ASSERT_TRUE(action.contains("ok")) << action.dump();
    EXPECT_EQ(call(invoke, "get_audio_reconciliation_snapshot")["ok"]["lifecycleState"], "stopped");
    EXPECT_EQ(audio_module()["quickActions"].dump().find("audio.stop_reconciliation"), std::string::npos);

    // A run that was stopped can be started again in the same session, which the exit then has to
    // end.
    ASSERT_TRUE(call(invoke, "start_audio_reconciliation").contains("ok"));
    const Json exit = call(invoke, "stop_all_active_work_for_exit");
    ASSERT_TRUE(exit.contains("ok")) << exit.dump();
    // The exit ends the run in the same way as the stop command: the lifecycle reads stopped and
    // the count of active work is back to 0.
    EXPECT_EQ(call(invoke, "get_audio_reconciliation_snapshot")["ok"]["lifecycleState"], "stopped");
    EXPECT_EQ(active_work(invoke), 0u);
    EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace zelvo::audio_reconciliation
