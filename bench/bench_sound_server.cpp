// The sound-server audio ports against the server's own tools, on a private daemon started for
// the run: how long a click takes from being written into a null sink to being read from its
// monitor (our output stream and capture client, then pacat into parec), and the CPU a second
// of running 48 kHz mono capture costs (our capture stream in this process, then parec).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/audio_capture.hpp"
#include "platform/audio_devices.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "support/pulse_daemon.hpp"

namespace {

using namespace zelvo::platform;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t rate = 48000;
constexpr std::size_t click_frames = 480;

zelvo::testing::PulseDaemon& daemon() {
    static zelvo::testing::PulseDaemon instance;
    return instance;
}

// A child with a pipe to its standard input or from its standard output.
struct Piped {
    pid_t pid = -1;
    int fd = -1;
    Piped(std::vector<std::string> arguments, bool reads) {
        int ends[2];
        if (::pipe(ends) != 0) return;
        const int child_end = reads ? ends[0] : ends[1];
        fd = reads ? ends[1] : ends[0];
        const int saved = ::dup(reads ? 0 : 1);
        ::dup2(child_end, reads ? 0 : 1);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        pid = zelvo::testing::spawn_child(std::move(arguments), daemon().environment());
        ::dup2(saved, reads ? 0 : 1);
        ::close(saved);
        ::close(child_end);
    }
    ~Piped() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(fd);
    }
};

// CPU seconds a process has used (utime + stime in /proc/<pid>/stat).
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double own_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void click_latency_ours(benchmark::State& state) {
    (void)daemon();
    auto audio = connect_pulse_audio(std::chrono::seconds(5));
    if (!audio) return state.SkipWithError("no sound server");
    auto recording = audio->capture->open({.kind = CaptureSourceRequest::Kind::SystemOutput,
                                           .endpoint_id = "second",
                                           .sample_rate = rate,
                                           .channels = 1});
    if (!recording || !(*recording)->start()) return state.SkipWithError("no capture");
    std::atomic<bool> click = false;
    auto output = audio->devices->build_output_stream(
        {"second", DataFlow::Render}, {.channels = 1, .sample_rate = rate, .buffer_frames = click_frames},
        std::function<void(std::span<float>)>(
            [&](std::span<float> out) { std::ranges::fill(out, click.exchange(false) ? 0.9F : 0.0F); }),
        nullptr, std::chrono::seconds(5));
    if (!output || !(*output)->play()) return state.SkipWithError("no output");
    std::vector<std::byte> bytes;
    for (auto _ : state) {
        const auto written = Clock::now();
        click = true;
        bool heard = false;
        while (!heard && Clock::now() - written < std::chrono::seconds(2)) {
            (*recording)->wait(std::chrono::milliseconds(5));
            while (!heard && (*recording)->next_packet_size().value_or(0) > 0) {
                if (!(*recording)->read_packet(bytes)) break;
                const std::span samples(reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float));
                heard = std::ranges::any_of(samples, [](float s) { return s > 0.5F; });
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - written).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
BENCHMARK(click_latency_ours)
    ->Name("click_latency/ours")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void click_latency_tools(benchmark::State& state) {
    const std::vector<std::string> format{"--format=float32le", "--channels=1", "--rate=48000", "--latency-msec=10"};
    std::vector<std::string> record{"parec", "--device=second.monitor", "--raw"};
    std::vector<std::string> play{"pacat", "--playback", "--device=second", "--raw"};
    record.insert(record.end(), format.begin(), format.end());
    play.insert(play.end(), format.begin(), format.end());
    Piped parec(record, false);
    Piped pacat(play, true);
    ::fcntl(parec.fd, F_SETFL, O_NONBLOCK);
    std::vector<float> block(click_frames);
    std::vector<float> read(4096);
    for (auto _ : state) {
        std::ranges::fill(block, 0.9F);
        const auto written = Clock::now();
        (void)!::write(pacat.fd, block.data(), block.size() * sizeof(float));
        bool heard = false;
        std::ranges::fill(block, 0.0F);
        while (!heard && Clock::now() - written < std::chrono::seconds(2)) {
            (void)!::write(pacat.fd, block.data(), block.size() * sizeof(float) / 10);  // keep it playing
            const ssize_t got = ::read(parec.fd, read.data(), read.size() * sizeof(float));
            if (got <= 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            heard = std::any_of(read.begin(), read.begin() + got / static_cast<ssize_t>(sizeof(float)),
                                [](float s) { return s > 0.5F; });
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - written).count());
    }
}
BENCHMARK(click_latency_tools)
    ->Name("click_latency/pacat_parec")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void capture_cpu_ours(benchmark::State& state) {
    (void)daemon();
    auto audio = connect_pulse_audio(std::chrono::seconds(5));
    if (!audio) return state.SkipWithError("no sound server");
    std::atomic<std::size_t> frames = 0;
    auto stream =
        audio->devices->build_capture_stream({"first", DataFlow::Render}, {.channels = 1, .sample_rate = rate},
                                             std::function<void(std::span<const std::int16_t>)>(
                                                 [&](std::span<const std::int16_t> in) { frames += in.size(); }),
                                             nullptr, std::chrono::seconds(5));
    if (!stream || !(*stream)->play()) return state.SkipWithError("no capture");
    double cpu = 0;
    for (auto _ : state) {
        const double before = own_cpu_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += own_cpu_seconds() - before;
    }
    state.counters["cpu_ms_per_s"] = cpu * 1000 / static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(capture_cpu_ours)->Name("capture_cpu/ours")->Iterations(3)->Unit(benchmark::kMillisecond);

void capture_cpu_tools(benchmark::State& state) {
    Piped parec({"parec", "--device=first.monitor", "--raw", "--format=s16le", "--channels=1", "--rate=48000"}, false);
    std::atomic<bool> draining = true;
    std::thread drain([&] {
        std::vector<char> sink(8192);
        while (draining && ::read(parec.fd, sink.data(), sink.size()) > 0) {}
    });
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpu_seconds(parec.pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += cpu_seconds(parec.pid) - before;
    }
    state.counters["cpu_ms_per_s"] = cpu * 1000 / static_cast<double>(state.iterations());
    draining = false;
    ::kill(parec.pid, SIGTERM);  // its pipe ends, and the drain with it
    drain.join();
}
BENCHMARK(capture_cpu_tools)->Name("capture_cpu/parec")->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
