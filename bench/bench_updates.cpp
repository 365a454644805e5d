// The updater's file check against the system's own digest program on the same 1 GiB file in
// the same run: verify_file (size first, then SHA-256 in 256 KiB reads) beside `sha256sum`
// (aim: at least 0.8 of its throughput). The file is written once into the temporary folder
// and read from the page cache by both.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "modules/updates/file_checks.hpp"

namespace zelvo::updates {
namespace {

constexpr std::uint64_t file_size = 1ULL << 30;

struct BenchFile {
    std::filesystem::path path;
    std::string digest;
    BenchFile() {
        path = std::filesystem::temp_directory_path() / ("zelvo-bench-updates-" + std::to_string(::getpid()) + ".bin");
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761U) >> 24);
        crypto::Sha256 hasher;
        std::ofstream out(path, std::ios::binary);
        for (std::uint64_t written = 0; written < file_size; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            hasher.update({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
        }
        digest = hex_lower(hasher.finish());
    }
    ~BenchFile() { std::filesystem::remove(path); }
};

const BenchFile& bench_file() {
    static const BenchFile file;
    return file;
}

void verify_file_1gib(benchmark::State& bench) {
    const BenchFile& file = bench_file();
    for (auto _ : bench) {
        if (verify_file(file.path, file.digest, file_size) != FileCheck(FileMatch{})) {
            bench.SkipWithError("the file did not match");
            break;
        }
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * file_size));
}
BENCHMARK(verify_file_1gib)->Unit(benchmark::kMillisecond)->UseRealTime();

void sha256sum_1gib(benchmark::State& bench) {
    const BenchFile& file = bench_file();
    const std::string command = "sha256sum '" + file.path.string() + "' > /dev/null";
    for (auto _ : bench) {
        if (std::system(command.c_str()) != 0) {
            bench.SkipWithError("sha256sum failed");
            break;
        }
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * file_size));
}
BENCHMARK(sha256sum_1gib)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvo::updates
