// Decoding the largest engine frames: a control frame of 65536 bytes of JSON, and a preview
// frame carrying a 1 MiB JPEG.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/camera/frame_protocol.hpp"

namespace {

using namespace zelvo::camera;

constexpr std::array<std::uint8_t, session_key_bytes> key{1, 2, 3, 4, 5, 6, 7, 8};

// A control frame of exactly 65541 bytes: its payload is a list of short texts, padded.
std::vector<std::uint8_t> largest_control_frame() {
    const auto frame_of = [](std::size_t padding) {
        JsonArray items(2000, JsonValue("item"));
        items.emplace_back(std::string(padding, 'x'));
        return *encode_control_frame(*ControlMessage::make("r-1", "state_changed", {{"items", items}}), key);
    };
    const std::size_t size = frame_of(0).size();
    return frame_of(65541 - size);
}

void DecodeControlFrame(benchmark::State& state) {
    const auto frame = largest_control_frame();
    if (frame.size() != 65541) state.SkipWithError("the frame is not 65541 bytes");
    for (auto _ : state) benchmark::DoNotOptimize(decode_control_frame(frame, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(DecodeControlFrame);

void DecodePreviewFrame(benchmark::State& state) {
    const PreviewFrame preview{.jpeg = std::vector<std::uint8_t>(max_preview_jpeg_bytes, 0x5a),
                               .generation = 9,
                               .sequence = 1,
                               .timestamp_ns = 123456789,
                               .width = 960,
                               .height = 540,
                               .variant = PreviewVariant::After};
    const auto frame = *encode_preview_frame(preview, key);
    for (auto _ : state) benchmark::DoNotOptimize(decode_preview_frame(frame, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(DecodePreviewFrame);

}  // namespace
