// The media preview: the clean-up of leftover clips (ages set with utimensat), the clip path
// rule, captures with their leases and ledger entries, finishing raced by the supervisor, the
// renders and their WAV data URLs (ffprobe as the oracle), and the six commands through
// zelvo-invoke.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "audio_test_support.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "modules/audio/media_preview.hpp"
#include "modules/voice/sim_audio.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "support/english_messages.hpp"
#include "support/invoke_session.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::audio {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using zelvo::testing::english_key;
using PreviewPhase = MediaPreviewCapturePhase;

// A file of `size` bytes (sparse) modified `age` ago.
void leftover(const fs::path& path, std::uint64_t size, std::chrono::seconds age) {
    std::ofstream(path).close();
    // Truncating upwards sets the length without writing any data, so the 40 MiB cases take next
    // to no time or disk space. The asserts in this helper end only the helper; the calling test
    // carries on.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    const auto when = std::chrono::system_clock::now() - age;
    const auto since = when.time_since_epoch();
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time, cut to whole seconds. A negative age puts it in the future, as the last
    // clean-up case needs.
    const timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()), 0}};
    // This has to come after the truncate, which would itself set the modification time to now.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

constexpr std::uint64_t mib = 1024 * 1024;
using std::chrono::hours;

// The clean-up runs inside create(), so each case fills a folder, makes an engine and looks at
// what is left. A clip of 25 hours goes while clips of 2 and 3 hours stay. Three clips of 40 MiB
// make 120 MiB; keeping the newest two would still be 80 MiB, so only the newest survives, whereas
// 32 + 32 = 64 MiB is just within the limit. In the case about names, ZelvoAudio-.wav does go:
// nothing is required between the prefix and the suffix, but the letter case of both counts.
TEST(MediaPreviewCleanUp, KeepsYoungClipsWithin64MiB) {
    const struct {
        std::string name;
        std::vector<std::tuple<std::string, std::uint64_t, std::chrono::seconds>> files;
        std::vector<std::string> left;
    } cases[] = {
        {"old and young",
         {{"ZelvoAudio-1.partial.wav", 10, hours(25)}, {"ZelvoAudio-2.wav", 10, hours(2)}},
         {"ZelvoAudio-2.wav"}},
        {"three of 40 MiB",
         {{"ZelvoAudio-a.wav", 40 * mib, hours(3)},
          {"ZelvoAudio-b.wav", 40 * mib, hours(2)},
          {"ZelvoAudio-c.wav", 40 * mib, hours(1)}},
         {"ZelvoAudio-c.wav"}},
        {"exactly 64 MiB",
         {{"ZelvoAudio-a.wav", 32 * mib, hours(3)}, {"ZelvoAudio-b.wav", 32 * mib, hours(2)}},
         {"ZelvoAudio-a.wav", "ZelvoAudio-b.wav"}},
        {"names the rule leaves alone",
         {{"ZelvoAudio-.wav", 10, hours(30)},
          {"zelvoaudio-1.wav", 10, hours(30)},
          {"ZelvoAudio-1.WAV", 10, hours(30)},
          {"other.wav", 10, hours(30)}},
         {"ZelvoAudio-1.WAV", "other.wav", "zelvoaudio-1.wav"}},
        {"from the future", {{"ZelvoAudio-1.wav", 10, -hours(5)}}, {"ZelvoAudio-1.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zelvo::testing::TempDir folder;
        for (const auto& [name, size, age] : c.files) leftover(folder / name, size, age);
        // A directory whose name fits the clip pattern must survive. It is kept out of the list
        // below, which takes regular files only, and is checked on its own.
        fs::create_directory(folder / "ZelvoAudio-dir.wav");
        (void)MediaPreviewEngine::create(device_leases::DeviceLeaseCoordinator::create(),
                                         active_work::ActiveWorkLedger::create(), folder.path());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order. The expected lists are in byte order, where
        // capitals come before small letters: ZelvoAudio-1.WAV, other.wav, zelvoaudio-1.wav.
        std::ranges::sort(left);
        EXPECT_EQ(left, c.left);
        EXPECT_TRUE(fs::is_directory(folder / "ZelvoAudio-dir.wav"));
    }
    // A missing folder is nothing to clean.
    zelvo::testing::TempDir folder;
    const auto engine = MediaPreviewEngine::create(device_leases::DeviceLeaseCoordinator::create(),
                                                   active_work::ActiveWorkLedger::create(), folder / "none");
    EXPECT_EQ(engine->capture_status()->phase, PreviewPhase::Idle);
}

// A clip must lie directly in the folder, not above it or in a subfolder, and its name must have
// the exact prefix and suffix. The accepted paths name files the test never creates, so a clip
// need not exist to pass.
TEST(MediaPreviewClips, ThePathRule) {
    const fs::path folder = "/data/previews/media";
    const std::string outside = english_key("backend.mediaPreview.clipWasOutsideAllowed");
    // The byte 0xff can't occur in UTF-8, so the last name gets a message of its own although its
    // prefix, suffix and folder are all right.
    const struct {
        fs::path path;
        std::string error;  // empty: passes
    } cases[] = {
        {folder / "ZelvoAudio-1-2.wav", ""},
        {folder / "ZelvoAudio-1-2.partial.wav", ""},
        {folder / "ZelvoAudio-.wav", ""},
        {"/data/previews/ZelvoAudio-1.wav", outside},
        {folder / "sub" / "ZelvoAudio-1.wav", outside},
        {folder / "zelvoaudio-1.wav", outside},
        {folder / "ZelvoAudio-1.WAV", outside},
        {folder / "clip.wav", outside},
        {folder / "ZelvoAudio-\xff.wav", english_key("backend.mediaPreview.internalClipNameIs")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto checked = check_clip_path(folder, c.path);
        // A passing check is turned into an empty string, so one comparison covers both the
        // accepted and the refused paths.
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error);
    }
    zelvo::testing::TempDir real;
    // Deleting a clip that is already gone counts as success, so a repeated delete does no harm. A
    // name outside the rule is an error, and that file must still be there afterwards.
    EXPECT_TRUE(delete_temporary_clip(real.path(), real / "ZelvoAudio-gone.wav").has_value());
    std::ofstream(real / "keep.wav").close();
    EXPECT_FALSE(delete_temporary_clip(real.path(), real / "keep.wav").has_value());
    EXPECT_TRUE(fs::exists(real / "keep.wav"));
    // The durations are a fixed set, not a range: 6 and 7 lie between allowed values and are still
    // refused.
    for (const std::uint32_t seconds : {0u, 4u, 6u, 7u, 20u}) EXPECT_FALSE(check_capture_duration(seconds).has_value());
    for (const std::uint32_t seconds : {5u, 10u, 15u}) EXPECT_TRUE(check_capture_duration(seconds).has_value());
}

// Builds a 16-bit PCM WAV file in memory: the 44-byte header followed by the samples, low byte
// first. The data size is a separate argument and is not checked against the samples, so that a
// case can declare a size that doesn't match them.
std::vector<std::uint8_t> wav_bytes(std::uint32_t rate, std::uint16_t channels, std::vector<std::int16_t> samples,
                                    std::uint32_t data_size) {
    const auto header = wav_header(rate, channels, RecordingEncoding::Pcm16, data_size);
    std::vector<std::uint8_t> bytes(44);
    std::memcpy(bytes.data(), header.data(), 44);
    for (const auto s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(s));
        // The high byte comes second: -32768 is 0x8000 and is stored as 0x00, 0x80.
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return bytes;
}

// Each bad case breaks one thing. Three declared bytes cut a 16-bit sample in half; four declared
// bytes with one sample run two past the end of the file; 43 bytes are one short of the header; 44
// zero bytes are long enough but carry no RIFF mark.
TEST(MediaPreviewClips, ReadsOnlyCanonicalClips) {
    zelvo::testing::TempDir folder;
    const struct {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string key;  // empty: read
    } cases[] = {
        {"good", wav_bytes(48000, 1, {-32768, 32767}, 4), ""},
        {"44100 Hz", wav_bytes(44100, 1, {0, 0}, 4), "backend.mediaPreview.clipPcmFormatDoes"},
        {"odd data", wav_bytes(48000, 1, {0, 0}, 3), "backend.mediaPreview.clipPcmDataIs"},
        {"data beyond the file", wav_bytes(48000, 1, {0}, 4), "backend.mediaPreview.clipPcmDataIs"},
        {"short", std::vector<std::uint8_t>(43, 0), "backend.mediaPreview.wavClipSizeIs"},
        {"no RIFF", std::vector<std::uint8_t>(44, 0), "backend.mediaPreview.wavClipDoesNot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name satisfies the path rule in every case, so a refusal comes from the content
        // of the file.
        const auto path = folder / ("ZelvoAudio-" + c.name + ".wav");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        const auto read = read_clip(folder.path(), path);
        if (c.key.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error();
            // Samples are divided by 32767, so the lowest one lands slightly below -1 and is not
            // clamped: -32768 / 32767 is about -1.0000305.
            EXPECT_EQ(read->samples, (std::vector<float>{-32768 / 32767.0f, 1.0f}));
            EXPECT_FLOAT_EQ(read->samples[0], -1.0000305f);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), english_key(c.key));
        }
    }
    // Only the rate, the channel count and the number of samples of this clip matter here; the
    // samples written come from the second argument. Full scale becomes 32767 and -32767, NaN
    // becomes silence, and three samples of two bytes give a data size of 6.
    const PreviewSamples clip{{0, 0, 0}, 48000, 1};
    const std::vector<float> edges{1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    const auto wav = encode_preview_wav(clip, edges).value();
    EXPECT_EQ(wav, wav_bytes(48000, 1, {32767, -32767, 0}, 6));
    // The processed samples must match the clip in number: two for a clip of three are refused.
    EXPECT_EQ(encode_preview_wav(clip, std::vector<float>{0, 0}).error(),
              english_key("backend.mediaPreview.dspResultDidNot"));
}

// A preview engine on a machine with a default microphone and default speakers, whose capture
// clients hand out the packets a test queues.
struct Preview {
    // The order of the members matters at the end of a test: the engine is declared last, so its
    // reference is released first, while the folder, system, leases and ledger still exist.
    zelvo::testing::TempDir folder;
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases = device_leases::DeviceLeaseCoordinator::create();
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
    std::shared_ptr<MediaPreviewEngine> engine;

    // The poll interval is a parameter so that the race test can bring it down to 1 ms.
    explicit Preview(std::chrono::milliseconds poll = std::chrono::milliseconds(50)) {
        system->add(voice::testing::microphone("mic"));
        system->set_default(platform::DataFlow::Capture, "mic");
        system->add(voice::testing::speaker("speakers"));
        system->set_default(platform::DataFlow::Render, "speakers");
        MediaPreviewOptions options;
        options.recorder.capture = system->audio_capture();
        options.supervisorPoll = poll;
        engine = MediaPreviewEngine::create(leases, ledger, folder / "previews", options);
    }
    // A clip of `frames` frames of a tone from `source`, captured and stopped.
    MediaPreviewCaptureStatus record(MediaPreviewKind kind, std::size_t frames) {
        // Voice is recorded in mono from the microphone, system audio in stereo from the speakers.
        const bool voice = kind == MediaPreviewKind::Voice;
        const std::uint16_t channels = voice ? 1 : 2;
        std::vector<float> samples(frames * channels);
        // The integer division gives both channels of a frame the same value: in stereo, samples 6
        // and 7 both belong to frame 3.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.9f * std::sin(0.05f * static_cast<float>(i / channels));
        // The packet is queued before the start. Its frames decide the length of the clip, not the
        // five seconds asked for below, because the capture is stopped as soon as the packet has
        // been handled.
        system->queue_capture_packets(voice ? "mic" : "speakers", {{samples, {}}});
        const auto started = engine->start_capture(kind, 5);
        EXPECT_TRUE(started.has_value()) << started.error();
        EXPECT_EQ(started->phase, PreviewPhase::Starting);
        EXPECT_TRUE(started->active);
        // An empty queue only shows that the packet has been taken, so a second wait follows.
        // Stopping between the two could end the capture before the samples are in the file.
        EXPECT_TRUE(
            zelvo::testing::eventually([&] { return !system->capture_packet_waiting(voice ? "mic" : "speakers"); }));
        // The recorder measures a packet once it has written it.
        EXPECT_TRUE(zelvo::testing::eventually([&] {
            const auto status = engine->capture_status();
            return status && status->peak > 0;
        }));
        auto stopped = engine->stop_capture();
        EXPECT_TRUE(stopped.has_value()) << stopped.error();
        // A gtest ASSERT can't be used in a function that returns a value, so a failed stop is
        // reported by the EXPECT above and a default status is returned.
        return stopped.value_or(MediaPreviewCaptureStatus{});
    }
    // The number of resources held by any owner. With no other owner about, it must be back at
    // zero once a capture has ended, however it ended; the same goes for the ledger entries below.
    [[nodiscard]] std::size_t leased() const { return leases->snapshot()->resources.size(); }
    [[nodiscard]] std::size_t working() const { return ledger->snapshot()->entries.size(); }
};

// A data URL that isn't valid base64 makes value() throw, which fails the test.
std::vector<std::uint8_t> decoded(const std::string& url) {
    const std::string prefix = "data:audio/wav;base64,";
    EXPECT_EQ(url.substr(0, prefix.size()), prefix);
    return decode_base64(url.substr(prefix.size())).value();
}

// Writes the bytes to probe.wav, replacing that of an earlier call, and returns what ffprobe says
// of the first stream. Callers pass a folder above the engine's own, so the file doesn't upset the
// checks that the clip folder is empty.
Json ffprobe_bytes(const fs::path& folder, const std::vector<std::uint8_t>& wav) {
    const auto path = folder / "probe.wav";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const auto probed = zelvo::testing::run_program(
        {"ffprobe", "-v", "error", "-print_format", "json", "-show_streams", path.string()});
    EXPECT_EQ(probed.exit_code, 0) << probed.standard_error;
    return Json::parse(probed.standard_output)["streams"][0];
}

// The 4800 frames at 48000 Hz make 100 ms. At intensity 0 the output must be byte for byte the
// input, and at 100 each effect must change it.
TEST(MediaPreviewEngine, CapturesAndRendersASystemAudioClip) {
    Preview p;
    const auto ready = p.record(MediaPreviewKind::SystemAudio, 4800);
    EXPECT_EQ(ready.phase, PreviewPhase::Ready);
    EXPECT_EQ(ready.kind, MediaPreviewKind::SystemAudio);
    EXPECT_TRUE(ready.sourceReady);
    EXPECT_FALSE(ready.active);
    EXPECT_EQ(ready.requestedDurationSeconds, 5u);
    EXPECT_EQ(p.leased(), 0u);
    EXPECT_EQ(p.working(), 0u);

    const auto same = p.engine->render_audio_preview(0, audio_dsp::AudioPreviewEffect::Compressor);
    ASSERT_TRUE(same.has_value()) << same.error();
    EXPECT_EQ(same->beforeDataUrl, same->afterDataUrl);
    EXPECT_EQ(same->beforeSha256, same->afterSha256);
    EXPECT_EQ(same->durationMs, 100u);
    EXPECT_EQ(same->channels, 2);
    // The hash covers the decoded WAV bytes, not the text of the URL.
    EXPECT_EQ(same->beforeSha256, hex_lower(crypto::sha256(decoded(same->beforeDataUrl))));
    for (const auto effect : {audio_dsp::AudioPreviewEffect::Compressor, audio_dsp::AudioPreviewEffect::Limiter,
                              audio_dsp::AudioPreviewEffect::Reverb}) {
        const auto changed = p.engine->render_audio_preview(100, effect);
        ASSERT_TRUE(changed.has_value()) << changed.error();
        EXPECT_NE(changed->afterSha256, changed->beforeSha256);
        // Rendering leaves the recorded clip alone: the "before" side stays the same after each
        // effect.
        EXPECT_EQ(changed->beforeDataUrl, same->beforeDataUrl);
        const Json probed = ffprobe_bytes(p.folder.path(), decoded(changed->afterDataUrl));
        EXPECT_EQ(probed["codec_name"], "pcm_s16le");
        EXPECT_EQ(probed["channels"], 2);
        // This is counted in frames, so no effect may lengthen the clip, not even the tail of the
        // reverb.
        EXPECT_EQ(probed["duration_ts"], 4800);
    }
    // A clip of the other kind doesn't count: with system audio recorded, a voice render still
    // asks for a voice clip.
    EXPECT_EQ(p.engine->render_voice_preview({}).error(), "Grava primeiro um clip de voz.");

    const auto cleared = p.engine->clear();
    ASSERT_TRUE(cleared.has_value());
    // Comparing the whole text pins down the field order, the nulls and the zeros written as 0.0,
    // which a comparison of parsed JSON would let slip.
    EXPECT_EQ(json::write_compact(json::to_value(*cleared)).value(),
              R"({"phase":"idle","kind":null,"active":false,"sourceReady":false,"requestedDurationSeconds":null,)"
              R"("elapsedMs":0,"peak":0.0,"rms":0.0,"lastError":null})");
    // is_empty throws when the folder doesn't exist, so clearing has to remove the clip and leave
    // the folder.
    EXPECT_TRUE(fs::is_empty(p.engine->folder()));
    EXPECT_EQ(p.engine->render_audio_preview(0, audio_dsp::AudioPreviewEffect::Reverb).error(),
              english_key("backend.mediaPreview.firstRecordSystemAudio"));
}

TEST(MediaPreviewEngine, RendersAVoiceClipInLine) {
    Preview p;
    ASSERT_EQ(p.record(MediaPreviewKind::Voice, 9600).phase, PreviewPhase::Ready);
    audio_dsp::VoicePreviewRenderRequest request;
    request.intensityPercent = 100;
    // A higher pitch must not shorten the clip: 9600 frames, or 200 ms, go in and must come out.
    request.dsp.pitchRatio = 1.5f;
    const auto rendered = p.engine->render_voice_preview(request);
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    EXPECT_EQ(rendered->kind, MediaPreviewKind::Voice);
    EXPECT_EQ(rendered->channels, 1);
    EXPECT_EQ(rendered->durationMs, 200u);
    EXPECT_NE(rendered->afterSha256, rendered->beforeSha256);
    EXPECT_EQ(decoded(rendered->afterDataUrl).size(), decoded(rendered->beforeDataUrl).size());
    EXPECT_EQ(ffprobe_bytes(p.folder.path(), decoded(rendered->afterDataUrl))["duration_ts"], 9600);
    // The pitch ratio is still 1.5 here; intensity 0 alone has to switch the whole effect off.
    request.intensityPercent = 0;
    const auto untouched = p.engine->render_voice_preview(request);
    EXPECT_EQ(untouched->afterSha256, untouched->beforeSha256);
    EXPECT_EQ(p.engine->render_audio_preview(50, audio_dsp::AudioPreviewEffect::Limiter).error(),
              english_key("backend.mediaPreview.firstRecordSystemAudio"));
}

TEST(MediaPreviewEngine, ANewClipReplacesTheOldOneAndAFailureKeepsIt) {
    Preview p;
    ASSERT_EQ(p.record(MediaPreviewKind::Voice, 480).phase, PreviewPhase::Ready);
    // A default-constructed directory iterator is the end iterator, so the empty braces close the
    // range.
    std::vector<fs::path> first(fs::directory_iterator(p.engine->folder()), {});
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(p.record(MediaPreviewKind::SystemAudio, 480).kind, MediaPreviewKind::SystemAudio);
    EXPECT_FALSE(fs::exists(first[0]));

    // The recorder fails: the earlier clip comes back, with the recorder's text.
    p.system->fail_next_call({"start capture stream", "gone", 0x88890004});
    // The start itself succeeds although the stream is going to fail: the error comes up later, in
    // the status, which is why the test reads on until the capture is no longer active.
    ASSERT_TRUE(p.engine->start_capture(MediaPreviewKind::Voice, 10).has_value());
    const MediaPreviewCaptureStatus status = zelvo::testing::read_until(
        [&] { return p.engine->capture_status().value(); }, [](const auto& read) { return !read.active; });
    EXPECT_EQ(status.phase, PreviewPhase::Ready);
    EXPECT_EQ(status.kind, MediaPreviewKind::SystemAudio);
    EXPECT_EQ(status.lastError, "audio capture failed: start capture stream: gone");
    EXPECT_EQ(p.leased(), 0u);
    EXPECT_EQ(p.working(), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(p.engine->folder()), {}), 1);  // the failed partial file went too
    EXPECT_EQ(p.engine->stop_capture().error(), english_key("backend.mediaPreview.noActivePreviewRecording"));

    // Leaving deletes the remaining clip. An empty optional means there is nothing to report, and
    // a second call with nothing left must give the same.
    EXPECT_EQ(p.engine->prepare_exit(), std::nullopt);
    EXPECT_TRUE(fs::is_empty(p.engine->folder()));
    EXPECT_EQ(p.engine->prepare_exit(), std::nullopt);
}

TEST(MediaPreviewEngine, ARefusedLeaseChangesNothing) {
    Preview p;
    ASSERT_EQ(p.record(MediaPreviewKind::Voice, 480).phase, PreviewPhase::Ready);
    // Another owner takes the disk, which a capture also needs. The refusal must leave no ledger
    // entry and keep the earlier voice clip ready.
    const auto backup = device_leases::LeaseOwner::create("com.zelvo.backup", "job-1").value();
    ASSERT_TRUE(p.leases->acquire_kinds({device_leases::ResourceKind::StorageIo}, backup).has_value());
    const auto refused = p.engine->start_capture(MediaPreviewKind::SystemAudio, 5);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "Zelvo Backup is using the disk. To free it, stop what that tool is doing and try again.");
    EXPECT_EQ(p.working(), 0u);
    EXPECT_EQ(p.engine->capture_status()->phase, PreviewPhase::Ready);

    (void)p.leases->release_owner(backup);
    ASSERT_TRUE(p.engine->start_capture(MediaPreviewKind::SystemAudio, 5).has_value());
    EXPECT_EQ(p.working(), 1u);
    // While one capture runs, a second start is refused even for the other kind, and so are
    // clearing and rendering.
    EXPECT_EQ(p.engine->start_capture(MediaPreviewKind::Voice, 10).error(),
              english_key("backend.mediaPreview.activePreviewRecordingAlready"));
    EXPECT_EQ(p.engine->clear().error(), english_key("backend.mediaPreview.stopPreviewRecordingFirst"));
    EXPECT_EQ(p.engine->render_audio_preview(0, audio_dsp::AudioPreviewEffect::Reverb).error(),
              english_key("backend.mediaPreview.waitForRecordingTo"));
    EXPECT_EQ(p.engine->stop_capture()->kind, MediaPreviewKind::SystemAudio);
    EXPECT_EQ(p.working(), 0u);
}

// The supervisor and four readers can all notice the end of the same capture at nearly the same
// moment. Whichever comes first, the others must see a finished status, with the lease, the ledger
// entry and the partial file gone.
TEST(MediaPreviewEngine, OneFinishingWhenTheSupervisorRacesTheStatusReads) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Preview p(std::chrono::milliseconds(1));
        // This call fails after the stream has started, so the capture ends while it is running
        // rather than at its start.
        p.system->fail_next_call({"read packet size", "lost", 0x88890004});
        ASSERT_TRUE(p.engine->start_capture(MediaPreviewKind::SystemAudio, 5).has_value());
        // The readers use the fixture by reference. Futures from std::async wait for their task
        // when destroyed, and this vector goes before the fixture, so even an assert that leaves
        // the test early can't leave a reader with a dead engine.
        std::vector<std::future<std::expected<MediaPreviewCaptureStatus, std::string>>> readers;
        for (int i = 0; i < 4; ++i)
            readers.push_back(std::async(std::launch::async, [&] {
                // Reading as fast as they can, all four at once.
                return zelvo::testing::read_until([&] { return p.engine->capture_status(); },
                                                  [](const auto& read) { return read && !read->active; },
                                                  std::chrono::seconds(10), std::chrono::milliseconds(0));
            }));
        for (auto& reader : readers) {
            const auto last = reader.get();
            ASSERT_TRUE(last) << last.error();
            EXPECT_FALSE(last->active);
            // No earlier clip exists to fall back on, so the phase is Failed and not Ready as
            // after a failure with a clip in place.
            EXPECT_EQ(last->phase, PreviewPhase::Failed);
        }
        EXPECT_EQ(p.leased(), 0u);
        EXPECT_EQ(p.working(), 0u);
        EXPECT_TRUE(fs::is_empty(p.engine->folder()));
    }
}

TEST(MediaPreviewCommands, ASystemAudioClipThroughZelvoInvoke) {
    testing::PlayingSpeakers machine;
    const auto& folder = machine.folder;
    const auto& state_file = machine.state_file;
    // The child process finds the simulated speakers through the state file named in its
    // environment. The machine is declared first and so outlives the session.
    zelvo::testing::InvokeSession invoke(folder / "data", {{"ZELVO_SIM_AUDIO_STATE", state_file}});

    EXPECT_EQ(testing::ask_hub(invoke, "start_media_preview_capture",
                               {{"kind", "systemAudio"}, {"durationSeconds", 7}})["err"],
              "Escolhe uma duração de 5, 10 ou 15 segundos.");
    // The kind is matched with its letter case, the duration must be a whole number, and the dsp
    // object takes no unknown field. These cases ask only for an error, not for its wording.
    EXPECT_TRUE(
        testing::ask_hub(invoke, "start_media_preview_capture", {{"kind", "SystemAudio"}, {"durationSeconds", 5}})
            .contains("err"));
    EXPECT_TRUE(testing::ask_hub(invoke, "start_media_preview_capture", {{"kind", "voice"}, {"durationSeconds", 5.5}})
                    .contains("err"));
    EXPECT_TRUE(testing::ask_hub(invoke, "render_voice_preview",
                                 {{"request", {{"intensityPercent", 50}, {"dsp", {{"foo", 1}}}}}})
                    .contains("err"));
    EXPECT_TRUE(testing::ask_hub(
                    invoke, "render_voice_preview",
                    {{"request", {{"intensityPercent", 50}, {"dsp", Json::object()}, {"tuning", {{"enabled", true}}}}}})
                    .contains("err"));
    // No clip has been recorded yet, and still the answer is about the intensity: the range is
    // checked before the clip is looked for.
    EXPECT_EQ(testing::ask_hub(invoke, "render_audio_preview",
                               {{"request", {{"effect", "reverb"}, {"intensityPercent", -1}}}})["err"],
              "O parâmetro DSP 'intensityPercent' está fora do intervalo permitido.");
    // An empty dsp object is accepted, so the request gets as far as the missing clip.
    EXPECT_EQ(testing::ask_hub(invoke, "render_voice_preview",
                               {{"request", {{"intensityPercent", 50}, {"dsp", Json::object()}}}})["err"],
              "Grava primeiro um clip de voz.");

    const Json started =
        testing::ask_hub(invoke, "start_media_preview_capture", {{"kind", "systemAudio"}, {"durationSeconds", 5}});
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    EXPECT_EQ(started["ok"]["phase"], "starting");
    // Nothing stops this capture: it runs its five seconds in real time and ends by itself, hence
    // the long limit and the slow polling.
    const Json status =
        zelvo::testing::read_until([&] { return testing::ask_hub(invoke, "get_media_preview_capture_status")["ok"]; },
                                   [](const Json& read) { return read["phase"] == "ready"; }, std::chrono::seconds(20),
                                   std::chrono::milliseconds(200));
    EXPECT_EQ(status["phase"], "ready") << status.dump();
    EXPECT_EQ(status["requestedDurationSeconds"], 5);

    const Json rendered = testing::ask_hub(invoke, "render_audio_preview",
                                           {{"request", {{"effect", "compressor"}, {"intensityPercent", 80}}}});
    ASSERT_TRUE(rendered.contains("ok")) << rendered.dump().substr(0, 300);
    EXPECT_EQ(rendered["ok"]["kind"], "systemAudio");
    EXPECT_GE(rendered["ok"]["durationMs"].get<std::uint64_t>(), 5000u);
    const Json probed = ffprobe_bytes(folder.path(), decoded(rendered["ok"]["afterDataUrl"]));
    EXPECT_EQ(probed["codec_name"], "pcm_s16le");
    // ffprobe gives the sample rate as a string, unlike the channel count, which is a number.
    EXPECT_EQ(probed["sample_rate"], "48000");
    // The recording has already ended by itself, so there is nothing left to stop, although its
    // clip is still there to be cleared.
    EXPECT_EQ(testing::ask_hub(invoke, "stop_media_preview_capture")["err"],
              "Não existe nenhuma gravação de pré-visualização ativa.");
    EXPECT_EQ(testing::ask_hub(invoke, "clear_media_preview")["ok"]["phase"], "idle");
    EXPECT_EQ(invoke.finish(), 0);
    EXPECT_TRUE(fs::is_empty(folder / "data" / "previews" / "media"));
}

}  // namespace
}  // namespace zelvo::audio
