// The physical voice session on the simulated audio system: refresh, start, effects, stop,
// close, the status record and the quick action.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "core/json_write.hpp"
#include "modules/voice/voice_session.hpp"
#include "support/english_messages.hpp"
#include "voice_test_support.hpp"

namespace zelvo::voice {
namespace {

using namespace testing;
using zelvo::testing::english_key;

const std::string not_issued = "o microfone escolhido não foi emitido nesta sessão";

struct Session {
    SimAudio audio;
    std::shared_ptr<ActiveWorkLedger> ledger = ActiveWorkLedger::create();
    std::shared_ptr<DeviceLeaseCoordinator> leases = DeviceLeaseCoordinator::create();
    std::shared_ptr<VoicePhysicalSession> session;

    explicit Session(RandomSource& random = system_random()) {
        audio.system->add(microphone("mic"));
        audio.system->set_default(DataFlow::Capture, "mic");
        session = *VoicePhysicalSession::create(
            VoiceSessionSetup{ledger, leases, MultirouteOptions{CaptureSetup{audio.devices, {}}}, &random});
    }
    ~Session() {
        session->close();
        session.reset();
        EXPECT_TRUE(eventually(no_runtime_threads));
        EXPECT_TRUE(leases->snapshot()->resources.empty());
    }

    PhysicalInputRefresh refresh() {
        auto refreshed = session->refresh_inputs(*enumerate_physical_microphones(*audio.devices));
        EXPECT_TRUE(refreshed.has_value()) << refreshed.error();
        return *refreshed;
    }
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> start(const std::string& token) {
        return session->start(request(token, session->status().runtimeRevision));
    }
    static StartVoicePhysicalSessionRequest request(std::string token, std::uint64_t revision) {
        return {{"clean", 0, 20, 30, 28, false, 50, std::nullopt}, std::move(token), revision};
    }
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> stop() {
        return session->stop({session->status().runtimeRevision});
    }
    std::size_t ledger_entries() const { return ledger->snapshot()->entries.size(); }
};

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
    EXPECT_EQ(*text + "\n", read_file(std::string(VOICE_GOLDEN_DIR) + "/idle_status.json"));
}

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
    EXPECT_EQ(first->inputs[31].displayName, "Mic 31");
    EXPECT_EQ(first->status.candidatesRevision, 3u);  // one rise per refresh, one for the new set
    EXPECT_EQ(first->status.runtimeRevision, 1u);

    const auto second = s.session->refresh_inputs(listed);
    EXPECT_EQ(second->status.candidatesRevision, 4u);  // the same set
    EXPECT_EQ(second->status.runtimeRevision, 2u);
    const auto empty = s.session->refresh_inputs({});
    EXPECT_TRUE(empty->inputs.empty());
    EXPECT_EQ(empty->status.candidatesRevision, 6u);
}

TEST(VoiceSession, TokensLiveUntilTheNextRefreshOrClose) {
    Session s;
    const std::string old_token = s.refresh().inputs.at(0).token;
    const std::string token = s.refresh().inputs.at(0).token;
    EXPECT_EQ(s.start(old_token).error(), not_issued);

    const auto stale = s.session->start(Session::request(token, 0));
    EXPECT_EQ(stale.error(), english_key("backend.voiceSession.zelvoVoiceStateChanged",
                                         {{"expected", "0"}, {"runtimeRevision", "2"}}));

    const auto started = s.start(token);
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_TRUE(started->active);
    EXPECT_EQ(started->phase, VoiceSessionPhase::Running);
    EXPECT_EQ(started->inputDisplayName, "Microfone mic");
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
    EXPECT_EQ(stopped->candidatesRevision, started->candidatesRevision + 1);
    EXPECT_EQ(s.ledger_entries(), 0u);
    EXPECT_EQ(s.start(token).error(), not_issued);  // the close emptied the registry
}

TEST(VoiceSession, EffectsChangeTheProfileNotTheRevision) {
    Session s;
    const VoiceProcessingRequest louder{"broadcast", 6, 20, 30, 28, false, 50, std::nullopt};
    EXPECT_EQ(s.session->update_effects(louder)->runtimeRevision, 0u);  // nothing runs: nothing changes
    VoiceProcessingRequest invalid = louder;
    invalid.noiseGatePercent = 101;
    EXPECT_FALSE(s.session->update_effects(invalid).has_value());  // still checked

    ASSERT_TRUE(s.start(s.refresh().inputs.at(0).token).has_value());
    const std::uint64_t seen = s.session->status().runtimeRevision;
    ASSERT_TRUE(s.session->update_effects(louder).has_value());
    const auto lane = s.session->with_runtime_for_test([](MultirouteRuntime& r) { return r.snapshot().lanes[0]; });
    EXPECT_EQ(lane.profileId, "hub-mica-clean");  // the id keeps the start's preset
    EXPECT_EQ(lane.revision, seen + 1);
    EXPECT_TRUE(s.session->stop({seen}).has_value());
}

TEST(VoiceSession, AFailedStartIsRecordedAndAStopClearsIt) {
    Session s;
    const std::string token = s.refresh().inputs.at(0).token;
    const auto other = *LeaseOwner::create("com.zelvo.other", "recorder");
    const auto key = *ResourceKey::create(ResourceKind::Microphone, "wasapi:mic");
    ASSERT_TRUE(s.leases->acquire({{key, std::nullopt, 0, LeaseMode::ExclusiveProducer}}, other));

    const auto failed = s.start(token);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with(english_key("backend.voiceSession.physicalMicrophoneIsBeing",
                                                       {{"message", ""}})))
        << failed.error();
    auto status = s.session->status();
    EXPECT_EQ(status.phase, VoiceSessionPhase::Failed);
    EXPECT_EQ(status.lastError, failed.error());
    EXPECT_EQ(status.runtimeRevision, 2u);
    EXPECT_EQ(s.ledger_entries(), 0u);
    ASSERT_TRUE(s.leases->release_all(other).has_value());

    status = *s.stop();
    EXPECT_EQ(status.phase, VoiceSessionPhase::Stopped);
    EXPECT_EQ(status.runtimeRevision, 3u);
    EXPECT_EQ(s.stop()->runtimeRevision, 3u);  // stopping a stopped session changes nothing
}

TEST(VoiceSession, ARefusedLedgerEntryStopsTheRoute) {
    Session s;
    const std::string token = s.refresh().inputs.at(0).token;
    s.ledger->poison_for_test();
    const auto failed = s.start(token);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), english_key("backend.voiceSession.hubCouldNotRegister",
                                          {{"error", "the active-work ledger is unavailable because its state lock "
                                                     "was poisoned"}}));
    EXPECT_TRUE(s.leases->snapshot()->resources.empty());
    EXPECT_TRUE(eventually(no_runtime_threads));
}

TEST(VoiceSession, StatusCountsTheRunningMicrophone) {
    Session s;
    ASSERT_TRUE(s.start(s.refresh().inputs.at(0).token).has_value());
    for (std::uint64_t fed = 1; fed <= 3; ++fed) {  // one at a time: the lane's queue holds two
        s.audio.system->feed("mic", platform::SimSignal{}, 480, 1);
        ASSERT_TRUE(eventually([&] { return s.session->status().telemetry.processedFrames == fed * 480; }));
    }
    const auto status = s.session->status();
    EXPECT_EQ(status.telemetry.capturedFrames, 1440u);
    EXPECT_EQ(status.telemetry.sampleRate, 48000u);
    EXPECT_TRUE(status.outputActive);
    EXPECT_FALSE(status.telemetry.inputPeak.has_value());
    EXPECT_EQ(s.session->shortcut_status().phase, VoicePhase::Running);
}

TEST(VoiceSession, TheQuickActionOnlyStops) {
    Session s;
    const std::string no_session =
        "O Zelvo Voice não tem nenhuma sessão física activa. Abre a tab Zelvo Voice, actualiza os microfones e prime "
        "Iniciar.";
    EXPECT_EQ(s.session->run_quick_action("voice.toggle_mute", 0),
              (ShellActionResult{false, "Atalho Zelvo Voice desconhecido."}));
    EXPECT_EQ(s.session->run_quick_action("voice.toggle_engine", 99), (ShellActionResult{false, no_session}));

    ASSERT_TRUE(s.start(s.refresh().inputs.at(0).token).has_value());
    const std::uint64_t revision = s.session->status().runtimeRevision;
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
    FailingRandom broken;
    Session s(broken);
    const auto refreshed = s.session->refresh_inputs(*enumerate_physical_microphones(*s.audio.devices));
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(refreshed.error(),
              "o sistema não forneceu entropia criptográfica; a lista de microfones está indisponível");
    EXPECT_EQ(s.session->status().runtimeRevision, 0u);
}

}  // namespace
}  // namespace zelvo::voice
