// The image tools' heavy paths: NeuQuant at factor 1 on one 4096 × 4096 frame, encoding a
// sequence of 120 images into a GIF, decoding and reversing a 300-frame GIF, and converting a
// 24-megapixel photo with `fit`.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "apps/media/compose/gif_compose.hpp"
#include "apps/media/image/image_encoders.hpp"
#include "apps/media/image/neuquant.hpp"
#include "apps/media/images/convert_image.hpp"
#include "core/documents.hpp"

namespace {

namespace media = zelvo::apps::media;

// Pixels that change everywhere, so no palette is exact.
media::RgbaImage noise(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    media::RgbaImage image{.width = width, .height = height};
    image.pixels.resize(std::size_t{width} * height * 4);
    // Every fourth byte is alpha and stays opaque. The others take bits 24 to 31 of a product, and
    // the seed shifts where the sequence starts: with seed 1 the first pixel is 158, 60, 218, 255.
    // The same seed always gives the same image, so runs can be compared.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>((i + seed) * 2654435761U >> 24);
    return image;
}

// Factor 1 makes NeuQuant learn from every pixel instead of a sample of them, which is its slowest
// setting.
void neuquant_4096_square_factor_1(benchmark::State& state) {
    const media::RgbaImage frame = noise(4096, 4096, 1);
    for (auto _ : state) benchmark::DoNotOptimize(media::neuquant(frame, 1));
    state.SetItemsProcessed(state.iterations() * 4096 * 4096);
}
// One fixed pass keeps the library from repeating such a long run to reach its minimum time.
BENCHMARK(neuquant_4096_square_factor_1)->Unit(benchmark::kMillisecond)->Iterations(1);

void encode_120_images(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    std::vector<media::RgbaImage> images;
    // The loop index is the seed, so no two neighbouring images are equal. At a side of 256 the
    // set takes 120 × 256 × 256 × 4 bytes, which is 30 MiB of raw pixels held during the run.
    for (std::uint32_t i = 0; i < 120; ++i) images.push_back(noise(side, side, i));
    for (auto _ : state) {
        auto bytes = media::encode_gif_frames(images, 100, true);
        if (!bytes) state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(encode_120_images)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);

// Shared by the decoding and reversing benchmarks, which both call it before their loops, so the
// encoding is not in their figures.
std::vector<std::uint8_t> gif_of_300_frames() {
    std::vector<media::RgbaImage> images;
    for (std::uint32_t i = 0; i < 300; ++i) images.push_back(noise(128, 128, i));
    return media::encode_gif_frames(images, 40, true).value_or(std::vector<std::uint8_t>{});
}

void decode_300_frames(benchmark::State& state) {
    const auto gif = gif_of_300_frames();
    for (auto _ : state) benchmark::DoNotOptimize(media::decode_gif_frames(gif));
}
BENCHMARK(decode_300_frames)->Unit(benchmark::kMillisecond);

void reverse_300_frames(benchmark::State& state) {
    const auto gif = gif_of_300_frames();
    for (auto _ : state) benchmark::DoNotOptimize(media::reverse_gif_frames(gif));
}
BENCHMARK(reverse_300_frames)->Unit(benchmark::kMillisecond)->Iterations(1);

void convert_24_megapixels_fit(benchmark::State& state) {
    const std::filesystem::path source =
        std::filesystem::temp_directory_path() / ("zelvo-bench-photo-" + std::to_string(::getpid()) + ".jpg");
    // 6000 × 4000 is the 24 megapixels. The photo is encoded and written once, untimed, while the
    // conversion takes a path and so reads the file in each pass.
    const auto jpeg = media::encode_jpeg(noise(6000, 4000, 3), 90);
    // The test of jpeg comes first, so the bytes are touched only when the encoding succeeded.
    if (!jpeg ||
        !zelvo::write_file_atomically(source.parent_path(), source,
                                      std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()))) {
        state.SkipWithError("fixture");
        return;
    }
    // Fitting 6000 × 4000 into a 1920 square with its proportions kept scales by 0.32, to 1920 ×
    // 1280: the width meets the box and the height stays under it.
    const media::ImageOperation operation{.resize = media::ResizeBox{1920, 1920, media::Framing::Fit}};
    const media::ImageEncodeSpec spec{
        .format = media::ImageOutputFormat::Jpeg, .quality = 85, .background = {}, .maximum_bytes = std::nullopt};
    for (auto _ : state) {
        auto converted = media::convert_image(source, operation, spec);
        if (!converted) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(converted);
    }
    // Removed only after the last pass, since every pass converts from this same file.
    std::filesystem::remove(source);
}
BENCHMARK(convert_24_megapixels_fit)->Unit(benchmark::kMillisecond);

}  // namespace
