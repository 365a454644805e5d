// The companions snapshot with a full store (64 creatures): the page asks for it after every
// change, so the whole command, and the snapshot with the module catalogue parsed afresh,
// must stay well under 5 ms. And one poll of the overlay's cursor thread (the pointer, the
// strip test and the click-through switch), which runs every 50 ms while the overlay is live:
// aim under 1 ms. And a projection exchange with the companion game over loopback, 256 pushed
// projections before the answer: aim in milliseconds, well inside the exchange's 25 s window.
// And the identification of a guide's control among 512 elements, the last one matching by
// its folded name: aim well under 1 ms, so an observation is bound by the reader's wait.
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/json_write.hpp"
#include "fake_bridge_game.hpp"
#include "hub/dispatcher.hpp"
#include "hub/runtime.hpp"
#include "modules/companions/bridge_client.hpp"
#include "modules/companions/companions.hpp"
#include "modules/companions/companions_snapshot.hpp"
#include "modules/companions/external_context.hpp"
#include "modules/companions/overlay_runtime.hpp"
#include "modules/companions/store_files.hpp"
#include "platform/capture_exclusion.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::companions;

class NoEvents final : public hub::EventSink {
public:
    void emit(std::string_view, const json::Value&) override {}
};

CompanionProjection projection(std::string id) {
    return {.protocol = std::string(projection_protocol),
            .profile_id = "7ZZZZZZZZZZZZZZZZZZZZZZZZZ",
            .creature_id = std::move(id),
            .revision = 7,
            .name = "Pip the Brave",
            .body_family = "echo",
            .stage = "young",
            .level = 12,
            .visual = {"palette-moss-2", "pattern/spots", "ear-long", "tail/short", "face-calm"},
            .personality = {"curious", "calm"},
            .help_style_hint = "direct",
            .traits_and_milestones = {"first-walk", "met-the-sea", "sings/low"},
            .art_refs = {"body/echo", "body/echo-young", "fx/sparkle"}};
}

// A folder whose store holds 64 creatures, removed at the end.
struct FullStore {
    FullStore() {
        folder = std::filesystem::temp_directory_path() / ("bench-companions-" + std::to_string(::getpid()));
        StoreDocument store;
        for (int i = 0; i < 64; ++i) {
            std::string id = "01HZY3K5Q8V6W4R2T0M9N7P5" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            (void)merge_projection(store, projection(id), ProjectionSource::File, "2026-01-01T00:00:00Z");
        }
        (void)write_store_file(folder / "projections.json", store);
    }
    ~FullStore() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

void BM_GetStateCommand(benchmark::State& bench) {
    const FullStore full;
    hub::StateRegistry states;
    hub::Runtime runtime(1, 1);
    NoEvents events;
    hub::AppHandle app(states, runtime, events);
    hub::CommandRegistry commands;
    companions_descriptor.attach_commands(commands);
    states.manage(std::make_shared<CompanionsState>(full.folder, nullptr));
    const auto args = std::make_shared<const json::Value>(json::Value::object());
    for (auto _ : bench) {
        std::string answer;
        hub::invoke(
            commands, app,
            hub::Invocation{"companions_get_state", args, hub::CallOrigin{}, hub::AnswerChannel([&](hub::Settlement s) {
                                answer = std::move(std::get<std::string>(s.body));
                            })});
        benchmark::DoNotOptimize(answer);
    }
    runtime.shut_down();
}
BENCHMARK(BM_GetStateCommand)->Unit(benchmark::kMicrosecond);

void BM_SnapshotWithTheCatalogueParsedAfresh(benchmark::State& bench) {
    const FullStore full;
    CompanionsState state(full.folder, nullptr);
    for (auto _ : bench) {
        const auto guard = lock_companions(state);
        const auto catalogue = modules::parse_module_registry(modules::embedded_module_registry());
        auto text = json::write_compact(json::to_value(build_companions_snapshot(**guard, catalogue)));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SnapshotWithTheCatalogueParsedAfresh)->Unit(benchmark::kMicrosecond);

// A window framework that does what it is asked at once; the pointer crosses the strip's
// edge at every read, so each poll also switches click-through.
class InstantWindows final : public OverlayWindows {
public:
    std::vector<MonitorWorkArea> monitors() override { return {{"DP-1", 1.0, 0, 0, 1920, 1040}}; }
    std::expected<std::uint64_t, std::string> build() override { return 1; }
    std::expected<void, std::string> set_click_through(bool) override { return {}; }
    std::expected<void, std::string> skip_taskbar() override { return {}; }
    std::expected<void, std::string> resize(std::uint32_t, std::uint32_t) override { return {}; }
    std::expected<void, std::string> move(std::int32_t, std::int32_t) override { return {}; }
    std::expected<void, std::string> show() override { return {}; }
    std::expected<void, std::string> hide() override { return {}; }
    std::expected<void, std::string> keep_above() override { return {}; }
    std::expected<void, std::string> set_focusable(bool) override { return {}; }
    std::expected<void, std::string> focus() override { return {}; }
    std::expected<std::uint64_t, std::string> native_handle() override { return 1; }
    bool request_close() override { return true; }
    void destroy() override {}
    std::optional<PointerPosition> pointer() override {
        inside_ = !inside_;
        return PointerPosition{1752 + (inside_ ? 12 : 11), 844 + 100};
    }
    std::optional<std::uint64_t> active_window() override { return std::nullopt; }
    void activate(std::uint64_t) override {}

private:
    std::atomic<bool> inside_ = false;
};

void BM_CursorPoll(benchmark::State& bench) {
    const FullStore full;
    auto companions = std::make_shared<CompanionsState>(full.folder, nullptr);
    companions->lock().value()->consents.consents.desktop_presence = true;
    auto overlay = std::make_shared<CompanionOverlayRuntime>(
        OverlayParts{.folder = full.folder,
                     .companions = companions,
                     .windows = std::make_shared<InstantWindows>(),
                     .exclusion = std::make_shared<platform::LinuxCaptureExclusion>(),
                     .session = nullptr,
                     .announce = nullptr});
    (void)overlay->apply_action(OverlayAction::Show);
    CompanionOverlayRuntime::CursorMemory memory;
    // The first window of a runtime is its generation 1; the runtime's own thread polls it too,
    // every 50 ms.
    for (auto _ : bench) benchmark::DoNotOptimize(overlay->cursor_step(1, memory));
    (void)overlay->apply_action(OverlayAction::Stop);
}
BENCHMARK(BM_CursorPoll)->Unit(benchmark::kMicrosecond);

// Each round: the hub asks, the game pushes 256 projections, then answers with one more.
void BM_ProjectionExchangeOf256Pushes(benchmark::State& bench) {
    const std::string pushed = R"({"type":"projection.push","projection":)" +
                               json::write_compact(json::to_value(projection("01HZY3K5Q8V6W4R2T0M9N7P5XA"))).value() +
                               "}\n";
    std::string pushes;
    for (std::size_t i = 0; i < pushed_projections_limit; ++i) pushes += pushed;
    testing::GameScript script{
        testing::receive(),
        testing::send(R"({"type":"hello.result","protocol":"zelvo-companions-bridge/1","paired":true,)"
                      R"("awaitingConfirmation":false})")};
    for (benchmark::IterationCount i = 0; i < bench.max_iterations; ++i) {
        script.push_back(testing::receive());
        script.push_back(testing::send_bytes(pushes));
        script.push_back(testing::send(R"({"type":"projection.value","requestId":"{id}","projection":null})"));
    }
    testing::FakeBridgeGame game({script});
    const auto local = std::filesystem::temp_directory_path() / ("bench-bridge-" + std::to_string(::getpid()));
    std::filesystem::create_directories(local);
    const auto endpoint = local / "endpoint.json";
    {
        std::ofstream file(endpoint);
        file << R"({"protocol":"zelvo-companions-bridge/1","port":)" << game.port() << R"(,"listenerToken":")"
             << std::string(64, 'f') << "\"}";
    }
    BridgeClient client;
    BridgeRecord record;
    if (!connect_bridge(client, record, {.endpoint = endpoint})) bench.SkipWithError("the fake game did not pair");
    for (auto _ : bench) {
        auto values = request_projection(client, std::nullopt);
        if (!values || values->size() != pushed_projections_limit + 1) bench.SkipWithError("the exchange failed");
        benchmark::DoNotOptimize(values);
    }
    client.drop();
    std::filesystem::remove_all(local);
}
BENCHMARK(BM_ProjectionExchangeOf256Pushes)->Unit(benchmark::kMillisecond);

// A reader that hands over the same 512 elements every time.
struct FixedReader final : ExternalReader {
    std::vector<Element> elements;
    std::optional<std::vector<Element>> read_elements(WindowHandle, const ControlSpec&) override { return elements; }
};

void BM_IdentifyControlAmong512(benchmark::State& bench) {
    FixedReader reader;
    for (int i = 0; i < 512; ++i)
        reader.elements.push_back({{"ControlType", std::string("ComboBox")},
                                   {"AutomationId", std::string("SystemSettings_Other_") + std::to_string(i)},
                                   {"Name", std::string("  Definição número ") + std::to_string(i)},
                                   {"IsEnabled", true},
                                   {"BoundingRectangle", ElementRect{0, 0, 100, 20}}});
    reader.elements.back()["Name"] = std::string(" ESCALA ");
    for (auto _ : bench) {
        auto identified = identify_control(reader, 1, ExternalDestination::DisplayScale);
        if (!identified) bench.SkipWithError("the last element was not identified");
        benchmark::DoNotOptimize(identified);
    }
}
BENCHMARK(BM_IdentifyControlAmong512)->Unit(benchmark::kMicrosecond);

}  // namespace
