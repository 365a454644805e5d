// The audio routing commands: thin fronts that read their
// arguments, run their work as one job on the blocking pool and answer its JSON or its text.
// A job that does not end normally answers the command's own "stopped unexpectedly" text.
#include <string>
#include <string_view>
#include <utility>

#include "core/json_table.hpp"
#include "core/result.hpp"
#include "hub/blocking.hpp"
#include "hub/dispatcher.hpp"
#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/bluetooth_inventory.hpp"
#include "modules/audio_routing/routing_authority_module.hpp"

namespace zelvo::audio_routing {

// `page` of open_audio_routing_settings.
enum class AudioRoutingSettingsPage : std::uint8_t { Sound, Devices, VolumeMixer, DefaultOutput, DefaultInput };
constexpr auto json_enum(json::For<AudioRoutingSettingsPage>) {
    return json::enum_names<AudioRoutingSettingsPage>({{AudioRoutingSettingsPage::Sound, "sound"},
                                                       {AudioRoutingSettingsPage::Devices, "devices"},
                                                       {AudioRoutingSettingsPage::VolumeMixer, "volumeMixer"},
                                                       {AudioRoutingSettingsPage::DefaultOutput, "defaultOutput"},
                                                       {AudioRoutingSettingsPage::DefaultInput, "defaultInput"}});
}

namespace {

using shell::Call;
using shell::Reply;

constexpr std::string_view handler_failed_text = "the audio routing commands were unavailable";

// The job's answer, its own failure text, or `worker_text` and the pool's description when the
// job did not end normally.
template <class F>
Reply on_worker(const Call& call, std::string_view worker_text, F&& job) {
    auto finished = shell::wait_on_blocking_pool(call.app(), std::forward<F>(job));
    if (!finished) return std::unexpected(std::string(worker_text) + finished.error());
    return std::move(*finished);
}

struct RoutingParts {
    std::shared_ptr<AudioRoutingAuthority> authority;
    std::shared_ptr<AudioRoutingSystem> system;

    // One helper run for one operation, under the authority's helper coordinator.
    [[nodiscard]] AudioRoutingAuthority::HelperRun helper() const {
        return [authority = authority, system = system](RoutingOperation operation) {
            return run_routing_helper_request(system->helper, authority->helper_coordinator(), std::move(operation));
        };
    }
};

std::expected<RoutingParts, std::string> routing_parts(const Call& call) {
    return RoutingParts{TRY(call.state<AudioRoutingAuthority>("authority")),
                        TRY(call.state<AudioRoutingSystem>("audioRouting"))};
}

template <class T>
std::expected<shell::Answer, std::string> outcome_answer(std::expected<T, std::string> result) {
    if (!result) return std::unexpected(std::move(result).error());
    return shell::Answer(serialize(*result));
}

Reply open_audio_routing_settings(Call& call) {
    const auto page = TRY(call.arg<AudioRoutingSettingsPage>("page"));
    const auto system = TRY(call.state<AudioRoutingSystem>("audioRouting"));
    return on_worker(call, "the Windows Settings worker stopped unexpectedly: ", [system, page]() -> Reply {
        const auto opened = system->settings->open_sound_settings(static_cast<platform::SoundSettingsPage>(page));
        if (!opened) return std::unexpected("could not open Windows Sound settings: " + display_text(opened.error()));
        return shell::Answer(json::Value());
    });
}

Reply refresh_audio_routing_snapshot(Call& call) {
    const auto parts = TRY(routing_parts(call));
    return on_worker(call, "the audio routing discovery worker stopped unexpectedly: ", [parts]() -> Reply {
        const auto bluetooth = [&parts](std::span<const TopologyEndpoint> endpoints) {
            return run_bluetooth_audio_inventory(*parts.system->bluetooth, endpoints);
        };
        return outcome_answer(parts.authority->refresh_snapshot(*parts.system->topology, parts.helper(), bluetooth));
    });
}

Reply set_audio_default_output(Call& call) {
    auto request = TRY(call.arg<SetDefaultOutputRequest>("request"));
    const auto parts = TRY(routing_parts(call));
    return on_worker(call, "the default-output routing worker stopped unexpectedly: ",
                     [parts, request = std::move(request)]() -> Reply {
                         return outcome_answer(parts.authority->set_default_output(request, parts.helper()));
                     });
}

Reply set_audio_application_output(Call& call) {
    auto request = TRY(call.arg<ApplicationOutputRequest>("request"));
    const auto parts = TRY(routing_parts(call));
    return on_worker(call, "the application routing worker stopped unexpectedly: ",
                     [parts, request = std::move(request)]() -> Reply {
                         return outcome_answer(parts.authority->set_application_output(request, parts.helper()));
                     });
}

Reply read_audio_application_output(Call& call) {
    auto request = TRY(call.arg<ApplicationOutputRequest>("request"));
    const auto parts = TRY(routing_parts(call));
    return on_worker(call, "the application routing read-back worker stopped unexpectedly: ",
                     [parts, request = std::move(request)]() -> Reply {
                         return outcome_answer(parts.authority->read_application_output(request, parts.helper()));
                     });
}

}  // namespace

void register_audio_routing_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string(handler_failed_text); });
    module.attach("open_audio_routing_settings", open_audio_routing_settings);
    module.attach("refresh_audio_routing_snapshot", refresh_audio_routing_snapshot);
    module.attach("set_audio_default_output", set_audio_default_output);
    module.attach("set_audio_application_output", set_audio_application_output);
    module.attach("read_audio_application_output", read_audio_application_output);
}

}  // namespace zelvo::audio_routing
