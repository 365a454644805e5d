/*
 * Reads a video operation from a JSON object in two passes over the same node. The first finds the
 * "kind" string and turns it into an ordinal; the second uses that ordinal to pick the variant
 * alternative and reads its parameters through the record declared for that type. The ordinal is
 * the only link between the two, so the name array and the variant must keep the same order.
 */
#include "apps/media/video_operation.hpp"

namespace zelvo::apps::media {

namespace operation {
namespace {

using json::field;
// The records read the whole object, its "kind" key included, so each must tolerate a key it does
// not declare.
constexpr auto ignore_others = json::UnknownFields::Ignore;

// The three re-encoding kinds share their last three parameters.
template <typename T, typename... Own>
constexpr auto reencode_record(const char* name, Own... own) {
    // For a derived T, &T::profile has the type of a pointer to a member of Reencode, where the
    // field is declared. The casts make it a member of T, like the kind's own fields passed in
    // before it.
    return json::record(name, own..., field("profile", static_cast<OutputProfile T::*>(&T::profile)),
                        field("hardware", static_cast<bool T::*>(&T::hardware)),
                        field("size_limit_bytes", static_cast<std::optional<std::uint64_t> T::*>(&T::size_limit_bytes)))
        .with(ignore_others);
}

}  // namespace

constexpr auto json_record(json::For<Cut>) {
    return json::record("Cut", field("from_ms", &Cut::from_ms), field("to_ms", &Cut::to_ms)).with(ignore_others);
}
constexpr auto json_record(json::For<ExtractFrame>) {
    return json::record("ExtractFrame", field("at_ms", &ExtractFrame::at_ms), field("format", &ExtractFrame::format))
        .with(ignore_others);
}
constexpr auto json_record(json::For<ExtractFrames>) {
    return json::record("ExtractFrames", field("every_n", &ExtractFrames::every_n),
                        field("format", &ExtractFrames::format))
        .with(ignore_others);
}
constexpr auto json_record(json::For<SegmentGif>) {
    return json::record("SegmentGif", field("from_ms", &SegmentGif::from_ms), field("to_ms", &SegmentGif::to_ms),
                        field("fps", &SegmentGif::fps))
        .with(ignore_others);
}
constexpr auto json_record(json::For<RemoveTrack>) {
    return json::record("RemoveTrack", field("index", &RemoveTrack::index)).with(ignore_others);
}
constexpr auto json_record(json::For<PreciseCut>) {
    return reencode_record<PreciseCut>("PreciseCut", field("from_ms", &PreciseCut::from_ms),
                                       field("to_ms", &PreciseCut::to_ms));
}
constexpr auto json_record(json::For<Resize>) {
    return reencode_record<Resize>("Resize", field("longest_edge", &Resize::longest_edge));
}
constexpr auto json_record(json::For<Rotate>) {
    return reencode_record<Rotate>("Rotate", field("quarter_turns", &Rotate::quarter_turns));
}
constexpr auto json_record(json::For<ExtractAudio>) {
    return json::record("ExtractAudio", field("index", &ExtractAudio::index), field("format", &ExtractAudio::format))
        .with(ignore_others);
}
constexpr auto json_record(json::For<ReplaceTrack>) {
    return json::record("ReplaceTrack", field("index", &ReplaceTrack::index),
                        field("audio_token", &ReplaceTrack::audio_token))
        .with(ignore_others);
}
// There is no field to deduce the type from, so it is named explicitly.
constexpr auto json_record(json::For<Concat>) { return json::record<Concat>("Concat").with(ignore_others); }
constexpr auto json_record(json::For<Convert>) {
    return json::record("Convert", field("target", &Convert::target)).with(ignore_others);
}

}  // namespace operation

namespace {

template <std::size_t I = 0>
std::expected<VideoOperation, json::ReadError> read_kind(std::size_t kind, const json::Node& node) {
    if constexpr (I < std::variant_size_v<VideoOperation>) {
        if (kind != I) return read_kind<I + 1>(kind, node);
        using Kind = std::variant_alternative_t<I, VideoOperation>;
        auto parameters = json::read<Kind>(node);
        if (!parameters) return std::unexpected(std::move(parameters.error()));
        return VideoOperation(std::in_place_index<I>, std::move(*parameters));
    } else {
        return std::unexpected(node.invalid_value("a video operation"));
    }
}

}  // namespace

std::expected<VideoOperation, json::ReadError> operation::json_read(json::For<VideoOperation>, const json::Node& node) {
    if (node.kind() != json::Kind::Object)
        return std::unexpected(node.invalid_type("internally tagged enum VideoOperation"));
    // The tag may stand anywhere among the keys. The first "kind" decides the result, since each
    // path from it returns.
    for (const json::Member& member : node.members()) {
        if (member.key != "kind") continue;
        if (member.value.kind() != json::Kind::String) return std::unexpected(member.value.invalid_type("a string"));
        auto kind = json::read_variant(member.value, video_operation_kinds);
        if (!kind) return std::unexpected(std::move(kind.error()));
        return read_kind(*kind, node);
    }
    // Also the answer for an empty object.
    return std::unexpected(json::detail::missing_field(node, "kind"));
}

}  // namespace zelvo::apps::media
