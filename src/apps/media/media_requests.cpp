/*
 * Reads the two request values that have their own JSON form instead of a record's. Both pass the
 * first error back to the caller, and neither yields a partly filled value.
 */
#include "apps/media/media_requests.hpp"

namespace zelvo::apps::media {

std::expected<Rgb, json::ReadError> json_read(json::For<Rgb>, const json::Node& node) {
    if (node.kind() != json::Kind::Array) return std::unexpected(node.invalid_type("an array of three u8"));
    // The length is checked before any indexing, so [255, 128] is refused with length 2.
    const std::vector<json::Node> elements = node.elements();
    if (elements.size() != 3) return std::unexpected(node.invalid_length(elements.size(), "an array of three u8"));
    Rgb colour;
    for (std::size_t i = 0; i < 3; ++i) {
        auto channel = json::read<std::uint8_t>(elements[i]);
        if (!channel) return std::unexpected(std::move(channel.error()));
        colour.channels[i] = *channel;
    }
    return colour;
}

std::expected<Float32, json::ReadError> json_read(json::For<Float32>, const json::Node& node) {
    auto number = json::read<double>(node);
    if (!number) return std::unexpected(std::move(number.error()));
    // Narrowing rounds to the nearest float, so 0.1 no longer equals the double 0.1.
    return Float32{static_cast<float>(*number)};
}

}  // namespace zelvo::apps::media
