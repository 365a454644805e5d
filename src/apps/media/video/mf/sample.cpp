/*
 * Turns a 32-bit sample into a cropped RGBA picture, and shifts or sets the times of samples. The
 * picture path checks the frame size, the stride and the buffer before it picks a crop, and the
 * crop before it touches a pixel, so the copying loop relies on all of them.
 */
#include "apps/media/video/mf/sample.hpp"

#include <cstdlib>
#include <cstring>

#include "apps/media/video/mf/source_reader.hpp"

namespace zelvo::apps::media {

namespace pm = platform::media;

namespace {

[[nodiscard]] VideoError rgb32_refused() {
    return VideoError::from(MediaFoundationError::call_failed(pm::status::e_invalidarg, "rgb32_image"));
}

// Takes the first area whose right and bottom edges lie in the frame, then the hinted size at the
// top left, then the whole frame. With a 1920 by 1088 frame, no area and a hint of 1920 by 1080,
// the 8 bottom rows are cut off. Empty areas and negative offsets are left for the caller to
// refuse.
[[nodiscard]] pm::Area crop_area_of(const pm::MediaType& type, FrameSize frame, std::uint32_t hint_width,
                                    std::uint32_t hint_height) {
    for (const pm::Area& area : crop_areas(type)) {
        if (static_cast<std::int64_t>(area.x) + area.width <= frame.width &&
            static_cast<std::int64_t>(area.y) + area.height <= frame.height)
            return area;
    }
    if (hint_width >= 1 && hint_width <= frame.width && hint_height >= 1 && hint_height <= frame.height)
        return pm::Area{0, 0, static_cast<std::int32_t>(hint_width), static_cast<std::int32_t>(hint_height)};
    return pm::Area{0, 0, static_cast<std::int32_t>(frame.width), static_cast<std::int32_t>(frame.height)};
}

}  // namespace

std::expected<RgbaImage, VideoError> sample_to_rgb32_image(const pm::Sample& sample, const pm::MediaType& type,
                                                           std::uint32_t hint_width, std::uint32_t hint_height) {
    const FrameSize frame = frame_size(type);
    const std::int64_t stride = type.default_stride.value_or(static_cast<std::int32_t>(4 * frame.width));
    if (frame.width < 1 || frame.width > max_frame_side || frame.height < 1 || frame.height > max_frame_side)
        return std::unexpected(rgb32_refused());
    // The stride's sign gives only the row order, so its absolute value is the row length. A
    // stride of 0 fails the next test, since a row needs 4 bytes per pixel.
    const auto row_bytes = static_cast<std::uint64_t>(std::llabs(stride));
    if (row_bytes < 4ULL * frame.width || sample.bytes.size() < frame.height * row_bytes)
        return std::unexpected(rgb32_refused());
    const pm::Area crop = crop_area_of(type, frame, hint_width, hint_height);
    if (crop.width <= 0 || crop.height <= 0 || crop.x < 0 || crop.y < 0 ||
        static_cast<std::int64_t>(crop.x) + crop.width > frame.width ||
        static_cast<std::int64_t>(crop.y) + crop.height > frame.height)
        return std::unexpected(rgb32_refused());
    RgbaImage image{static_cast<std::uint32_t>(crop.width), static_cast<std::uint32_t>(crop.height), {}};
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t i = 0; i < image.height; ++i) {
        // With a negative stride the top row is stored last: for 1088 rows and crop.y 0, picture
        // row 0 is stored row 1087. The crop checks above keep this unsigned subtraction from
        // wrapping.
        const std::uint64_t frame_row = stride > 0 ? crop.y + i : frame.height - 1 - crop.y - i;
        const std::uint8_t* in = sample.bytes.data() + frame_row * row_bytes + static_cast<std::uint64_t>(crop.x) * 4;
        for (std::uint32_t x = 0; x < image.width; ++x, in += 4, out += 4) {
            // Stored pixels run blue, green, red and a fourth byte that is ignored; the output is
            // red, green, blue and full opacity.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
    return image;
}

bool is_clean_point(const pm::Sample& sample) { return sample.clean_point.value_or(false); }

// Both refusals come before the first write, so a failed call leaves the sample unchanged. With
// base 200, time 500 becomes 300.
std::expected<void, VideoError> rebase_sample_time(pm::Sample& sample, std::int64_t base) {
    if (!sample.time)
        return std::unexpected(VideoError::from(
            MediaFoundationError::call_failed(static_cast<HResult>(0xC00D36C8u), "IMFSample::GetSampleTime")));
    if (*sample.time < base)
        return std::unexpected(
            VideoError::from(MediaFoundationError::call_failed(pm::status::e_invalidarg, "remux::rebase")));
    *sample.time -= base;
    // Moved by the same base to keep its distance from the time; it may turn negative, as 180 with
    // base 200 gives -20.
    if (sample.decode_time) *sample.decode_time -= base;
    return {};
}

// Sets no decode time or clean point; those keep the defaults of their type.
pm::Sample sample_from_bytes(const std::vector<std::uint8_t>& bytes, std::int64_t time, std::int64_t duration) {
    return pm::Sample{.bytes = bytes, .time = time, .duration = duration};
}

}  // namespace zelvo::apps::media
