#pragma once
// Whether a video can be joined to the first video of a join by copying: the compressed
// streams must match. Reads the media types only; decodes nothing and reads no sample.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/media/video/mf/source_reader.hpp"

namespace zelvo::apps::media {

// One property where the compared input differs from the first.
struct CompatibilityDifference {
    std::string first{};   // the first input's value
    std::string second{};  // the compared input's value
    // The property's internal label: "codec de vídeo", "dimensão", ... (see the .cpp's table).
    std::string_view field{};
    std::uint64_t index = 0;  // the compared input's 0-based place in the join's list

    // "input {index + 1} cannot be joined to «{first_label}» by copying: ..."
    [[nodiscard]] std::string message(std::string_view first_label) const;
    friend bool operator==(const CompatibilityDifference&, const CompatibilityDifference&) = default;
};

// The differences in the order found (video, then audio), empty when the inputs match; or the
// first failure of opening either input or reading a media type.
[[nodiscard]] MfResult<std::vector<CompatibilityDifference>> check_join_compatibility(const std::string& first,
                                                                                      const std::string& compared,
                                                                                      std::uint64_t index);
// The same with the first input open already, so a list is compared opening each file once.
[[nodiscard]] MfResult<std::vector<CompatibilityDifference>> check_join_compatibility(MfSourceReader& first,
                                                                                      const std::string& compared,
                                                                                      std::uint64_t index);
[[nodiscard]] MfResult<std::vector<CompatibilityDifference>> check_join_compatibility(MfSourceReader& first,
                                                                                      MfSourceReader& compared,
                                                                                      std::uint64_t index);
// A join's input opened for those comparisons.
[[nodiscard]] MfResult<MfSourceReader> open_join_input(const std::string& path);

}  // namespace zelvo::apps::media
