// Latency of get_shell_snapshot, and what keeping the parsed catalogue saves: a parse and
// check of the compiled-in catalogue is what every call would pay without it.
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "services/modules/module_catalogue.hpp"
#include "services/modules/module_manager.hpp"
#include "services/modules/shell_snapshot.hpp"
#include "shell/hub.hpp"

namespace {

using namespace zelvo;

void parse_embedded_catalogue(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(modules::parse_module_registry(modules::embedded_module_registry()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * modules::embedded_module_registry().size()));
}
BENCHMARK(parse_embedded_catalogue)->Unit(benchmark::kMicrosecond);

class NoEvents final : public hub::EventSink {
public:
    void emit(std::string_view, const json::Value&) override {}
};

// Building the entries and writing them, without the runtime's hops and without modules.
void build_and_write_snapshot(benchmark::State& state) {
    const modules::ModuleManager manager(std::filesystem::path("/home/ana/.local/share/Zelvo"), nullptr);
    hub::StateRegistry states;
    hub::Runtime runtime{1, 1};
    NoEvents events;
    const hub::AppHandle app(states, runtime, events);
    for (auto _ : state) {
        auto snapshot = modules::take_shell_snapshot(modules::load_module_registry(), manager, app);
        benchmark::DoNotOptimize(json::write_compact(json::to_value(*snapshot)));
    }
}
BENCHMARK(build_and_write_snapshot)->Unit(benchmark::kMicrosecond);

// A hub on a fresh data folder, removed afterwards.
class BenchHub {
public:
    BenchHub() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        auto hub = shell::Hub::create(shell::HubConfig{folder_}, events_);
        if (!hub) throw std::runtime_error(hub.error());
        hub_ = std::move(*hub);
    }
    ~BenchHub() {
        hub_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Calls a command as the interface would and waits for its answer.
    hub::Settlement call(const std::string& command, const json::Value& arguments) {
        std::promise<hub::Settlement> answered;
        auto settled = answered.get_future();
        hub_->invoke(
            hub::Invocation{command, std::make_shared<const json::Value>(arguments), hub::CallOrigin{},
                            hub::AnswerChannel([&answered](hub::Settlement s) { answered.set_value(std::move(s)); })});
        return settled.get();
    }

private:
    std::filesystem::path folder_;
    NoEvents events_;
    std::unique_ptr<shell::Hub> hub_;
};

// The whole command: dispatch, the runtime task, the blocking pool and the JSON text.
void get_shell_snapshot_command(benchmark::State& state) {
    BenchHub hub;
    const json::Value no_arguments = json::Value::object();
    for (auto _ : state) {
        auto answer = hub.call("get_shell_snapshot", no_arguments);
        if (!answer.ok) state.SkipWithError("get_shell_snapshot failed");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(get_shell_snapshot_command)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A synchronous command that reads the catalogue on the main thread.
void set_module_workspace_state_command(benchmark::State& state) {
    BenchHub hub;
    json::Value arguments = json::Value::object();
    arguments["moduleId"] = "com.zelvo.files";
    arguments["active"] = true;
    for (auto _ : state) benchmark::DoNotOptimize(hub.call("set_module_workspace_state", arguments));
}
BENCHMARK(set_module_workspace_state_command)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
