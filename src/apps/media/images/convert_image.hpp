#pragma once
// One picture of an image batch, converted in memory: read by its content (else by its name),
// set upright, cropped, turned, mirrored, resized and encoded as PNG, JPEG or lossless WebP.
#include <cstdint>
#include <filesystem>

#include "apps/media/image/image_conversion.hpp"
#include "apps/media/image/raster.hpp"
#include "apps/media/media_requests.hpp"
#include "apps/media/media_state.hpp"

namespace zelvo::apps::media {

// The width and height of `fit` (and of `pad` before its bands) for a w × h image in a W × H
// box: scaled by min(W / w, H / h), rounded half away from zero, each side at least 1.
struct FitSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FitSize&, const FitSize&) = default;
};
[[nodiscard]] FitSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                               std::uint32_t box_height);
// The scaled size of `fill` (by max(W / w, H / h)) and where the box is cut from it.
[[nodiscard]] ResampleWindow fill_window(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                                         std::uint32_t box_height);

// Reads the source and writes nothing. ReadFailed-like texts come as CouldNotRead, the pixel
// limit as ImageTooLarge, refusals of the operation as NotPossible, encoder failures as
// SaveFailed.
[[nodiscard]] MediaResult<ImageConversion> convert_image(const std::filesystem::path& source,
                                                         const ImageOperation& operation, const ImageEncodeSpec& spec);

}  // namespace zelvo::apps::media
