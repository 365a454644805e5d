#pragma once
// Frames between the hub and the camera effects engine, over the engine's standard input
// and output. Both kinds start with a marker byte and big-endian lengths:
//   control  'C' | u32 L (0..65536) | canonical JSON {mac, name, payload, protocol, requestId}
//   preview  'J' | u32 H (0..4096) | u32 P (0..1048576) | canonical JSON header | P JPEG bytes
// Every frame carries an HMAC-SHA256 under the engine's 32-byte session key, over a 20-byte
// label of its kind, the canonical JSON without its mac member and, for a preview, the JPEG.
//
// Pure functions: no state, no logging; the key is passed in every call. A decoder reads
// only the bytes its frame occupies and reports how many that was; it checks the declared
// lengths before anything is allocated for them, and leaves no partial result on failure.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/camera/control_protocol_error.hpp"
#include "modules/camera/frame_json.hpp"

namespace zelvo::camera {

inline constexpr std::uint8_t control_marker = 0x43;  // 'C'
inline constexpr std::uint8_t preview_marker = 0x4a;  // 'J'
inline constexpr std::size_t max_control_json_bytes = 65536;
inline constexpr std::size_t max_preview_header_bytes = 4096;
inline constexpr std::size_t max_preview_jpeg_bytes = 1048576;
inline constexpr std::size_t control_prefix_bytes = 5;
inline constexpr std::size_t preview_prefix_bytes = 9;
inline constexpr std::string_view control_protocol = "zelvocam-control/1.4";
inline constexpr std::string_view preview_protocol = "zelvocam-preview/1.1";
inline constexpr std::size_t session_key_bytes = 32;
inline constexpr std::size_t frame_mac_bytes = 32;

using FrameMac = std::array<std::uint8_t, frame_mac_bytes>;

// The 19 characters and a zero byte that open what each frame kind authenticates.
inline constexpr std::array<std::uint8_t, 20> control_label{'m', 'j', 's', 'a', 'y', 'u', 'g', 'p', '-', 'm',
                                                            'y', 'o', 'e', 'e', 'r', 'x', '-', 'r', '6', 0};
inline constexpr std::array<std::uint8_t, 20> preview_label{'j', 'y', 'a', 'm', 'v', 'a', 'r', 's', '-', 't',
                                                            'b', 'm', 'w', 't', 'o', 'i', '-', 'h', '2', 0};

// 1 to 64 bytes; the first an ASCII letter or digit, the others letters, digits, '-', '.',
// ':' or '_'. InvalidRequestId otherwise.
[[nodiscard]] std::expected<void, ControlProtocolError> validate_request_id(std::string_view request_id);
// 1 to 48 bytes; the first 'a'-'z', the others 'a'-'z', '0'-'9' or '_'.
// InvalidMessageName otherwise.
[[nodiscard]] std::expected<void, ControlProtocolError> validate_message_name(std::string_view name);

// A message about to be sent; its request id and name passed their rules when it was made.
class ControlMessage {
public:
    [[nodiscard]] static std::expected<ControlMessage, ControlProtocolError> make(std::string request_id,
                                                                                  std::string name, JsonObject payload);
    [[nodiscard]] const std::string& request_id() const { return request_id_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const JsonObject& payload() const { return payload_; }

private:
    ControlMessage(std::string request_id, std::string name, JsonObject payload)
        : request_id_(std::move(request_id)), name_(std::move(name)), payload_(std::move(payload)) {}
    std::string request_id_;
    std::string name_;
    JsonObject payload_;
};

struct ControlFrame {
    std::string request_id;
    std::string name;
    JsonObject payload;
    std::size_t consumed = 0;  // 5 + the JSON length
    friend bool operator==(const ControlFrame&, const ControlFrame&) = default;
};

enum class PreviewVariant : std::uint8_t { Before = 0, After = 1 };  // without effects / with them

struct PreviewFrame {
    std::vector<std::uint8_t> jpeg;
    std::uint64_t generation = 0;
    std::uint64_t sequence = 0;
    std::uint64_t timestamp_ns = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PreviewVariant variant = PreviewVariant::Before;
    std::size_t consumed = 0;  // 9 + the header length + the JPEG length
    friend bool operator==(const PreviewFrame&, const PreviewFrame&) = default;
};

// HMAC-SHA256 under the session key over the parts, one after another.
[[nodiscard]] FrameMac compute_frame_mac(std::span<const std::uint8_t> key,
                                         std::span<const std::span<const std::uint8_t>> parts);

// The frame bytes of a message: InvalidRequestId, a writer failure of the payload, or
// ControlJsonTooLarge when the JSON would pass 65536 bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ControlProtocolError> encode_control_frame(
    const ControlMessage& message, std::span<const std::uint8_t> key);

// The control frame at the start of `input`. Checks, in order: marker, prefix, declared
// length, completeness, JSON, canonical form, mac encoding, MAC, member set, protocol,
// requestId, name, payload; the first failure is the result. The MAC is checked before the
// members, so a forged frame is MacMismatch whatever it holds.
[[nodiscard]] std::expected<ControlFrame, ControlProtocolError> decode_control_frame(
    std::span<const std::uint8_t> input, std::span<const std::uint8_t> key);

// The preview frame at the start of `input`, checked in the same manner: marker, prefix,
// both declared lengths, completeness, JSON, canonical form, mac, MAC (over the header and
// the JPEG), member set, then each member. The JPEG bytes are copied once, not looked into.
[[nodiscard]] std::expected<PreviewFrame, ControlProtocolError> decode_preview_frame(
    std::span<const std::uint8_t> input, std::span<const std::uint8_t> key);

// What a peer sends: a preview frame's bytes for a header and an image, for the fake engine
// and the tests. The header is written canonically with protocol, encoding, event and
// payloadLength filled in.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ControlProtocolError> encode_preview_frame(
    const PreviewFrame& frame, std::span<const std::uint8_t> key);

}  // namespace zelvo::camera
