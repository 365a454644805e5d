/*
 * Declares the shape of the media requests: small enumerations, two values with their own reader,
 * nested option records and the request records built from them. The JSON layer picks up each
 * mapping by overload on the type and uses it to read the argument. Requests fall into two steps
 * that share ids: planning requests carry file tokens with a revision, and run requests name a
 * batch by `batchId` with a revision of its own. The defaults in the structs only give a freshly
 * made record defined contents; they are not a statement about which keys may be left out.
 */
#pragma once
// The records the media commands and the media tools read from their one argument, `request`.
// Unknown keys are refused in these records (the message lists the fields in declaration
// order) and ignored in the records nested inside them; what the values mean is checked by
// the operations that use them, not here.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "apps/media/audio.hpp"
#include "apps/media/video_operation.hpp"
#include "core/json_read.hpp"
#include "core/json_table.hpp"
#include "core/json_typescript.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::apps::media {

// ---- enumerations ----

enum class ImageOutputFormat : std::uint8_t { Png, Jpeg, Webp };
// Maps each enumerator to the lower-case word used in JSON. The other enumerations here follow the
// same pattern, and an enumerator added to one needs a pair in its table too.
constexpr auto json_enum(json::For<ImageOutputFormat>) {
    using enum ImageOutputFormat;
    return json::enum_names<ImageOutputFormat>({{Png, "png"}, {Jpeg, "jpeg"}, {Webp, "webp"}});
}
enum class QuarterTurn : std::uint8_t { None, Right, Half, Left };
constexpr auto json_enum(json::For<QuarterTurn>) {
    using enum QuarterTurn;
    return json::enum_names<QuarterTurn>({{None, "none"}, {Right, "right"}, {Half, "half"}, {Left, "left"}});
}
enum class Mirror : std::uint8_t { None, Horizontal, Vertical };
constexpr auto json_enum(json::For<Mirror>) {
    using enum Mirror;
    return json::enum_names<Mirror>({{None, "none"}, {Horizontal, "horizontal"}, {Vertical, "vertical"}});
}
// Says how a picture meets a box of another shape. It matters only together with ResizeBox, whose
// width and height give that box.
enum class Framing : std::uint8_t { Fit, Fill, Pad, Stretch };
constexpr auto json_enum(json::For<Framing>) {
    using enum Framing;
    return json::enum_names<Framing>({{Fit, "fit"}, {Fill, "fill"}, {Pad, "pad"}, {Stretch, "stretch"}});
}
enum class SubtitleFormat : std::uint8_t { Srt, Vtt };
constexpr auto json_enum(json::For<SubtitleFormat>) {
    return json::enum_names<SubtitleFormat>({{SubtitleFormat::Srt, "srt"}, {SubtitleFormat::Vtt, "vtt"}});
}

// ---- values with their own form ----

// Red, green, blue: an array of exactly three integers 0..255.
struct Rgb {
    // Fixed order red, green, blue, so [255, 128, 0] puts 255 in `channels[0]`. The zero default
    // is black.
    std::array<std::uint8_t, 3> channels{};
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
[[nodiscard]] std::expected<Rgb, json::ReadError> json_read(json::For<Rgb>, const json::Node& node);
// Describes the value to TypeScript as a tuple of three, so a client sees the fixed length too. It
// must be kept in step with what json_read accepts, because the two are written separately.
constexpr json::TypeScript json_typescript(json::For<Rgb>) { return {"Rgb", "[number, number, number]"}; }

// Any JSON number, kept at 32-bit precision.
struct Float32 {
    // Wrapped in a struct so that it can have its own json_read and TypeScript form. Compare it
    // with another Float32 and not with a double, since most decimal fractions are rounded
    // differently in the two types.
    float value = 0;
    friend bool operator==(const Float32&, const Float32&) = default;
};
[[nodiscard]] std::expected<Float32, json::ReadError> json_read(json::For<Float32>, const json::Node& node);
constexpr json::TypeScript json_typescript(json::For<Float32>) { return {"Float32", "number"}; }

// ---- nested records: unknown keys ignored ----

struct CropRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Ignoring unknown keys has to be asked for on each nested record; the setting is not taken over
// from the record around it. A misspelt key inside a crop therefore brings no complaint about the
// key itself, whereas one at the top level of a request does.
constexpr auto json_record(json::For<CropRect>) {
    using json::field;
    return json::record("CropRect", field("x", &CropRect::x), field("y", &CropRect::y),
                        field("width", &CropRect::width), field("height", &CropRect::height))
        .with(json::UnknownFields::Ignore);
}

struct ResizeBox {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Framing framing = Framing::Fit;
};
constexpr auto json_record(json::For<ResizeBox>) {
    using json::field;
    return json::record("ResizeBox", field("width", &ResizeBox::width), field("height", &ResizeBox::height),
                        field("framing", &ResizeBox::framing))
        .with(json::UnknownFields::Ignore);
}

// Left at its defaults this asks for no change at all: no crop, no turn, no mirroring and no
// resize. Crop and resize are optional because, unlike the two enumerations, their records have no
// value that means "none".
struct ImageOperation {
    std::optional<CropRect> crop{};
    QuarterTurn rotate = QuarterTurn::None;
    Mirror mirror = Mirror::None;
    std::optional<ResizeBox> resize{};
};
constexpr auto json_record(json::For<ImageOperation>) {
    using json::field;
    return json::record("ImageOperation", field("crop", &ImageOperation::crop),
                        field("rotate", &ImageOperation::rotate), field("mirror", &ImageOperation::mirror),
                        field("resize", &ImageOperation::resize))
        .with(json::UnknownFields::Ignore);
}

struct ImageEncodeSpec {
    ImageOutputFormat format = ImageOutputFormat::Png;
    std::uint8_t quality = 0;
    Rgb background{};
    // None means that no size limit was given, which differs from a limit of 0.
    std::optional<std::uint64_t> maximum_bytes{};
};
constexpr auto json_record(json::For<ImageEncodeSpec>) {
    using json::field;
    return json::record("ImageEncodeSpec", field("format", &ImageEncodeSpec::format),
                        field("quality", &ImageEncodeSpec::quality), field("background", &ImageEncodeSpec::background),
                        field("maximumBytes", &ImageEncodeSpec::maximum_bytes))
        .with(json::UnknownFields::Ignore);
}

struct BackgroundRemovalConfig {
    // The two thresholds are optional one by one, so a request can set the low one and leave the
    // high one to the code that uses it. Their order and range are not checked by this record.
    std::optional<Float32> threshold_low{};
    std::optional<Float32> threshold_high{};
    std::optional<std::uint32_t> feather_radius{};  // accepted, not used
};
constexpr auto json_record(json::For<BackgroundRemovalConfig>) {
    using json::field;
    using C = BackgroundRemovalConfig;
    return json::record("BackgroundRemovalConfig", field("thresholdLow", &C::threshold_low),
                        field("thresholdHigh", &C::threshold_high), field("featherRadius", &C::feather_radius))
        .with(json::UnknownFields::Ignore);
}

// ---- request records: unknown keys refused ----

// No arguments: an empty object (or an empty array).
using hub::EmptyRequest;

struct TokensRequest {
    std::vector<std::string> tokens{};
};
// Accepts the array form of the record besides the object form. This is opted into per record:
// InspectVideoRequest does the same, while the batch, plan and run requests below do not.
constexpr auto json_record(json::For<TokensRequest>) {
    return json::record("TokensRequest", json::field("tokens", &TokensRequest::tokens)).with(json::ArrayForm::Accept);
}

struct InspectVideoRequest {
    std::string token{};
};
constexpr auto json_record(json::For<InspectVideoRequest>) {
    return json::record("InspectVideoRequest", json::field("token", &InspectVideoRequest::token))
        .with(json::ArrayForm::Accept);
}

// Enough for operations that need only the batch's id. Requests that run a batch carry a revision
// as well.
struct BatchRequest {
    std::uint64_t batch_id = 0;
};
constexpr auto json_record(json::For<BatchRequest>) {
    return json::record("BatchRequest", json::field("batchId", &BatchRequest::batch_id));
}

struct PlanVideoRequest {
    std::vector<std::string> tokens{};
    // Travels with the tokens and tells which file selection the caller believes it is working on.
    std::uint64_t revision = 0;
    VideoOperation operation{};
    std::string suffix{};
};
constexpr auto json_record(json::For<PlanVideoRequest>) {
    using json::field;
    using R = PlanVideoRequest;
    return json::record("PlanVideoRequest", field("tokens", &R::tokens), field("revision", &R::revision),
                        field("operation", &R::operation), field("suffix", &R::suffix));
}

// Carries two counters that must not be mixed up: `revision` belongs to the batch named by
// `batchId`, and `tokenRevision` to the file tokens. They advance separately, so a valid request
// may well hold 3 in one and 7 in the other.
struct RunVideoBatchRequest {
    std::uint64_t batch_id = 0;
    std::uint64_t revision = 0;
    std::vector<std::string> tokens{};
    std::uint64_t token_revision = 0;
    VideoOperation operation{};
};
constexpr auto json_record(json::For<RunVideoBatchRequest>) {
    using json::field;
    using R = RunVideoBatchRequest;
    return json::record("RunVideoBatchRequest", field("batchId", &R::batch_id), field("revision", &R::revision),
                        field("tokens", &R::tokens), field("tokenRevision", &R::token_revision),
                        field("operation", &R::operation));
}

// The audio and image planning requests share their fields and differ in the format's type.
template <typename Format>
struct PlanFormatRequest {
    std::vector<std::string> tokens{};
    std::uint64_t revision = 0;
    Format format{};
    std::string suffix{};
};
using PlanAudioRequest = PlanFormatRequest<AudioOutputFormat>;
using PlanImagesRequest = PlanFormatRequest<ImageOutputFormat>;
// One mapping serves both aliases, and the record's name is chosen at compile time. The choice
// knows two cases only: any format type other than AudioOutputFormat is named "PlanImagesRequest",
// so a third alias needs its own case here or it would share that name.
template <typename Format>
constexpr auto json_record(json::For<PlanFormatRequest<Format>>) {
    using json::field;
    using R = PlanFormatRequest<Format>;
    return json::record(std::is_same_v<Format, AudioOutputFormat> ? "PlanAudioRequest" : "PlanImagesRequest",
                        field("tokens", &R::tokens), field("revision", &R::revision), field("format", &R::format),
                        field("suffix", &R::suffix));
}

struct RunAudioBatchRequest {
    std::uint64_t batch_id = 0;
    std::uint64_t revision = 0;
    AudioEdit edit{};
    // The default is merely a defined starting value. The format is also part of PlanAudioRequest,
    // so it appears in both the planning and the run step.
    AudioOutputFormat format = AudioOutputFormat::WavPcm16;
};
constexpr auto json_record(json::For<RunAudioBatchRequest>) {
    using json::field;
    using R = RunAudioBatchRequest;
    return json::record("RunAudioBatchRequest", field("batchId", &R::batch_id), field("revision", &R::revision),
                        field("edit", &R::edit), field("format", &R::format));
}

struct SubtitlesRequest {
    std::string token{};
    // Signed, so that a shift can go either way: -1500 is one and a half seconds in the negative
    // direction.
    std::int64_t shift_ms = 0;
    // The scale is a fraction of two integers, which keeps a ratio such as 1001/1000 exact where a
    // decimal might round. A default-made request holds 0/0, which is no usable ratio, so both
    // parts have to be filled in.
    std::uint64_t scale_numerator = 0;
    std::uint64_t scale_denominator = 0;
    SubtitleFormat format = SubtitleFormat::Srt;
};
constexpr auto json_record(json::For<SubtitlesRequest>) {
    using json::field;
    using R = SubtitlesRequest;
    return json::record("SubtitlesRequest", field("token", &R::token), field("shiftMs", &R::shift_ms),
                        field("scaleNumerator", &R::scale_numerator), field("scaleDenominator", &R::scale_denominator),
                        field("format", &R::format));
}

struct RunImageBatchRequest {
    std::uint64_t batch_id = 0;
    std::uint64_t revision = 0;
    ImageOperation operation{};
    // Kept apart from `operation`: that one describes the change to the picture, this one how the
    // result is encoded.
    ImageEncodeSpec spec{};
};
constexpr auto json_record(json::For<RunImageBatchRequest>) {
    using json::field;
    using R = RunImageBatchRequest;
    return json::record("RunImageBatchRequest", field("batchId", &R::batch_id), field("revision", &R::revision),
                        field("operation", &R::operation), field("spec", &R::spec));
}

struct EncodeGifRequest {
    std::vector<std::string> tokens{};
    std::uint64_t revision = 0;
    // In milliseconds, although the GIF format itself counts delays in hundredths of a second. 100
    // ms is exactly 10 of those units, while 35 ms has no exact form.
    std::uint32_t delay_ms = 0;
    std::string suffix{};
};
constexpr auto json_record(json::For<EncodeGifRequest>) {
    using json::field;
    using R = EncodeGifRequest;
    return json::record("EncodeGifRequest", field("tokens", &R::tokens), field("revision", &R::revision),
                        field("delayMs", &R::delay_ms), field("suffix", &R::suffix));
}

// Takes no suffix, unlike the other two GIF requests.
struct DecodeGifRequest {
    std::string token{};
    std::uint64_t revision = 0;
};
constexpr auto json_record(json::For<DecodeGifRequest>) {
    return json::record("DecodeGifRequest", json::field("token", &DecodeGifRequest::token),
                        json::field("revision", &DecodeGifRequest::revision));
}

struct ReverseGifRequest {
    std::string token{};
    std::uint64_t revision = 0;
    std::string suffix{};
};
constexpr auto json_record(json::For<ReverseGifRequest>) {
    using json::field;
    using R = ReverseGifRequest;
    return json::record("ReverseGifRequest", field("token", &R::token), field("revision", &R::revision),
                        field("suffix", &R::suffix));
}

struct BgRemovePreviewRequest {
    std::string token{};
    std::uint64_t revision = 0;
    // There are two levels of absence: no config at all, or a config whose single values are
    // absent. Code that reads it has to handle both.
    std::optional<BackgroundRemovalConfig> config{};
};
constexpr auto json_record(json::For<BgRemovePreviewRequest>) {
    using json::field;
    using R = BgRemovePreviewRequest;
    return json::record("BgRemovePreviewRequest", field("token", &R::token), field("revision", &R::revision),
                        field("config", &R::config));
}

// The preview request's fields plus the two that matter only when a file is written, `suffix` and
// `format`. PNG as the default can hold transparency, which JPEG cannot.
struct BgRemoveRunRequest {
    std::string token{};
    std::uint64_t revision = 0;
    std::optional<BackgroundRemovalConfig> config{};
    std::string suffix{};
    ImageOutputFormat format = ImageOutputFormat::Png;
};
constexpr auto json_record(json::For<BgRemoveRunRequest>) {
    using json::field;
    using R = BgRemoveRunRequest;
    return json::record("BgRemoveRunRequest", field("token", &R::token), field("revision", &R::revision),
                        field("config", &R::config), field("suffix", &R::suffix), field("format", &R::format));
}

}  // namespace zelvo::apps::media
