// A standalone game's launch-time check beside the system's own digest program: a classic
// game whose pack file is 1 GiB, verified with hashing (its manifest read, both files opened
// without following a link and hashed in 64 KiB blocks), and `sha256sum` of the same two files
// in the same run (aim: at least 0.8 of its throughput, ours_per_peer at most 1.25). The build
// is written once into the temporary folder and read from the page cache by both.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json.hpp"
#include "modules/games/standalone_payload.hpp"
#include "pattern_file.hpp"
#include "side_by_side.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;
using zelvo::bench::quoted;
using zelvo::bench::run_command;
using zelvo::bench::SideBySide;

constexpr std::uint64_t pack_size = 1ULL << 30;

std::string digest_text(std::string_view bytes) {
    return hex_lower(crypto::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

// <temp>/zelvo-bench-game-payloads-<pid>/Zelvo-mines.exe, .pck of 1 GiB, and the manifest naming both.
struct ClassicBuild {
    fs::path folder = fs::temp_directory_path() / ("zelvo-bench-game-payloads-" + std::to_string(::getpid()));
    fs::path executable = folder / "Zelvo-mines.exe";
    fs::path pack = folder / "Zelvo-mines.pck";
    PayloadDescriptor descriptor;

    ClassicBuild() {
        fs::create_directories(folder);
        const std::string program = "#!/bin/sh\nexit 0\n";
        std::ofstream(executable, std::ios::binary) << program;
        descriptor = {.module_id = "com.zelvo.classics.mines",
                      .source_digest = std::string(64, 'd'),
                      .executable_digest = digest_text(program),
                      .resource_digest = bench::write_pattern_file(pack, pack_size),
                      .executable_size = program.size(),
                      .resource_size = pack_size};
        const json::Value manifest = {
            {"schema", 2},
            {"product", "Zelvo Classics"},
            {"module_id", descriptor.module_id},
            {"game", "mines"},
            {"source_tree_sha256", descriptor.source_digest},
            {"files",
             {{{"path", "Zelvo-mines.exe"}, {"size", program.size()}, {"sha256", descriptor.executable_digest}},
              {{"path", "Zelvo-mines.pck"}, {"size", pack_size}, {"sha256", descriptor.resource_digest}}}}};
        std::ofstream(folder / "manifest.json") << manifest.dump();
    }
    ~ClassicBuild() { fs::remove_all(folder); }
};

const ClassicBuild& classic_build() {
    static const ClassicBuild build;
    return build;
}

void verify_classic_payload_1gib(benchmark::State& state) {
    const ClassicBuild& build = classic_build();
    const std::string peer =
        "sha256sum " + quoted(build.executable.string()) + " " + quoted(build.pack.string()) + " > /dev/null";
    SideBySide sides;
    for (auto _ : state) {
        bool passed = false;
        sides.ours([&] {
            passed = verify_classics_payload(build.executable, build.descriptor.module_id, HashContent::Yes,
                                             &build.descriptor)
                         .has_value();
        });
        if (!passed) {
            state.SkipWithError("the payload did not verify");
            break;
        }
        sides.peer([&] { run_command(peer); });
    }
    sides.report(state, "sha256sum of the executable and the pack file");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pack_size));
}
BENCHMARK(verify_classic_payload_1gib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace zelvo::games
