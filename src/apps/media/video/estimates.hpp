#pragma once
// How large a new file of a video job will roughly be, and the sentences that say how that
// figure was reached. Pure arithmetic; every product saturates at the largest 64-bit value.
#include <cstdint>
#include <optional>
#include <string>

#include "apps/media/video/encode_settings.hpp"
#include "apps/media/video/mf/source_reader.hpp"
#include "apps/media/video_operation.hpp"

namespace zelvo::apps::media {

// Added to every video estimate for the container.
inline constexpr std::uint64_t container_allowance_bytes = 100'000;

struct SizeEstimate {
    std::string basis{};  // what the figure rests on, or why there is none
    std::uint64_t bytes = 0;
    bool unavailable = false;
    friend bool operator==(const SizeEstimate&, const SizeEstimate&) = default;
};

// The source scaled by the kept share of its duration.
[[nodiscard]] SizeEstimate estimate_lossless_cut_bytes(std::uint64_t source_bytes,
                                                       std::optional<std::uint64_t> duration_ms, std::uint64_t start_ms,
                                                       std::uint64_t end_ms);
// From the settings' bit rate over the interval (or the probe's duration), with 128 kbit/s
// of sound.
[[nodiscard]] SizeEstimate estimate_reencode_bytes(const EncodeSettings& settings, const VideoProbe& probe);

struct AudioExtractionEstimate {
    std::uint64_t bytes = 0;
    std::string sentence{};  // the note itself
    friend bool operator==(const AudioExtractionEstimate&, const AudioExtractionEstimate&) = default;
};
// None for a copy of the track.
[[nodiscard]] std::optional<AudioExtractionEstimate> estimate_audio_extraction(std::uint64_t duration_ms,
                                                                               AudioExtractFormat format);

// The preview's estimate note: the reason alone when there is no estimate.
[[nodiscard]] std::string estimate_sentence(const SizeEstimate& estimate);
// " Chosen limit: N bytes." (with its leading space), or "" without a limit.
[[nodiscard]] std::string size_limit_sentence(std::optional<std::uint64_t> limit_bytes);

}  // namespace zelvo::apps::media
