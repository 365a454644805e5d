#include "shell/assembly.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <expected>
#include <system_error>
#include <variant>

#include <pthread.h>

#include "core/documents.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/threads.hpp"
#include "platform/single_instance.hpp"
#include "services/lifecycle/lifecycle.hpp"
#include "shell/run_events.hpp"
#include "shell/setup_step.hpp"

namespace zelvo::shell {
namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
constexpr int fatal_exit_code = 101;

// On the error stream; in the log too once it is open (before, the log is the error stream).
int fatal(const std::string& report, bool logged = false) {
    std::fprintf(stderr, "%s\n", report.c_str());
    if (logged) log_error("the hub ends: {}", report);
    return fatal_exit_code;
}

std::string working_folder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

struct ContextJob {
    hub::Host* host;
    std::expected<void, std::string> result;
};

void* build_context(void* argument) {
    auto* job = static_cast<ContextJob*>(argument);
    set_current_thread_name(thread_name("shell", "context"));
    // Nothing may leave a thread's start function.
    try {
        job->result = job->host->build_context();
    } catch (const std::exception& failure) {
        job->result = std::unexpected(std::string(failure.what()));
    } catch (...) {
        job->result = std::unexpected(std::string("the context thread failed"));
    }
    return nullptr;
}

// Builds the host's context on a thread of its own with an 8 MiB stack and waits for it:
// the context may recurse deeply through generated tables. Answers the fatal report.
std::expected<void, std::string> build_context_on_thread(hub::Host& host) {
    ContextJob job{&host, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int failed = pthread_attr_setstacksize(&attributes, context_stack_bytes);
    pthread_t thread{};
    if (failed == 0) failed = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (failed != 0)
        return std::unexpected(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failed));
    pthread_join(thread, nullptr);
    if (!job.result)
        return std::unexpected(job.result.error() + "\nthe generated application context failed during its creation");
    return {};
}

}  // namespace

Assembly::Assembly(hub::Host& host, RunOptions options) : host_(host), options_(std::move(options)) {}

Assembly::~Assembly() = default;

int Assembly::run() {
    // 1. The single-instance guard.
    if (options_.single_instance != nullptr) {
        hub::Host* host = &host_;
        auto claim = options_.single_instance->claim(
            platform::InstanceHandover{options_.arguments, working_folder()},
            [host](platform::InstanceHandover) { host->run_on_main([host] { on_second_instance(*host); }); });
        if (!claim && claim.error() == platform::SingleInstanceError::FirstUnreachable)
            return fatal("Zelvo could not reach the instance that is already running: " +
                         std::string(platform::describe(claim.error())));
        if (!claim) log_warn("starting without the single-instance guard: {}", platform::describe(claim.error()));
        else if (std::holds_alternative<platform::HandedOver>(*claim)) return 0;
        else guard_ = std::move(std::get<std::unique_ptr<platform::InstanceGuard>>(*claim));
    }

    // 2. The data folder, readable by this account alone, and its lock. Under the lock no
    // other hub writes there, so a temporary file of a write is one an earlier run left.
    const auto& data = options_.data_folder;
    if (auto made = create_private_folder(data); !made)
        return fatal("Zelvo could not prepare its data folder: " + made.error().message());
    const auto restricted = restrict_to_owner(data);
    const auto lock_file = data / data_folder_lock_name;
    auto lock = platform::lock_folder(lock_file);
    if (!lock && lock.error().kind == platform::FolderLockError::Kind::Held)
        return fatal("Zelvo is already running on this data folder: " + platform::describe(lock.error(), lock_file));
    if (!lock) return fatal("Zelvo could not lock its data folder: " + platform::describe(lock.error(), lock_file));
    lock_ = std::move(*lock);
    const std::size_t swept = sweep_stale_temporaries(data);

    // 3. The log.
    if (options_.log_to_data_folder)
        if (auto logging = init_logging(data / "logs"); !logging)
            std::fprintf(stderr, "logging to the console only: %s\n", logging.error().c_str());
    if (!restricted)
        log_warn("the data folder {} may stay readable by other accounts: {}", data.string(),
                 restricted.error().message());
    if (swept > 0) log_info("removed {} temporary files an earlier run left in the data folder", swept);

    // 4. The managed states and the commands.
    const bool logged = options_.log_to_data_folder;
    auto hub = Hub::create(HubConfig{data, options_.arguments, options_.ports}, host_);
    if (!hub) return fatal(hub.error(), logged);
    hub_ = std::move(*hub);

    // 5. The handlers; each takes its own copy of the application handle.
    const hub::AppHandle app = hub_->app();
    hub::Host::Handlers handlers{
        .command = [hub = hub_.get()](hub::Invocation invocation) { hub->invoke(std::move(invocation)); },
        .setup = [app] { return run_setup_step(app); },
        .window_event = [app](const hub::WindowEvent& event,
                              hub::CloseControl& close) { lifecycle::guard_main_window_close(app, event, close); },
        .run_event = [app](hub::RunEvent event) { on_run_event(app, event); },
        .second_instance = [host = &host_](std::vector<std::string>, std::string) { on_second_instance(*host); },
    };

    // 6. The host's context.
    if (auto context = build_context_on_thread(host_); !context) return fatal(context.error(), logged);

    // 7. The event loop.
    log_info("zelvo is running on {}", data.string());
    const int code = host_.run(std::move(handlers));
    log_info("zelvo ends with code {}", code);
    // The process ends without tearing down, so the guard's socket file goes now.
    if (guard_) guard_->stop_listening();
    return code;
}

}  // namespace zelvo::shell
