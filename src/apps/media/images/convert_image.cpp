/*
 * Turns one source image into PNG, JPEG or WebP bytes held in memory. The entry point settles the
 * format, checks the pixel count in the header before decoding, and then passes a variant of 8-bit
 * or 16-bit raster through orientation, crop, turn, mirror and resize, each step handing its
 * picture to the next. A JPEG made from a source layout with alpha is flattened onto the
 * background after resizing, and encoding comes last. Nothing is kept between calls, and a failing
 * step ends the conversion with a MediaError.
 */
#include "apps/media/images/convert_image.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "apps/media/image/image_codec.hpp"
#include "apps/media/image/image_encoders.hpp"
#include "apps/media/image/image_probe.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace {

// scaled() clamps to this while still in double, because casting a larger double to uint32_t is
// undefined behaviour.
constexpr std::uint32_t max_side = std::numeric_limits<std::uint32_t>::max();

[[nodiscard]] MediaError read_failure(const char* detail_key) {
    return MediaError::of(MediaError::Code::CouldNotRead, render(Message::key(detail_key)));
}
[[nodiscard]] MediaError not_possible(std::string detail) {
    return MediaError::of(MediaError::Code::NotPossible, std::move(detail));
}
// Carries the limit itself, so the header check and the resize check report the same figure.
[[nodiscard]] MediaError too_many_pixels() {
    return MediaError::with_number(MediaError::Code::ImageTooLarge, max_image_pixels);
}

// The format by the file's leading bytes, else by its name.
[[nodiscard]] MediaResult<ImageFormat> source_format(const std::filesystem::path& path) {
    auto file = file_ops::open_regular(AT_FDCWD, path);
    if (!file) return std::unexpected(read_failure("backend.media.images.couldNotOpenImage"));
    std::array<char, 32> header{};
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop goes on until 32 bytes or the
    // end of the file.
    while (got < header.size()) {
        const auto read = file_ops::read_some(file->fd.get(), header.data() + got, header.size() - got);
        if (!read) return std::unexpected(read_failure("backend.media.images.fileHeaderDoesNot"));
        if (*read == 0) break;
        got += *read;
    }
    // Only the bytes really read are matched: a 10-byte file gives a span of 10, and the zero
    // filling behind it is not taken for content.
    const auto signature = match_image_signature(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), got));
    if (signature && signature->kind == ImageSignature::Kind::Handled) return signature->format;
    // The name counts only when no signature matched. A recognised but unhandled signature ends in
    // the error below, even if the extension names a handled format.
    if (!signature)
        if (const auto named = image_format_named_by(path)) return *named;
    return std::unexpected(read_failure("backend.media.images.imageIsDamagedOr"));
}

// Codes other than the first two, a changed format among them, share the text for a damaged image.
[[nodiscard]] MediaError probe_failure(ImageProbeError error) {
    switch (error.code) {
        case ImageProbeError::Code::CouldNotOpen: return read_failure("backend.media.images.couldNotOpenImage");
        case ImageProbeError::Code::Unreadable: return read_failure("backend.media.images.fileHeaderDoesNot");
        default: return read_failure("backend.media.images.imageIsDamagedOr");
    }
}

// A side scaled by ratio, rounded half away from zero and at least 1 (unbounded here).
[[nodiscard]] double scaled_side(std::uint32_t side, double ratio) { return std::max(1.0, std::round(side * ratio)); }

// Both sides scaled; a side past 2^32 − 1 is set to it and the other follows at that scale.
[[nodiscard]] FitSize scaled(std::uint32_t width, std::uint32_t height, double ratio) {
    // Both sides stay in double so that a result past 32 bits can still be noticed and clamped.
    double w = scaled_side(width, ratio);
    double h = scaled_side(height, ratio);
    // The other side is computed again from the source, not from its rounded value. For 2 × 1 at
    // ratio 4e9, w would be 8e9, so h becomes 1 · 4294967295 / 2, rounded to 2147483648, and w the
    // maximum.
    if (w > max_side) {
        h = scaled_side(height, max_side / static_cast<double>(width));
        w = max_side;
    } else if (h > max_side) {
        w = scaled_side(width, max_side / static_cast<double>(height));
        h = max_side;
    }
    // With both sides past the limit, the recomputed one may still exceed it: 1 × 2 at ratio 5e9
    // gives h = 8589934590. The cap then wins over the proportions.
    return FitSize{static_cast<std::uint32_t>(std::min<double>(w, max_side)),
                   static_cast<std::uint32_t>(std::min<double>(h, max_side))};
}

// `pad`: the scaled picture over an opaque canvas of the background, alpha "over" in whole
// numbers: (c · a + b · (255 − a)) / 255 rounded down.
[[nodiscard]] Raster8 padded(const RgbaImage& image, const ResizeBox& box, const Rgb& background) {
    // Expects an image no larger than the box, as fit_size yields; the unsigned subtractions for
    // left and top would wrap otherwise.
    Raster8 canvas{box.width, box.height, 4, std::vector<std::uint8_t>(std::size_t{box.width} * box.height * 4)};
    for (std::size_t i = 0; i < canvas.samples.size(); i += 4) {
        std::copy_n(background.channels.begin(), 3, canvas.samples.begin() + static_cast<std::ptrdiff_t>(i));
        canvas.samples[i + 3] = 255;
    }
    // An odd spare pixel goes to the right and the bottom: a box 10 wide around an image 7 wide
    // gets 1 column on the left and 2 on the right.
    const std::uint32_t left = (box.width - image.width) / 2;
    const std::uint32_t top = (box.height - image.height) / 2;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* from = &image.pixels[(std::size_t{y} * image.width + x) * 4];
            std::uint8_t* to = &canvas.samples[((std::size_t{top} + y) * box.width + left + x) * 4];
            // Pixel 200 at alpha 128 over background 255 gives (25600 + 32385) / 255 = 227. The
            // canvas alpha is not touched and stays 255.
            const unsigned alpha = from[3];
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<std::uint8_t>((from[c] * alpha + to[c] * (255 - alpha)) / 255);
        }
    return canvas;
}

// The picture on the background, alpha dropped: (1 − a) · background + a · pixel, rounded
// half away from zero.
[[nodiscard]] Raster8 flattened(const RgbaImage& image, const Rgb& background) {
    const std::size_t count = std::size_t{image.width} * image.height;
    Raster8 out{image.width, image.height, 3, std::vector<std::uint8_t>(count * 3)};
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned alpha = image.pixels[i * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Largest sum is 255 · 255 = 65025. Adding half the divisor before dividing rounds to
            // nearest: pixel 101 at alpha 128 over 0 sums to 12928, and (25856 + 255) / 510 gives
            // 51, where padded() would round down to 50.
            const unsigned sum = background.channels[c] * (255 - alpha) + image.pixels[i * 4 + c] * alpha;
            out.samples[i * 3 + c] = static_cast<std::uint8_t>((2 * sum + 255) / 510);
        }
    }
    return out;
}

// The colour channels of an 8-bit picture for JPEG: grey stays grey, alpha goes.
[[nodiscard]] Raster8 without_alpha(Raster8 picture) {
    if (!has_alpha_channel(picture.channels)) return picture;
    const std::uint8_t kept = picture.channels - 1;
    const std::size_t count = std::size_t{picture.width} * picture.height;
    // Pixels close up within the same buffer, front to back: with four channels pixel 2 moves from
    // sample 8 to sample 6, which held a value already moved. Going backwards would overwrite
    // samples not yet read.
    for (std::size_t i = 0; i < count; ++i)
        std::copy_n(picture.samples.begin() + static_cast<std::ptrdiff_t>(i * picture.channels), kept,
                    picture.samples.begin() + static_cast<std::ptrdiff_t>(i * kept));
    picture.samples.resize(count * kept);
    // Set only after the loop, which needs the old channel count as its source stride.
    picture.channels = kept;
    return picture;
}

// Used on the JPEG path; a 16-bit raster is reduced, an 8-bit one is copied as it is.
[[nodiscard]] Raster8 eight_bit(const DecodedPicture& picture) {
    if (const auto* deep = std::get_if<Raster16>(&picture)) return to_depth8(*deep);
    return std::get<Raster8>(picture);
}

[[nodiscard]] RgbaImage rgba_of(const DecodedPicture& picture) {
    return std::visit([](const auto& raster) { return to_rgba8(raster); }, picture);
}

[[nodiscard]] std::uint32_t width_of(const DecodedPicture& picture) {
    return std::visit([](const auto& raster) { return raster.width; }, picture);
}
[[nodiscard]] std::uint32_t height_of(const DecodedPicture& picture) {
    return std::visit([](const auto& raster) { return raster.height; }, picture);
}

// Crop, turn and mirror of the upright picture.
[[nodiscard]] MediaResult<DecodedPicture> arrange(DecodedPicture picture, const ImageOperation& operation) {
    // Cropping comes before the turn and the mirror, so the rectangle is in coordinates of the
    // upright but still unturned picture.
    if (const auto& rect = operation.crop) {
        if (rect->width == 0 || rect->height == 0)
            return std::unexpected(not_possible(render(Message::key("backend.media.images.cropCannotHaveZero"))));
        // Summed in 64 bits: x = 4294967295 with width 2 would wrap to 1 in 32 bits and pass the
        // test.
        if (std::uint64_t{rect->x} + rect->width > width_of(picture) ||
            std::uint64_t{rect->y} + rect->height > height_of(picture))
            return std::unexpected(not_possible("o recorte sai fora da imagem"));
        // Visiting needs one return type for both raster kinds, so the lambda names
        // DecodedPicture, which wraps whichever raster comes back.
        picture = std::visit(
            [&](const auto& r) -> DecodedPicture { return crop(r, rect->x, rect->y, rect->width, rect->height); },
            picture);
    }
    // The enum's number is used directly as the count of clockwise quarter turns, so renumbering
    // its values would change the output.
    const std::uint8_t turns = static_cast<std::uint8_t>(operation.rotate);  // none, right, half, left
    if (turns != 0)
        picture = std::visit([turns](const auto& r) -> DecodedPicture { return turn_clockwise(r, turns); }, picture);
    // Mirroring after the turn is part of the result: after a quarter turn, the horizontal axis is
    // the one that was vertical before.
    if (operation.mirror != Mirror::None) {
        const bool horizontal = operation.mirror == Mirror::Horizontal;
        picture = std::visit([horizontal](const auto& r) -> DecodedPicture { return mirror(r, horizontal); }, picture);
    }
    return picture;
}

[[nodiscard]] MediaResult<DecodedPicture> resized(DecodedPicture picture, const ResizeBox& box, const Rgb& background) {
    if (box.width == 0 || box.height == 0)
        return std::unexpected(not_possible(render(Message::key("backend.media.images.requestedSizeCannotHave"))));
    // The box bounds the output of each framing, so this one test covers them. It multiplies in 64
    // bits, as 65536 × 65536 would be 0 in 32.
    if (std::uint64_t{box.width} * box.height > max_image_pixels) return std::unexpected(too_many_pixels());
    const std::uint32_t w = width_of(picture);
    const std::uint32_t h = height_of(picture);
    const auto scale_to = [&picture](const ResampleWindow& window) {
        return std::visit(
            [&window](const auto& r) -> DecodedPicture { return resample_window(r, window, ResampleFilter::Lanczos3); },
            picture);
    };
    switch (box.framing) {
        case Framing::Fit: {
            // A picture that already has the box's size skips the filter and keeps its samples
            // exactly.
            if (w == box.width && h == box.height) return picture;
            const FitSize size = fit_size(w, h, box.width, box.height);
            return scale_to(ResampleWindow{size.width, size.height, 0, 0, size.width, size.height});
        }
        case Framing::Fill: return scale_to(fill_window(w, h, box.width, box.height));
        // The fitted picture goes through 8-bit RGBA onto the canvas, so a 16-bit source leaves
        // this case with 8 bits per channel.
        case Framing::Pad: {
            const FitSize size = fit_size(w, h, box.width, box.height);
            const DecodedPicture fitted =
                scale_to(ResampleWindow{size.width, size.height, 0, 0, size.width, size.height});
            return DecodedPicture{padded(rgba_of(fitted), box, background)};
        }
        case Framing::Stretch: return scale_to(ResampleWindow{box.width, box.height, 0, 0, box.width, box.height});
    }
    // Reached only for a framing value outside the enum; the picture then keeps its size.
    return picture;
}

// PNG keeps the raster's depth and channels, JPEG gets 8-bit colour without alpha, and WebP gets
// 8-bit RGBA.
[[nodiscard]] EncodedImage encode(const DecodedPicture& picture, ImageOutputFormat format, int quality) {
    switch (format) {
        case ImageOutputFormat::Png: return std::visit([](const auto& raster) { return encode_png(raster); }, picture);
        case ImageOutputFormat::Jpeg: return encode_jpeg_full_chroma(without_alpha(eight_bit(picture)), quality);
        case ImageOutputFormat::Webp: return encode_lossless_webp(rgba_of(picture));
    }
    // Only for a value outside the enum; convert_image reports this text as SaveFailed.
    return std::unexpected(std::string("unknown format"));
}

// Brings any byte into 1..100: 0 becomes 1 and 255 becomes 100.
[[nodiscard]] int jpeg_quality(std::uint8_t quality) { return std::clamp<int>(quality, 1, 100); }

[[nodiscard]] std::string note(const char* key, Message::Values values = {}) {
    return render(Message::key(key, std::move(values)));
}

// The notices of the item, in their order.
[[nodiscard]] std::vector<std::string> notes_of(std::uint8_t orientation, bool applied, bool replaced,
                                                const ImageEncodeSpec& spec, std::size_t encoded_bytes) {
    std::vector<std::string> notes;
    if (applied)
        notes.push_back(
            note("backend.media.images.orientationDeclaredInOriginal", {{"exif", std::to_string(orientation)}}));
    if (replaced) notes.push_back(note("backend.media.images.transparencyWasReplacedBy", {{"format", "JPEG"}}));
    if (spec.format == ImageOutputFormat::Png)
        notes.push_back(note("backend.media.images.isLosslessInThis", {{"format", "PNG"}}));
    if (spec.format == ImageOutputFormat::Webp)
        notes.push_back(note("backend.media.images.isLosslessInThis",
                             {{"format", note("backend.media.images.formatWebpLossless")}}));
    notes.push_back(note("backend.media.images.originalMetadataExifIcc"));
    // The size limit is reported, not enforced: the encoded bytes are returned either way.
    if (spec.maximum_bytes && encoded_bytes > *spec.maximum_bytes)
        notes.emplace_back("A conversão terminou, mas o ficheiro ficou acima do limite de tamanho que definiste.");
    return notes;
}

}  // namespace

// The source sides are divisors and must not be 0. A 4000 × 3000 image in an 800 × 800 box has
// ratios 0.2 and 0.267; the smaller gives 800 × 600. Small images are enlarged too.
FitSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height) {
    const double ratio = std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
    return scaled(width, height, ratio);
}

ResampleWindow fill_window(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                           std::uint32_t box_height) {
    // The larger ratio covers the box: 4000 × 3000 for 800 × 800 scales by 0.267 to 1067 × 800,
    // and x becomes (1067 − 800) / 2 = 133.
    const double ratio = std::max(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
    FitSize size = scaled(width, height, ratio);
    // Rounding never leaves the cover smaller than the box, but a clamped side could.
    size.width = std::max(size.width, box_width);
    size.height = std::max(size.height, box_height);
    // Compares the two aspect ratios by cross-multiplying. The result picks the one axis that is
    // cut and centred; the other offset is 0.
    const bool taller =
        static_cast<long double>(box_height) * size.width < static_cast<long double>(box_width) * size.height;
    return ResampleWindow{.scaled_width = size.width,
                          .scaled_height = size.height,
                          .x = taller ? 0 : (size.width - box_width) / 2,
                          .y = taller ? (size.height - box_height) / 2 : 0,
                          .width = box_width,
                          .height = box_height};
}

MediaResult<ImageConversion> convert_image(const std::filesystem::path& source, const ImageOperation& operation,
                                           const ImageEncodeSpec& spec) {
    const ImageFormat format = TRY(source_format(source));
    auto header = probe_image_header(source, format);
    if (!header) return std::unexpected(probe_failure(header.error()));
    // Tested on the header, so an oversized image is refused before its pixels are decoded.
    if (std::uint64_t{header->width} * header->height > max_image_pixels) return std::unexpected(too_many_pixels());
    // Taken from the layout, not from the pixels: a fully opaque RGBA source still counts as
    // having alpha and gets the notice for JPEG.
    const bool alpha = has_alpha(header->layout);
    const std::uint8_t orientation = header->exif_orientation.value_or(1);
    auto decoded = decode_picture(source, format, header->layout);
    if (!decoded) return std::unexpected(read_failure("backend.media.images.imageIsDamagedOr"));
    DecodedPicture picture = std::move(*decoded);
    // Must run before arrange, whose crop rectangle refers to the upright picture. A header
    // without an orientation counts as 1 and skips this.
    if (orientation != 1)
        picture =
            std::visit([orientation](const auto& r) -> DecodedPicture { return upright(r, orientation); }, picture);
    picture = TRY(arrange(std::move(picture), operation));
    if (operation.resize) picture = TRY(resized(std::move(picture), *operation.resize, spec.background));
    // Follows the source layout even after `pad`, which has already made the picture opaque;
    // flattening alpha 255 leaves its colours as they are.
    const bool replaced = spec.format == ImageOutputFormat::Jpeg && alpha;
    if (replaced) picture = flattened(rgba_of(picture), spec.background);
    auto bytes = encode(picture, spec.format, jpeg_quality(spec.quality));
    if (!bytes) return std::unexpected(MediaError::of(MediaError::Code::SaveFailed, std::move(bytes.error())));
    // Measured on the final picture, as `fit` may end up smaller than the requested box.
    ImageConversion conversion{.bytes = {}, .width = width_of(picture), .height = height_of(picture), .notes = {}};
    // The notices need the encoded size, so they are built before the bytes are moved out.
    conversion.notes = notes_of(orientation, orientation != 1, replaced, spec, bytes->size());
    conversion.bytes = std::move(*bytes);
    return conversion;
}

}  // namespace zelvo::apps::media
