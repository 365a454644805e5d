// The voice session commands, the outputs' commands and the device diagnostics through zelvo-invoke, on a
// simulated machine whose microphone hears a tone at real pace.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_audio_system.hpp"
#include "support/invoke_call.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"
#include "voice_test_support.hpp"

namespace zelvo::voice {
namespace {

using Json = nlohmann::json;

using zelvo::testing::call;

// A complete set of effects that the commands accept. The noise gate is the argument because the
// tests vary it: 60 passes and 101 is refused. Starting a session also needs a token and a
// revision, which the callers add.
Json effects_json(std::uint64_t noise_gate = 20) {
    return {{"preset", "broadcast"}, {"inputGainDb", -3}, {"noiseGatePercent", noise_gate}, {"compressorPercent", 40},
            {"deEsserPercent", 28},  {"autoTune", false}, {"tuneStrengthPercent", 50}};
}

// A machine shared with the zelvo-invoke child through a state file: a live default microphone.
struct SharedMachine {
    // Declared first because `state_file` is built from its path. It is also destroyed last, after
    // the system that uses the file.
    zelvo::testing::TempDir folder;
    std::string state_file = (folder.path() / "audio-state.json").string();
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();

    SharedMachine() {
        system->attach_state_file(state_file);
        auto mic = testing::microphone("mic");
        // Gives the microphone a signal of its own. Without it the frame counters and the
        // speakers' output below would have nothing to show.
        mic.live_signal = platform::SimSignal{};
        system->add(mic);
        // Adding an endpoint is followed by naming it the default, under the id it was added with.
        system->set_default(platform::DataFlow::Capture, "mic");
    }
    // The child finds the shared state through this variable, so a session has to be started with
    // this environment to see the same devices.
    [[nodiscard]] zelvo::testing::Environment environment() const { return {{"ZELVO_SIM_AUDIO_STATE", state_file}}; }
};

// Walks one session from refresh to stop while following the runtime revision. The refresh gives
// 1, the start moves it to 2, the update leaves it at 2 and the stop makes it 3. A request has to
// name the current number, and a refused one must not change it.
TEST(VoiceCommands, ASimulatedMicrophoneRunsThroughTheFiveCommands) {
    SharedMachine machine;
    zelvo::testing::InvokeSession invoke(machine.folder.path() / "data", machine.environment());
    const Json fresh = call(invoke, "get_voice_physical_status")["ok"];
    EXPECT_EQ(fresh["phase"], "stopped");
    EXPECT_EQ(fresh["candidatesRevision"], 1);
    EXPECT_EQ(fresh["virtualMicrophone"]["state"], "unavailable");

    const Json refreshed = call(invoke, "refresh_voice_physical_inputs")["ok"];
    ASSERT_EQ(refreshed["inputs"].size(), 1u) << refreshed.dump();
    // The only handle for starting a session; the device's own id isn't given out.
    const std::string token = refreshed["inputs"][0]["token"];
    EXPECT_EQ(refreshed["inputs"][0]["displayName"], "Microfone mic");
    EXPECT_EQ(refreshed["status"]["runtimeRevision"], 1);
    // One refresh takes the candidates' revision from 1 to 3, while the runtime revision is
    // counted separately.
    EXPECT_EQ(refreshed["status"]["candidatesRevision"], 3);

    // Refused requests never reach the session.
    EXPECT_NE(call(invoke, "stop_voice_physical_session", {{"request", Json::object()}})["err"].get<std::string>().find(
                  "expectedRevision"),
              std::string::npos);
    // Token and revision are both right here, so the unknown key "foo" is the only reason to
    // refuse, and the error has to name it.
    Json extra = effects_json();
    extra["candidateToken"] = token;
    extra["expectedRevision"] = 1;
    extra["foo"] = 1;
    EXPECT_NE(call(invoke, "start_voice_physical_session", {{"request", extra}})["err"].get<std::string>().find("foo"),
              std::string::npos);
    // Drops the unknown key and puts the revision one behind, so this time only the revision is
    // wrong.
    Json stale = extra;
    stale.erase("foo");
    stale["expectedRevision"] = 0;
    EXPECT_TRUE(call(invoke, "start_voice_physical_session", {{"request", stale}}).contains("err"));
    Json unknown_token = stale;
    unknown_token["expectedRevision"] = 1;
    // Right length and alphabet, but never issued. The revision is current, so the refusal must be
    // about the token.
    unknown_token["candidateToken"] = std::string(64, '0');
    EXPECT_EQ(call(invoke, "start_voice_physical_session", {{"request", unknown_token}})["err"],
              "o microfone escolhido não foi emitido nesta sessão");

    // The same request with token and revision both right. That it starts at revision 1 also shows
    // that the refusals above left the session untouched.
    Json start = stale;
    start["expectedRevision"] = 1;
    const Json started = call(invoke, "start_voice_physical_session", {{"request", start}});
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    EXPECT_EQ(started["ok"]["phase"], "running");
    EXPECT_EQ(started["ok"]["inputDisplayName"], "Microfone mic");

    // One past the top of the percentage range.
    EXPECT_TRUE(call(invoke, "update_voice_physical_effects", {{"request", effects_json(101)}}).contains("err"));
    const Json updated = call(invoke, "update_voice_physical_effects", {{"request", effects_json(60)}});
    EXPECT_EQ(updated["ok"]["runtimeRevision"], 2) << updated.dump();

    // The counters move while the microphone plays.
    const Json status = zelvo::testing::read_until(
        [&] { return call(invoke, "get_voice_physical_status")["ok"]; },
        [](const Json& read) { return read["telemetry"]["processedFrames"].get<std::uint64_t>() >= 4800; },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    // At 48000 frames a second, 4800 frames are a tenth of a second of sound.
    EXPECT_GE(status["telemetry"]["processedFrames"].get<std::uint64_t>(), 4800u) << status.dump();
    EXPECT_GE(status["telemetry"]["capturedFrames"].get<std::uint64_t>(), 4800u);
    EXPECT_EQ(status["telemetry"]["sampleRate"], 48000);
    EXPECT_EQ(status["outputActive"], true);

    // Passes 2, the revision left by the start and unchanged by the update.
    const Json stopped = call(invoke, "stop_voice_physical_session", {{"request", {{"expectedRevision", 2}}}});
    ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
    EXPECT_EQ(stopped["ok"]["phase"], "stopped");
    EXPECT_EQ(stopped["ok"]["active"], false);
    EXPECT_EQ(stopped["ok"]["runtimeRevision"], 3);

    const Json devices = call(invoke, "list_voice_devices")["ok"];
    EXPECT_EQ(devices["host"], "Simulated");
    ASSERT_EQ(devices["inputs"].size(), 1u) << devices.dump();
    // The list must not reveal the endpoint's id.
    EXPECT_FALSE(devices["inputs"][0].contains("id"));
    const Json floor = call(invoke, "measure_voice_latency_floor")["ok"];
    EXPECT_EQ(floor["device"], "Microfone mic");
    // The lower end of the 128 to 4096 buffer range that the test microphone is given.
    EXPECT_EQ(floor["min_frames"], 128);
    EXPECT_EQ(invoke.finish(), 0);
}

// Plays one microphone on two outputs at once. The runtime revision goes up by one with each
// successful step: outputs refreshed 1, inputs refreshed 2, session started 3, monitor 4, cable 5,
// cable stopped 6. The numbers in the requests follow that count, so a step added in between
// shifts the later ones.
TEST(VoiceCommands, TheProcessedVoicePlaysOnSpeakersAndAVirtualCable) {
    SharedMachine machine;
    const auto& system = machine.system;
    system->add(testing::speaker("speakers"));
    // Comes from the same helper as the speakers but bears a virtual cable's name. Only this one
    // of the two must be flagged as a cable.
    auto cable = testing::speaker("cable");
    cable.name = "CABLE Input (VB-Audio Virtual Cable)";
    system->add(cable);
    system->set_default(platform::DataFlow::Render, "cable");

    zelvo::testing::InvokeSession invoke(machine.folder.path() / "data", machine.environment());
    const Json outputs = call(invoke, "refresh_voice_outputs")["ok"];
    ASSERT_EQ(outputs["outputs"].size(), 2u) << outputs.dump();
    // The cable was added second but is listed first. The tokens below are taken by position, so
    // this order has to hold.
    EXPECT_EQ(outputs["outputs"][0]["displayName"], "CABLE Input (VB-Audio Virtual Cable)");
    EXPECT_EQ(outputs["outputs"][0]["isDefault"], true);
    EXPECT_EQ(outputs["outputs"][0]["isVirtualCable"], true);
    EXPECT_EQ(outputs["outputs"][1]["isVirtualCable"], false);
    EXPECT_EQ(outputs["virtualCableDetected"], true);
    EXPECT_EQ(outputs["status"]["runtimeRevision"], 1);
    const std::string cable_token = outputs["outputs"][0]["token"];
    const std::string speakers_token = outputs["outputs"][1]["token"];

    // Refused requests never reach the session; a start without a microphone is refused by it.
    EXPECT_NE(call(invoke, "start_voice_output",
                   {{"request", {{"role", "monitor"}, {"candidateToken", speakers_token}}}})["err"]
                  .get<std::string>()
                  .find("expectedRevision"),
              std::string::npos);
    // Here the revision is present but negative, which must be refused as well.
    EXPECT_TRUE(call(invoke, "stop_voice_output", {{"request", {{"role", "monitor"}, {"expectedRevision", -1}}}})
                    .contains("err"));
    // Token, role and revision are right, so what is missing is a running microphone. The text
    // tells the user to turn it on first.
    EXPECT_EQ(
        call(invoke, "start_voice_output",
             {{"request", {{"role", "monitor"}, {"candidateToken", speakers_token}, {"expectedRevision", 1}}}})["err"],
        "Liga primeiro o microfone e depois escolhe onde queres ouvir a tua voz.");

    const std::string mic_token = call(invoke, "refresh_voice_physical_inputs")["ok"]["inputs"][0]["token"];
    Json start = effects_json();
    start["candidateToken"] = mic_token;
    // Refreshing the inputs moved the revision from 1 to 2.
    start["expectedRevision"] = 2;
    ASSERT_EQ(call(invoke, "start_voice_physical_session", {{"request", start}})["ok"]["phase"], "running");

    const Json monitor =
        call(invoke, "start_voice_output",
             {{"request", {{"role", "monitor"}, {"candidateToken", speakers_token}, {"expectedRevision", 3}}}});
    ASSERT_TRUE(monitor.contains("ok")) << monitor.dump();
    EXPECT_EQ(monitor["ok"]["outputs"]["monitor"]["displayName"], "Colunas speakers");
    // A request may also be an array, with the values in the order role, token, revision. The
    // revision is 4 because starting the monitor moved it on from 3.
    const Json virtual_cable =
        call(invoke, "start_voice_output", {{"request", Json::array({"virtualCable", cable_token, 4})}});
    ASSERT_TRUE(virtual_cable.contains("ok")) << virtual_cable.dump();
    EXPECT_EQ(virtual_cable["ok"]["runtimeRevision"], 5);

    // Counts samples that aren't zero, so silence played before the voice arrives doesn't pass for
    // sound.
    const auto heard = [&](std::string_view id) {
        return std::ranges::count_if(system->rendered(id), [](float x) { return x != 0; });
    };
    // Waits for both outputs in one condition, which shows that they play side by side and not one
    // in place of the other.
    ASSERT_TRUE(testing::eventually([&] { return heard("speakers") > 9600 && heard("cable") > 9600; }));
    const Json playing = call(invoke, "get_voice_physical_status")["ok"]["outputs"];
    for (const char* role : {"monitor", "virtualCable"}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(playing[role]["playing"], true);
        EXPECT_EQ(playing[role]["telemetry"]["sampleRate"], 48000);
        EXPECT_GT(playing[role]["telemetry"]["renderedFrames"].get<std::uint64_t>(), 0u);
        // A null error means the output has run without a failure, which the `playing` flag alone
        // wouldn't tell.
        EXPECT_TRUE(playing[role]["lastError"].is_null());
    }
    const Json devices = call(invoke, "list_voice_devices")["ok"];
    EXPECT_EQ(devices["outputs"].size(), 2u);
    // The longest buffer of 4096 frames at 48000 frames a second: 4096 / 48000 × 1000 = 85.33 ms.
    EXPECT_EQ(call(invoke, "measure_voice_latency_floor")["ok"]["max_buffer_ms"], 85.33333333333333);

    // The array form again, here with just the role and the revision.
    const Json stopped = call(invoke, "stop_voice_output", {{"request", Json::array({"virtualCable", 5})}});
    ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
    EXPECT_EQ(stopped["ok"]["outputs"]["virtualCable"]["active"], false);
    EXPECT_EQ(stopped["ok"]["runtimeRevision"], 6);
    // Stops the monitor last, so its reply carries the final counters and neither output is still
    // adding samples when they are examined below.
    const Json last =
        call(invoke, "stop_voice_output", {{"request", {{"role", "monitor"}, {"expectedRevision", 6}}}})["ok"];
    EXPECT_EQ(last["outputs"]["monitor"]["active"], false);

    // Each clock took the tone in order: it leaps only where the microphone's path lost a block.
    const auto losses =
        last["telemetry"]["busDrops"].get<std::size_t>() + last["telemetry"]["callbackDropouts"].get<std::size_t>();
    // A lost block may cause one jump, and two more are allowed for: with no losses the limit is
    // 2, with three it is 5.
    for (const std::string_view id : {"speakers", "cable"})
        EXPECT_LE(testing::jumps_in(system->rendered(id), 0.2f), 2 + losses) << id;
    EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace zelvo::voice
