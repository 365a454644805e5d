// The updater's file check against the system's own digest program on the same 1 GiB file in
// the same run: verify_file (size first, then SHA-256 in 256 KiB reads) beside `sha256sum`
// (aim: at least 0.8 of its throughput). The file is written once into the temporary folder
// and read from the page cache by both.
//
// The installer download from the loopback test hub (TLS, a 256 MiB installer written to its
// partial file, flushed, digest-checked and renamed, with the state document written every
// 250 ms as the download's progress does) beside the raw TLS transfer of the same body from
// the same hub into nothing (aim: at least half of it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "hub_fixture.hpp"
#include "modules/updates/file_checks.hpp"
#include "modules/updates/hub_client.hpp"
#include "modules/updates/installer_download.hpp"
#include "pattern_file.hpp"

namespace zelvo::updates {
namespace {

constexpr std::uint64_t file_size = 1ULL << 30;

struct BenchFile {
    std::filesystem::path path;
    std::string digest;
    BenchFile() {
        path = std::filesystem::temp_directory_path() / ("zelvo-bench-updates-" + std::to_string(::getpid()) + ".bin");
        digest = bench::write_pattern_file(path, file_size);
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

constexpr std::size_t installer_size = 256U << 20;

struct BenchHub {
    std::filesystem::path folder;
    hub_fixture::TestCertificates certificates;
    std::unique_ptr<hub_fixture::HubFixture> hub;
    std::string sha;
    BenchHub() {
        folder = std::filesystem::temp_directory_path() / ("zelvo-bench-hub-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        certificates = hub_fixture::make_test_certificates(folder);
        hub = std::make_unique<hub_fixture::HubFixture>(certificates);
        std::string body(installer_size, '\0');
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761U) >> 24);
        sha = hex_lower(crypto::sha256({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}));
        hub->script("/installer", {{.body = std::move(body), .piece = 1 << 20}});
    }
    ~BenchHub() {
        hub.reset();
        std::filesystem::remove_all(folder);
    }
};

BenchHub& bench_hub() {
    static BenchHub hub;
    return hub;
}

class DiscardingSink final : public ResponseSink {
public:
    bool head(const ResponseHead&) override { return true; }
    bool body(std::string_view piece) override {
        received += piece.size();
        return true;
    }
    std::size_t received = 0;
};

void raw_tls_transfer(benchmark::State& bench) {
    BenchHub& hub = bench_hub();
    const auto client = HubHttpClient::build_trusting(hub.certificates.ca.string()).value();
    for (auto _ : bench) {
        DiscardingSink sink;
        if (!client.get(hub.hub->base_url() + "/installer", {}, sink) || sink.received != installer_size) {
            bench.SkipWithError("the transfer failed");
            break;
        }
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * installer_size));
}
BENCHMARK(raw_tls_transfer)->Unit(benchmark::kMillisecond)->UseRealTime();

void installer_download(benchmark::State& bench) {
    BenchHub& hub = bench_hub();
    const auto client = HubHttpClient::build_trusting(hub.certificates.ca.string()).value();
    const std::filesystem::path folder = hub.folder / "0.5.0";
    std::optional<std::chrono::steady_clock::time_point> last;
    const ProgressHooks hooks{
        .report =
            [&](std::uint64_t received, std::uint64_t total) {
                const auto now = std::chrono::steady_clock::now();
                if (last && now - *last < std::chrono::milliseconds(250)) return;
                last = now;
                (void)write_update_state(
                    hub.folder / "state.json",
                    {.phase = UpdatePhase::Downloading, .downloaded_bytes = received, .total_bytes = total});
            },
        .cancelled = [] { return false; },
    };
    for (auto _ : bench) {
        std::filesystem::remove_all(folder);
        if (!download_installer_file(client, hub.hub->base_url() + "/installer", folder, hub.sha, installer_size,
                                     hooks)) {
            bench.SkipWithError("the download failed");
            break;
        }
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * installer_size));
}
BENCHMARK(installer_download)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvo::updates
