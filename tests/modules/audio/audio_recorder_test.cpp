// The recorder on the simulated audio system: validation, the WAV files it writes (with ffprobe
// as the oracle), the sample conversion, the packet flags, each failing step, the RIFF limit and
// the process-loopback activation that never completes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_write.hpp"
#include "modules/audio/audio_recorder.hpp"
#include "modules/voice/sim_audio.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::audio {
namespace {

using Json = nlohmann::json;
using Phase = RecordingPhase;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

std::vector<std::int16_t> pcm16_data(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

Json ffprobe_stream(const std::filesystem::path& path) {
    const auto probed = zelvo::testing::run_program(
        {"ffprobe", "-v", "error", "-print_format", "json", "-show_streams", path.string()});
    EXPECT_EQ(probed.exit_code, 0) << probed.standard_error;
    return Json::parse(probed.standard_output)["streams"][0];
}

// A machine with a default output and the recorder over its capture clients.
struct Machine {
    zelvo::testing::TempDir folder;
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    explicit Machine(std::uint64_t data_limit = riff_data_limit) : recorder(options(data_limit)) {}

    RecorderOptions options(std::uint64_t data_limit) {
        system->add(voice::testing::speaker("speakers"));
        system->set_default(platform::DataFlow::Render, "speakers");
        RecorderOptions options;
        options.capture = system->audio_capture();
        options.data_limit = data_limit;
        options.activation_limit = std::chrono::milliseconds(300);
        return options;
    }
    void queue(std::vector<platform::SimCapturePacket> packets, const std::string& source = "speakers") {
        system->queue_capture_packets(source, std::move(packets));
    }
    // Polls the status until it reaches `phase` (10 s at most).
    RecordingStatus wait_for(Phase phase) {
        auto status = zelvo::testing::read_until([&] { return recorder.status(); },
                                                 [&](const auto& read) { return !read || read->phase == phase; });
        EXPECT_TRUE(status.has_value());
        return status.value_or(RecordingStatus{});
    }
    // Polls the status until the recording has written `frames` frames (10 s at most).
    bool wait_for_frames(std::uint64_t frames) {
        return zelvo::testing::eventually(
            [&] { return recorder.status().value_or(RecordingStatus{}).framesWritten >= frames; });
    }
    AudioRecorder recorder;
};

RecordingConfig stereo(RecordingEncoding encoding = RecordingEncoding::Pcm16) {
    RecordingConfig config;
    config.encoding = encoding;
    return config;
}

TEST(AudioRecorder, RefusesABadRequestBeforeAnythingIsCreated) {
    using Change = void (*)(RecordingConfig&);
    const struct {
        std::string name;
        Change change;
        std::string text;  // empty: accepted
    } cases[] = {
        {"22050 Hz", [](RecordingConfig& c) { c.sample_rate = 22050; },
         "sample rate must be 44100, 48000, or 96000 Hz"},
        {"no channel", [](RecordingConfig& c) { c.channels = 0; }, "channel count must be mono or stereo"},
        {"three channels", [](RecordingConfig& c) { c.channels = 3; }, "channel count must be mono or stereo"},
        {"0 s", [](RecordingConfig& c) { c.max_duration_seconds = 0; },
         "maximum duration must be between 1 second and 24 hours"},
        {"86401 s", [](RecordingConfig& c) { c.max_duration_seconds = 86401; },
         "maximum duration must be between 1 second and 24 hours"},
        {"process 0",
         [](RecordingConfig& c) {
             c.source = ApplicationSource{0, true};
         },
         "application recording requires a non-zero process id"},
        {"empty id", [](RecordingConfig& c) { c.source = SystemOutputSource{""}; }, "the endpoint id is invalid"},
        {"2049 bytes", [](RecordingConfig& c) { c.source = MicrophoneSource{std::string(2049, 'x')}; },
         "the endpoint id is invalid"},
        {"NUL", [](RecordingConfig& c) { c.source = SystemOutputSource{std::string("a\0b", 3)}; },
         "the endpoint id is invalid"},
        {"2048 bytes and 24 h",
         [](RecordingConfig& c) {
             c.max_duration_seconds = 86400;
             c.source = SystemOutputSource{std::string(2048, 'x')};
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        const auto folder = machine.folder / "out";
        RecordingConfig config;
        c.change(config);
        const auto started = machine.recorder.start(config, folder);
        if (c.text.empty()) {
            ASSERT_TRUE(started.has_value()) << started.error().message();
            EXPECT_EQ(started->phase, Phase::Starting);
            continue;
        }
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().message(), c.text);
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_EQ(machine.recorder.status()->phase, Phase::Idle);
    }
}

TEST(AudioRecorder, WritesTheSamplesItIsGivenAsPcm16) {
    Machine machine;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    machine.queue({{{1.5f, -1.5f, 0.5f, nan}, {.discontinuity = true}},
                   {{0.25f, 0.25f, 0.25f, 0.25f}, {.silent = true, .timestamp_error = true}},
                   {{0.5f, -0.5f}, {}}});
    const auto started = machine.recorder.start(stereo(), machine.folder.path());
    ASSERT_TRUE(started.has_value()) << started.error().message();
    const RecordingStatus recording = machine.wait_for(Phase::Recording);
    EXPECT_EQ(recording.bytesWritten, 0u);
    ASSERT_TRUE(machine.wait_for_frames(5));
    const auto live = machine.recorder.status();
    EXPECT_EQ(live->peak, 0.5f);  // of the latest packet
    EXPECT_EQ(live->discontinuities, 1u);
    EXPECT_EQ(live->timestampErrors, 1u);

    const auto stopped = machine.recorder.stop();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().message();
    EXPECT_EQ(stopped->phase, Phase::Complete);
    EXPECT_EQ(stopped->framesWritten, 5u);
    EXPECT_EQ(stopped->bytesWritten, 20u);
    EXPECT_EQ(stopped->peak, 0.0f);
    EXPECT_FALSE(stopped->partialPath.has_value());
    const std::filesystem::path output = *stopped->outputPath;
    EXPECT_EQ(output.filename(), "ZelvoAudio-" + *stopped->recordingId + ".wav");
    EXPECT_FALSE(
        std::filesystem::exists(output.parent_path() / ("ZelvoAudio-" + *stopped->recordingId + ".partial.wav")));
    const auto bytes = file_bytes(output);
    EXPECT_EQ(pcm16_data(bytes), (std::vector<std::int16_t>{32767, -32767, 16384, 0, 0, 0, 0, 0, 16384, -16384}));
    EXPECT_EQ(u32_at(bytes, 4), 56u);
    const Json probed = ffprobe_stream(output);
    EXPECT_EQ(probed["codec_name"], "pcm_s16le");
    EXPECT_EQ(probed["channels"], 2);
    EXPECT_EQ(probed["sample_rate"], "48000");
}

// A person's recording is named by its local start time, and never takes a name already used by
// a finished or a partial recording.
TEST(RecordingNames, ReadTheLocalStartTimeAndStayUnique) {
    const char* zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    ::setenv("TZ", "Europe/Lisbon", 1);
    ::tzset();
    // 2026-12-28 14:05:09 UTC, winter time in Lisbon; 2026-07-01 08:00:00 UTC, summer time.
    EXPECT_EQ(local_stamp(1798466709123), "2026-12-28 14.05.09");
    EXPECT_EQ(local_stamp(1782892800000), "2026-07-01 09.00.00");
    if (zone) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();

    testing::TempDir folder;
    const std::string stem = "Gravação 2026-12-28 14.05.09";
    const struct {
        std::vector<std::string> taken;
        std::string chosen;
    } cases[] = {
        {{}, stem + ".wav"},
        {{stem + ".wav"}, stem + " (2).wav"},
        {{stem + ".partial.wav"}, stem + " (2).wav"},
        {{stem + ".wav", stem + " (2).partial.wav"}, stem + " (3).wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const auto dir = folder / std::to_string(&c - cases);
        std::filesystem::create_directories(dir);
        for (const auto& name : c.taken) testing::write_text(dir / name, "");
        const auto paths = free_recording_paths(dir, stem, readable_name_attempts);
        ASSERT_TRUE(paths.has_value());
        EXPECT_EQ(paths->final_path, dir / c.chosen);
        EXPECT_EQ(paths->partial_path.filename().string(), c.chosen.substr(0, c.chosen.size() - 4) + ".partial.wav");
    }
    testing::write_text(folder / "0" / (stem + ".wav"), "");
    EXPECT_FALSE(free_recording_paths(folder / "0", stem, 1).has_value());

    // A titled recording lands under such a name.
    Machine machine;
    machine.queue({{{0.5f, -0.5f}, {}}});
    const auto started = machine.recorder.start(stereo(), machine.folder.path(), "Gravação");
    ASSERT_TRUE(started.has_value()) << started.error().message();
    const std::string name = std::filesystem::path(*started->outputPath).filename().string();
    EXPECT_TRUE(name.starts_with("Gravação 20") && name.ends_with(".wav") && name.size() == stem.size() + 4) << name;
    ASSERT_TRUE(machine.recorder.stop().has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(*started->outputPath));
}

TEST(AudioRecorder, WritesFloatsUnchangedInAMonoFile) {
    Machine machine;
    machine.queue({{{0.1f, -0.75f, 2.0f}, {}}});
    RecordingConfig config = stereo(RecordingEncoding::Float32);
    config.channels = 1;
    config.sample_rate = 44100;
    ASSERT_TRUE(machine.recorder.start(config, machine.folder.path()).has_value());
    ASSERT_TRUE(machine.wait_for_frames(3));
    const auto stopped = machine.recorder.stop();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->bytesWritten, stopped->framesWritten * 4);
    const auto bytes = file_bytes(*stopped->outputPath);
    std::vector<float> samples(3);
    std::memcpy(samples.data(), bytes.data() + 44, 12);
    EXPECT_EQ(samples, (std::vector<float>{0.1f, -0.75f, 2.0f}));
    EXPECT_EQ(bytes[32], 4);  // block align
    const Json probed = ffprobe_stream(*stopped->outputPath);
    EXPECT_EQ(probed["codec_name"], "pcm_f32le");
    EXPECT_EQ(probed["channels"], 1);
    EXPECT_EQ(probed["sample_rate"], "44100");
}

TEST(AudioRecorder, AStopBeforeAnyPacketLeavesAnEmptyValidFile) {
    Machine machine;
    ASSERT_TRUE(machine.recorder.start(stereo(), machine.folder.path()).has_value());
    const auto stopped = machine.recorder.stop();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().message();
    EXPECT_EQ(stopped->phase, Phase::Complete);
    EXPECT_EQ(stopped->bytesWritten, 0u);
    const auto bytes = file_bytes(*stopped->outputPath);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(u32_at(bytes, 4), 36u);
    EXPECT_EQ(u32_at(bytes, 40), 0u);
    EXPECT_EQ(ffprobe_stream(*stopped->outputPath)["codec_name"], "pcm_s16le");
    EXPECT_EQ(machine.recorder.stop().error().message(), "no recording is active");
}

// Each failing step is named with the platform's own text, and a recording that failed before
// any sound came leaves no file behind.
TEST(AudioRecorder, ReportsTheStepThatFailedAndLeavesNoEmptyFile) {
    const struct {
        std::string step;
        RecordingSource source;
        std::string text;
    } cases[] = {
        {"initialize COM", SystemOutputSource{}, "audio capture failed: initialize COM: no COM"},
        {"open default audio device", SystemOutputSource{}, "audio capture failed: open default audio device: no COM"},
        {"", SystemOutputSource{"gone"}, "audio capture failed: open selected audio device: Element not found."},
        {"activate audio client", MicrophoneSource{"speakers"}, "audio capture failed: activate audio client: no COM"},
        {"initialize capture client", SystemOutputSource{}, "audio capture failed: initialize capture client: no COM"},
        {"start capture stream", SystemOutputSource{}, "audio capture failed: start capture stream: no COM"},
        {"read packet size", SystemOutputSource{}, "audio capture failed: read packet size: no COM"},
        {"stop capture stream", SystemOutputSource{}, "audio capture failed: stop capture stream: no COM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Machine machine;
        if (!c.step.empty()) machine.system->fail_next_call({c.step, "no COM", 0x80004005});
        RecordingConfig config = stereo();
        config.source = c.source;
        ASSERT_TRUE(machine.recorder.start(config, machine.folder.path()).has_value());
        if (c.step == "stop capture stream") {
            machine.wait_for(Phase::Recording);
            (void)machine.recorder.stop();
        }
        const RecordingStatus failed = machine.wait_for(Phase::Failed);
        EXPECT_EQ(failed.phase, Phase::Failed);
        EXPECT_EQ(failed.error, c.text);
        EXPECT_FALSE(failed.partialPath.has_value());
        EXPECT_TRUE(std::filesystem::is_empty(machine.folder.path()));
    }
}

// Sound recorded before the device failed is the person's: it stays as a playable file.
TEST(AudioRecorder, KeepsTheSoundRecordedBeforeAFailure) {
    Machine machine;
    machine.queue({{{0.5f, 0.5f}, {}}});
    ASSERT_TRUE(machine.recorder.start(stereo(), machine.folder.path()).has_value());
    ASSERT_TRUE(machine.wait_for_frames(1));
    machine.system->fail_next_call({"read packet size", "unplugged", 0x88890004});
    const RecordingStatus failed = machine.wait_for(Phase::Failed);
    EXPECT_EQ(failed.error, "audio capture failed: read packet size: unplugged");
    ASSERT_TRUE(failed.partialPath.has_value());
    const auto bytes = file_bytes(*failed.partialPath);
    EXPECT_EQ(bytes.size(), 44u + 4u);
    EXPECT_EQ(u32_at(bytes, 40), 4u);
    EXPECT_EQ(ffprobe_stream(*failed.partialPath)["codec_name"], "pcm_s16le");
}

TEST(AudioRecorder, EndsAtTheRiffLimitWithAValidPartialFile) {
    Machine machine(/*data_limit=*/10);
    machine.queue({{{0.5f, 0.5f}, {}}, {{0.5f, 0.5f}, {}}, {{0.5f, 0.5f, 0.5f, 0.5f}, {}}});
    ASSERT_TRUE(machine.recorder.start(stereo(), machine.folder.path()).has_value());
    const RecordingStatus failed = machine.wait_for(Phase::Failed);
    EXPECT_EQ(failed.error, "this WAV recording reached the 4 GB RIFF limit");
    ASSERT_TRUE(failed.partialPath.has_value());
    const auto bytes = file_bytes(*failed.partialPath);
    EXPECT_EQ(bytes.size(), 44u + 8u);  // the two packets before the limit
    EXPECT_EQ(u32_at(bytes, 40), 8u);
    EXPECT_EQ(ffprobe_stream(*failed.partialPath)["codec_name"], "pcm_s16le");
    EXPECT_EQ(machine.recorder.stop().error().message(), "no recording is active");
}

TEST(AudioRecorder, AProcessLoopbackThatNeverActivatesFailsInTime) {
    Machine machine;
    machine.system->stall_process_loopback(true);
    RecordingConfig config = stereo();
    config.source = ApplicationSource{4242, false};
    ASSERT_TRUE(machine.recorder.start(config, machine.folder.path()).has_value());
    const RecordingStatus failed = machine.wait_for(Phase::Failed);
    EXPECT_EQ(failed.error,
              "audio capture failed: open application loopback: the activation did not complete "
              "within 300 ms");

    // Once it activates, the process's packets are recorded.
    machine.system->stall_process_loopback(false);
    machine.queue({{{0.5f, 0.5f}, {}}}, "process:4242");
    ASSERT_TRUE(machine.recorder.start(config, machine.folder.path()).has_value());
    ASSERT_TRUE(machine.wait_for_frames(1));
    EXPECT_EQ(machine.recorder.stop()->phase, Phase::Complete);
}

TEST(AudioRecorder, OneRecordingAtATimeAndTheMaximumDurationEndsIt) {
    Machine machine;
    RecordingConfig config = stereo();
    config.max_duration_seconds = 1;
    const auto first = machine.recorder.start(config, machine.folder.path());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(machine.recorder.start(config, machine.folder.path()).error().message(), "a recording is already active");
    const RecordingStatus ended = machine.wait_for(Phase::Complete);
    EXPECT_EQ(ended.phase, Phase::Complete);
    EXPECT_GE(ended.elapsedMs, 1000u);
    EXPECT_EQ(machine.recorder.stop().error().message(), "no recording is active");
    EXPECT_EQ(machine.recorder.status()->phase, Phase::Complete);
    const auto second = machine.recorder.start(config, machine.folder.path());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->recordingId, first->recordingId);
}

// A source that never runs dry for its first eight seconds: every look finds another small
// packet, as when the source delivers faster than the recorder writes.
class EndlessCapture final : public platform::AudioCapture {
    class Client final : public platform::CaptureClient {
    public:
        std::expected<void, platform::CaptureStepFailure> start() override {
            until_ = std::chrono::steady_clock::now() + std::chrono::seconds(8);
            return {};
        }
        void wait(std::chrono::milliseconds) override {}
        std::expected<std::uint32_t, platform::CaptureStepFailure> next_packet_size() override {
            return std::chrono::steady_clock::now() < until_ ? frames : 0;
        }
        std::expected<platform::PacketFlags, platform::CaptureStepFailure> read_packet(
            std::vector<std::byte>& bytes) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bytes.assign(std::size_t{frames} * 2 * sizeof(float), std::byte{0});
            return platform::PacketFlags{};
        }
        std::expected<void, platform::CaptureStepFailure> stop() override { return {}; }

    private:
        static constexpr std::uint32_t frames = 48;
        std::chrono::steady_clock::time_point until_;
    };

public:
    std::expected<std::unique_ptr<platform::CaptureClient>, platform::CaptureStepFailure> open(
        const platform::CaptureSourceRequest&) override {
        return std::make_unique<Client>();
    }
};

TEST(AudioRecorder, AStopOrTheTimeLimitEndsTheRecordingWhileTheSourceKeepsDelivering) {
    zelvo::testing::TempDir folder;
    AudioRecorder recorder(RecorderOptions{.capture = std::make_shared<EndlessCapture>()});
    const auto wait_for = [&](auto reached) {
        return zelvo::testing::read_until([&] { return *recorder.status(); }, reached);
    };

    ASSERT_TRUE(recorder.start(stereo(), folder.path()).has_value());
    (void)wait_for([](const RecordingStatus& status) { return status.framesWritten > 0; });
    const auto asked = std::chrono::steady_clock::now();
    const auto stopped = recorder.stop();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().message();
    EXPECT_EQ(stopped->phase, Phase::Complete);
    EXPECT_GT(stopped->framesWritten, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));

    RecordingConfig limited = stereo();
    limited.max_duration_seconds = 1;
    ASSERT_TRUE(recorder.start(limited, folder.path()).has_value());
    // It ends once the file holds the limit's second of sound, long before the source runs dry.
    const RecordingStatus ended =
        wait_for([](const RecordingStatus& status) { return status.phase == Phase::Complete; });
    EXPECT_EQ(ended.phase, Phase::Complete);
    EXPECT_GE(ended.framesWritten, 48000u);
}

TEST(AudioRecorder, StatusJson) {
    EXPECT_EQ(*json::write_compact(json::to_value(RecordingStatus{})),
              R"({"phase":"idle","recordingId":null,"source":null,"outputPath":null,"partialPath":null,)"
              R"("sampleRate":48000,"channels":2,"encoding":"pcm16","startedAtUnixMs":null,"elapsedMs":0,)"
              R"("framesWritten":0,"bytesWritten":0,"peak":0.0,"rms":0.0,"discontinuities":0,)"
              R"("timestampErrors":0,"error":null})");
    RecordingStatus levels;
    levels.peak = 0.1f;
    levels.rms = 0.5f;
    levels.source = ApplicationSource{7, false};
    const std::string text = *json::write_compact(json::to_value(levels));
    EXPECT_NE(text.find(R"("peak":0.1,"rms":0.5)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("source":{"kind":"application","process_id":7,"include_tree":false})"), std::string::npos);
    levels.source = SystemOutputSource{};
    EXPECT_NE(json::write_compact(json::to_value(levels))->find(R"({"kind":"systemOutput","endpoint_id":null})"),
              std::string::npos);
}

TEST(AudioRecorder, TheMusicFolderComesFromTheEnvironment) {
    const struct {
        std::optional<std::string> music;
        std::optional<std::string> home;
        std::optional<std::string> folder;
    } cases[] = {
        {"/music", "/home/u", "/music/Zelvo Audio"},
        {std::nullopt, "/home/u", "/home/u/Music/Zelvo Audio"},
        {"", "/home/u", "/home/u/Music/Zelvo Audio"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        platform::FakeEnvironment environment;
        if (c.music) environment.set("XDG_MUSIC_DIR", *c.music);
        if (c.home) environment.set("HOME", *c.home);
        const auto folder = default_recording_folder(environment);
        if (c.folder) {
            EXPECT_EQ(folder.value(), *c.folder);
        } else {
            EXPECT_EQ(folder.error().message(), "recording path is unavailable");
        }
    }
}

}  // namespace
}  // namespace zelvo::audio
