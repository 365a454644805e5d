/*
 * Pairs a simulated audio system with the device layer over it, and builds endpoints for tests to
 * adjust and add. The speaker starts as a microphone and overrides what differs, so a changed
 * microphone default, such as the buffer range, reaches both.
 */
#pragma once
// A simulated audio system with a device-layer view, and endpoints for the capture tests.
#include <memory>
#include <string>

#include "platform/sim/sim_audio_devices.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::voice::testing {

using platform::ConfigRange;
using platform::DataFlow;
using platform::SampleFormat;

struct SimAudio {
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    // Built from `system`, which must stay declared first because members are initialised in
    // declaration order.
    std::shared_ptr<platform::SimAudioDevices> devices = std::make_shared<platform::SimAudioDevices>(system);
};

inline platform::SimEndpoint microphone(std::string id, SampleFormat format = SampleFormat::F32,
                                        std::uint16_t channels = 2, std::uint32_t rate = 48000) {
    platform::SimEndpoint e;
    e.id = std::move(id);
    // Reads e.id because `id` has already been moved from.
    e.name = "Microfone " + e.id;
    e.manufacturer = "Zelvo Labs";
    // The same rate stands at both ends, so the range holds just one rate.
    e.ranges = {ConfigRange{channels, rate, rate, format, std::nullopt}};
    e.default_config = platform::DefaultConfig{channels, rate, format, platform::BufferSizeRange{128, 4096}};
    return e;
}

inline platform::SimEndpoint speaker(std::string id, std::uint32_t rate = 48000,
                                     SampleFormat format = SampleFormat::I16) {
    platform::SimEndpoint e = microphone(std::move(id), format, 2, rate);
    // Replaces the microphone's name.
    e.name = "Colunas " + e.id;
    e.kind = platform::DeviceKind::Speaker;
    e.interface = platform::DeviceInterface::Hdmi;
    e.flow = DataFlow::Render;
    return e;
}

}  // namespace zelvo::voice::testing
