#pragma once
// The camera module's managed state: at most one engine and one virtual camera session with
// its device leases, GPU budget and active-work entry; the runtime revision that every
// changing command quotes; the status the interface shows; the health check that ends a
// session whose engine failed; previews, effect commands, interactions and camera listings.
//
// One lock (the runtime lock) is held for a whole operation, engine round trips included; the
// engine client's, the lease coordinator's and the ledger's locks are taken inside it, never
// around it. A poisoned runtime lock is used as it is.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_finite.hpp"
#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "modules/camera/camera_engine_client.hpp"
#include "modules/camera/camera_shortcuts.hpp"
#include "modules/camera/live_input.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo {
class RandomSource;
}  // namespace zelvo
namespace zelvo::settings {
class ModuleSettingsStore;
}  // namespace zelvo::settings

namespace zelvo::camera {

inline constexpr std::string_view camera_module_id = "com.zelvo.cam";
inline constexpr std::string_view gpu_endpoint = "windows:automatic";

enum class ZelvoCamPhase : std::uint8_t { Unavailable, Stopped, SidecarReady, Starting, Running, Stopping, Failed };
constexpr auto json_enum(json::For<ZelvoCamPhase>) {
    using P = ZelvoCamPhase;
    return json::enum_names<P>({{P::Unavailable, "unavailable"},
                                {P::Stopped, "stopped"},
                                {P::SidecarReady, "sidecar_ready"},
                                {P::Starting, "starting"},
                                {P::Running, "running"},
                                {P::Stopping, "stopping"},
                                {P::Failed, "failed"}});
}
[[nodiscard]] std::string_view to_text(ZelvoCamPhase phase);

struct ZelvoCamStats {
    double capture_fps = 0;
    double output_fps = 0;
    std::uint64_t capture_frames = 0;
    std::uint64_t output_frames = 0;
    std::uint64_t dropped_capture_frames = 0;
    double latency_ms = 0;
    std::uint32_t actual_width = 0;
    std::uint32_t actual_height = 0;
    std::uint32_t target_fps = 0;
    friend bool operator==(const ZelvoCamStats&, const ZelvoCamStats&) = default;
};

struct ZelvoCamStatus {
    bool available = false;
    ZelvoCamPhase phase = ZelvoCamPhase::Unavailable;
    bool sidecar_ready = false;
    bool output_active = false;
    bool busy = false;
    bool preview_enabled = false;
    std::uint64_t runtime_revision = 0;
    std::optional<std::uint64_t> generation;
    std::optional<std::uint64_t> latest_preview_sequence;
    ZelvoCamStats stats;
    std::optional<std::string> last_error;
    CheckedEffectStatus effects;
};

struct ZelvoCamCameraList {
    ZelvoCamStatus status;
    std::vector<WireCameraDevice> devices;
};

// The page's forms; a rate or latency that is not finite is null.
constexpr auto json_record(json::For<ZelvoCamStats>) {
    using json::field;
    using S = ZelvoCamStats;
    return json::record("ZelvoCamStats",
                        json::computed<S>("captureFps", [](const S& s) { return json::finite_or_null(s.capture_fps); }),
                        json::computed<S>("outputFps", [](const S& s) { return json::finite_or_null(s.output_fps); }),
                        field("captureFrames", &S::capture_frames), field("outputFrames", &S::output_frames),
                        field("droppedCaptureFrames", &S::dropped_capture_frames),
                        json::computed<S>("latencyMs", [](const S& s) { return json::finite_or_null(s.latency_ms); }),
                        field("actualWidth", &S::actual_width), field("actualHeight", &S::actual_height),
                        field("targetFps", &S::target_fps));
}

constexpr auto json_record(json::For<CheckedEffectStatus>) {
    using json::field;
    using E = CheckedEffectStatus;
    return json::record(
        "ZelvoCamEffects", field("faceEffectId", &E::face_effect_id), field("cameraEffectId", &E::camera_effect_id),
        field("faceUnavailable", &E::face_unavailable), field("cameraUnavailable", &E::camera_unavailable),
        field("combinationRefused", &E::combination_refused), field("faceVariant", &E::face_variant),
        field("cameraVariant", &E::camera_variant), field("animationPaused", &E::animation_paused),
        field("historyBytes", &E::history_bytes), field("lastMicroseconds", &E::last_microseconds),
        field("faceBoxTenThousandths", &E::face_box_ten_thousandths), field("dependencyBlocks", &E::dependency_blocks));
}

constexpr auto json_record(json::For<ZelvoCamStatus>) {
    using json::field;
    using S = ZelvoCamStatus;
    return json::record("ZelvoCamStatus", field("available", &S::available), field("phase", &S::phase),
                        field("sidecarReady", &S::sidecar_ready), field("outputActive", &S::output_active),
                        field("busy", &S::busy), field("runtimeRevision", &S::runtime_revision),
                        field("generation", &S::generation), field("previewEnabled", &S::preview_enabled),
                        field("latestPreviewSequence", &S::latest_preview_sequence), field("stats", &S::stats),
                        field("lastError", &S::last_error), field("effects", &S::effects));
}

constexpr auto json_record(json::For<WireCameraDevice>) {
    using json::field;
    return json::record("ZelvoCamDevice", field("cameraId", &WireCameraDevice::camera_id),
                        field("displayName", &WireCameraDevice::display_name),
                        field("backend", &WireCameraDevice::backend));
}

constexpr auto json_record(json::For<ZelvoCamCameraList>) {
    using json::field;
    return json::record("ZelvoCamCameraList", field("status", &ZelvoCamCameraList::status),
                        field("devices", &ZelvoCamCameraList::devices));
}

// "ZPP1", generation, sequence, timestampNs, width, height, the two lengths (all big-endian),
// then the before and the after JPEG: 44 + B + A bytes. The caller has checked that the two
// images belong together and that each is shorter than 2^32 bytes.
[[nodiscard]] std::vector<std::uint8_t> preview_pair_payload(const PreviewImage& before, const PreviewImage& after);

// The 128-bit work-owner ids: the first 16 bytes of SHA-256 over label, a zero byte and the
// data, big-endian; 0 becomes 1.
[[nodiscard]] active_work::Uint128 derive_work_id(std::string_view label, std::string_view data);

// Text of the revision check: nothing when equal.
[[nodiscard]] std::expected<void, std::string> check_runtime_revision(std::uint64_t expected, std::uint64_t actual);

// Who hears whether the camera module uses the camera (camera safe mode).
class CameraActivitySink {
public:
    virtual ~CameraActivitySink() = default;
    virtual void report_camera_activity(bool active, std::uint64_t sequence) = 0;
};

// The installed feature packs, as far as the engine's second source goes: the folder of the
// pack's active release under which the entry lies, checked against its manifest; nothing on
// any failure.
class EnginePackSource {
public:
    virtual ~EnginePackSource() = default;
    [[nodiscard]] virtual std::optional<std::filesystem::path> resolve_pack_entry(std::string_view pack_id,
                                                                                  std::string_view entry) const = 0;
};

// Runs a job on the blocking pool without waiting for it.
using BlockingJobs = std::function<void(std::function<void()>)>;

struct ZelvoCamRuntimeParts {
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases;
    std::shared_ptr<active_work::ActiveWorkLedger> ledger;
    std::shared_ptr<settings::ModuleSettingsStore> settings;  // read by the quick action's start
    std::shared_ptr<EnginePackSource> feature_packs;          // may be null
    std::shared_ptr<CameraActivitySink> camera_safe_mode;     // may be null
    BlockingJobs blocking;
    std::shared_ptr<platform::ProcessLauncher> launcher;
    RandomSource* random = nullptr;  // the system's when null
    // The folder in which "resources/engines/zelvocam/zelvo-cam-engine.exe" is looked for.
    std::optional<std::filesystem::path> resource_folder;
    std::string pinned_digest;
    EngineTimeLimits limits;
};

class ZelvoCamRuntime final : public CameraShortcuts {
public:
    // Starts nothing; the engine root is looked up once here (resources, else the pack).
    explicit ZelvoCamRuntime(ZelvoCamRuntimeParts parts);
    ~ZelvoCamRuntime() override;
    ZelvoCamRuntime(const ZelvoCamRuntime&) = delete;
    ZelvoCamRuntime& operator=(const ZelvoCamRuntime&) = delete;

    [[nodiscard]] ZelvoCamStatus status();
    [[nodiscard]] std::expected<ZelvoCamCameraList, std::string> list_cameras();
    [[nodiscard]] std::expected<ZelvoCamStatus, std::string> start_virtual_camera(const StartZelvoCamInput& input);
    [[nodiscard]] std::expected<ZelvoCamStatus, std::string> update_live(std::uint64_t expected_revision,
                                                                         const ZelvoCamLivePatchInput& patch);
    [[nodiscard]] std::expected<ZelvoCamStatus, std::string> set_preview_enabled(std::uint64_t expected_revision,
                                                                                 bool enabled);
    [[nodiscard]] std::expected<ZelvoCamStatus, std::string> send_effect_command(std::uint64_t expected_revision,
                                                                                 std::string_view command,
                                                                                 std::string_view slot);
    [[nodiscard]] std::expected<void, std::string> set_interaction(std::uint64_t expected_revision, std::uint32_t x,
                                                                   std::uint32_t y, bool pressed, std::string_view slot,
                                                                   bool resolved);
    [[nodiscard]] std::expected<ZelvoCamStatus, std::string> stop_virtual_camera(std::uint64_t expected_revision);
    ZelvoCamStatus stop_for_exit();
    // The newest "after" JPEG, or nothing.
    [[nodiscard]] std::vector<std::uint8_t> latest_preview();
    // The pair payload, empty when no complete pair is held, or the failure text.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> preview_pair();

    // What the shell snapshot and quick actions ask.
    [[nodiscard]] CameraShortcutStatus shortcut_status() const override;
    [[nodiscard]] std::optional<bool> engine_installed() const override;
    [[nodiscard]] std::expected<std::string, std::string> run_quick_action(std::string_view action_id,
                                                                           std::uint64_t expected_revision) override;
    // What the stop for exit asks; never fails.
    [[nodiscard]] std::expected<void, std::string> close_for_exit();

    // Test faces: the session's GPU units, and the runtime revision set directly.
    [[nodiscard]] std::optional<std::uint32_t> session_gpu_units_for_test();
    void set_revision_for_test(std::uint64_t revision);
    void poison_for_test() { state_.poison_for_test(); }

    struct Session;
    struct State;

private:
    using Guard = Poisonable<std::unique_ptr<State>>::Guard;
    [[nodiscard]] Guard lock() const;
    ZelvoCamStatus check_engine(State& state);
    // A change to the running session: the revision the page saw is the current one, and a
    // session and its engine are there.
    [[nodiscard]] std::expected<void, std::string> check_live_change(State& state, std::uint64_t expected_revision);
    // Takes the engine and the session out: shuts the engine down, removes the active-work
    // entry, releases the leases and budget; every result ignored.
    void tear_down(State& state);
    void fail_session(State& state, std::string reason);
    ZelvoCamStatus close_session(State& state, ZelvoCamStatus status);
    [[nodiscard]] std::optional<std::filesystem::path> resolve_engine_root(State& state) const;
    [[nodiscard]] std::expected<std::shared_ptr<CameraEngineClient>, CameraEngineError> make_client(
        const std::filesystem::path& root) const;
    [[nodiscard]] std::expected<void, std::string> grant_gpu_budget(const device_leases::LeaseOwner& owner,
                                                                    std::uint32_t units) const;
    [[nodiscard]] std::expected<void, std::string> start_session(State& state, CameraEngineClient& client,
                                                                 const StartZelvoCamInput& input,
                                                                 std::unique_ptr<Session>& session);
    std::string record_failure(State& state, const CameraEngineError& error);
    void report_activity(const ZelvoCamStatus& status);

    ZelvoCamRuntimeParts parts_;
    std::optional<std::filesystem::path> resource_engine_root_;
    mutable Poisonable<std::unique_ptr<State>> state_;
    std::atomic<std::uint64_t> activity_sequence_{0};
};

// The resource folder holding the engine: the folder of `candidate` when
// "resources/engines/zelvocam/zelvo-cam-engine.exe" under it is a regular file.
[[nodiscard]] std::optional<std::filesystem::path> resource_engine_root(const std::filesystem::path& candidate);

}  // namespace zelvo::camera
