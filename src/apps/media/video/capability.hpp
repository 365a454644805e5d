#pragma once
// What this machine's media platform can do with video: per codec and direction the
// implementations it offers, where such a component comes from, a sentence for each absence,
// and whether the MP4 writer is there. Asked once per process; the matrix is the short table
// the user reads.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "apps/media/video/media_codec.hpp"
#include "apps/media/video/mf/sink_writer.hpp"

namespace zelvo::apps::media {

enum class CodecDirection : std::uint8_t { Decode, Encode };

struct CodecSource {
    enum class Kind : std::uint8_t { InBox, StoreExtension, GpuVendor, Undocumented };
    Kind kind = Kind::Undocumented;
    std::string_view text{};  // InBox: the documentation address; StoreExtension: the package
};

struct CapabilityQuestion {
    CodecDirection direction;
    MediaCodec codec;
    CodecSource source;
};

// What is asked, in this order.
extern const std::array<CapabilityQuestion, 11> capability_questions;

struct CodecImplementation {
    std::string friendly_name{};
    bool hardware = false;
    friend bool operator==(const CodecImplementation&, const CodecImplementation&) = default;
};

struct CodecCapability {
    MediaCodec codec = MediaCodec::H264;
    CodecDirection direction = CodecDirection::Decode;
    bool present = false;
    std::vector<CodecImplementation> implementations{};
    CodecSource source{};
    std::optional<std::string> absent_reason{};
};

struct ContainerCapability {
    std::string container{};
    bool sink_available = false;
    std::optional<std::string> absent_reason{};
};

// The version the platform is started with.
inline constexpr std::uint32_t media_platform_version = 0x0002'0070;

struct MediaFoundationState {
    std::optional<std::string> missing_reason{};  // none: available
    [[nodiscard]] bool available() const { return !missing_reason; }
};

struct VideoCapabilityReport {
    MediaFoundationState media_foundation{};
    std::vector<CodecCapability> decoders{};
    std::vector<CodecCapability> encoders{};
    std::vector<ContainerCapability> containers{};
    std::string probed_at_utc{};
    std::string machine_note{};
    bool zelvo_writes_video = false;
    std::chrono::system_clock::time_point probed_at{};  // not written
};

// The raw answers of the platform.
struct CapabilityAnswers {
    std::array<std::vector<CodecImplementation>, capability_questions.size()> implementations{};
    MediaFoundationState media_foundation{};
    MfResult<void> mp4_writer{};
};

// The implementations of one question; a failed enumeration lists none.
[[nodiscard]] std::vector<CodecImplementation> enumerate_transforms(const CapabilityQuestion& question);
[[nodiscard]] CapabilityAnswers probe_video_capabilities();
[[nodiscard]] VideoCapabilityReport build_capability_report(const CapabilityAnswers& answers,
                                                            std::chrono::system_clock::time_point instant);
// The process's report: the first call asks the platform (concurrent first callers wait for
// it), every later call gives the same report. Installing a codec shows after a restart.
[[nodiscard]] const VideoCapabilityReport& video_capability_report();

// The probe's instant as RFC 3339 in UTC (rfc3339_text), "data desconhecida" for a year
// that cannot be written.
[[nodiscard]] std::string probed_at_text(std::chrono::system_clock::time_point instant);
// The sentence a finished encode reports about its encoder.
[[nodiscard]] std::string encoder_identity_text(const EncoderIdentification& identification);

[[nodiscard]] nlohmann::ordered_json to_json(const VideoCapabilityReport& report);

// ---- the matrix ----

enum class SupportLevel : std::uint8_t { Yes, Partial, No };

struct VideoMatrixRow {
    std::string format{};
    std::string codec{};  // the display name
    SupportLevel machine_decode = SupportLevel::No;
    SupportLevel machine_encode = SupportLevel::No;
    SupportLevel zelvo_write = SupportLevel::No;
    std::string note{};
    std::string probe_predicate{};
    [[nodiscard]] nlohmann::ordered_json serialize() const;
};

// Four rows: H.264 and HEVC in "MP4 / MOV", VP9 and AV1 in "Matroska / WebM".
[[nodiscard]] std::vector<VideoMatrixRow> build_video_matrix(const VideoCapabilityReport& report);
[[nodiscard]] std::string matrix_row_note(const VideoCapabilityReport& report, MediaCodec codec,
                                          std::string_view format, SupportLevel decode, SupportLevel encoder,
                                          SupportLevel writer, SupportLevel zelvo);

}  // namespace zelvo::apps::media
