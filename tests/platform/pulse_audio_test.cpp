// The audio ports over a private sound server: the devices and defaults they read, a tone
// played into one null sink and heard through its monitor, the default output and an
// application's route changed and read back by the server's own tools, the change events, and
// a server that dies under a capture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <mutex>
#include <numbers>

#include "platform/audio_capture.hpp"
#include "platform/audio_devices.hpp"
#include "platform/audio_notifications.hpp"
#include "platform/audio_topology_port.hpp"
#include "platform/bluetooth_inventory_port.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/render_endpoints.hpp"
#include "support/pulse_daemon.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using testing::PulseDaemon;
using zelvo::testing::eventually;
using zelvo::testing::NotificationCounts;
using zelvo::testing::trimmed;

// A pacat child playing silence under an application name, ended by its pid: on the default
// sink, which it follows when the default changes, or held on the sink named.
class PlayingApplication {
public:
    PlayingApplication(const PulseDaemon& daemon, const std::string& name, const std::string& sink = "")
        : pid_(testing::spawn_child(arguments(name, sink), daemon.environment())) {
        EXPECT_GT(pid_, 0) << "no pacat";
    }
    ~PlayingApplication() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PlayingApplication(const PlayingApplication&) = delete;
    PlayingApplication& operator=(const PlayingApplication&) = delete;
    [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

private:
    static std::vector<std::string> arguments(const std::string& name, const std::string& sink) {
        std::vector<std::string> arguments{"pacat", "--playback", "--client-name=" + name};
        if (!sink.empty()) arguments.push_back("--device=" + sink);
        arguments.emplace_back("/dev/zero");
        return arguments;
    }

    pid_t pid_ = -1;
};

// The sink each session of the process plays on, read through the topology port.
std::vector<std::string> sinks_of(AudioTopologyPort& topology, std::uint32_t pid) {
    std::vector<std::string> sinks;
    if (!topology.begin_read()) return sinks;
    for (const std::string sink : {"first", "second"}) {
        const std::size_t count = topology.count_sessions(sink).value_or(0);
        for (std::size_t i = 0; i < count; ++i)
            if (auto identity = topology.session_identity(sink, i); identity && identity->process_id == pid)
                sinks.push_back(sink);
    }
    topology.end_read();
    return sinks;
}

TEST(PulseAudio, ListsTheServersDevicesAndDefaults) {
    PulseDaemon daemon;
    ASSERT_EQ(
        daemon.pactl({"load-module", "module-null-source", "source_name=mic", "description=Microphone"}).exit_code, 0);
    const auto audio = connect_pulse_audio(std::chrono::seconds(5));
    ASSERT_TRUE(audio.has_value());

    // Devices: both sinks render, the null source captures; no monitor is a microphone.
    const auto endpoints = audio->devices->endpoints();
    ASSERT_TRUE(endpoints.has_value()) << endpoints.error();
    std::vector<std::pair<std::string, DataFlow>> listed;
    for (const auto& e : *endpoints) listed.emplace_back(e.key, e.flow);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, DataFlow>>{
                          {"first", DataFlow::Render}, {"second", DataFlow::Render}, {"mic", DataFlow::Capture}}));
    EXPECT_EQ(audio->devices->default_endpoint(DataFlow::Render)->key, "first");
    EXPECT_EQ(*audio->devices->endpoint_id({"second", DataFlow::Render}), "pulse:second");
    EXPECT_EQ(audio->devices->describe({"second", DataFlow::Render})->name, "Second");
    const auto config = audio->devices->default_config({"first", DataFlow::Render}, DataFlow::Render);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->channels, 2);
    EXPECT_EQ(config->sample_rate, 44100u);
    EXPECT_FALSE(audio->devices->describe({"first.monitor", DataFlow::Capture}).has_value());

    // Render endpoints and the routing view agree.
    const auto rows = audio->render_endpoints->list();
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_TRUE((*rows)[0].isDefault);
    EXPECT_EQ((*rows)[1].name, "Second");
    auto& topology = *audio->topology;
    ASSERT_TRUE(topology.begin_read().has_value());
    EXPECT_EQ(topology.count_endpoints(DataFlow::Render).value(), 2u);
    EXPECT_EQ(topology.count_endpoints(DataFlow::Capture).value(), 1u);
    EXPECT_EQ(topology.default_endpoint(DataFlow::Render, AudioRole::Multimedia), "first");
    EXPECT_EQ(topology.endpoint_name("mic").value(), "Microphone");
    topology.end_read();

    // No BlueZ on this machine's bus answers an empty inventory.
    auto query = audio->bluetooth->find_association_endpoints("", {});
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ((*query)->results()->records.size(), 0u);
}

TEST(PulseAudio, HearsAPlayedToneThroughTheSinksMonitor) {
    PulseDaemon daemon;
    const auto audio = connect_pulse_audio(std::chrono::seconds(5));
    ASSERT_TRUE(audio.has_value());
    constexpr std::uint32_t rate = 48000;
    constexpr float amplitude = 0.5F;

    auto recording = audio->capture->open({.kind = CaptureSourceRequest::Kind::SystemOutput,
                                           .endpoint_id = "second",
                                           .sample_rate = rate,
                                           .channels = 2});
    ASSERT_TRUE(recording.has_value()) << recording.error().text;
    ASSERT_TRUE((*recording)->start().has_value());

    double phase = 0;
    auto tone = audio->devices->build_output_stream(
        {"second", DataFlow::Render}, {.channels = 1, .sample_rate = rate},
        std::function<void(std::span<std::int16_t>)>([&](std::span<std::int16_t> out) {
            for (auto& sample : out) {
                sample = static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(phase)));
                phase += 2 * std::numbers::pi * 440 / rate;
            }
        }),
        nullptr, std::chrono::seconds(5));
    ASSERT_TRUE(tone.has_value()) << tone.error();
    ASSERT_TRUE((*tone)->play().has_value());

    // Half a second of sound: the loud part holds the tone's level in both channels.
    std::vector<float> heard;
    std::vector<std::byte> bytes;
    const bool enough = eventually([&] {
        (*recording)->wait(std::chrono::milliseconds(20));
        while ((*recording)->next_packet_size().value_or(0) > 0) {
            if (!(*recording)->read_packet(bytes)) return false;
            const std::size_t before = heard.size();
            heard.resize(before + bytes.size() / sizeof(float));
            std::memcpy(heard.data() + before, bytes.data(), bytes.size());
        }
        return heard.size() >= 2 * rate;
    });
    ASSERT_TRUE(enough) << heard.size();
    tone->reset();
    // The level of each 10 ms of the last half second; the median stands for the tone even when
    // a loaded machine let the player run dry for a moment.
    const std::span<const float> late = std::span<const float>(heard).last(rate);
    std::vector<double> levels;
    float peak = 0;
    for (std::size_t at = 0; at + 960 <= late.size(); at += 960) {
        double energy = 0;
        for (const float sample : late.subspan(at, 960)) {
            peak = std::max(peak, std::abs(sample));
            energy += double{sample} * sample;
        }
        levels.push_back(std::sqrt(energy / 960));
    }
    std::ranges::nth_element(levels, levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2));
    EXPECT_NEAR(peak, amplitude, 0.02);
    EXPECT_NEAR(levels[levels.size() / 2], amplitude / std::numbers::sqrt2, 0.02);
    EXPECT_TRUE((*recording)->stop().has_value());

    // One process's sound cannot be taken apart on this server: refused at its step.
    auto application = audio->capture->open({.kind = CaptureSourceRequest::Kind::Application, .process_id = 1});
    ASSERT_FALSE(application.has_value());
    EXPECT_EQ(application.error().step, capture_step::open_application_loopback);
}

TEST(PulseAudio, SetsTheDefaultOutputAndAnApplicationsRoute) {
    PulseDaemon daemon;
    const auto audio = connect_pulse_audio(std::chrono::seconds(5));
    ASSERT_TRUE(audio.has_value());
    auto& topology = *audio->topology;

    ASSERT_TRUE(topology.default_device_policy()->set_default_endpoint("second", AudioRole::Console).has_value());
    EXPECT_EQ(trimmed(daemon.pactl({"get-default-sink"}).standard_output), "second");
    ASSERT_TRUE(topology.begin_read().has_value());
    EXPECT_EQ(topology.default_endpoint(DataFlow::Render, AudioRole::Communications), "second");
    topology.end_read();
    EXPECT_EQ(topology.default_device_policy()->set_default_endpoint("nowhere", AudioRole::Console).error().code,
              0x80070490u);
    ASSERT_TRUE(topology.default_device_policy()->set_default_endpoint("first", AudioRole::Console).has_value());

    // The player starts on the default; its route moves it and is stored for its name.
    const auto route = topology.application_route_policy();
    ASSERT_NE(route, nullptr);
    const std::string device_path = "\\\\?\\SWD#MMDEVAPI#second#{e6327cad-dcec-4949-ae8a-991e976a79d2}";
    {
        const PlayingApplication player(daemon, "tonegen");
        ASSERT_TRUE(eventually([&] { return sinks_of(topology, player.pid()) == std::vector<std::string>{"first"}; }));
        EXPECT_EQ(route->persisted_endpoint(player.pid(), DataFlow::Render, AudioRole::Console).value(), std::nullopt);
        ASSERT_TRUE(
            route->set_persisted_endpoint(player.pid(), DataFlow::Render, AudioRole::Console, device_path).has_value());
        EXPECT_EQ(sinks_of(topology, player.pid()), std::vector<std::string>{"second"});
        EXPECT_EQ(route->persisted_endpoint(player.pid(), DataFlow::Render, AudioRole::Multimedia).value(), "second");
    }
    // Its next stream follows the stored route; clearing the route sends it back to the default.
    const PlayingApplication again(daemon, "tonegen");
    ASSERT_TRUE(eventually([&] { return sinks_of(topology, again.pid()) == std::vector<std::string>{"second"}; }));
    ASSERT_TRUE(
        route->set_persisted_endpoint(again.pid(), DataFlow::Render, AudioRole::Console, std::nullopt).has_value());
    EXPECT_EQ(sinks_of(topology, again.pid()), std::vector<std::string>{"first"});
    EXPECT_EQ(route->persisted_endpoint(again.pid(), DataFlow::Render, AudioRole::Console).value(), std::nullopt);
}

TEST(PulseAudio, TellsTheWatchOfDevicesDefaultsAndSessions) {
    PulseDaemon daemon;
    const auto audio = connect_pulse_audio(std::chrono::seconds(5));
    ASSERT_TRUE(audio.has_value());
    auto enumerator = audio->notifications->open();
    ASSERT_TRUE(enumerator.has_value());
    auto counts = std::make_shared<NotificationCounts>();
    ASSERT_TRUE((*enumerator)->register_endpoint_callback(counts).has_value());
    ASSERT_EQ((*enumerator)->count_render_endpoints().value(), 2u);
    auto manager = (*enumerator)->activate_session_manager("first");
    ASSERT_TRUE(manager.has_value());
    ASSERT_TRUE((*manager)->register_session_notification(counts).has_value());

    // A sink loaded and unloaded: it and its monitor come and go.
    const auto loaded = daemon.pactl({"load-module", "module-null-sink", "sink_name=third"});
    ASSERT_EQ(loaded.exit_code, 0);
    EXPECT_TRUE(eventually([&] { return counts->added == 2; })) << counts->added;
    ASSERT_EQ(daemon.pactl({"unload-module", trimmed(loaded.standard_output)}).exit_code, 0);
    EXPECT_TRUE(eventually([&] { return counts->removed == 2; })) << counts->removed;

    ASSERT_EQ(daemon.pactl({"set-default-sink", "second"}).exit_code, 0);
    EXPECT_TRUE(eventually([&] { return counts->defaults >= 1; }));

    // A session on the other sink is not this manager's; one on its sink is. Each player is
    // held on its sink: one on the default would follow the default, wherever it was when
    // the player got to the server. The watch tells of sessions in the server's order, so
    // once the other sink's listener has heard of the first, this one must not have.
    auto other_manager = (*enumerator)->activate_session_manager("second");
    ASSERT_TRUE(other_manager.has_value());
    const auto other_counts = std::make_shared<NotificationCounts>();
    ASSERT_TRUE((*other_manager)->register_session_notification(other_counts).has_value());
    const PlayingApplication elsewhere(daemon, "elsewhere", "second");
    ASSERT_TRUE(eventually([&] { return other_counts->sessions == 1; })) << other_counts->sessions;
    EXPECT_EQ(counts->sessions, 0);
    const PlayingApplication here(daemon, "here", "first");
    EXPECT_TRUE(eventually([&] { return counts->sessions == 1; })) << counts->sessions;
    EXPECT_EQ((*manager)->session_count().value_or(0), 1);
    EXPECT_EQ((*other_manager)->session_count().value_or(0), 1);
    EXPECT_EQ(other_counts->sessions, 1);
    ASSERT_TRUE((*enumerator)->unregister_endpoint_callback(counts).has_value());
}

TEST(PulseAudio, EndsAStreamWithItsErrorWhenItsDeviceIsUnloaded) {
    PulseDaemon daemon;
    const auto loaded = daemon.pactl({"load-module", "module-null-sink", "sink_name=third"});
    ASSERT_EQ(loaded.exit_code, 0);
    const auto audio = connect_pulse_audio(std::chrono::seconds(5));
    ASSERT_TRUE(audio.has_value());
    std::atomic<int> errors = 0;
    auto output = audio->devices->build_output_stream(
        {"third", DataFlow::Render}, {.channels = 2, .sample_rate = 48000},
        std::function<void(std::span<float>)>([](std::span<float> out) { std::ranges::fill(out, 0.0F); }),
        [&](std::string_view text) {
            EXPECT_EQ(text, "The requested device is no longer available.");
            ++errors;
        },
        std::chrono::seconds(5));
    ASSERT_TRUE(output.has_value()) << output.error();
    ASSERT_TRUE((*output)->play().has_value());
    auto playback = audio->render_endpoints->open("third", 48000);
    ASSERT_TRUE(playback.has_value()) << playback.error();
    ASSERT_TRUE((*playback)->start().has_value());

    ASSERT_EQ(daemon.pactl({"unload-module", trimmed(loaded.standard_output)}).exit_code, 0);
    EXPECT_TRUE(eventually([&] { return errors == 1; }));
    EXPECT_TRUE(eventually([&] { return !(*playback)->current_padding().has_value(); }));
    EXPECT_EQ((*playback)->current_padding().error(), "The audio device was unplugged (device invalidated).");
}

TEST(PulseAudio, EndsStreamsWithTheirErrorWhenTheServerDies) {
    PulseDaemon daemon;
    const auto audio = connect_pulse_audio(std::chrono::seconds(5));
    ASSERT_TRUE(audio.has_value());
    auto recording = audio->capture->open({.kind = CaptureSourceRequest::Kind::SystemOutput});
    ASSERT_TRUE(recording.has_value()) << recording.error().text;
    ASSERT_TRUE((*recording)->start().has_value());
    std::atomic<int> stream_errors = 0;
    std::mutex text_mutex;
    std::string stream_error;
    auto voice = audio->devices->build_capture_stream(
        {"first", DataFlow::Render}, {.channels = 1, .sample_rate = 16000},
        std::function<void(std::span<const float>)>([](std::span<const float>) {}),
        [&](std::string_view text) {
            const std::lock_guard lock(text_mutex);
            stream_error = text;
            ++stream_errors;
        },
        std::chrono::seconds(5));
    ASSERT_TRUE(voice.has_value()) << voice.error();
    ASSERT_TRUE((*voice)->play().has_value());

    daemon.stop(SIGKILL);
    std::optional<CaptureStepFailure> failure;
    EXPECT_TRUE(eventually([&] {
        (*recording)->wait(std::chrono::milliseconds(20));
        auto size = (*recording)->next_packet_size();
        if (!size) failure = size.error();
        std::vector<std::byte> bytes;
        if (size && *size > 0) (void)(*recording)->read_packet(bytes);
        return failure.has_value();
    }));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, capture_step::read_packet_size);
    EXPECT_TRUE(eventually([&] { return stream_errors == 1; }));
    const std::lock_guard lock(text_mutex);
    EXPECT_EQ(stream_error, "The requested device is no longer available.");
}

}  // namespace
}  // namespace zelvo::platform
