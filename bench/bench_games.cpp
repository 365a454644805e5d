// Unpacking a game's payload archive of 1 GiB (256 stored entries of 4 MiB under a few
// folders) into its staging folder beside `unzip -qq` of the same archive into a folder of
// its own, in the same run (aim: within twice its time). The extraction checks every name,
// copies in 256 KiB pieces looking at the cancel request before each, and flushes each file
// to the disk; unzip flushes nothing. The archive is written once into the temporary folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "modules/games/game_install_controller.hpp"
#include "modules/games/payload_archive.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t bench_entry_bytes = 4U << 20;
constexpr std::uint32_t bench_entries = 256;
constexpr std::uint64_t bench_payload_bytes = std::uint64_t{bench_entry_bytes} * bench_entries;

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A stored ZIP archive written entry by entry, so the payload never sits in memory whole.
struct BenchArchive {
    fs::path folder = fs::temp_directory_path() / ("zelvo-bench-games-" + std::to_string(::getpid()));
    fs::path archive = folder / "payload.zip";

    BenchArchive() {
        fs::create_directories(folder);
        std::string data(bench_entry_bytes, '\0');
        std::ofstream out(archive, std::ios::binary);
        std::string directory;
        std::uint32_t offset = 0;
        for (std::uint32_t index = 0; index < bench_entries; ++index) {
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761U + index) >> 24);
            const std::string name = "data/pack" + std::to_string(index % 8) + "/file" + std::to_string(index) + ".bin";
            const auto crc = static_cast<std::uint32_t>(
                ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
            std::string local;
            put_le(local, 0x04034b50, 4);
            for (std::uint32_t v : {20U, 0x0800U, 0U, 0U, 0x21U}) put_le(local, v, 2);
            for (std::uint32_t v : {crc, bench_entry_bytes, bench_entry_bytes}) put_le(local, v, 4);
            put_le(local, static_cast<std::uint32_t>(name.size()), 2);
            put_le(local, 0, 2);
            local += name;
            out << local;
            out.write(data.data(), static_cast<std::streamsize>(data.size()));

            put_le(directory, 0x02014b50, 4);
            for (std::uint32_t v : {0x0314U, 20U, 0x0800U, 0U, 0U, 0x21U}) put_le(directory, v, 2);
            for (std::uint32_t v : {crc, bench_entry_bytes, bench_entry_bytes}) put_le(directory, v, 4);
            for (std::uint32_t v : {static_cast<std::uint32_t>(name.size()), 0U, 0U, 0U, 0U}) put_le(directory, v, 2);
            put_le(directory, 0100644U << 16, 4);
            put_le(directory, offset, 4);
            directory += name;
            offset += static_cast<std::uint32_t>(local.size()) + bench_entry_bytes;
        }
        std::string end;
        put_le(end, 0x06054b50, 4);
        for (std::uint32_t v : {0U, 0U, bench_entries, bench_entries}) put_le(end, v, 2);
        put_le(end, static_cast<std::uint32_t>(directory.size()), 4);
        put_le(end, offset, 4);
        put_le(end, 0, 2);
        out << directory << end;
    }
    ~BenchArchive() { fs::remove_all(folder); }
};

const BenchArchive& bench_archive() {
    static const BenchArchive archive;
    return archive;
}

void extract_payload_1gib(benchmark::State& bench) {
    const BenchArchive& archive = bench_archive();
    const GameInstallController controller(archive.folder / "games");
    const fs::path versions = archive.folder / "games" / "com.zelvo.brindlemoor" / "versions";
    for (auto _ : bench) {
        auto staged = extract_payload_archive(archive.archive, versions, staging_folder_name("1.0.0"), ArchiveLimits{},
                                              controller, "com.zelvo.brindlemoor");
        if (!staged) {
            bench.SkipWithError(staged.error().message().c_str());
            break;
        }
        bench.PauseTiming();
        fs::remove_all(*staged);
        bench.ResumeTiming();
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bench_payload_bytes));
}
BENCHMARK(extract_payload_1gib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void unzip_payload_1gib(benchmark::State& bench) {
    const BenchArchive& archive = bench_archive();
    const fs::path target = archive.folder / "unzipped";
    const std::string command = "unzip -qq -o '" + archive.archive.string() + "' -d '" + target.string() + "'";
    for (auto _ : bench) {
        if (std::system(command.c_str()) != 0) {
            bench.SkipWithError("unzip failed");
            break;
        }
        bench.PauseTiming();
        fs::remove_all(target);
        bench.ResumeTiming();
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bench_payload_bytes));
}
BENCHMARK(unzip_payload_1gib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zelvo::games
