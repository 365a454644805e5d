#pragma once
// Whole images for the background removal: decoding a file as the format its extension names
// into 8-bit RGBA with the decoder's memory counted by our code, a linear (triangle) resize
// that keeps the aspect ratio, and lossless WebP encoding in memory (PNG: image_encoders.hpp).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/media/image/image_encoders.hpp"
#include "apps/media/image/image_probe.hpp"
#include "apps/media/image/raster.hpp"
#include "apps/media/image/rgba_image.hpp"

namespace zelvo::apps::media {

// The most memory one decoding may take.
inline constexpr std::uint64_t max_decoder_bytes = 512ULL * 1024 * 1024;

// The format the file name's extension names (any case), if any.
[[nodiscard]] std::optional<ImageFormat> image_format_named_by(const std::filesystem::path& path);

// PNG, JPEG, GIF (its first frame), BMP, WebP or TIFF by the file's extension; the content is
// not sniffed. The failure is the decoder's own text.
[[nodiscard]] std::expected<RgbaImage, std::string> decode_image_as_named(
    const std::filesystem::path& path, std::uint64_t memory_limit = max_decoder_bytes);

// The same with the format given, whatever the name says; content of another format is refused.
[[nodiscard]] std::expected<RgbaImage, std::string> decode_image(const std::filesystem::path& path, ImageFormat format,
                                                                 std::uint64_t memory_limit = max_decoder_bytes);

// The pixels in the channels of the declared layout (grey, grey with alpha, RGB, RGBA): 16-bit
// samples for a 16-bit PNG, 8-bit samples for everything else.
using DecodedPicture = std::variant<Raster8, Raster16>;
[[nodiscard]] std::expected<DecodedPicture, std::string> decode_picture(const std::filesystem::path& path,
                                                                        ImageFormat format, PixelLayout layout,
                                                                        std::uint64_t memory_limit = max_decoder_bytes);

// The image scaled to fit within box_width × box_height, keeping its aspect ratio.
[[nodiscard]] RgbaImage resize_to_fit(const RgbaImage& image, std::uint32_t box_width, std::uint32_t box_height);

// Lossless, keeping the colour under transparent pixels.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_lossless_webp(const RgbaImage& image);

}  // namespace zelvo::apps::media
