#pragma once
// The hub without a window: its managed states, its command surface and its runtime,
// built on a data folder. The windowed program and zelvo-invoke both stand on it.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/dispatcher.hpp"
#include "shell/runtime.hpp"
#include "shell/state_registry.hpp"

namespace zelvo::shell {

class Host;

struct HubConfig {
    std::filesystem::path data_folder;
    // The command line, program path first; the tab self-test reads its switch from it.
    std::vector<std::string> arguments{};
};

class Hub {
public:
    // Builds the managed states in their start-up order and attaches every module's
    // commands. Fails with the report of the first start-up step that failed.
    [[nodiscard]] static std::expected<std::unique_ptr<Hub>, std::string> create(const HubConfig& config,
                                                                               EventSink& events);
    // The same on a host: events go to its pages, and handlers reach it through app().host().
    [[nodiscard]] static std::expected<std::unique_ptr<Hub>, std::string> create(const HubConfig& config,
                                                                               Host& host);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    [[nodiscard]] const CommandRegistry& commands() const { return commands_; }
    [[nodiscard]] const AppHandle& app() const { return app_; }
    [[nodiscard]] const HubConfig& config() const { return config_; }

    // Dispatches one call as the framework would, settling unmatched names itself.
    void invoke(Invocation invocation) const;

private:
    Hub(HubConfig config, EventSink& events, Host* host);
    [[nodiscard]] static std::expected<std::unique_ptr<Hub>, std::string> build(std::unique_ptr<Hub> hub);

    HubConfig config_;
    StateRegistry states_;
    CommandRegistry commands_;
    Runtime runtime_;
    AppHandle app_;
};

// Attaches the commands of every module to the registry; the one list of registrations.
void register_all_commands(CommandRegistry& commands);

}  // namespace zelvo::shell
