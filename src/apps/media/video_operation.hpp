#pragma once
// What a video job does to every video of its selection: one of twelve kinds, read from an
// object whose "kind" names it (camelCase) and whose other keys are its parameters
// (snake_case). Keys that are not parameters of the kind are ignored; values are range-tested
// by the planning and the run, not here.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "apps/media/output_profile.hpp"
#include "core/json_read.hpp"
#include "core/json_table.hpp"
#include "core/json_typescript.hpp"

namespace zelvo::apps::media {

enum class FrameFormat : std::uint8_t { Png, Jpeg };
constexpr auto json_enum(json::For<FrameFormat>) {
    return json::enum_names<FrameFormat>({{FrameFormat::Png, "png"}, {FrameFormat::Jpeg, "jpeg"}});
}
enum class AudioExtractFormat : std::uint8_t { Copy, Aac, Mp3, Wav };
constexpr auto json_enum(json::For<AudioExtractFormat>) {
    using enum AudioExtractFormat;
    return json::enum_names<AudioExtractFormat>({{Copy, "copy"}, {Aac, "aac"}, {Mp3, "mp3"}, {Wav, "wav"}});
}
enum class ConvertTarget : std::uint8_t { WebmVp9, WebmAv1, Mkv };
constexpr auto json_enum(json::For<ConvertTarget>) {
    using enum ConvertTarget;
    return json::enum_names<ConvertTarget>({{WebmVp9, "webm_vp9"}, {WebmAv1, "webm_av1"}, {Mkv, "mkv"}});
}

namespace operation {

// The parameters of the three re-encoding kinds besides their own.
struct Reencode {
    OutputProfile profile = OutputProfile::Send;
    bool hardware = false;
    std::optional<std::uint64_t> size_limit_bytes{};  // none: no limit
};

struct Cut {
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
};
struct ExtractFrame {
    std::uint64_t at_ms = 0;
    FrameFormat format = FrameFormat::Png;
};
struct ExtractFrames {
    std::uint32_t every_n = 0;
    FrameFormat format = FrameFormat::Png;
};
struct SegmentGif {
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
    std::uint32_t fps = 0;
};
struct RemoveTrack {
    std::uint32_t index = 0;
};
struct PreciseCut : Reencode {
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
};
struct Resize : Reencode {
    std::uint32_t longest_edge = 0;
};
struct Rotate : Reencode {
    std::uint8_t quarter_turns = 0;
};
struct ExtractAudio {
    std::uint32_t index = 0;
    AudioExtractFormat format = AudioExtractFormat::Copy;
};
struct ReplaceTrack {
    std::uint32_t index = 0;
    std::string audio_token{};
};
struct Concat {};
struct Convert {
    ConvertTarget target = ConvertTarget::WebmVp9;
};

}  // namespace operation

// The kinds in their ordinal order.
using VideoOperation =
    std::variant<operation::Cut, operation::ExtractFrame, operation::ExtractFrames, operation::SegmentGif,
                 operation::RemoveTrack, operation::PreciseCut, operation::Resize, operation::Rotate,
                 operation::ExtractAudio, operation::ReplaceTrack, operation::Concat, operation::Convert>;

inline constexpr std::array<std::string_view, 12> video_operation_kinds{
    "cut",    "extractFrame", "extractFrames", "segmentGif",   "removeTrack", "preciseCut",
    "resize", "rotate",       "extractAudio",  "replaceTrack", "concat",      "convert"};

namespace operation {
// The "kind" first, then that kind's parameters. (Beside the kinds, where lookup finds it.)
[[nodiscard]] std::expected<VideoOperation, json::ReadError> json_read(json::For<VideoOperation>,
                                                                       const json::Node& node);
// The contract's form of a video operation; the re-encoding kinds carry `profile`,
// `hardware` and `size_limit_bytes` beside their own parameters.
constexpr json::TypeScript json_typescript(json::For<VideoOperation>) {
    return {"VideoOperation",
            "\n  | { kind: 'cut'; from_ms: number; to_ms: number }"
            "\n  | { kind: 'extractFrame'; at_ms: number; format: FrameFormat }"
            "\n  | { kind: 'extractFrames'; every_n: number; format: FrameFormat }"
            "\n  | { kind: 'segmentGif'; from_ms: number; to_ms: number; fps: number }"
            "\n  | { kind: 'removeTrack'; index: number }"
            "\n  | ({ kind: 'preciseCut'; from_ms: number; to_ms: number } & Reencode)"
            "\n  | ({ kind: 'resize'; longest_edge: number } & Reencode)"
            "\n  | ({ kind: 'rotate'; quarter_turns: number } & Reencode)"
            "\n  | { kind: 'extractAudio'; index: number; format: AudioExtractFormat }"
            "\n  | { kind: 'replaceTrack'; index: number; audio_token: string }"
            "\n  | { kind: 'concat' }"
            "\n  | { kind: 'convert'; target: ConvertTarget }"};
}
constexpr json::TypeScript json_typescript(json::For<Reencode>) {
    return {"Reencode", "{ profile: OutputProfile; hardware: boolean; size_limit_bytes: number | null }"};
}
// The types the forms above name.
constexpr auto json_typescript_uses(json::For<VideoOperation>) {
    return std::tuple<json::For<Reencode>, json::For<FrameFormat>, json::For<AudioExtractFormat>,
                      json::For<ConvertTarget>>{};
}
constexpr auto json_typescript_uses(json::For<Reencode>) { return std::tuple<json::For<OutputProfile>>{}; }
}  // namespace operation

}  // namespace zelvo::apps::media
