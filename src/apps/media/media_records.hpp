/*
 * Plain data records for the answers the media code sends out as JSON, each paired with a
 * constexpr function that maps its members to their JSON keys. The JSON layer finds that function
 * by overload lookup on the record's type, so the pair must stay in one namespace. The larger
 * answers nest the smaller ones: a planned video batch holds its previews, a run answer its item
 * details, and an inspection its image or audio part. Nothing here computes or checks a value;
 * whoever fills a record is responsible for its fields agreeing with each other.
 */
#pragma once
// The answers of the media commands and tools beyond the queue entry (media_state.hpp) and
// the plan store's plan and run report (apps/shared/plans.hpp): planned batches, video
// previews and run details, and the file inspection. Keys in the listed order; an absent
// value is written as null.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/media/media_state.hpp"
#include "apps/shared/plans.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::media {

// zelvo_media_plan_audio, and the image planning of the media tools.
struct PlannedBatch {
    MediaBatchView batch{};
    Plan plan{};
};
// The argument carries no data and only selects the overload by type. The keys are spelled out as
// strings, so renaming a C++ member leaves the JSON as it was, while changing a string changes
// what readers of the answer see.
constexpr auto json_record(json::For<PlannedBatch>) {
    return json::record("PlannedBatch", json::field("batch", &PlannedBatch::batch),
                        json::field("plan", &PlannedBatch::plan));
}

// One preview of a planned video item.
struct PlannedVideoItem {
    std::uint64_t item_id = 0;
    // Held as a ready JSON value rather than a typed record, so its shape is set by the code that
    // fills it and cannot be checked from this declaration.
    std::optional<json::Value> kind{};  // the item's cut plan, none when it has none
    std::string line{};
    std::optional<std::string> estimate_note{};
};
constexpr auto json_record(json::For<PlannedVideoItem>) {
    using json::field;
    using R = PlannedVideoItem;
    return json::record("PlannedVideoItem", field("itemId", &R::item_id), field("kind", &R::kind),
                        field("line", &R::line), field("estimateNote", &R::estimate_note));
}

// Repeats the two parts of PlannedBatch instead of nesting it, which keeps `batch` and `plan` at
// the top level of the answer beside `previews`. Each preview names its item by id, so a reader
// need not rely on the order of the list.
struct PlannedVideoBatch {
    MediaBatchView batch{};
    Plan plan{};
    std::vector<PlannedVideoItem> previews{};
};
constexpr auto json_record(json::For<PlannedVideoBatch>) {
    using json::field;
    using R = PlannedVideoBatch;
    return json::record("PlannedVideoBatch", field("batch", &R::batch), field("plan", &R::plan),
                        field("previews", &R::previews));
}

// What the run of one video item produced.
struct VideoItemDetail {
    std::uint64_t item_id = 0;
    std::string sentence{};
    std::string engine{};
    // The optional figures keep "not known" apart from zero: an absent count is written as null, a
    // count of 0 as 0.
    std::optional<std::uint32_t> video_samples{};
    std::optional<std::array<std::uint32_t, 2>> dimensions{};  // width, height
    std::optional<std::uint64_t> estimate_bytes{};
    // Kept apart from the estimate so that a reader can compare the two. Either may be absent
    // without the other.
    std::optional<std::uint64_t> measured_bytes{};
};
constexpr auto json_record(json::For<VideoItemDetail>) {
    using json::field;
    using R = VideoItemDetail;
    return json::record("VideoItemDetail", field("itemId", &R::item_id), field("sentence", &R::sentence),
                        field("engine", &R::engine), field("videoSamples", &R::video_samples),
                        field("dimensions", &R::dimensions), field("estimateBytes", &R::estimate_bytes),
                        field("measuredBytes", &R::measured_bytes));
}

// The report covers the run as a whole and `details` adds the video figures per item; `itemId`
// links a detail to its item.
struct VideoRunAnswer {
    PlanRunReport report{};
    std::vector<VideoItemDetail> details{};
};
constexpr auto json_record(json::For<VideoRunAnswer>) {
    return json::record("VideoRunAnswer", json::field("report", &VideoRunAnswer::report),
                        json::field("details", &VideoRunAnswer::details));
}

// ---- the file inspection ----

struct ImageDetails {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string colour{};
    bool has_alpha = false;
    // Exif numbers its orientations 1 to 8, where 1 means upright, so one byte is enough. None
    // says that no orientation is given, which is not the same as 1.
    std::optional<std::uint8_t> exif_orientation{};
};
constexpr auto json_record(json::For<ImageDetails>) {
    using json::field;
    using R = ImageDetails;
    return json::record("ImageDetails", field("width", &R::width), field("height", &R::height),
                        field("colour", &R::colour), field("hasAlpha", &R::has_alpha),
                        field("exifOrientation", &R::exif_orientation));
}

struct AudioTrackDetails {
    std::uint32_t index = 0;
    std::optional<std::string> codec{};
    // Needs more than 16 bits, since a common rate such as 96000 Hz is above 65535.
    std::optional<std::uint32_t> sample_rate_hz{};
    std::optional<std::uint16_t> channels{};
    std::optional<std::uint64_t> duration_ms{};
};
constexpr auto json_record(json::For<AudioTrackDetails>) {
    using json::field;
    using R = AudioTrackDetails;
    return json::record("AudioTrackDetails", field("index", &R::index), field("codec", &R::codec),
                        field("sampleRateHz", &R::sample_rate_hz), field("channels", &R::channels),
                        field("durationMs", &R::duration_ms));
}

struct AudioDetails {
    std::string container{};
    // The length of the whole file, separate from the length each track may carry. Both are in
    // milliseconds, so 90.5 seconds is 90500.
    std::optional<std::uint64_t> duration_ms{};
    std::vector<AudioTrackDetails> tracks{};
    // Streams of pictures and others, a cover not among them.
    std::uint32_t other_stream_count = 0;
    // The file's tags by their common names ("title", "artist", "album", ...), first value kept.
    std::map<std::string, std::string> tags{};
    bool cover_art = false;
};
constexpr auto json_record(json::For<AudioDetails>) {
    using json::field;
    using R = AudioDetails;
    return json::record("AudioDetails", field("container", &R::container), field("durationMs", &R::duration_ms),
                        field("tracks", &R::tracks), field("otherStreamCount", &R::other_stream_count),
                        field("tags", &R::tags), field("coverArt", &R::cover_art));
}

enum class MediaFamily : std::uint8_t { Image, Audio, Video };
constexpr auto json_enum(json::For<MediaFamily>) {
    using enum MediaFamily;
    // A new family needs its own pair here as well as its enumerator, because the JSON name is not
    // derived from the C++ one.
    return json::enum_names<MediaFamily>({{Image, "image"}, {Audio, "audio"}, {Video, "video"}});
}

struct FileInspection {
    MediaFamily family = MediaFamily::Image;
    std::string detected_format{};
    std::optional<std::string> declared_extension{};
    bool extension_matches_content = false;
    std::uint64_t file_size_bytes = 0;
    // Two separate optionals rather than one variant, so the type does not tie them to `family`. A
    // reader should test each for null before using it. There is no matching member for video.
    std::optional<ImageDetails> image{};
    std::optional<AudioDetails> audio{};
    bool writable_here = false;
    std::optional<std::string> limitation{};
};
constexpr auto json_record(json::For<FileInspection>) {
    using json::field;
    using R = FileInspection;
    return json::record("FileInspection", field("family", &R::family), field("detectedFormat", &R::detected_format),
                        field("declaredExtension", &R::declared_extension),
                        field("extensionMatchesContent", &R::extension_matches_content),
                        field("fileSizeBytes", &R::file_size_bytes), field("image", &R::image),
                        field("audio", &R::audio), field("writableHere", &R::writable_here),
                        field("limitation", &R::limitation));
}

}  // namespace zelvo::apps::media
