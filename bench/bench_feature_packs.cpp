// A feature pack of 1 GiB (64 files of 16 MiB and its manifest, deflated by `zip`) taken in
// as a download hands it over: the archive's size and digest checked, every entry unpacked
// into a new release folder and flushed to the disk, then the folder verified against the
// manifest (each file read and hashed once more). Beside it, in the same run, `unzip -qq` of
// the same archive into a folder of its own (aim: ours within twice its time). Both read the
// archive from the page cache; the folders are removed and the disk flushed between runs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "modules/feature_packs/pack_release.hpp"
#include "side_by_side.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using zelvo::bench::quoted;
using zelvo::bench::run_command;
using zelvo::bench::SideBySide;

constexpr std::size_t pack_files = 64;
constexpr std::size_t pack_file_bytes = 16 << 20;

std::string bench_pack_digest_of(std::string_view data) {
    return hex_lower(crypto::sha256({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
}

std::string bench_pack_digest_of_file(const fs::path& path) {
    crypto::Sha256 hasher;
    std::ifstream in(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        hasher.update({reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<std::size_t>(in.gcount())});
    return hex_lower(hasher.finish());
}

// File `index`'s content: bytes of a small alphabet from a running mix, so that deflate
// halves it about as it does a program's files, and no two files agree.
std::string bench_pack_content(std::size_t index) {
    std::string data(pack_file_bytes, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ULL * (index + 1);
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>('a' + (state >> 59));
    }
    return data;
}

// The pack under the temporary folder, written once for the program's run.
struct BenchPack {
    fs::path root = fs::temp_directory_path() / fmt::format("zelvo-bench-feature-packs-{}", ::getpid());
    fs::path archive = root / "pack.zelvopack";
    feature_packs::RemotePack pack;

    BenchPack() {
        const fs::path source = root / "source";
        fs::create_directories(source / "payload");
        std::string manifest = R"({"schemaVersion":1,"packId":"com.zelvo.cam","entryKey":"camera","version":"1.2.0",)"
                               R"("sourceReleaseId":"r42","sourceReleaseSha256":")" +
                               std::string(64, 'a') + R"(","files":[)";
        std::uint64_t expanded = 0;
        for (std::size_t i = 0; i < pack_files; ++i) {
            const std::string name = fmt::format("payload/part-{:02}.bin", i);
            const std::string data = bench_pack_content(i);
            std::ofstream(source / name, std::ios::binary) << data;
            manifest += fmt::format(R"({}{{"path":"{}","sizeBytes":{},"sha256":"{}"}})", i == 0 ? "" : ",", name,
                                    data.size(), bench_pack_digest_of(data));
            expanded += data.size();
        }
        manifest += "]}";
        std::ofstream(source / "zelvo-pack.json", std::ios::binary) << manifest;
        expanded += manifest.size();
        run_command(fmt::format("cd {} && zip -q -X -r {} zelvo-pack.json payload", quoted(source.string()),
                                quoted(archive.string())));
        fs::remove_all(source);

        const std::string digest = bench_pack_digest_of_file(archive);
        pack = feature_packs::RemotePack{.id = "com.zelvo.cam",
                                         .entry_key = "camera",
                                         .version = "1.2.0",
                                         .minimum_shell_version = "0.4.0",
                                         .archive_path = "v1/packs/com.zelvo.cam/" + digest + ".zelvopack",
                                         .archive_size_bytes = fs::file_size(archive),
                                         .archive_sha256 = digest,
                                         .expanded_size_bytes = expanded,
                                         .file_count = pack_files,
                                         .capabilities = {"Câmara"}};
    }
    ~BenchPack() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    BenchPack(const BenchPack&) = delete;
    BenchPack& operator=(const BenchPack&) = delete;
};

const BenchPack& bench_pack() {
    static const BenchPack pack;
    return pack;
}

void BM_ExtractAndVerify1GiBPackBesideUnzip(benchmark::State& state) {
    const BenchPack& bench = bench_pack();
    const fs::path ours = bench.root / "release";
    const fs::path theirs = bench.root / "unzipped";
    const std::string peer = fmt::format("unzip -qq {} -d {}", quoted(bench.archive.string()), quoted(theirs.string()));
    SideBySide sides;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(ours);
        fs::remove_all(theirs);
        fs::create_directories(ours);
        run_command("sync");
        state.ResumeTiming();
        sides.ours([&] {
            auto checked = feature_packs::verify_pack_file(bench.archive, bench.pack.archive_sha256,
                                                           bench.pack.archive_size_bytes);
            if (checked) checked = feature_packs::extract_pack_archive(bench.archive, ours, bench.pack);
            if (!checked) state.SkipWithError(checked.error().message().c_str());
        });
        sides.peer([&] { run_command(peer); });
    }
    sides.report(state, "unzip -qq");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.pack.expanded_size_bytes));
}
BENCHMARK(BM_ExtractAndVerify1GiBPackBesideUnzip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
