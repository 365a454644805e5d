// The audio routing commands: thin fronts that read their
// arguments, run their work as one job on the blocking pool and answer its JSON or its text.
// A job that does not end normally answers the command's own "stopped unexpectedly" text.
#include <string>
#include <string_view>
#include <utility>

#include "core/json_table.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "modules/audio_routing/audio_routing_contract.hpp"
#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/bluetooth_inventory.hpp"
#include "modules/audio_routing/routing_authority_module.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_routing {

namespace {

using hub::Call;

constexpr std::string_view handler_failed_text = "the audio routing commands were unavailable";

using hub::WorkerText;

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

hub::Outcome<void> open_audio_routing_settings(Call& call) {
    const auto page = TRY(call.arg<AudioRoutingSettingsPage>("page"));
    const auto system = TRY(call.state<AudioRoutingSystem>("audioRouting"));
    return hub::on_blocking_pool(
        call,
        [system, page]() -> std::expected<void, std::string> {
            const auto opened = system->settings->open_sound_settings(static_cast<platform::SoundSettingsPage>(page));
            if (!opened) return std::unexpected(i18n::translate("backend.audioRouting.soundSettingsDidNotOpen"));
            return {};
        },
        WorkerText::prefix("the sound settings worker stopped unexpectedly: "));
}

hub::Outcome<AudioRoutingSnapshot> refresh_audio_routing_snapshot(Call& call) {
    const auto parts = TRY(routing_parts(call));
    return hub::on_blocking_pool(
        call,
        [parts] {
            const auto bluetooth = [&parts](std::span<const TopologyEndpoint> endpoints) {
                return run_bluetooth_audio_inventory(*parts.system->bluetooth, endpoints);
            };
            return parts.authority->refresh_snapshot(*parts.system->topology, parts.helper(), bluetooth);
        },
        WorkerText::prefix("the audio routing discovery worker stopped unexpectedly: "));
}

hub::Outcome<AudioRoutingOutcome> set_audio_default_output(Call& call) {
    auto request = TRY(call.request<SetDefaultOutputRequest>());
    const auto parts = TRY(routing_parts(call));
    return hub::on_blocking_pool(
        call,
        [parts, request = std::move(request)] { return parts.authority->set_default_output(request, parts.helper()); },
        WorkerText::prefix("the default-output routing worker stopped unexpectedly: "));
}

hub::Outcome<AudioRoutingOutcome> set_audio_application_output(Call& call) {
    auto request = TRY(call.request<ApplicationOutputRequest>());
    const auto parts = TRY(routing_parts(call));
    return hub::on_blocking_pool(
        call,
        [parts, request = std::move(request)] {
            return parts.authority->set_application_output(request, parts.helper());
        },
        WorkerText::prefix("the application routing worker stopped unexpectedly: "));
}

hub::Outcome<AudioRoutingOutcome> read_audio_application_output(Call& call) {
    auto request = TRY(call.request<ApplicationOutputRequest>());
    const auto parts = TRY(routing_parts(call));
    return hub::on_blocking_pool(
        call,
        [parts, request = std::move(request)] {
            return parts.authority->read_application_output(request, parts.helper());
        },
        WorkerText::prefix("the application routing read-back worker stopped unexpectedly: "));
}

}  // namespace

void register_audio_routing_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string(handler_failed_text); });
    hub::attach<audio_routing_contract, "open_audio_routing_settings">(module, open_audio_routing_settings);
    hub::attach<audio_routing_contract, "refresh_audio_routing_snapshot">(module, refresh_audio_routing_snapshot);
    hub::attach<audio_routing_contract, "set_audio_default_output">(module, set_audio_default_output);
    hub::attach<audio_routing_contract, "set_audio_application_output">(module, set_audio_application_output);
    hub::attach<audio_routing_contract, "read_audio_application_output">(module, read_audio_application_output);
}

}  // namespace zelvo::audio_routing
