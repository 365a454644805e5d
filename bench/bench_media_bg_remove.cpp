// The background-removal matting of a 16-megapixel image (4096 × 4096): the border mean and
// one pass over every pixel.
#include <atomic>
#include <cstdint>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/media/bg_remove/bg_model.hpp"

namespace {

namespace media = zelvo::apps::media;

// Loading the model and building the image happen once, before the loop, so only remove_background
// is timed.
void matting_16_megapixels(benchmark::State& state) {
    const auto model = media::load_builtin_bg_model();
    if (!model) {
        state.SkipWithError("model");
        return;
    }
    media::RgbaImage image{.width = 4096, .height = 4096};
    image.pixels.resize(std::size_t{4096} * 4096 * 4);
    // Bits 24 to 31 of the product become the byte: index 0 gives 0, 1 gives 158 and 2 gives 60.
    // Neighbouring bytes differ widely, and alpha varies as well.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 2654435761U >> 24);
    // Never set, so no pass is asked to stop early.
    const std::atomic<bool> stop{false};
    for (auto _ : state) {
        auto out = media::remove_background(model->definition.parameters, image, std::nullopt, stop);
        if (!out) state.SkipWithError("matting failed");
        benchmark::DoNotOptimize(out);
    }
    // Counts pixels, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * 4096 * 4096);
}
BENCHMARK(matting_16_megapixels)->Unit(benchmark::kMillisecond);

}  // namespace
