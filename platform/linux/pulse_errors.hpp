#pragma once
// The failures the sound-server ports share: a server request's failure as a labelled call
// error, and the texts of a missing and of an unplugged device.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/audio_topology_port.hpp"
#include "platform/linux/pulse_client.hpp"

namespace zelvo::platform {

inline constexpr std::uint32_t element_not_found_code = 0x80070490;
inline constexpr std::string_view device_unplugged_text = "The audio device was unplugged (device invalidated).";

[[nodiscard]] inline AudioCallError pulse_call_error(std::string_view label, const PulseError& error) {
    return {std::string(label), error.text, static_cast<std::uint32_t>(error.code)};
}

[[nodiscard]] inline AudioCallError element_not_found(std::string_view label) {
    return {std::string(label), "Element not found.", element_not_found_code};
}

}  // namespace zelvo::platform
