// The hub program. Until the window host arrives it runs headless: it builds the hub on the
// user's data folder and serves until it is told to stop (SIGINT or SIGTERM).
#include <csignal>
#include <cstdio>

#include "core/logging.hpp"
#include "platform/known_folders.hpp"
#include "platform/linux/linux_environment.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/signals.hpp"
#include "shell/hub.hpp"

namespace {

class LoggedEvents final : public zelvo::shell::EventSink {
public:
    void emit(std::string_view event, const zelvo::json::Value&) override { zelvo::log_debug("event {}", event); }
};

}  // namespace

int main() {
    zelvo::platform::ignore_sigpipe();
    const zelvo::platform::LinuxEnvironment environment;
    const zelvo::platform::XdgKnownFolders folders(environment);
    auto data_folder = zelvo::platform::hub_data_folder(folders);
    if (!data_folder) {
        std::fprintf(stderr, "could not resolve the data folder: %s\n",
                     std::string(zelvo::platform::describe(data_folder.error())).c_str());
        return 101;
    }
    if (auto logging = zelvo::init_logging(*data_folder / "logs"); !logging)
        std::fprintf(stderr, "logging to the console only: %s\n", logging.error().c_str());

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts

    LoggedEvents events;
    auto hub = zelvo::shell::Hub::create(zelvo::shell::HubConfig{*data_folder}, events);
    if (!hub) {
        std::fprintf(stderr, "%s\n", hub.error().c_str());
        return 101;
    }
    zelvo::log_info("zelvo is serving on {}", data_folder->string());
    int received = 0;
    sigwait(&stop_signals, &received);
    zelvo::flush_logs();
    return 0;
}
