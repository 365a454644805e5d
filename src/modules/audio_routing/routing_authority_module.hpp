#pragma once
// The audio routing module's registration with the hub (hub/module.hpp): start-up builds the
// authority and what the routing commands reach the system through; the commands are
// attached from routing_commands.cpp.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "core/random.hpp"
#include "hub/module.hpp"
#include "modules/audio_routing/routing_authority.hpp"
#include "modules/audio_routing/routing_helper_client.hpp"
#include "platform/bluetooth_inventory_port.hpp"
#include "platform/sound_settings.hpp"

namespace zelvo::audio_routing {

// What the routing commands use besides the authority: the system's audio topology, its
// Bluetooth inventory, its sound settings pages and the routing helper client.
struct AudioRoutingSystem {
    std::shared_ptr<platform::AudioTopologyPort> topology;
    std::shared_ptr<platform::BluetoothInventoryPort> bluetooth;
    std::shared_ptr<platform::SoundSettings> settings;
    RoutingHelperClient helper;
};

// Registers the one AudioRoutingAuthority, its secret drawn from `random`; a failing generator
// stops start-up with "Windows could not create the inert Zelvo Audio routing authority: ...".
[[nodiscard]] std::expected<void, std::string> start_routing_authority(const hub::StartContext& start,
                                                                       RandomSource& random);

void attach_audio_routing_commands(hub::CommandRegistry& commands);

}  // namespace zelvo::audio_routing
