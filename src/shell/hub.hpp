#pragma once
// The hub without a window: its managed states, its command surface and its runtime,
// built on a data folder. The windowed program and zelvo-invoke both stand on it.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hub/app_handle.hpp"
#include "hub/dispatcher.hpp"
#include "hub/runtime.hpp"
#include "hub/state_registry.hpp"
#include "platform/backends.hpp"

namespace zelvo::hub {
class Host;
}  // namespace zelvo::hub

namespace zelvo::shell {

struct HubConfig {
    std::filesystem::path data_folder;
    // The command line, program path first; the tab self-test reads its switch from it.
    std::vector<std::string> arguments{};
    // The platform's ports; tests give the simulated ones (platform/sim/sim_backends.hpp).
    platform::Ports ports = platform::make_platform();
};

class Hub {
public:
    // Builds the managed states in their start-up order and attaches every module's
    // commands. Fails with the report of the first start-up step that failed.
    [[nodiscard]] static std::expected<std::unique_ptr<Hub>, std::string> create(const HubConfig& config,
                                                                                 hub::EventSink& events);
    // The same on a host: events go to its pages, and handlers reach it through app().host().
    [[nodiscard]] static std::expected<std::unique_ptr<Hub>, std::string> create(const HubConfig& config,
                                                                                 hub::Host& host);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    [[nodiscard]] const hub::CommandRegistry& commands() const { return commands_; }
    [[nodiscard]] const hub::AppHandle& app() const { return app_; }
    [[nodiscard]] const HubConfig& config() const { return config_; }

    // Dispatches one call as the framework would, settling unmatched names itself.
    void invoke(hub::Invocation invocation) const;

private:
    Hub(HubConfig config, hub::EventSink& events, hub::Host* host);
    [[nodiscard]] static std::expected<std::unique_ptr<Hub>, std::string> build(std::unique_ptr<Hub> hub);

    HubConfig config_;
    hub::StateRegistry states_;
    hub::CommandRegistry commands_;
    hub::Runtime runtime_;
    hub::AppHandle app_;
};

// Attaches the commands of every module of the start-up list to the registry.
void attach_all_commands(hub::CommandRegistry& commands);

}  // namespace zelvo::shell
