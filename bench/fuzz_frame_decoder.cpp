// Fuzz target for the engine frame decoders (see fuzz_frame_decoder.hpp).
#include "bench/fuzz_frame_decoder.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "core/encoding.hpp"
#include "modules/camera/frame_protocol.hpp"

namespace zelvo::camera::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes, rebuilds the message and encodes it again under the same key. An empty result means no
// fault, and input the decoder refuses counts as that too.
std::optional<std::string> check_control(std::span<const std::uint8_t> input) {
    const auto frame = decode_control_frame(input, session_key);
    if (!frame) return std::nullopt;
    // Must come before the comparison below, because `input.first()` is undefined for a count
    // larger than the span.
    if (frame->consumed > input.size()) return "control frame consumed more than the input";
    const auto message = ControlMessage::make(frame->request_id, frame->name, frame->payload);
    if (!message) return "a decoded control frame's message is refused: " + to_text(message.error());
    const auto again = encode_control_frame(*message, session_key);
    if (!again) return "a decoded control frame does not encode: " + to_text(again.error());
    // Only the consumed prefix is compared, so bytes after the frame are not a fault.
    if (!std::ranges::equal(*again, input.first(frame->consumed))) return "a control frame encodes to other bytes";
    return std::nullopt;
}

// The same round trip as for control frames, except that the decoded frame goes straight to the
// encoder with no message built in between.
std::optional<std::string> check_preview(std::span<const std::uint8_t> input) {
    const auto frame = decode_preview_frame(input, session_key);
    if (!frame) return std::nullopt;
    if (frame->consumed > input.size()) return "preview frame consumed more than the input";
    const auto again = encode_preview_frame(*frame, session_key);
    if (!again) return "a decoded preview frame does not encode: " + to_text(again.error());
    if (!std::ranges::equal(*again, input.first(frame->consumed))) return "a preview frame encodes to other bytes";
    return std::nullopt;
}

// A frame whose MAC matches fails only on its members.
bool refused_behind_the_mac(const ControlProtocolError& error) {
    using namespace protocol_error;
    // These four would mean that the frame built here was itself malformed or wrongly signed, so
    // the caller reports them as faults; other errors are accepted.
    return !std::holds_alternative<MacMismatch>(error) && !std::holds_alternative<InvalidJson>(error) &&
           !std::holds_alternative<NonCanonicalJson>(error) && !std::holds_alternative<IncompleteFrame>(error);
}

// Signs the fuzzer's JSON so that mutated members get past the MAC check. Text that does not read,
// or is not an object, is skipped without a fault.
std::optional<std::string> check_signed(std::string_view text, std::uint8_t marker) {
    auto value = read_frame_json(text);
    if (!value || value->get<JsonObject>() == nullptr) return std::nullopt;
    const auto frame = frame_with_valid_mac(std::move(*value->get<JsonObject>()), marker);
    if (!frame) return std::nullopt;
    if (frame->size() > (marker == control_marker ? control_prefix_bytes + max_control_json_bytes
                                                  : preview_prefix_bytes + max_preview_header_bytes))
        return std::nullopt;
    if (marker == control_marker) {
        const auto decoded = decode_control_frame(*frame, session_key);
        if (!decoded && !refused_behind_the_mac(decoded.error()))
            return "a signed control frame: " + to_text(decoded.error());
        // Decodes once more: a frame refused for its members ends there without a fault, an
        // accepted one must encode to the same bytes.
        return check_control(*frame);
    }
    const auto decoded = decode_preview_frame(*frame, session_key);
    if (!decoded && !refused_behind_the_mac(decoded.error()))
        return "a signed preview frame: " + to_text(decoded.error());
    return check_preview(*frame);
}

}  // namespace

std::optional<Bytes> frame_with_valid_mac(JsonObject object, std::uint8_t marker, std::span<const std::uint8_t> jpeg) {
    // A `mac` member from the input must not become part of the signed bytes.
    object.erase("mac");
    std::string unsigned_json;
    if (!write_canonical_json(object, unsigned_json)) return std::nullopt;
    // The MAC covers the label, the canonical JSON without `mac`, then the JPEG bytes, in that
    // order.
    const std::array<std::span<const std::uint8_t>, 3> parts{
        marker == control_marker ? std::span(control_label) : std::span(preview_label), bytes_of(unsigned_json), jpeg};
    object.emplace("mac", hex_lower(compute_frame_mac(session_key, parts)));
    std::string json;
    if (!write_canonical_json(object, json)) return std::nullopt;
    // Braces give a vector holding the one marker byte; parentheses would make it a length.
    Bytes frame{marker};
    const auto append_length = [&](std::size_t length) {
        // Big-endian, four bytes: a length of 300 is written as 0, 0, 1, 44.
        for (const int shift : {24, 16, 8, 0}) frame.push_back(static_cast<std::uint8_t>(length >> shift));
    };
    append_length(json.size());
    // Both lengths precede the JSON, and only a preview frame carries the second.
    if (marker == preview_marker) append_length(jpeg.size());
    frame.insert(frame.end(), json.begin(), json.end());
    frame.insert(frame.end(), jpeg.begin(), jpeg.end());
    return frame;
}

// The first byte picks the path: `s{}` signs `{}` as a control frame, `t{}` as a preview frame.
// Other input, empty included, goes unchanged to both decoders.
std::optional<std::string> frame_decoding_fault(std::span<const std::uint8_t> input) {
    if (!input.empty() && (input[0] == 's' || input[0] == 't')) {
        const std::string_view text(reinterpret_cast<const char*>(input.data()) + 1, input.size() - 1);
        return check_signed(text, input[0] == 's' ? control_marker : preview_marker);
    }
    if (auto fault = check_control(input)) return fault;
    return check_preview(input);
}

}  // namespace zelvo::camera::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Aborting is what makes the fuzzer record the input as a failure; the fault's text is not
    // printed.
    if (zelvo::camera::fuzz::frame_decoding_fault({data, size})) std::abort();
    return 0;
}
