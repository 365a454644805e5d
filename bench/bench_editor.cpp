// The editor's container at its largest ordinary size, as a save and an open the user waits
// for: 48 MiB of content and 256 distinct images of 64 KiB each, written to a container and
// read back with every check. Aim: each under one second.
#include <string>

#include <benchmark/benchmark.h>

#include "modules/editor/native_container.hpp"

namespace zelvo::editor {
namespace {

NativeDocument largest_document() {
    NativeDocument document{.document_id = std::string(64, 'a'),
                            .created_at = "2026-12-19T12:00:00Z",
                            .updated_at = "2026-12-19T12:00:00Z",
                            .content = {},
                            .assets = {},
                            .kind = EditorKind::Document};
    // Text that compresses as a real document does, not as one repeated byte.
    std::string& content = document.content;
    content = "[";
    for (std::size_t i = 0; content.size() < max_content_bytes - 64; ++i)
        content += "{\"p\":" + std::to_string(i * 2654435761u % 1000003) + ",\"t\":\"parágrafo\"},";
    content.back() = ']';
    for (std::size_t i = 0; i < max_assets; ++i) {
        std::string image = std::string("\x89PNG\r\n\x1a\n", 8);
        for (std::size_t j = 0; image.size() < 65536; ++j) image += static_cast<char>((i * 131 + j * j) & 0xFF);
        document.assets.push_back({"image/png", std::move(image)});
    }
    return document;
}

void BM_WriteLargestContainer(benchmark::State& state) {
    const NativeDocument document = largest_document();
    for (auto _ : state) {
        auto bytes = write_native_container(document, "0.4.0");
        if (!bytes) state.SkipWithError("the container was not written");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_WriteLargestContainer)->Unit(benchmark::kMillisecond);

void BM_ReadLargestContainer(benchmark::State& state) {
    const auto bytes = write_native_container(largest_document(), "0.4.0");
    if (!bytes) {
        state.SkipWithError("the container was not written");
        return;
    }
    for (auto _ : state) {
        auto read = read_native_container(*bytes, EditorKind::Document);
        if (!read) state.SkipWithError("the container was not read");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadLargestContainer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::editor
