/*
 * Ties each voice command's name to its argument and answer types in one compile-time tuple. The
 * attach calls in voice_commands.cpp pick their entry from it by name, so a renamed command has to
 * change in both places.
 */
#pragma once
// The voice commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp).
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/voice/voice_devices.hpp"
#include "modules/voice/voice_requests.hpp"
#include "modules/voice/voice_session.hpp"

namespace zelvo::voice {

namespace contract {
// The first type is the argument and the second the answer. void marks a command without
// arguments, while the request structures are wrapped in hub::InRequest. The answer type is the
// one the handler's Outcome carries.
inline constexpr auto voice_contract = std::tuple{
    hub::command<void, VoicePhysicalSessionStatus>("get_voice_physical_status"),
    hub::command<void, PhysicalInputRefresh>("refresh_voice_physical_inputs"),
    hub::command<hub::InRequest<StartVoicePhysicalSessionRequest>, VoicePhysicalSessionStatus>(
        "start_voice_physical_session"),
    hub::command<hub::InRequest<StopVoicePhysicalSessionRequest>, VoicePhysicalSessionStatus>(
        "stop_voice_physical_session"),
    hub::command<hub::InRequest<VoiceProcessingRequest>, VoicePhysicalSessionStatus>("update_voice_physical_effects"),
    hub::command<void, VoiceOutputRefresh>("refresh_voice_outputs"),
    hub::command<hub::InRequest<StartVoiceOutputRequest>, VoicePhysicalSessionStatus>("start_voice_output"),
    hub::command<hub::InRequest<StopVoiceOutputRequest>, VoicePhysicalSessionStatus>("stop_voice_output"),
    hub::command<void, AudioDeviceList>("list_voice_devices"),
    hub::command<void, MicrophoneLatencyFloor>("measure_voice_latency_floor"),
};
}  // namespace contract

using contract::voice_contract;

}  // namespace zelvo::voice
