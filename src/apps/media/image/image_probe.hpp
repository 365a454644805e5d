#pragma once
// What an image file is, read from its headers alone: the format by its leading bytes, the
// size, the pixel layout a decoder would hand out and the EXIF orientation. No pixel data is
// decoded, so probing a large image costs a few small reads.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace zelvo::apps::media {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp, Tiff, Bmp };
[[nodiscard]] std::string_view image_format_name(ImageFormat format);  // "png", "jpeg", ...

// What the leading bytes say: none when they are no image signature at all, Unhandled for an
// image format this version recognises but does not read (icons, AVIF, QOI, ...).
struct ImageSignature {
    enum class Kind : std::uint8_t { Handled, Unhandled };
    Kind kind = Kind::Unhandled;
    ImageFormat format = ImageFormat::Png;  // Handled only
    friend bool operator==(const ImageSignature&, const ImageSignature&) = default;
};
[[nodiscard]] std::optional<ImageSignature> match_image_signature(std::span<const std::uint8_t> header);

// The ten layouts a decoded image comes in.
enum class PixelLayout : std::uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };
[[nodiscard]] std::string_view colour_text(PixelLayout layout);  // the fixed Portuguese description
[[nodiscard]] bool has_alpha(PixelLayout layout);

struct ImageHeader {
    ImageFormat format = ImageFormat::Png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb8;
    // 1 to 8; 1 when the image declares none; none when its EXIF block is damaged or holds
    // a value outside 1 to 8.
    std::optional<std::uint8_t> exif_orientation{};
    // Inks rather than light: a four-component JPEG or a separated TIFF, decoded to RGB.
    bool cmyk = false;
    // More frames of an animation (GIF, WebP) or pages of a TIFF than the first, which is all
    // that the decoders here take.
    bool later_frames = false;
};
// colour_text of the layout, or "CMYK 8 bits" for inks.
[[nodiscard]] std::string_view colour_text(const ImageHeader& header);

struct ImageProbeError {
    enum class Code : std::uint8_t {
        CouldNotOpen,   // the file cannot be opened
        Unreadable,     // its first bytes cannot be read
        FormatChanged,  // its content is not the expected format (any longer)
        Damaged,        // the headers are damaged, incomplete or of a kind no decoder here reads
    };
    Code code = Code::Damaged;
    friend bool operator==(const ImageProbeError&, const ImageProbeError&) = default;
};

// Opens the file anew (not following a link at its name), checks that its content is still
// of the expected format and reads the headers.
[[nodiscard]] std::expected<ImageHeader, ImageProbeError> probe_image_header(const std::filesystem::path& path,
                                                                             ImageFormat expected);

// The orientation in an EXIF block: the TIFF structure, with or without the "Exif\0\0" lead.
// 1 when the block has no orientation; none when it is damaged or the value is not 1 to 8.
[[nodiscard]] std::optional<std::uint8_t> exif_block_orientation(std::span<const std::uint8_t> block);

}  // namespace zelvo::apps::media
