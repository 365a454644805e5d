#pragma once
// What the media tools can do, for the interface to offer only what works: the fixed
// format-support matrix with the output formats, profiles and limits (the same on every
// machine), and what this machine's video components do, from the probe taken once per run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/media/bg_remove/bg_model.hpp"
#include "apps/media/output_profile.hpp"
#include "apps/media/video/capability.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::media {

constexpr auto json_enum(json::For<SupportLevel>) {
    using enum SupportLevel;
    return json::enum_names<SupportLevel>({{Yes, "yes"}, {Partial, "partial"}, {No, "no"}});
}

enum class FormatFamily : std::uint8_t { Image, Audio, Video };
constexpr auto json_enum(json::For<FormatFamily>) {
    using enum FormatFamily;
    return json::enum_names<FormatFamily>({{Image, "image"}, {Audio, "audio"}, {Video, "video"}});
}

// Where the level every machine gets comes from.
enum class BaselineSource : std::uint8_t { Compiled, InBoxWindows, StoreExtension, GpuVendor, Nothing };
constexpr auto json_enum(json::For<BaselineSource>) {
    using enum BaselineSource;
    return json::enum_names<BaselineSource>({{Compiled, "compiled"},
                                             {InBoxWindows, "in_box_windows"},
                                             {StoreExtension, "store_extension"},
                                             {GpuVendor, "gpu_vendor"},
                                             {Nothing, "nothing"}});
}

struct FormatSupportRow {
    FormatFamily family = FormatFamily::Image;
    std::string format{};
    std::string codec{};
    std::string engine{};
    SupportLevel read = SupportLevel::No;
    SupportLevel preview = SupportLevel::No;
    SupportLevel write = SupportLevel::No;
    std::string note{};
    std::vector<std::string> proof_tests{};
    SupportLevel baseline = SupportLevel::No;
    BaselineSource baseline_source = BaselineSource::Nothing;
    std::optional<std::string> baseline_citation{};
    std::optional<std::string> baseline_citation2{};
};
constexpr auto json_record(json::For<FormatSupportRow>) {
    using json::field;
    using R = FormatSupportRow;
    return json::record("FormatSupportRow", field("family", &R::family), field("format", &R::format),
                        field("codec", &R::codec), field("engine", &R::engine), field("read", &R::read),
                        field("preview", &R::preview), field("write", &R::write), field("note", &R::note),
                        field("proofTests", &R::proof_tests), field("baseline", &R::baseline),
                        field("baselineSource", &R::baseline_source), field("baselineCitation", &R::baseline_citation),
                        field("baselineCitation2", &R::baseline_citation2));
}

// The eighteen rows, in the order the user reads them.
[[nodiscard]] std::vector<FormatSupportRow> format_support_matrix();

// The built-in background-removal model as the capability report shows it.
struct BackgroundModelReport {
    bool available = false;
    std::optional<json::Value> status{};  // the model's status record when available
    std::string notice{};
};
// The loaded model's status and notice; for a model that could not be loaded, the fixed
// Portuguese notice (the failure's own text is dropped).
[[nodiscard]] BackgroundModelReport background_model_report(const MediaResult<BgModel>& model);

struct MediaCapabilities {
    std::vector<FormatSupportRow> matrix{};
    std::vector<std::string> image_formats{};
    std::vector<std::string> audio_formats{};
    std::array<ProfileDescriptor, 3> profiles{};
    std::string video_limitation{};
    std::string background_removal_notice{};
    bool background_removal_available = false;
    std::optional<json::Value> background_removal_model{};
    std::uint64_t max_batch_items = 0;
    std::uint64_t max_inspect_bytes = 0;
    std::uint64_t max_pixels = 0;
    std::uint64_t max_audio_seconds = 0;
};
constexpr auto json_record(json::For<MediaCapabilities>) {
    using json::field;
    using R = MediaCapabilities;
    return json::record("MediaCapabilities", field("matrix", &R::matrix), field("imageFormats", &R::image_formats),
                        field("audioFormats", &R::audio_formats), field("profiles", &R::profiles),
                        field("videoLimitation", &R::video_limitation),
                        field("backgroundRemovalNotice", &R::background_removal_notice),
                        field("backgroundRemovalAvailable", &R::background_removal_available),
                        field("backgroundRemovalModel", &R::background_removal_model),
                        field("maxBatchItems", &R::max_batch_items), field("maxInspectBytes", &R::max_inspect_bytes),
                        field("maxPixels", &R::max_pixels), field("maxAudioSeconds", &R::max_audio_seconds));
}

// The most files one image plan takes.
inline constexpr std::uint64_t max_image_batch_items = 500;

// The compressed audio formats are listed only while the FFmpeg included is usable.
[[nodiscard]] MediaCapabilities build_media_capabilities(bool ffmpeg_available, BackgroundModelReport model);

// The baseline text alone without a probe; with one, completed by the machine's note and the
// time it was verified, in the interface language.
[[nodiscard]] std::string video_limitation_text(const VideoCapabilityReport* probe);

struct VideoCapabilities {
    json::Value probe{};
    std::vector<json::Value> machine_rows{};
    std::string limitation{};
};
constexpr auto json_record(json::For<VideoCapabilities>) {
    using json::field;
    using R = VideoCapabilities;
    return json::record("VideoCapabilities", field("probe", &R::probe), field("machineRows", &R::machine_rows),
                        field("limitation", &R::limitation));
}
[[nodiscard]] VideoCapabilities build_video_capabilities(const VideoCapabilityReport& probe);

}  // namespace zelvo::apps::media
