#pragma once
// The audio routing commands' arguments and answers, as the interface's contract is written
// from them (hub/command_contract.hpp). Endpoints and applications are named only by the
// candidate keys of one snapshot revision.
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/audio_routing/routing_outcome.hpp"
#include "modules/audio_routing/routing_requests.hpp"
#include "modules/audio_routing/routing_snapshot.hpp"

namespace zelvo::audio_routing {

namespace contract {

struct SettingsPageArgs {
    AudioRoutingSettingsPage page = AudioRoutingSettingsPage::Sound;
};
constexpr auto json_record(json::For<SettingsPageArgs>) {
    return json::record("SoundSettingsPageArgs", json::field("page", &SettingsPageArgs::page));
}

inline constexpr auto audio_routing_contract = std::tuple{
    hub::command<SettingsPageArgs, std::nullptr_t>("open_audio_routing_settings"),
    hub::command<void, AudioRoutingSnapshot>("refresh_audio_routing_snapshot"),
    hub::command<hub::InRequest<SetDefaultOutputRequest>, AudioRoutingOutcome>("set_audio_default_output"),
    hub::command<hub::InRequest<ApplicationOutputRequest>, AudioRoutingOutcome>("set_audio_application_output"),
    hub::command<hub::InRequest<ApplicationOutputRequest>, AudioRoutingOutcome>("read_audio_application_output"),
};

}  // namespace contract

using contract::audio_routing_contract;

}  // namespace zelvo::audio_routing
