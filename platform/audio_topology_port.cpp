/*
 * Builds the text of a failed audio call from its label, description and code.
 */
#include "platform/audio_topology_port.hpp"

#include <fmt/format.h>

namespace zelvo::platform {

std::string failure_text(const AudioCallError& error) {
    // Padded to eight digits: code 5 gives "0x00000005".
    return error.description.empty() ? fmt::format("0x{:08X}", error.code) : error.description;
}

std::string describe(const AudioCallError& error) { return error.label + ": " + failure_text(error); }

}  // namespace zelvo::platform
