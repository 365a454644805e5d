// The editor's container at its largest ordinary size, as a save and an open the user waits
// for: 48 MiB of content and 256 distinct images of 64 KiB each, written to a container and
// read back with every check. Aim: each under one second. Opening an imported file of
// 64 MiB (read, hashed, encoded for the page): aim under one second. A recovery copy of a
// 256 KiB document written while 24 documents keep 3 copies each, with the pruning that
// reads every copy: aim under 200 ms, as the page writes one periodically while the user
// types.
//
// Memory, one open of each measured, its answer written as text: a file of 3 MiB whose nine
// images of 32 MiB expand past what an open hands over is refused holding no more than that
// cap; a document of content and images that fill the cap opens, and its peak stays under four
// times the cap (the images, their base64 and the answer's text). Each fails when it goes past
// its bound; "peak_MiB" is what the open added to the resident size at its highest.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/json_write.hpp"
#include "modules/editor/editor_documents.hpp"
#include "modules/editor/native_container.hpp"
#include "modules/editor/recovery_copies.hpp"
#include "peak_memory.hpp"
#include "support/test_support.hpp"
#include "tests/modules/editor/editor_fixtures.hpp"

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
        AssetBytes& asset = document.assets.emplace_back();
        asset.mime = "image/png";
        asset.bytes = std::move(image);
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

void BM_OpenImportedFileOf64MiB(benchmark::State& state) {
    zelvo::testing::TempDir folder;
    std::string bytes(max_imported_bytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    zelvo::testing::write_text(folder / "large.pdf", bytes);
    EditorFileAuthority authority(folder / "editor", "0.4.0");
    for (auto _ : state) {
        auto opened = open_editor_file(authority, folder / "large.pdf");
        if (!opened) state.SkipWithError("the file did not open");
        state.PauseTiming();
        (void)authority.close_session((*opened)["session"]["token"].get<std::string>());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenImportedFileOf64MiB)->Unit(benchmark::kMillisecond);

constexpr double mib = 1024.0 * 1024.0;

// Opens the container once with its answer written as text; fails past `bound_mib` of peak.
void measure_one_open(benchmark::State& state, const std::string& container, bool opens, double bound_mib) {
    zelvo::testing::TempDir folder;
    zelvo::testing::write_text(folder / "large.zdoc", container);
    EditorFileAuthority authority(folder / "editor", "0.4.0");
    for (auto _ : state) {
        std::size_t answer_bytes = 0;
        bool opened = false;
        const double peak = zelvo::bench::peak_growth_mib([&] {
            const auto answer = open_editor_file(authority, folder / "large.zdoc");
            opened = answer.has_value();
            const auto text =
                opened ? json::write_compact(*answer) : json::write_compact(render(answer.error().message()));
            answer_bytes = text ? text->size() : 0;
            if (opened) (void)authority.close_session((*answer)["session"]["token"].get<std::string>());
        });
        if (opened != opens) state.SkipWithError(opens ? "the document did not open" : "the document opened");
        if (peak > bound_mib) state.SkipWithError("the open went past its memory bound");
        state.counters["peak_MiB"] = peak;
        state.counters["bound_MiB"] = bound_mib;
        state.counters["answer_MiB"] = static_cast<double>(answer_bytes) / mib;
    }
    state.counters["file_MiB"] = static_cast<double>(container.size()) / mib;
}

void BM_OpenRefusesImagesPastTheDocumentCap(benchmark::State& state) {
    std::vector<std::string> images;
    for (std::uint32_t seed = 1; seed <= 9; ++seed) images.push_back(testing::compressible_png(max_asset_bytes, seed));
    const std::string container = testing::container_of_pngs(std::move(images));
    measure_one_open(state, container, false, static_cast<double>(max_document_bytes + container.size()) / mib);
}
BENCHMARK(BM_OpenRefusesImagesPastTheDocumentCap)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenADocumentThatFillsTheCap(benchmark::State& state) {
    NativeDocument document{.document_id = std::string(64, 'a'),
                            .created_at = "2026-12-19T12:00:00Z",
                            .updated_at = "2026-12-19T12:00:00Z",
                            .content = "{}",
                            .assets = {},
                            .kind = EditorKind::Document};
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
        document.assets.push_back({"image/png", testing::compressible_png(max_asset_bytes, seed)});
    document.assets.back().bytes.resize(max_document_bytes - 2 * max_asset_bytes - 2);
    const auto container = write_native_container(document, "0.4.0");
    if (!container) {
        state.SkipWithError("the container was not written");
        return;
    }
    measure_one_open(state, *container, true, 4.0 * static_cast<double>(max_document_bytes) / mib);
}
BENCHMARK(BM_OpenADocumentThatFillsTheCap)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RecoveryWriteOverTwentyFourDocuments(benchmark::State& state) {
    zelvo::testing::TempDir folder;
    EditorFileAuthority authority(folder / "editor", "0.4.0");
    const std::string content(262144, 'w');
    std::filesystem::create_directories(folder / "editor" / "recovery");
    const std::string now = rfc3339_utc(std::chrono::system_clock::now());
    for (int document = 0; document < 23; ++document)
        for (std::uint64_t revision = 1; revision <= 3; ++revision) {
            const std::string id = std::string(62, 'b') + fmt::format("{:02x}", document);
            const RecoveryEnvelope envelope{1,   id,           EditorKind::Document, revision,
                                            now, std::nullopt, sha256_hex(content),  content};
            zelvo::testing::write_text(folder / "editor" / "recovery" / recovery_file_name(id, revision),
                                       *json::write_compact(json::to_value(envelope)));
        }
    const std::string token = authority.insert_session({.document_id = std::string(64, 'c')})->token;
    std::uint64_t revision = 0;
    for (auto _ : state) {
        if (!write_recovery_copy(authority, token, EditorKind::Document, revision, content))
            state.SkipWithError("the copy was not written");
        revision = authority.mark_session_edited(token, EditorKind::Document)->revision;
    }
}
BENCHMARK(BM_RecoveryWriteOverTwentyFourDocuments)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::editor
