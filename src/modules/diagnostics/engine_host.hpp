#pragma once
// The diagnostics engine host: one run of the maker's engine for one operation. The run takes
// the two diagnostics leases, proves the engine file against its integrity record and the
// digest pinned in the build, starts the verified bytes (through the descriptor they were
// hashed from) inside a boundary that kills the engine and everything it started when the
// run ends, writes one request, reads one reply within a size and a time limit, and hands the
// reply to the validation. Every failure is one fixed English text.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_table.hpp"
#include "core/unique_fd.hpp"
#include "modules/diagnostics/engine_response.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo::platform {
class ProcessLauncher;
}

namespace zelvo::diagnostics {

struct DiagnosticRequest {
    std::uint32_t protocol_version = 2;
    std::string operation = {};
    std::string request_id = {};
    std::uint32_t sample_duration_ms = 0;
};

constexpr auto json_record(json::For<DiagnosticRequest>) {
    using json::field;
    using R = DiagnosticRequest;
    return json::record("DiagnosticRequest", field("protocolVersion", &R::protocol_version),
                        field("operation", &R::operation), field("requestId", &R::request_id),
                        field("sampleDurationMs", &R::sample_duration_ms));
}

inline constexpr std::size_t max_request_bytes = 8192;
inline constexpr std::size_t max_reply_bytes = 65536;
inline constexpr std::chrono::seconds engine_time_limit{12};
inline constexpr std::chrono::milliseconds supervision_poll{25};

// The engine's two files, relative to the folder of the program (or of the resources).
inline constexpr std::string_view engine_folder = "resources/engines/pc-diagnostics";
inline constexpr std::string_view engine_file_name = "ZelvoPcDiagnosticsEngine.exe";
inline constexpr std::string_view record_file_name = "ZelvoPcDiagnosticsEngine.sha256";

struct EnginePaths {
    std::filesystem::path executable;
    std::filesystem::path record;
};

// The two files in the engine's folder, each an existing file that is not a folder; otherwise
// "the internal Zelvo PC Diagnostic engine is missing".
[[nodiscard]] std::expected<EnginePaths, std::string> resolve_engine_files(const std::filesystem::path& folder);

// Checks the record, the record against the pinned digest (ASCII case ignored) and the file
// against the record, and answers the engine opened once, without following a final link:
// the descriptor the bytes were hashed from, which is what runs.
[[nodiscard]] std::expected<UniqueFd, std::string> verify_engine_integrity(const EnginePaths& paths,
                                                                           std::string_view pinned_digest);

// The grants of one run's owner on both diagnostics kinds; dropping it releases them all
// (a release failure is ignored).
class DiagnosticLeaseHold {
public:
    DiagnosticLeaseHold(std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator,
                        device_leases::LeaseOwner owner)
        : coordinator_(std::move(coordinator)), owner_(std::move(owner)) {}
    DiagnosticLeaseHold(DiagnosticLeaseHold&& other) noexcept = default;
    DiagnosticLeaseHold& operator=(DiagnosticLeaseHold&&) = delete;
    DiagnosticLeaseHold(const DiagnosticLeaseHold&) = delete;
    DiagnosticLeaseHold& operator=(const DiagnosticLeaseHold&) = delete;
    ~DiagnosticLeaseHold();

private:
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator_;
    device_leases::LeaseOwner owner_;
};

[[nodiscard]] std::expected<DiagnosticLeaseHold, std::string> acquire_diagnostic_leases(
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator, const device_leases::LeaseOwner& owner);

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct EngineRun {
    platform::ProcessLauncher& launcher;
    int program_fd = -1;  // the verified engine
    DiagnosticRequest request;
    std::chrono::nanoseconds time_limit = engine_time_limit;
    CancelFlag cancel = nullptr;  // none in the self-test
};

// One engine run, from the encoded request to the validated reply. Leaves no process behind.
[[nodiscard]] std::expected<PcQuickScanResponse, std::string> run_diagnostic_engine(const EngineRun& run);

// What a check command hands to the blocking pool; everything but the cancel flag moves in.
struct DiagnosticJob {
    device_leases::LeaseOwner owner;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator;
    std::shared_ptr<platform::ProcessLauncher> launcher;
    EnginePaths paths;
    std::string pinned_digest;
    DiagnosticRequest request;
    std::optional<active_work::ActiveWorkGuard> work;
    CancelFlag cancel;
};

// Leases, verification, the run; then the leases and the ledger entry go, on every path.
[[nodiscard]] std::expected<PcQuickScanResponse, std::string> run_pc_diagnostic_operation(DiagnosticJob job);

// The self test's run with the engine's folder under `base`, the launcher and the digest given.
[[nodiscard]] std::expected<void, std::string> run_smoke_test(const std::filesystem::path& base,
                                                              platform::ProcessLauncher& launcher,
                                                              std::string_view pinned_digest);

}  // namespace zelvo::diagnostics
