// The system-audio engine around the recorder: its session with leases and ledger entry, the
// quick action and its revision, the exit; the three recording commands through zelvo-invoke
// on a simulated machine whose speakers play a tone; and the audio file and factory-profile
// commands through zelvo-invoke.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "audio_test_support.hpp"
#include "modules/audio/zelvo_audio_engine.hpp"
#include "modules/voice/sim_audio.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "services/i18n/i18n.hpp"
#include "support/invoke_session.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::audio {
namespace {

using Json = nlohmann::json;

// The engine shares the ledger, the leases, the simulated audio system and the environment with
// the test, so a test can act as another tool or look at what the engine holds. The engine is
// declared last and therefore destroyed first, while the folder it records into still exists.
struct Engine {
    zelvo::testing::TempDir folder;
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases = device_leases::DeviceLeaseCoordinator::create();
    std::shared_ptr<platform::FakeEnvironment> environment = std::make_shared<platform::FakeEnvironment>();
    std::shared_ptr<ZelvoAudioEngine> engine;

    // One render endpoint is added and made the default, so a start that names no endpoint has an
    // output to record. HOME points into the temporary folder before the engine is built, which
    // keeps the default recordings folder inside it.
    Engine() {
        system->add(voice::testing::speaker("speakers"));
        system->set_default(platform::DataFlow::Render, "speakers");
        environment->set("HOME", folder.path().string());
        engine = std::make_shared<ZelvoAudioEngine>(ledger, leases, recorder_options(), environment);
    }
    // Capture is replaced by that of the same simulated system that holds the speakers; the other
    // options keep their defaults.
    [[nodiscard]] RecorderOptions recorder_options() const {
        RecorderOptions options;
        options.capture = system->audio_capture();
        return options;
    }
    // Counts the leased resources of every owner, not just the engine's, so a test in which
    // another tool holds a lease expects 1 rather than 0 after a refusal.
    [[nodiscard]] std::size_t leased() const { return leases->snapshot()->resources.size(); }
    [[nodiscard]] std::size_t working() const { return ledger->snapshot()->entries.size(); }
};

TEST(ZelvoAudioEngine, HoldsOneRecordingWithItsLeasesAndLedgerEntry) {
    Engine e;
    // Neither an endpoint nor a duration limit is given: the default output is recorded until
    // someone stops it.
    const auto started = e.engine->start_recording(std::nullopt, std::nullopt);
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_TRUE(started->engineActive);
    // With HOME as the base, the recordings go to Music/Zelvo Audio beneath it. The command test
    // further down sets XDG_MUSIC_DIR and finds Zelvo Audio directly under that folder instead.
    EXPECT_EQ(started->outputDirectory, (e.folder / "Music" / "Zelvo Audio").string());
    // The start answers while the recorder is still in its first phase, so a successful answer
    // does not yet mean that sound has been written.
    EXPECT_EQ(started->recorder.phase, RecordingPhase::Starting);
    // The two resources are the sound output and the disk; the refusal tests below block the start
    // by holding one or the other for another tool.
    EXPECT_EQ(e.leased(), 2u);
    EXPECT_EQ(e.working(), 1u);
    // A second start is refused rather than queued, and the status read after it shows that the
    // first recording goes on undisturbed.
    EXPECT_EQ(e.engine->start_recording(std::nullopt, std::nullopt).error(),
              "a Zelvo Audio recording is already active");
    EXPECT_TRUE(e.engine->recording_status()->engineActive);

    // The stop finishes the file, gives back both leases and closes the ledger entry before it
    // returns, which is why the counts are read straight afterwards without polling.
    const auto stopped = e.engine->stop_recording();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_FALSE(stopped->engineActive);
    EXPECT_EQ(stopped->outputDirectory, started->outputDirectory);
    EXPECT_EQ(stopped->recorder.phase, RecordingPhase::Complete);
    EXPECT_EQ(e.leased(), 0u);
    EXPECT_EQ(e.working(), 0u);
    // Stopping twice is an error and not a silent success.
    EXPECT_EQ(e.engine->stop_recording().error(), "no Zelvo Audio recording is active");
}

TEST(ZelvoAudioEngine, ARecordingThatEndedByItselfIsReleasedByTheNextStatus) {
    Engine e;
    // The second argument limits the duration, so this recording reaches its end without a call to
    // stop_recording.
    ASSERT_TRUE(e.engine->start_recording(std::nullopt, 1).has_value());
    // Reading the status is what does the release, so the poll itself drives the clean-up. The
    // condition also accepts an error, which lets a failed status end the wait and show up in the
    // assertion below.
    const auto status = zelvo::testing::read_until([&] { return e.engine->recording_status(); },
                                                   [](const auto& read) { return !read || !read->engineActive; });
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->engineActive);
    // After a recording that ended by itself the status names no output directory, unlike the
    // answer of stop_recording, which still carries it. The Complete phase of the recorder remains
    // readable.
    EXPECT_EQ(status->outputDirectory, std::nullopt);
    EXPECT_EQ(status->recorder.phase, RecordingPhase::Complete);
    EXPECT_EQ(e.leased(), 0u);
    EXPECT_EQ(e.working(), 0u);
    // The release has already ended the session, so a late stop finds nothing to act on.
    EXPECT_EQ(e.engine->stop_recording().error(), "no Zelvo Audio recording is active");
}

TEST(ZelvoAudioEngine, RefusesAndGivesBackWhatItTook) {
    Engine e;
    const auto backup = device_leases::LeaseOwner::create("com.zelvo.backup", "job-1").value();
    // Another tool takes the disk first. The engine needs it together with the sound output, so
    // the start has to fail as a whole.
    ASSERT_TRUE(e.leases->acquire_kinds({device_leases::ResourceKind::StorageIo}, backup).has_value());
    const auto refused = e.engine->start_recording(std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "Zelvo Backup is using the disk. To free it, stop what that tool is doing and try again.");
    // The one lease left belongs to the backup owner. Had the engine kept the sound output after
    // failing on the disk, this would read 2.
    EXPECT_EQ(e.leased(), 1u);
    EXPECT_EQ(e.working(), 0u);
    (void)e.leases->release_owner(backup);

    // The backup lease is released just before this, so the next failure comes from resolving the
    // folder and not from the disk. The engine was built while HOME was set, so the error also
    // shows that the environment is read again at the start.
    e.environment->unset("HOME");
    EXPECT_EQ(e.engine->start_recording(std::nullopt, std::nullopt).error(),
              "could not resolve the default recordings folder: recording path is unavailable");
    EXPECT_EQ(e.leased(), 0u);
    EXPECT_EQ(e.working(), 0u);

    // Poisoning comes last because it stays in force: the three calls after it all fail. The start
    // passes on the internal error, while the quick action and the exit check answer with a
    // sentence for the person.
    e.engine->poison_for_test();
    EXPECT_EQ(e.engine->start_recording(std::nullopt, std::nullopt).error(), "the audio engine state was poisoned");
    EXPECT_EQ(e.engine->run_quick_action("audio.toggle_system_recording", 1).error(),
              "The audio recording status is unavailable.");
    EXPECT_EQ(e.engine->exit_readiness(), "The Zelvo Audio status is unavailable.");
}

// The voice monitor playing on an output keeps a recording of the system sound from starting;
// the refusal names the tool holding the output and how to free it, in the person's language.
TEST(ZelvoAudioEngine, ARecordingRefusedForTheVoiceMonitorSaysWhoHoldsTheOutput) {
    Engine e;
    const auto monitor = device_leases::LeaseOwner::create("com.zelvo.voice", "monitor-output").value();
    const auto speakers = device_leases::ResourceKey::create(device_leases::ResourceKind::AudioOutput, "speakers");
    // The key names the endpoint that the fixture made the default, so this exclusive lease
    // collides with the output that the engine would record.
    ASSERT_TRUE(e.leases->acquire({{*speakers, std::nullopt, 0, device_leases::LeaseMode::ExclusiveWrite}}, monitor));
    const std::pair<std::string_view, std::string_view> said[] = {
        {"en-US", "Zelvo Voice is using the sound output. To free it, stop what that tool is doing and try again."},
        {"pt-PT",
         "Zelvo Voice está a usar a saída de som. Para libertar o dispositivo, termina o que essa "
         "ferramenta está a fazer e tenta de novo."},
    };
    for (const auto& [locale, text] : said) {
        // The locale is switched between two starts on the same engine, so the refusal text has to
        // be composed at the moment of refusal and not kept from an earlier one.
        ASSERT_TRUE(i18n::set_locale(std::string(locale)));
        const auto refused = e.engine->start_recording(std::nullopt, std::nullopt);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), text) << locale;
    }
    // The locale is set for the whole process and would outlive this test; other tests here
    // compare English texts.
    ASSERT_TRUE(i18n::set_locale("en-US"));
    // After two refused starts the monitor's own lease is still the sole one, and no ledger entry
    // was left behind.
    EXPECT_EQ(e.leased(), 1u);
    EXPECT_EQ(e.working(), 0u);
}

TEST(ZelvoAudioEngine, TheQuickActionTogglesAtItsRevision) {
    Engine e;
    // An unknown action leaves the revision alone: the next line still succeeds with revision 1.
    EXPECT_EQ(e.engine->run_quick_action("audio.other", 1).error(), "Atalho Zelvo Audio desconhecido.");
    EXPECT_EQ(e.engine->run_quick_action("audio.toggle_system_recording", 1).value(), "Recording system audio.");
    EXPECT_EQ(e.engine->shortcut_status()->revision, 2u);
    // The first toggle moved the revision from 1 to 2, so repeating the same request with 1 is out
    // of date. Without this check a doubled key press would stop the recording it had just
    // started; the status below shows it still running.
    EXPECT_EQ(e.engine->run_quick_action("audio.toggle_system_recording", 1).error(),
              "The shortcut was outdated; refresh and try again.");
    EXPECT_TRUE(e.engine->recording_status()->engineActive);
    // run_shortcut does the same toggle, but packs the outcome into a success flag and a text.
    // Given the current revision 2, it stops the recording and moves the revision to 3.
    const ShellActionResult stopped = e.engine->run_shortcut("audio.toggle_system_recording", 2);
    EXPECT_EQ(stopped, (ShellActionResult{true, "Audio recording stopped."}));
    EXPECT_EQ(e.engine->shortcut_status()->recorder, RecorderPhase::Complete);
    EXPECT_EQ(e.engine->shortcut_status()->revision, 3u);
}

TEST(ZelvoAudioEngine, TheExitStopsARunningRecording) {
    Engine e;
    EXPECT_EQ(e.engine->exit_readiness(), std::nullopt);
    ASSERT_TRUE(e.engine->start_recording(std::nullopt, std::nullopt).has_value());
    // An empty answer means that nothing stands in the way of the exit. The call is more than a
    // query: it stops the running recording first, as the status and the lease count below show.
    EXPECT_EQ(e.engine->exit_readiness(), std::nullopt);
    EXPECT_FALSE(e.engine->recording_status()->engineActive);
    EXPECT_EQ(e.engine->recording_status()->recorder.phase, RecordingPhase::Complete);
    EXPECT_EQ(e.leased(), 0u);
}

TEST(AudioRecordingCommands, RecordTheSpeakersThroughZelvoInvoke) {
    testing::PlayingSpeakers machine;
    const auto& folder = machine.folder;
    const auto& state_file = machine.state_file;
    // The program reads its simulated machine from the state file, and XDG_MUSIC_DIR sends the
    // recordings into the test's own folder.
    zelvo::testing::InvokeSession invoke(
        folder / "data", {{"ZELVO_SIM_AUDIO_STATE", state_file}, {"XDG_MUSIC_DIR", (folder / "music").string()}});

    const Json idle = testing::ask_hub(invoke, "get_audio_recording_status")["ok"];
    EXPECT_EQ(idle["engineActive"], false);
    EXPECT_EQ(idle["outputDirectory"], nullptr);
    EXPECT_EQ(idle["recorder"]["phase"], "idle");

    // A revision without an endpoint key and a key with revision 0 get the same refusal. The
    // second row also asks for a duration of 0, yet the endpoint error is the one reported, so the
    // endpoint is checked before the duration. A key with a revision that is not the current one
    // is refused as stale.
    const struct {
        Json args;
        std::string text;
    } refusals[] = {
        {{{"expectedDiscoveryRevision", 5}}, "the chosen audio endpoint requires its current discovery revision"},
        {{{"endpointKey", "k"}, {"expectedDiscoveryRevision", 0}, {"maxDurationSeconds", 0}},
         "the chosen audio endpoint requires its current discovery revision"},
        {{{"maxDurationSeconds", 86401}}, "the requested recording duration limit was invalid"},
        {{{"endpointKey", "k"}, {"expectedDiscoveryRevision", 3}},
         "the audio discovery snapshot is stale; refresh and try again"},
    };
    // None of these refusals may leave a recording behind, or the start that follows would be told
    // that one is already active.
    for (const auto& r : refusals)
        EXPECT_EQ(testing::ask_hub(invoke, "start_audio_system_recording", r.args)["err"], r.text) << r.args;

    // 86400 seconds, one day, is the longest limit accepted; the table above has 86401 refused.
    const Json started = testing::ask_hub(invoke, "start_audio_system_recording", {{"maxDurationSeconds", 86400}});
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    EXPECT_EQ(started["ok"]["recorder"]["phase"], "starting");
    EXPECT_EQ(started["ok"]["outputDirectory"], (folder / "music" / "Zelvo Audio").string());
    EXPECT_EQ(testing::ask_hub(invoke, "start_audio_system_recording")["err"],
              "a Zelvo Audio recording is already active");
    // At 48000 frames a second, 9600 frames are 0.2 seconds of sound. Waiting for them before the
    // stop gives the later check of the file a guaranteed minimum length.
    const Json status = zelvo::testing::read_until(
        [&] { return testing::ask_hub(invoke, "get_audio_recording_status")["ok"]; },
        [](const Json& read) { return read["recorder"]["framesWritten"].get<std::uint64_t>() >= 9600; },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    EXPECT_EQ(status["recorder"]["phase"], "recording");
    // The simulated speakers play a tone, so a peak of zero would mean that frames were counted
    // without their sound.
    EXPECT_GT(status["recorder"]["peak"].get<double>(), 0.0);

    const Json stopped = testing::ask_hub(invoke, "stop_audio_recording");
    ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
    EXPECT_EQ(stopped["ok"]["recorder"]["phase"], "complete");
    EXPECT_EQ(stopped["ok"]["engineActive"], false);
    EXPECT_EQ(testing::ask_hub(invoke, "stop_audio_recording")["err"], "no Zelvo Audio recording is active");
    // The session is ended before ffprobe opens the file, so what is probed is the finished
    // recording.
    EXPECT_EQ(invoke.finish(), 0);

    const std::string output = stopped["ok"]["recorder"]["outputPath"];
    const auto probed =
        zelvo::testing::run_program({"ffprobe", "-v", "error", "-print_format", "json", "-show_streams", output});
    ASSERT_EQ(probed.exit_code, 0) << probed.standard_error;
    const Json stream = Json::parse(probed.standard_output)["streams"][0];
    EXPECT_EQ(stream["codec_name"], "pcm_s16le");
    EXPECT_EQ(stream["channels"], 2);
    // ffprobe prints the sample rate as a text but the channel count as a number, hence the
    // different forms of comparison.
    EXPECT_EQ(stream["sample_rate"], "48000");
    // For a WAV stream the time base is one sample, so duration_ts counts frames and can be held
    // against the 9600 seen while recording. More may have been written before the stop, so this
    // is a lower bound.
    EXPECT_GE(stream["duration_ts"].get<std::uint64_t>(), 9600u);
}

TEST(AudioFileCommands, InspectReportAndSummariseThroughZelvoInvoke) {
    zelvo::testing::TempDir folder;
    const auto sound = folder.path() / "tone.wav";
    // One second of tone at 22050 Hz. The rate differs from the 48000 Hz of the recordings, so
    // finding it in the inspection shows that it was read from this file.
    const auto made = zelvo::testing::run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                                   "sine=duration=1:sample_rate=22050", sound.string()});
    ASSERT_EQ(made.exit_code, 0) << made.standard_error;
    zelvo::testing::write_text(folder.path() / "empty.wav", "");
    zelvo::testing::InvokeSession invoke(folder.path() / "data", {});

    const Json inspected = testing::ask_hub(invoke, "inspect_audio_media_file", {{"path", sound.string()}});
    ASSERT_TRUE(inspected.contains("ok")) << inspected.dump();
    EXPECT_EQ(inspected["ok"]["path"], sound.string());
    EXPECT_EQ(inspected["ok"]["fileSizeBytes"], std::filesystem::file_size(sound));
    EXPECT_EQ(inspected["ok"]["audioStreams"][0]["sampleRateHz"], 22050);

    // Every check on the path is the inspection's own; a path that is not a text starts nothing.
    const std::string relative = testing::ask_hub(invoke, "inspect_audio_media_file", {{"path", "tone.wav"}})["err"];
    // The beginning of the message is compared and the rest left open. The empty file and the
    // numeric path below are checked just for being refused.
    EXPECT_TRUE(relative.starts_with("o caminho do ficheiro tem de ser absoluto")) << relative;
    EXPECT_TRUE(testing::ask_hub(invoke, "inspect_audio_media_file", {{"path", (folder.path() / "empty.wav").string()}})
                    .contains("err"));
    EXPECT_TRUE(testing::ask_hub(invoke, "inspect_audio_media_file", {{"path", 7}}).contains("err"));

    const Json status = testing::ask_hub(invoke, "get_audio_file_runtime_status")["ok"];
    EXPECT_EQ(status["available"], true);
    // The runtime counts as available although it names no binary, so a null path must not be read
    // as an absent runtime.
    EXPECT_EQ(status["binaryPath"], nullptr);
    EXPECT_EQ(status["version"], "0.4.0");

    const Json profiles = testing::ask_hub(invoke, "get_audio_factory_profiles")["ok"];
    // The size is asserted, not merely expected, because the lines below index into the list.
    ASSERT_EQ(profiles.size(), 7u);
    EXPECT_EQ(profiles[0]["id"], "neutral");
    // The neutral profile comes first and has no modules, so its place in the list and its
    // emptiness are both part of what callers see.
    EXPECT_EQ(profiles[0]["moduleCount"], 0);
    EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace zelvo::audio
