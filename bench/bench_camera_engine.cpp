// The engine client against the fake engine: one request's round trip, and how fast the
// reader takes preview pairs of nearly 1 MiB each with a stats event before them.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/random.hpp"
#include "fake_engine_root.hpp"
#include "modules/camera/camera_engine_client.hpp"
#include "platform/linux/linux_process_launcher.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::camera;
namespace fs = std::filesystem;

// A resource root holding the fake engine, and a client started on it.
class Session {
public:
    Session() : root_(fs::temp_directory_path() / ("zelvo-bench-engine-" + std::to_string(::getpid()))) {
        client_.emplace(
            *CameraEngineClient::create(root_, bench::install_fake_engine(root_), launcher_, system_random()));
        if (!client_->spawn()) std::abort();
    }
    ~Session() {
        (void)client_->shutdown();
        client_.reset();
        fs::remove_all(root_);
    }
    CameraEngineClient& client() { return *client_; }

private:
    fs::path root_;
    platform::LinuxProcessLauncher launcher_;
    std::optional<CameraEngineClient> client_;
};

void BM_RequestRoundTrip(benchmark::State& state) {
    Session session;
    for (auto _ : state) {
        auto cameras = session.client().list_cameras();
        if (!cameras) state.SkipWithError("list_cameras failed");
        benchmark::DoNotOptimize(cameras);
    }
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();

// Each start makes the engine send a state event, a stats event and the pairs; the noise
// image at 960 x 540 and quality 90 comes close to the 1 MiB limit.
void BM_ReaderPreviewThroughput(benchmark::State& state) {
    ::setenv("ZELVOCAM_FAKE_PAIRS", "8", 1);
    ::setenv("ZELVOCAM_FAKE_QUALITY", "90", 1);
    Session session;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        auto cameras = session.client().list_cameras();
        if (!cameras) state.SkipWithError("list_cameras failed");
        LiveSettings live;
        live.resource_intensity = 80;
        live.face_target_percent = 50;
        live.max_zoom_tenths = 20;
        live.manual_zoom_tenths = 10;
        auto started = session.client().start_virtual_camera({.camera_id = cameras->front().camera_id,
                                                              .live = live,
                                                              .width = 1280,
                                                              .height = 720,
                                                              .preview_enabled = true});
        if (!started) state.SkipWithError("start failed");
        // The pairs follow the reply; the last one marks the end of this round.
        const std::uint64_t last = frames + 8;
        for (;;) {
            const auto snapshot = session.client().snapshot();
            if (snapshot.newest_preview && snapshot.newest_preview->second >= last) break;
            std::this_thread::yield();
        }
        frames = last;
        (void)session.client().stop(started->generation);
    }
    state.counters["pairs"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderPreviewThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
