#pragma once
// The voice commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp). The device diagnostics are written by hand (without the
// devices' ids), so their forms are stated here.
#include <tuple>

#include "core/json_typescript.hpp"
#include "hub/command_contract.hpp"
#include "modules/voice/audio_device_enumeration.hpp"
#include "modules/voice/voice_requests.hpp"
#include "modules/voice/voice_session.hpp"

namespace zelvo::voice {

constexpr json::TypeScript json_typescript(json::For<AudioDeviceList>) {
    return {"AudioDeviceList", R"({
  host: string;
  inputs: VoiceDevice[];
  outputs: VoiceDevice[];
})"};
}
constexpr auto json_typescript_uses(json::For<AudioDeviceList>) { return std::tuple<json::For<AudioDeviceInfo>>{}; }

constexpr json::TypeScript json_typescript(json::For<AudioDeviceInfo>) {
    return {"VoiceDevice", R"({
  device_type: string;
  interface_type: string;
  is_default: boolean;
  manufacturer: string | null;
  max_channels: number;
  name: string;
  sample_rates: number[];
})"};
}

constexpr json::TypeScript json_typescript(json::For<MicrophoneLatencyFloor>) {
    return {"VoiceLatencyFloor", R"({
  device: string;
  max_buffer_ms: number | null;
  max_frames: number | null;
  min_buffer_ms: number | null;
  min_frames: number | null;
  sample_rate: number;
})"};
}

namespace contract {
inline constexpr auto voice_contract = std::tuple{
    hub::command<void, VoicePhysicalSessionStatus>("get_voice_physical_status"),
    hub::command<void, PhysicalInputRefresh>("refresh_voice_physical_inputs"),
    hub::command<hub::InRequest<StartVoicePhysicalSessionRequest>, VoicePhysicalSessionStatus>(
        "start_voice_physical_session"),
    hub::command<hub::InRequest<StopVoicePhysicalSessionRequest>, VoicePhysicalSessionStatus>(
        "stop_voice_physical_session"),
    hub::command<hub::InRequest<VoiceProcessingRequest>, VoicePhysicalSessionStatus>(
        "update_voice_physical_effects"),
    hub::command<void, VoiceOutputRefresh>("refresh_voice_outputs"),
    hub::command<hub::InRequest<StartVoiceOutputRequest>, VoicePhysicalSessionStatus>("start_voice_output"),
    hub::command<hub::InRequest<StopVoiceOutputRequest>, VoicePhysicalSessionStatus>("stop_voice_output"),
    hub::command<void, AudioDeviceList>("list_voice_devices"),
    hub::command<void, MicrophoneLatencyFloor>("measure_voice_latency_floor"),
};
}  // namespace contract

using contract::voice_contract;

}  // namespace zelvo::voice
