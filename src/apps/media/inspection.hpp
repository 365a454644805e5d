#pragma once
// What a picked media file is, decided from its content: family (image, audio, video),
// format, whether the extension agrees, and the family's details. Every call reads the file
// anew; nothing is cached. The media planners admit their sources through the same
// inspection.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/media/media_records.hpp"
#include "apps/media/media_state.hpp"
#include "apps/shared/plans.hpp"

namespace zelvo::apps::media {

// The most bytes of a file read for the content decision.
inline constexpr std::size_t inspected_header_bytes = 65'536;

// The file at the path, never followed through a link at its name. A folder, a link or
// another non-file, an empty file, one above max_inspected_file_bytes, an unreadable one or
// content of no known kind fails with the reason.
[[nodiscard]] MediaResult<FileInspection> inspect_media_file(const std::filesystem::path& path);

// The file's extension with ASCII letters lowered; none without one or when it is not UTF-8.
[[nodiscard]] std::optional<std::string> declared_extension(const std::filesystem::path& path);

struct InspectedFile {
    std::string token{};
    std::string label{};
    std::optional<FileInspection> probe{};
    std::optional<std::string> error{};
};
constexpr auto json_record(json::For<InspectedFile>) {
    using json::field;
    using R = InspectedFile;
    return json::record("InspectedFile", field("token", &R::token), field("label", &R::label),
                        field("probe", &R::probe), field("error", &R::error));
}

struct MediaInspectionReport {
    std::uint64_t revision = 0;
    std::vector<InspectedFile> files{};
    std::uint64_t readable_count = 0;
    std::uint64_t failed_count = 0;
    std::optional<std::string> video_limitation{};
};
constexpr auto json_record(json::For<MediaInspectionReport>) {
    using json::field;
    using R = MediaInspectionReport;
    return json::record("MediaInspectionReport", field("revision", &R::revision), field("files", &R::files),
                        field("readableCount", &R::readable_count), field("failedCount", &R::failed_count),
                        field("videoLimitation", &R::video_limitation));
}

// One entry per token and its resolved path, in order; a failed file carries its sentence.
// When a video is among them, verified_limitation() (asked once) replaces every video's
// limitation and becomes the report's.
[[nodiscard]] MediaInspectionReport inspect_resolved_files(std::uint64_t revision, std::span<const std::string> tokens,
                                                           std::span<const std::filesystem::path> paths,
                                                           const std::function<std::string()>& verified_limitation);

// A video's facts as zelvo_media_inspect_video answers them.
struct VideoProbeAnswer {
    std::string container{};
    std::string video_codec{};
    std::optional<std::string> audio_codec{};
    std::uint32_t display_width = 0;
    std::uint32_t display_height = 0;
    std::uint32_t coded_width = 0;
    std::uint32_t coded_height = 0;
    std::uint32_t rotation_degrees = 0;
    std::optional<std::uint64_t> duration_ms{};
    std::optional<std::uint32_t> frame_rate_numerator{};
    std::optional<std::uint32_t> frame_rate_denominator{};
    std::uint32_t video_stream_index = 0;
    std::optional<std::uint32_t> audio_stream_index{};
    std::vector<std::uint64_t> keyframes_ms{};
    bool keyframe_index_complete = false;
    std::uint64_t samples_indexed = 0;
    std::uint32_t stream_count = 0;
};
constexpr auto json_record(json::For<VideoProbeAnswer>) {
    using json::field;
    using R = VideoProbeAnswer;
    return json::record("VideoProbe", field("container", &R::container), field("videoCodec", &R::video_codec),
                        field("audioCodec", &R::audio_codec), field("displayWidth", &R::display_width),
                        field("displayHeight", &R::display_height), field("codedWidth", &R::coded_width),
                        field("codedHeight", &R::coded_height), field("rotationDegrees", &R::rotation_degrees),
                        field("durationMs", &R::duration_ms), field("frameRateNumerator", &R::frame_rate_numerator),
                        field("frameRateDenominator", &R::frame_rate_denominator),
                        field("videoStreamIndex", &R::video_stream_index),
                        field("audioStreamIndex", &R::audio_stream_index), field("keyframesMs", &R::keyframes_ms),
                        field("keyframeIndexComplete", &R::keyframe_index_complete),
                        field("samplesIndexed", &R::samples_indexed), field("streamCount", &R::stream_count));
}
// The video probe of the file: a platform failure is a read failure with the platform's
// sentence, any other video failure NotPossible with the video error's.
[[nodiscard]] MediaResult<VideoProbeAnswer> inspect_video_file(const std::filesystem::path& path);

// zelvo_media_inspect: the media app's current selection generation and every token resolved
// as a media file handle, all or nothing, before any file is read.
[[nodiscard]] MediaResult<MediaInspectionReport> inspect_selected_files(MediaState& state,
                                                                        std::span<const std::string> tokens);

// Where the planned copies go: <folder>/<source stem><suffix>.<extension>.
struct OutputNaming {
    std::filesystem::path folder{};
    std::string suffix{};
    std::string extension{};
};

// One convert item per source, ids from 1, each blocked with the reason it cannot be
// processed: the inspection's failure, or a file of the wrong kind (image plans take images;
// audio plans take anything with a readable sound track). A refused output name ends it.
[[nodiscard]] MediaResult<std::vector<PlanItem>> plan_image_items(std::span<const std::filesystem::path> sources,
                                                                  const OutputNaming& naming);
[[nodiscard]] MediaResult<std::vector<PlanItem>> plan_audio_items(std::span<const std::filesystem::path> sources,
                                                                  const OutputNaming& naming);

}  // namespace zelvo::apps::media
