#include "platform/audio_topology_port.hpp"

#include <fmt/format.h>

namespace zelvo::platform {

std::string describe(const AudioCallError& error) {
    if (error.description.empty()) return fmt::format("{}: 0x{:08X}", error.label, error.code);
    return fmt::format("{}: {} (0x{:08X})", error.label, error.description, error.code);
}

}  // namespace zelvo::platform
