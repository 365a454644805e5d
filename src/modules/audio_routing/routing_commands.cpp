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

// The routing authority and the system's parts; a command with a request reads it first.
constexpr auto on_routing =
    hub::bind<AudioRoutingAuthority, AudioRoutingSystem>({"authority", "audioRouting"}, {.request_first = true});
// Opening a settings page names no endpoint or application, so this binding asks for the system
// alone and the command does not depend on the authority.
constexpr auto on_system = hub::bind<AudioRoutingSystem>({"audioRouting"});

// One helper run for one operation, under the authority's helper coordinator.
AudioRoutingAuthority::HelperRun helper_of(AudioRoutingAuthority& authority, AudioRoutingSystem& system) {
    // The returned function keeps references, so the authority and the system must outlive it; the
    // commands below build it inside their job and use it there. Each call is one helper run, and
    // the coordinator is handed over unlocked for the run to take.
    return [&authority, &system](RoutingOperation operation) {
        return run_routing_helper_request(system.helper, authority.helper_coordinator(), std::move(operation));
    };
}

hub::Outcome<void> open_audio_routing_settings(Call& call, AudioRoutingSystem& system) {
    // Read before the job is queued: a missing or unknown page returns from here and occupies no
    // worker.
    const auto page = TRY(call.arg<AudioRoutingSettingsPage>("page"));
    return hub::on_blocking_pool(
        call,
        [&system, page]() -> std::expected<void, std::string> {
            // The cast carries the number over, not the name, so both enums must give each page
            // the same value. Reordering one of them alone would open the wrong page.
            const auto opened = system.settings->open_sound_settings(static_cast<platform::SoundSettingsPage>(page));
            // The system's own error is dropped here and the user sees the translated sentence
            // instead.
            if (!opened) return std::unexpected(i18n::translate("backend.audioRouting.soundSettingsDidNotOpen"));
            return {};
        },
        WorkerText::prefix("the sound settings worker stopped unexpectedly: "));
}

hub::Outcome<AudioRoutingSnapshot> refresh_audio_routing_snapshot(Call& call, AudioRoutingAuthority& authority,
                                                                  AudioRoutingSystem& system) {
    return hub::on_blocking_pool(
        call,
        [&authority, &system] {
            // Lets the authority decide when the inventory runs and over which endpoints, while
            // the Bluetooth port stays on this side. It holds the system by reference and lives as
            // long as the job's call.
            const auto bluetooth = [&system](std::span<const TopologyEndpoint> endpoints) {
                return run_bluetooth_audio_inventory(*system.bluetooth, endpoints);
            };
            return authority.refresh_snapshot(*system.topology, helper_of(authority, system), bluetooth);
        },
        WorkerText::prefix("the audio routing discovery worker stopped unexpectedly: "));
}

// The job captures the request by reference, so the request has to stay alive until the job has
// finished. The same holds for the two application commands below.
hub::Outcome<AudioRoutingOutcome> set_audio_default_output(Call& call, AudioRoutingAuthority& authority,
                                                           AudioRoutingSystem& system,
                                                           const SetDefaultOutputRequest& request) {
    return hub::on_blocking_pool(
        call,
        [&authority, &system, &request] { return authority.set_default_output(request, helper_of(authority, system)); },
        WorkerText::prefix("the default-output routing worker stopped unexpectedly: "));
}

// Differs from the default-output command in its request type and in the text for a worker that
// stops, which tells the two apart in a report.
hub::Outcome<AudioRoutingOutcome> set_audio_application_output(Call& call, AudioRoutingAuthority& authority,
                                                               AudioRoutingSystem& system,
                                                               const ApplicationOutputRequest& request) {
    return hub::on_blocking_pool(
        call,
        [&authority, &system, &request] {
            return authority.set_application_output(request, helper_of(authority, system));
        },
        WorkerText::prefix("the application routing worker stopped unexpectedly: "));
}

// Takes the same request type as the set command. Because the authority's jobs share the operation
// coordinator, a read started during a change waits for it and does not see a route halfway
// through.
hub::Outcome<AudioRoutingOutcome> read_audio_application_output(Call& call, AudioRoutingAuthority& authority,
                                                                AudioRoutingSystem& system,
                                                                const ApplicationOutputRequest& request) {
    return hub::on_blocking_pool(
        call,
        [&authority, &system, &request] {
            return authority.read_application_output(request, helper_of(authority, system));
        },
        WorkerText::prefix("the application routing read-back worker stopped unexpectedly: "));
}

}  // namespace

// The names are template arguments tied to the contract, so they are fixed when the program is
// built. The binding chosen must fit the handler's parameters after the call: on_system passes the
// system, on_routing the authority and then the system, followed by the request where the handler
// takes one.
void attach_audio_routing_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string(handler_failed_text); });
    on_system.attach<audio_routing_contract, "open_audio_routing_settings">(module, open_audio_routing_settings);
    on_routing.attach<audio_routing_contract, "refresh_audio_routing_snapshot">(module, refresh_audio_routing_snapshot);
    on_routing.attach<audio_routing_contract, "set_audio_default_output">(module, set_audio_default_output);
    on_routing.attach<audio_routing_contract, "set_audio_application_output">(module, set_audio_application_output);
    on_routing.attach<audio_routing_contract, "read_audio_application_output">(module, read_audio_application_output);
}

}  // namespace zelvo::audio_routing
