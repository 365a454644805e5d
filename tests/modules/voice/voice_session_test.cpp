// The physical voice session on the simulated audio system: refresh, start, effects, stop,
// close, the status record and the quick action, and the outputs that play the processed
// voice on render endpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/json.hpp"
#include "core/json_write.hpp"
#include "modules/voice/voice_session.hpp"
#include "support/english_messages.hpp"
#include "voice_test_support.hpp"

namespace zelvo::voice {
namespace {

using namespace testing;
using zelvo::testing::english_key;

// Expected verbatim when a start names a token that the microphone registry does not hold, whether
// a later refresh replaced it or a close emptied the registry.
const std::string not_issued = "the chosen microphone was not issued in this session";
// The name alone marks an endpoint as a virtual cable, so the simulated cable takes this one in
// place of the name speaker() gives it.
const std::string cable_name = "CABLE Input (VB-Audio Virtual Cable)";

// Fixture around one session on simulated devices. It keeps its own references to the ledger and
// the leases, so a test can inspect or poison them while the session uses them, and still read
// them once the session is gone.
struct Session {
    SimAudio audio;
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases = device_leases::DeviceLeaseCoordinator::create();
    std::shared_ptr<VoicePhysicalSession> session;

    // The session is handed the address of the random source, so a test that passes its own must
    // declare it before the fixture. The microphone added here has no live signal; a test feeds it
    // by hand or calls start_live_microphone.
    explicit Session(RandomSource& random = system_random()) {
        audio.system->add(microphone("mic"));
        audio.system->set_default(DataFlow::Capture, "mic");
        session = *VoicePhysicalSession::create(VoiceSessionSetup{
            ledger, leases, MultirouteOptions{CaptureSetup{audio.devices, {}}}, &random,
            VoiceOutputContext{audio.system->render_endpoints(), std::make_shared<MonotonicClock>()}});
    }
    // Runs the leak checks after every test. The session is closed and released first, because its
    // threads and leases are expected to end with it; the null check serves a test that has
    // already reset the pointer.
    ~Session() {
        if (session) session->close();
        session.reset();
        // Runtime threads are given time to end, while the output threads counted on the next line
        // must be gone at once.
        EXPECT_TRUE(eventually(no_runtime_threads));
        EXPECT_EQ(threads_named("zelvo-voice-hub"), 0u);
        // A coordinator that a test has poisoned gives no snapshot, and the lease check is then
        // skipped.
        if (const auto held = leases->snapshot()) {
            EXPECT_TRUE(held->resources.empty());
        }
    }

    // Expects success, so a test of a failing refresh calls refresh_inputs itself. A second call
    // replaces the tokens of the first, even for the same microphone.
    PhysicalInputRefresh refresh() {
        auto refreshed = session->refresh_inputs(*enumerate_physical_microphones(*audio.devices));
        EXPECT_TRUE(refreshed.has_value()) << refreshed.error();
        return *refreshed;
    }
    // Reads the revision just before the call, so a refusal comes from the token or the devices
    // and not from a stale revision.
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> start(const std::string& token) {
        return session->start(request(token, session->status().runtimeRevision));
    }
    // Builds a start with the "clean" preset and a revision of the caller's choice, which lets a
    // test send an outdated one.
    static StartVoicePhysicalSessionRequest request(std::string token, std::uint64_t revision) {
        return {{"clean", 0, 20, 30, 28, false, 50, std::nullopt}, std::move(token), revision};
    }
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> stop() {
        return session->stop({session->status().runtimeRevision});
    }
    // A running session holds one entry; a stopped or failed one holds none.
    std::size_t ledger_entries() const { return ledger->snapshot()->entries.size(); }

    // The microphone hears a tone at real pace, so its route publishes processed blocks.
    void start_live_microphone() {
        // Registers the device under the id the constructor used, this time with a signal of its
        // own, before the refresh that issues its token.
        auto live = microphone("mic");
        live.live_signal = platform::SimSignal{};
        audio.system->add(live);
        // Refreshing here makes the helper usable again after a stop, which empties the microphone
        // registry. The assertion below needs a void function, and its failure returns from this
        // helper without ending the calling test.
        const auto started = start(refresh().inputs.at(0).token);
        ASSERT_TRUE(started.has_value()) << started.error();
    }
    // Speakers (the default output) and a virtual cable.
    void add_outputs() {
        // Keeps the name speaker() gives it, "Colunas speakers", by which the tests look up its
        // token.
        audio.system->add(speaker("speakers"));
        auto cable = speaker("cable");
        cable.name = cable_name;
        audio.system->add(cable);
        audio.system->set_default(DataFlow::Render, "speakers");
    }
    // Both outputs, listed, beside a running live microphone.
    VoiceOutputRefresh run_with_outputs() {
        // The order matters: the endpoints must exist before they are listed, and an output is
        // refused while no microphone runs. Refreshing last also makes the returned status carry
        // the newest revision.
        add_outputs();
        start_live_microphone();
        return refresh_outputs();
    }
    // Lists through the session's own endpoints object and replaces the output tokens issued
    // before.
    VoiceOutputRefresh refresh_outputs() {
        auto refreshed = session->refresh_outputs(*list_render_endpoints(session->render_endpoints()));
        EXPECT_TRUE(refreshed.has_value()) << refreshed.error();
        return *refreshed;
    }
    // Sends the current revision, so a test can chain starts and stops without tracking it.
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> start_output(VoiceOutputRole role,
                                                                                      std::string token) {
        return session->start_output({role, std::move(token), session->status().runtimeRevision});
    }
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> stop_output(VoiceOutputRole role) {
        return session->stop_output({role, session->status().runtimeRevision});
    }
    // Returns a reference into the given status, so the caller must keep that status in a named
    // variable for as long as it uses the result.
    const VoiceOutputStatus& output(const VoicePhysicalSessionStatus& status, VoiceOutputRole role) {
        return role == VoiceOutputRole::Monitor ? status.outputs.monitor : status.outputs.virtualCable;
    }
};

// A file that cannot be opened gives an empty string. The golden comparison then fails, because
// its other side holds at least a newline.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(VoiceSession, AFreshStatusMatchesItsRecord) {
    Session s;
    const auto text = json::write_pretty(json::to_value(s.session->status()), 1);
    ASSERT_TRUE(text.has_value());
    // The writer adds no final newline while the golden file ends with one, hence the appended
    // character. The comparison is textual, so a renamed, added or reordered field fails it.
    EXPECT_EQ(*text + "\n", read_file(std::string(VOICE_GOLDEN_DIR) + "/idle_status.json"));
}

// The list holds 81 rows: one with a blank id, and 40 ids that appear twice. The blank is dropped,
// the first row of an id wins over "Again", and the 40 that remain are cut to 32.
TEST(VoiceSession, ARefreshKeepsThirtyTwoDistinctMicrophonesDefaultsFirst) {
    Session s;
    std::vector<EnumeratedMicrophone> listed;
    listed.push_back({"   ", "Blank", false});
    for (int i = 0; i < 40; ++i) {
        listed.push_back({"wasapi:m" + std::to_string(i), "Mic " + std::to_string(i), i == 5});
        listed.push_back({"wasapi:m" + std::to_string(i), "Again", false});
    }
    const auto first = s.session->refresh_inputs(listed);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_EQ(first->inputs.size(), 32u);
    EXPECT_EQ(first->inputs[0].displayName, "Mic 5");
    EXPECT_TRUE(first->inputs[0].isDefault);
    EXPECT_EQ(first->inputs[1].displayName, "Mic 0");
    // Mic 5 moves to the front and pushes Mic 0 to Mic 4 one place back, to positions 1 to 5. From
    // Mic 6 on, position and number agree again, so Mic 31 is the last one kept.
    EXPECT_EQ(first->inputs[31].displayName, "Mic 31");
    EXPECT_EQ(first->status.candidatesRevision, 3u);  // one rise per refresh, one for the new set
    EXPECT_EQ(first->status.runtimeRevision, 1u);

    const auto second = s.session->refresh_inputs(listed);
    EXPECT_EQ(second->status.candidatesRevision, 4u);  // the same set
    EXPECT_EQ(second->status.runtimeRevision, 2u);
    const auto empty = s.session->refresh_inputs({});
    EXPECT_TRUE(empty->inputs.empty());
    // The empty set differs from the 32 microphones before it, so both rises apply: 4 + 2 = 6.
    EXPECT_EQ(empty->status.candidatesRevision, 6u);
}

TEST(VoiceSession, TokensLiveUntilTheNextRefreshOrClose) {
    Session s;
    // Both refreshes see the same microphone, so the first token goes stale through the refresh
    // itself and not through a change of device.
    const std::string old_token = s.refresh().inputs.at(0).token;
    const std::string token = s.refresh().inputs.at(0).token;
    EXPECT_EQ(s.start(old_token).error(), not_issued);

    // The token is good here, which leaves the revision as the one reason to refuse. The message
    // names 2, one per refresh, so the refused start above did not raise it.
    const auto stale = s.session->start(Session::request(token, 0));
    EXPECT_EQ(stale.error(), english_key("backend.voiceSession.zelvoVoiceStateChanged",
                                         {{"expected", "0"}, {"runtimeRevision", "2"}}));

    const auto started = s.start(token);
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_TRUE(started->active);
    EXPECT_EQ(started->phase, VoiceSessionPhase::Running);
    EXPECT_EQ(started->inputDisplayName, "Microfone mic");
    // Two refreshes and one start make 3.
    EXPECT_EQ(started->runtimeRevision, 3u);
    EXPECT_EQ(s.ledger_entries(), 1u);

    // A start while active answers the unchanged status, even with other settings.
    auto other = Session::request(token, 3);
    other.preset = "singing";
    EXPECT_EQ(s.session->start(other)->runtimeRevision, 3u);

    const auto stopped = s.stop();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->phase, VoiceSessionPhase::Stopped);
    EXPECT_EQ(stopped->runtimeRevision, 4u);
    // Emptying the registry counts as a change of candidates, so clients that compare this number
    // learn that their tokens are void.
    EXPECT_EQ(stopped->candidatesRevision, started->candidatesRevision + 1);
    EXPECT_EQ(s.ledger_entries(), 0u);
    EXPECT_EQ(s.start(token).error(), not_issued);  // the close emptied the registry
}

TEST(VoiceSession, EffectsChangeTheProfileNotTheRevision) {
    Session s;
    const VoiceProcessingRequest louder{"broadcast", 6, 20, 30, 28, false, 50, std::nullopt};
    // With no route running there is no profile to change, and the call succeeds with the
    // untouched status.
    EXPECT_EQ(s.session->update_effects(louder)->runtimeRevision, 0u);  // nothing runs: nothing changes
    VoiceProcessingRequest invalid = louder;
    invalid.noiseGatePercent = 101;
    EXPECT_FALSE(s.session->update_effects(invalid).has_value());  // still checked

    ASSERT_TRUE(s.start(s.refresh().inputs.at(0).token).has_value());
    // This is 2: one for the refresh and one for the start.
    const std::uint64_t seen = s.session->status().runtimeRevision;
    ASSERT_TRUE(s.session->update_effects(louder).has_value());
    // The lane is copied out under the runtime access, because the session's status does not carry
    // the profile's id and revision.
    const auto lane = s.session->with_runtime_for_test([](MultirouteRuntime& r) { return r.snapshot().lanes[0]; });
    EXPECT_EQ(lane.profileId, "hub-mica-clean");  // the id keeps the start's preset
    // The new profile gets the number after the session's, 3 when the session stands at 2,
    // although the session keeps its own.
    EXPECT_EQ(lane.revision, seen + 1);
    // Stopping with the number read before the update succeeds, which shows that the update left
    // the session's revision alone.
    EXPECT_TRUE(s.session->stop({seen}).has_value());
}

TEST(VoiceSession, AFailedStartIsRecordedAndAStopClearsIt) {
    Session s;
    const std::string token = s.refresh().inputs.at(0).token;
    const auto other = *device_leases::LeaseOwner::create("com.zelvo.other", "recorder");
    const auto key = *device_leases::ResourceKey::create(device_leases::ResourceKind::Microphone, "wasapi:mic");
    // Another owner takes the microphone exclusively. The key has to be the one the session asks
    // for, the simulated id with the "wasapi:" prefix, or the two would not collide.
    ASSERT_TRUE(s.leases->acquire({{key, std::nullopt, 0, device_leases::LeaseMode::ExclusiveProducer}}, other));

    const auto failed = s.start(token);
    ASSERT_FALSE(failed.has_value());
    // With an empty message the translated text is reduced to its fixed beginning, so the check
    // does not depend on the wording of the lease error that follows it.
    EXPECT_TRUE(
        failed.error().starts_with(english_key("backend.voiceSession.physicalMicrophoneIsBeing", {{"message", ""}})))
        << failed.error();
    auto status = s.session->status();
    EXPECT_EQ(status.phase, VoiceSessionPhase::Failed);
    EXPECT_EQ(status.lastError, failed.error());
    // The refresh gives 1 and the failed start 2. A start that fails on the device is recorded and
    // raises the revision, unlike one refused for its token or revision.
    EXPECT_EQ(status.runtimeRevision, 2u);
    EXPECT_EQ(s.ledger_entries(), 0u);
    // The fixture expects no held resources at its end, so the foreign lease has to be given back
    // here.
    ASSERT_TRUE(s.leases->release_all(other).has_value());

    status = *s.stop();
    EXPECT_EQ(status.phase, VoiceSessionPhase::Stopped);
    EXPECT_EQ(status.runtimeRevision, 3u);
    EXPECT_EQ(s.stop()->runtimeRevision, 3u);  // stopping a stopped session changes nothing
}

// The ledger is poisoned after the refresh, so the start gets as far as registering its work and
// must then undo what it had taken: the microphone lease and the runtime threads.
TEST(VoiceSession, ARefusedLedgerEntryStopsTheRoute) {
    Session s;
    const std::string token = s.refresh().inputs.at(0).token;
    s.ledger->poison_for_test();
    const auto failed = s.start(token);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), english_key("backend.voiceSession.hubCouldNotRegister",
                                          {{"error",
                                            "the active-work ledger is unavailable because its state lock "
                                            "was poisoned"}}));
    EXPECT_TRUE(s.leases->snapshot()->resources.empty());
    EXPECT_TRUE(eventually(no_runtime_threads));
}

TEST(VoiceSession, StatusCountsTheRunningMicrophone) {
    Session s;
    ASSERT_TRUE(s.start(s.refresh().inputs.at(0).token).has_value());
    // One block at a time: the lane's queue holds two, so none is lost, whatever the lane is
    // doing when the block is offered.
    for (std::uint64_t fed = 1; fed <= 3; ++fed) {
        s.audio.system->feed("mic", platform::SimSignal{}, 480, 1);
        // Declared outside the polling lambda so that a timeout can report the last values seen.
        VoicePhysicalTelemetry seen;
        ASSERT_TRUE(eventually([&] {
            seen = s.session->status().telemetry;
            return seen.processedFrames == fed * 480;
        })) << "block "
            << fed << ": processed " << seen.processedFrames << ", bus drops " << seen.busDrops;
    }
    const auto status = s.session->status();
    // Three blocks of 480 frames make 1440. The captured count must agree, as no block was dropped
    // on the bus.
    EXPECT_EQ(status.telemetry.processedFrames, 1440u);
    EXPECT_EQ(status.telemetry.busDrops, 0u);
    EXPECT_EQ(status.telemetry.capturedFrames, 1440u);
    EXPECT_EQ(status.telemetry.sampleRate, 48000u);
    EXPECT_TRUE(status.outputActive);
    // The level of the last block, the microphone's sine of amplitude 0.5, before and after the effects.
    ASSERT_TRUE(status.telemetry.inputPeak.has_value() && status.telemetry.processedPeak.has_value());
    // Samples seldom fall exactly on the crest of the sine, hence the tolerance. The processed
    // peak is merely required to be above zero, because the effects change the level.
    EXPECT_NEAR(*status.telemetry.inputPeak, 0.5, 0.01);
    EXPECT_GT(*status.telemetry.processedPeak, 0);
    EXPECT_EQ(s.session->shortcut_status().phase, VoicePhase::Running);
}

// Nothing here starts a session: the toggle stops a running one and otherwise explains how to
// start it by hand.
TEST(VoiceSession, TheQuickActionOnlyStops) {
    Session s;
    const std::string no_session =
        "Zelvo Voice has no active physical session. Open the Zelvo Voice tab, refresh the microphones and press "
        "Start.";
    // The revision given is the current one, so the refusal is due to the unknown action id.
    EXPECT_EQ(s.session->run_quick_action("voice.toggle_mute", 0),
              (ShellActionResult{false, "Unknown Zelvo Voice shortcut."}));
    // A missing session is reported ahead of a wrong revision: 99 matches nothing, yet the answer
    // does not mention it.
    EXPECT_EQ(s.session->run_quick_action("voice.toggle_engine", 99), (ShellActionResult{false, no_session}));

    ASSERT_TRUE(s.start(s.refresh().inputs.at(0).token).has_value());
    const std::uint64_t revision = s.session->status().runtimeRevision;
    // A revision that is off by one leaves the session running, which the successful stop below
    // relies on.
    EXPECT_EQ(s.session->run_quick_action("voice.toggle_engine", revision + 1),
              (ShellActionResult{false, english_key("backend.voiceSession.stateChangedInMeantime",
                                                    {{"expected", std::to_string(revision + 1)},
                                                     {"current", std::to_string(revision)}})}));
    EXPECT_EQ(s.session->run_quick_action("voice.toggle_engine", revision),
              (ShellActionResult{true, english_key("backend.voiceSession.zelvoVoicePhysicalProcessing")}));
    EXPECT_FALSE(s.session->status().active);
    EXPECT_EQ(s.session->shortcut_status().phase, VoicePhase::Inactive);
}

TEST(VoiceSession, WithoutEntropyNoMicrophoneCanBeChosen) {
    // Declared before the fixture so that it outlives the session that points to it.
    FailingRandom broken;
    Session s(broken);
    const auto refreshed = s.session->refresh_inputs(*enumerate_physical_microphones(*s.audio.devices));
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(refreshed.error(),
              "the system did not provide cryptographic entropy; the microphone list is unavailable");
    // A refresh that could issue no tokens leaves the revision where it was.
    EXPECT_EQ(s.session->status().runtimeRevision, 0u);
}

// Takes the first row with exactly this name. A missing name marks the test as failed but does not
// stop it, and the empty token is returned in its place.
std::string token_of(const VoiceOutputRefresh& refresh, std::string_view name) {
    for (const VoiceOutputCandidateRow& row : refresh.outputs)
        if (row.displayName == name) return row.token;
    ADD_FAILURE() << "no output named " << name;
    return {};
}

TEST(VoiceOutputs, ARefreshOffersThirtyTwoOutputsDefaultFirstAndMarksCables) {
    Session s;
    std::vector<RenderEndpoint> listed;
    // The id is a no-break space and a plain space, so blankness has to cover more than ASCII
    // whitespace for this row to be dropped.
    listed.push_back({"\u00a0 ", "Blank", false});
    for (int i = 0; i < 40; ++i) {
        listed.push_back({"out" + std::to_string(i), "Output " + std::to_string(i), i == 7});
        listed.push_back({"out" + std::to_string(i), "Again", false});
    }
    // Row 0 is the blank one and each output fills two rows, so out3 stands at 1 + 2 * 3 = 7. Its
    // second row comes later and loses to this one.
    listed[7].name = "VoiceMeeter Aux Input";  // out3
    const auto refreshed = s.session->refresh_outputs(listed);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    ASSERT_EQ(refreshed->outputs.size(), 32u);
    EXPECT_EQ(refreshed->outputs[0].displayName, "Output 7");
    EXPECT_TRUE(refreshed->outputs[0].isDefault);
    EXPECT_EQ(refreshed->outputs[1].displayName, "Output 0");
    EXPECT_EQ(refreshed->outputs[31].displayName, "Output 31");
    // Output 7 leads the list, which puts out3 at position 4. Its changed name is enough to mark
    // it as a cable.
    EXPECT_TRUE(refreshed->outputs[4].isVirtualCable);
    EXPECT_EQ(std::ranges::count_if(refreshed->outputs, &VoiceOutputCandidateRow::isVirtualCable), 1);
    EXPECT_TRUE(refreshed->virtualCableDetected);
    EXPECT_EQ(refreshed->status.runtimeRevision, 1u);
    EXPECT_EQ(refreshed->status.candidatesRevision, 1u);  // the microphones' tokens are another registry's

    const auto none = s.session->refresh_outputs({});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->outputs.empty());
    EXPECT_FALSE(none->virtualCableDetected);
    EXPECT_EQ(none->status.runtimeRevision, 2u);

    // One malformed id fails the whole refresh, including the valid speakers beside it, and the
    // revision stays at 2. The explicit length of 3 is needed, since a plain literal would end at
    // the NUL.
    const auto invalid =
        s.session->refresh_outputs({{"speakers", "Speakers", true}, {std::string("a\0b", 3), "Odd", false}});
    EXPECT_EQ(invalid.error(), "device id is empty, too long, or contains a NUL byte");
    EXPECT_EQ(s.session->status().runtimeRevision, 2u);
}

TEST(VoiceOutputs, RefusedStartsChangeNothing) {
    Session s;
    s.add_outputs();
    // Listed twice on purpose: the first listing supplies tokens that are well formed but already
    // replaced.
    const VoiceOutputRefresh previous = s.refresh_outputs();
    const VoiceOutputRefresh listing = s.refresh_outputs();
    const std::string speakers = token_of(listing, "Colunas speakers");
    const std::string cable = token_of(listing, cable_name);
    EXPECT_EQ(s.start_output(VoiceOutputRole::Monitor, speakers).error(),
              english_key("backend.voiceOutput.startMicrophoneFirst"));

    s.start_live_microphone();
    ASSERT_TRUE(s.start_output(VoiceOutputRole::Monitor, cable).has_value());  // a monitor may play on a cable
    const std::uint64_t revision = s.session->status().runtimeRevision;
    const std::string stale = english_key("backend.voiceOutput.chosenOutputIsStale");
    // Each row breaks one rule. The monitor is already on the cable, so the same token serves the
    // revision case and the case of the endpoint in use.
    const struct {
        std::string name;
        std::string token;
        std::uint64_t revision;
        std::string expected;
    } cases[] = {
        {"an old revision", cable, revision - 1,
         english_key("backend.voiceSession.zelvoVoiceStateChanged",
                     {{"expected", std::to_string(revision - 1)}, {"runtimeRevision", std::to_string(revision)}})},
        {"a token of the previous refresh", token_of(previous, cable_name), revision, stale},
        {"a token never issued", std::string(64, '0'), revision, stale},
        {"plain speakers", speakers, revision, english_key("backend.voiceOutput.notAVirtualCable")},
        {"the endpoint the monitor plays on", cable, revision, english_key("backend.voiceOutput.outputAlreadyUsed")},
    };
    // A refusal leaves no trace in the status: no revision rise and no error on the role. That
    // sets it apart from a device failure, which is recorded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.session->start_output({VoiceOutputRole::VirtualCable, c.token, c.revision}).error(), c.expected);
        const VoicePhysicalSessionStatus status = s.session->status();
        EXPECT_EQ(status.runtimeRevision, revision);
        EXPECT_FALSE(status.outputs.virtualCable.active);
        EXPECT_EQ(status.outputs.virtualCable.lastError, std::nullopt);
    }

    // A role that plays answers its status, whatever the token.
    const auto again = s.start_output(VoiceOutputRole::Monitor, "not a token");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->runtimeRevision, revision);
    EXPECT_EQ(again->outputs.monitor.displayName, cable_name);

    // A refresh that fails still ends the tokens it replaces.
    ASSERT_TRUE(s.stop_output(VoiceOutputRole::Monitor).has_value());
    EXPECT_FALSE(s.session->refresh_outputs({{"", "Nothing", false}, {std::string(1025, 'x'), "Long", false}}));
    // This token belonged to the latest successful listing and the cable is free again, so the
    // failed refresh is what made it stale.
    EXPECT_EQ(s.start_output(VoiceOutputRole::VirtualCable, cable).error(), stale);
}

// The samples a device received, silence left out, matched against the processed stream in
// order: the number of contiguous stretches it takes, each found after the last. A sample the
// stream lacks from there on ends a stretch too. Only a trim or a lost block breaks in-order
// playback into more than one.
std::size_t stretches_in(const std::vector<float>& processed, const std::vector<float>& heard) {
    std::size_t next = 0;
    std::size_t stretches = 0;
    bool matching = false;
    for (const float sample : heard) {
        if (sample == 0) continue;
        while (next < processed.size() && processed[next] == 0) ++next;
        if (matching && next < processed.size() && processed[next] == sample) {
            ++next;
            continue;
        }
        // The search runs forward from the last match, so audio that is replayed or out of order
        // does not pass as a continuation.
        const auto found = std::find(processed.begin() + static_cast<std::ptrdiff_t>(next), processed.end(), sample);
        // A run of unknown samples counts once: the first clears matching, and the following ones
        // neither match nor count.
        if (matching || found != processed.end()) ++stretches;
        matching = found != processed.end();
        if (matching) next = static_cast<std::size_t>(found - processed.begin()) + 1;
    }
    // Nothing heard gives 0, which would satisfy an upper bound, so the caller must first make
    // sure that there was sound.
    return stretches;
}

TEST(VoiceOutputs, BothRolesPlayTheProcessedVoiceInOrder) {
    Session s;
    const VoiceOutputRefresh listing = s.run_with_outputs();
    // A probe of its own on the route hears everything the outputs are sent.
    auto probe = s.session->with_runtime_for_test(
        [](MultirouteRuntime& runtime) { return runtime.subscribe_processed(0, "probe"); });
    ASSERT_TRUE(probe.has_value());
    std::vector<float> processed;
    std::atomic<bool> listening{true};
    std::jthread listener([&] {
        while (listening) {
            // Drains the queue on every pass. A block of 480 frames at 48000 per second lasts 10
            // ms, so a pause of 1 ms keeps the probe from falling behind.
            while (const SharedAudioBlock block = (*probe)->pop())
                processed.insert(processed.end(), block->samples().begin(), block->samples().end());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const auto monitor = s.start_output(VoiceOutputRole::Monitor, token_of(listing, "Colunas speakers"));
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    EXPECT_TRUE(monitor->outputs.monitor.active);
    EXPECT_EQ(monitor->outputs.monitor.displayName, "Colunas speakers");
    EXPECT_EQ(monitor->runtimeRevision, listing.status.runtimeRevision + 1);
    const auto cable = s.start_output(VoiceOutputRole::VirtualCable, token_of(listing, cable_name));
    ASSERT_TRUE(cable.has_value()) << cable.error();
    EXPECT_EQ(cable->runtimeRevision, listing.status.runtimeRevision + 2);

    const auto heard = [&](std::string_view id) {
        return std::ranges::count_if(s.audio.system->rendered(id), [](float x) { return x != 0; });
    };
    // More than 9600 audible samples is over twenty blocks, enough for a break in the order to
    // show, and it rules out a pass on silence.
    ASSERT_TRUE(eventually([&] { return heard("speakers") > 9600 && heard("cable") > 9600; }));
    const VoicePhysicalSessionStatus playing = s.session->status();
    for (const VoiceOutputRole role : {VoiceOutputRole::Monitor, VoiceOutputRole::VirtualCable}) {
        const VoiceOutputStatus& output = s.output(playing, role);
        EXPECT_TRUE(output.active && output.playing && output.telemetry.running);
        EXPECT_EQ(output.telemetry.sampleRate, 48000u);
        EXPECT_EQ(output.telemetry.inputBlockFrames, 480u);
        EXPECT_EQ(output.lastError, std::nullopt);
    }

    ASSERT_TRUE(s.stop_output(VoiceOutputRole::Monitor).has_value());
    ASSERT_TRUE(s.stop_output(VoiceOutputRole::VirtualCable).has_value());
    // The probe listens until both outputs have stopped, and the join must come before processed
    // is read, because the listener thread writes to it without a lock.
    listening = false;
    listener.join();
    const VoicePhysicalSessionStatus stopped = s.session->status();
    // A block lost on the way to the probe or an output costs at most two stretches.
    for (const std::string_view id : {"speakers", "cable"})
        EXPECT_LE(stretches_in(processed, s.audio.system->rendered(id)), 3 + 2 * stopped.telemetry.busDrops) << id;
    EXPECT_FALSE(stopped.outputs.monitor.active || stopped.outputs.virtualCable.active);
    EXPECT_EQ(threads_named("zelvo-voice-hub"), 0u);
}

TEST(VoiceOutputs, FailuresAreKeptPerRoleUntilTheRoleIsStopped) {
    Session s;
    const VoiceOutputRefresh listing = s.run_with_outputs();
    const std::string speakers = token_of(listing, "Colunas speakers");

    // The endpoint stays listed and its token good, but building its stream fails, so the start
    // gets past the checks and breaks on the device.
    s.audio.system->fail_build("speakers", "initialise refused");
    std::uint64_t revision = s.session->status().runtimeRevision;
    const auto refused = s.start_output(VoiceOutputRole::Monitor, speakers);
    const std::string could_not_play = english_key("backend.voiceOutput.couldNotPlayOn",
                                                   {{"name", "Colunas speakers"}, {"message", "initialise refused"}});
    EXPECT_EQ(refused.error(), could_not_play);
    VoicePhysicalSessionStatus status = s.session->status();
    EXPECT_EQ(status.runtimeRevision, revision + 1);
    EXPECT_FALSE(status.outputs.monitor.active);
    EXPECT_EQ(status.outputs.monitor.lastError, could_not_play);
    EXPECT_EQ(status.outputs.virtualCable.lastError, std::nullopt);
    // Lets the same token start the monitor further down; neither the failure nor the stop uses it
    // up.
    s.audio.system->clear_faults();

    // A stop of a role that does not play clears its error and still raises the revision.
    status = *s.stop_output(VoiceOutputRole::Monitor);
    EXPECT_EQ(status.runtimeRevision, revision + 2);
    EXPECT_EQ(status.outputs.monitor.lastError, std::nullopt);

    // An unplugged endpoint ends playback; the role stays until it is stopped.
    ASSERT_TRUE(s.start_output(VoiceOutputRole::Monitor, speakers).has_value());
    s.audio.system->remove("speakers");
    // The loss is noticed while the output runs, not inside remove, so the test has to wait for
    // it.
    ASSERT_TRUE(eventually([&] { return !s.session->status().outputs.monitor.telemetry.running; }));
    status = s.session->status();
    // Active says that the role is taken, playing that sound still reaches the endpoint. Losing
    // the device ends the second and not the first.
    EXPECT_TRUE(status.outputs.monitor.active);
    EXPECT_FALSE(status.outputs.monitor.playing);
    EXPECT_EQ(status.outputs.monitor.lastError,
              english_key("backend.voiceOutput.outputStopped",
                          {{"message", "The audio device was unplugged (device invalidated)."}}));
    revision = status.runtimeRevision;
    // The role is still taken, so this start answers the unchanged status and does not retry the
    // device. A stop has to come first.
    EXPECT_EQ(s.start_output(VoiceOutputRole::Monitor, speakers)->runtimeRevision, revision);
    status = *s.stop_output(VoiceOutputRole::Monitor);
    EXPECT_FALSE(status.outputs.monitor.active);
    EXPECT_EQ(status.outputs.monitor.lastError, std::nullopt);
    EXPECT_EQ(status.runtimeRevision, revision + 1);
}

TEST(VoiceOutputs, AStopThatCannotReleaseTheLeaseIsRecordedAndTheOutputIsGone) {
    Session s;
    // The argument is evaluated before start_output reads the revision, so the refreshes made
    // inside run_with_outputs do not make it stale.
    ASSERT_TRUE(s.start_output(VoiceOutputRole::VirtualCable, token_of(s.run_with_outputs(), cable_name)));
    const std::uint64_t revision = s.session->status().runtimeRevision;
    // Poisoned after the start, so the output holds its lease and the stop is the step that fails.
    s.leases->poison_for_test();
    const auto failed = s.stop_output(VoiceOutputRole::VirtualCable);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with(english_key("backend.voiceOutput.couldNotStopOutput", {{"message", ""}})))
        << failed.error();
    const VoicePhysicalSessionStatus status = s.session->status();
    EXPECT_EQ(status.runtimeRevision, revision + 1);
    // The failed stop still ends playback and frees the role; what remains is the error, and the
    // revision has moved by one.
    EXPECT_FALSE(status.outputs.virtualCable.active);
    EXPECT_EQ(status.outputs.virtualCable.lastError, failed.error());
    EXPECT_EQ(threads_named("zelvo-voice-hub"), 0u);
}

TEST(VoiceOutputs, CloseAndTeardownStopBothRolesAndTokensOutliveAClose) {
    Session s;
    const VoiceOutputRefresh listing = s.run_with_outputs();
    const std::string speakers = token_of(listing, "Colunas speakers");
    ASSERT_TRUE(s.start_output(VoiceOutputRole::Monitor, speakers));
    ASSERT_TRUE(s.start_output(VoiceOutputRole::VirtualCable, token_of(listing, cable_name)));
    // Each playing role has one thread of this name.
    EXPECT_EQ(threads_named("zelvo-voice-hub"), 2u);

    // Stopping the session also ends both outputs and returns their leases, with no stop_output
    // beforehand.
    const VoicePhysicalSessionStatus closed = *s.stop();
    EXPECT_EQ(closed.lastError, std::nullopt);
    EXPECT_FALSE(closed.outputs.monitor.active || closed.outputs.virtualCable.active);
    EXPECT_EQ(threads_named("zelvo-voice-hub"), 0u);
    EXPECT_TRUE(s.leases->snapshot()->resources.empty());

    // The microphone needs a new refresh because the close emptied its registry, whereas the
    // output token taken earlier stays good.
    s.start_live_microphone();
    ASSERT_TRUE(s.start_output(VoiceOutputRole::Monitor, speakers));  // a token of before the close
    // Drops the pointer while a microphone and a monitor still run, so the session's destruction
    // has to end the threads and return the leases without a prior close.
    s.session.reset();                                                // the teardown
    EXPECT_EQ(threads_named("zelvo-voice-hub"), 0u);
    EXPECT_TRUE(s.leases->snapshot()->resources.empty());
}

}  // namespace
}  // namespace zelvo::voice
