// The camera runtime: the status (derivation and its JSON document) while an engine runs a
// session, and the preview pair answer built from two 1 MiB JPEGs.
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "core/json_write.hpp"
#include "fake_engine_root.hpp"
#include "modules/camera/camera_runtime.hpp"
#include "platform/linux/linux_process_launcher.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::camera;
namespace fs = std::filesystem;

// A runtime whose resource folder holds the fake engine, with a session running.
class RunningSession {
public:
    // The process id keeps runs in separate processes apart. Sessions within one process get the
    // same path, so each must remove its folder before the next one starts.
    RunningSession() : root_(fs::temp_directory_path() / ("zelvo-bench-runtime-" + std::to_string(::getpid()))) {
        const std::string digest = bench::install_fake_engine(root_);
        // The runtime can be built only now, since its pinned digest is the one
        // install_fake_engine returned for the engine it put in the folder. The optional lets that
        // happen in the body, after root_ is set.
        runtime_.emplace(ZelvoCamRuntimeParts{.leases = device_leases::DeviceLeaseCoordinator::create(),
                                              .ledger = active_work::ActiveWorkLedger::create(),
                                              .settings = nullptr,
                                              .feature_packs = nullptr,
                                              .camera_safe_mode = nullptr,
                                              .blocking = nullptr,
                                              .launcher = std::make_shared<platform::LinuxProcessLauncher>(),
                                              .random = nullptr,
                                              .resource_folder = root_,
                                              .pinned_digest = digest,
                                              .limits = {}});
        StartZelvoCamInput input;
        input.camera_id = "camera-0123456789abcdef01234567";
        input.width = 1280;
        input.height = 720;
        input.requested_fps = 30;
        input.output_fps = 30;
        input.resource_intensity = 70;
        input.face_target_percent = 55;
        input.max_zoom_tenths = 20;
        // Read from the new runtime instead of written as a number, so the request names the
        // revision the runtime is at.
        input.expected_revision = runtime_->status().runtime_revision;
        // Without a running session the benchmark would time the status of an idle runtime and
        // still print a figure.
        if (!runtime_->start_virtual_camera(input)) std::abort();
    }
    ~RunningSession() {
        // Members are destroyed after this body ends, so without the reset the runtime would still
        // be alive while its resource folder is deleted.
        runtime_.reset();
        fs::remove_all(root_);
    }
    ZelvoCamRuntime& runtime() { return *runtime_; }

private:
    fs::path root_;
    std::optional<ZelvoCamRuntime> runtime_;
};

void BM_StatusWhileRunning(benchmark::State& state) {
    RunningSession session;
    for (auto _ : state) {
        // The status is derived, converted and written afresh in each round; starting the engine
        // stays outside the timing.
        auto document = json::write_compact(json::to_value(session.runtime().status()));
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_StatusWhileRunning);

void BM_PreviewPairOfTwoMebibytes(benchmark::State& state) {
    PreviewImage before{.jpeg = std::vector<std::uint8_t>(1 << 20, 0x11),
                        .generation = 3,
                        .sequence = 8,
                        .timestamp_ns = 1,
                        .width = 960,
                        .height = 540,
                        .variant = PreviewVariant::Before};
    PreviewImage after = before;
    after.jpeg.assign(1 << 20, 0x22);
    for (auto _ : state) {
        auto payload = preview_pair_payload(before, after);
        benchmark::DoNotOptimize(payload.data());
    }
    // 2 << 20 is 2,097,152 bytes, the two images of one round; bytes the payload adds around them
    // are not counted.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (2 << 20));
}
BENCHMARK(BM_PreviewPairOfTwoMebibytes);

}  // namespace
