#include "shell/entry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

#include <pthread.h>

#include "core/logging.hpp"
#include "core/threads.hpp"
#include "platform/backends.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_memory.hpp"
#include "platform/signals.hpp"
#include "platform/single_instance.hpp"
#include "services/i18n/i18n.hpp"
#include "services/lifecycle/lifecycle.hpp"
#include "shell/assembly.hpp"
#include "shell/headless_host.hpp"
#include "shell/module_list.hpp"
#include "shell/startup.hpp"
#include "shell/subsystem_entries.hpp"

namespace zelvo::shell {
namespace {

constexpr std::string_view watchdog_switch = "--display-watchdog";
constexpr std::string_view verify_switch = "--verify-feature-pack";
constexpr std::string_view pc_diagnostics_switch = "--self-test-pc-diagnostics";
constexpr std::string_view audio_file_switch = "--self-test-audio-file-runtime";
// The single-instance guard's key: the application's identifier.

bool has_switch(std::span<const std::string> operands, std::string_view name) {
    return std::ranges::find(operands, name) != operands.end();
}

std::expected<void, std::string> self_test_pc_diagnostics_cli() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("could not locate the Zelvo executable: " + error.message());
    if (!program.has_parent_path()) return std::unexpected(std::string("the Zelvo executable has no parent directory"));
    return run_pc_diagnostics_smoke_test(program.parent_path());
}

bool has_display(const platform::Environment& environment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const auto value = environment.get(name); value && !value->empty()) return true;
    return false;
}

}  // namespace

EntryRoute route_entry(std::span<const std::string> arguments) {
    const auto operands = arguments.empty() ? arguments : arguments.subspan(1);
    if (has_switch(operands, watchdog_switch)) return EntryRoute::DisplayWatchdog;
    if (!operands.empty() && operands.front() == verify_switch)
        return operands.size() == 3 ? EntryRoute::VerifyFeaturePack : EntryRoute::VerifyUsage;
    if (has_switch(operands, pc_diagnostics_switch)) return EntryRoute::PcDiagnosticsSelfTest;
    if (has_switch(operands, audio_file_switch)) return EntryRoute::AudioFileSelfTest;
    return EntryRoute::Hub;
}

void zelvo_main(std::vector<std::string> arguments) {
    switch (route_entry(arguments)) {
        case EntryRoute::DisplayWatchdog: watchdog_process_entry();
        case EntryRoute::VerifyFeaturePack:
            if (auto verified = verify_feature_pack(arguments[2], arguments[3]); !verified) {
                std::fprintf(stderr, "feature-pack verification failed: %s\n", verified.error().c_str());
                lifecycle::end_process(1);
            }
            lifecycle::end_process(0);
        case EntryRoute::VerifyUsage:
            std::fprintf(stderr, "%.*s\n", static_cast<int>(verify_usage.size()), verify_usage.data());
            lifecycle::end_process(2);
        case EntryRoute::PcDiagnosticsSelfTest:
            // A self test reports through its exit code alone.
            lifecycle::end_process(self_test_pc_diagnostics_cli() ? 0 : 1);
        case EntryRoute::AudioFileSelfTest: lifecycle::end_process(run_audio_file_runtime_self_test() ? 0 : 1);
        case EntryRoute::Hub: run(std::move(arguments));
    }
    lifecycle::end_process(1);  // no route is left out above
}

void run(std::vector<std::string> arguments) {
    platform::ignore_sigpipe();
    log_unexpected_endings();
    platform::return_freed_memory_promptly();
    i18n::install_backend_translator();

    platform::Ports ports = platform::make_platform();
    for (const hub::ModuleDescriptor* module : modules_in_startup_order()) {
        if (module->apply_test_face == nullptr) continue;
        if (auto faced = module->apply_test_face(ports); !faced) {
            std::fprintf(stderr, "the %.*s test face: %s\n", static_cast<int>(module->name.size()), module->name.data(),
                         faced.error().c_str());
            lifecycle::end_process(101);
        }
    }
    const platform::Environment& environment = *ports.environment;
    const platform::KnownFolders& folders = *ports.known_folders;
    auto data_folder = resolve_data_folder(folders);
    if (!data_folder) {
        std::fprintf(stderr, "%s\n", data_folder.error().c_str());
        lifecycle::end_process(101);
    }

    std::unique_ptr<hub::Host> host =
        has_display(environment) ? hub::make_window_host() : std::make_unique<HeadlessHost>(nullptr, ports.dialogs);
    if (!ports.clipboard) ports.clipboard = host->clipboard();
    // SIGINT, SIGTERM and SIGHUP end the loop with 0, whichever thread they reach; the exit
    // steps run as after a quit. Before the loop runs, the loop ends as soon as it starts.
    if (auto watching = platform::on_stop_signals([&host = *host](int signal) {
            log_info("the hub ends: signal SIG{}", sigabbrev_np(signal));
            host.request_exit(0);
        });
        !watching) {
        std::fprintf(stderr, "Zelvo could not watch for stop signals: %s\n", watching.error().message().c_str());
        lifecycle::end_process(101);
    }

    // The options move the ports away; the guard stays shared with them.
    const std::shared_ptr<platform::SingleInstance> guard = ports.single_instance;
    if (!guard)
        if (auto runtime = folders.runtime_folder(); !runtime)
            log_warn("starting without the single-instance guard: {}", platform::describe(runtime.error()));

    Assembly assembly(*host, RunOptions{*data_folder, std::move(arguments), guard.get(), true, std::move(ports)});
    lifecycle::end_process(assembly.run());
}

}  // namespace zelvo::shell
