#pragma once
// The engine frame decoders' fuzz entry, shared by the fuzz target and the seeded mutation
// test: any bytes either decode or are refused, and a frame that decodes encodes back to the
// very bytes it was read from.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modules/camera/frame_json.hpp"

namespace zelvo::camera::fuzz {

// The session key every fuzzed frame is authenticated with.
inline constexpr std::array<std::uint8_t, 32> session_key{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

// The frame of `marker`'s kind for `object` (its mac member replaced by one that matches)
// and, for a preview, the image; nothing when the canonical writer refuses the object.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> frame_with_valid_mac(JsonObject object, std::uint8_t marker,
                                                                            std::span<const std::uint8_t> jpeg = {});

// Decodes the input as a control and as a preview frame. An input starting with 's' is the
// JSON of a control frame (or, after 't', of a preview header with no image) that gets a
// valid MAC first, so the checks behind the MAC are reached too. Returns what went wrong,
// or nothing when every property held.
[[nodiscard]] std::optional<std::string> frame_decoding_fault(std::span<const std::uint8_t> input);

}  // namespace zelvo::camera::fuzz
