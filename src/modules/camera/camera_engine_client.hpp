#pragma once
// The client of one camera effects engine process: it checks the engine's file against the
// pinned digest, starts it with a fresh session key, performs the hello handshake, sends
// requests and waits for their replies, keeps the last engine state and the newest preview
// pair, and ends the session at the first failure. Its reader and heartbeat threads
// (camera_engine_reader.hpp) hold it weakly, so dropping the client ends the engine.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "modules/camera/camera_engine_checks.hpp"
#include "modules/camera/camera_engine_error.hpp"
#include "modules/camera/camera_engine_messages.hpp"
#include "modules/camera/frame_protocol.hpp"
#include "modules/camera/live_patch.hpp"

namespace zelvo {
class RandomSource;
}
namespace zelvo::platform {
class ProcessLauncher;
}

namespace zelvo::camera {

inline constexpr std::string_view engine_entry_path = "resources/engines/zelvocam/zelvo-cam-engine.exe";
inline constexpr std::string_view engine_token_variable = "ZELVOCAM_ENGINE_TOKEN";

// The waits of a session. Defaults are the engine contract's; tests shorten them.
struct EngineTimeLimits {
    std::chrono::milliseconds hello{std::chrono::seconds(3)};
    std::chrono::milliseconds request{std::chrono::seconds(3)};
    std::chrono::milliseconds ping{std::chrono::seconds(2)};
    std::chrono::milliseconds heartbeat_interval{std::chrono::seconds(2)};
    std::chrono::milliseconds shutdown_request{std::chrono::seconds(2)};
    std::chrono::milliseconds shutdown_wait{std::chrono::seconds(5)};
    std::chrono::milliseconds exit_poll{20};
};

// One preview image, shared and never changed once kept.
struct PreviewImage {
    std::vector<std::uint8_t> jpeg;
    std::uint64_t generation = 0;
    std::uint64_t sequence = 0;
    std::uint64_t timestamp_ns = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PreviewVariant variant = PreviewVariant::Before;
};
using SharedPreviewImage = std::shared_ptr<const PreviewImage>;

struct EngineIdentity {
    std::string session_id;
    std::uint32_t process_id = 0;
    std::uint64_t creation_time_100ns = 0;
    friend bool operator==(const EngineIdentity&, const EngineIdentity&) = default;
};

struct EngineClientSnapshot {
    EngineClientState phase = EngineClientState::Stopped;
    bool process_recorded = false;
    std::uint32_t process_id = 0;
    std::uint64_t creation_time_100ns = 0;
    std::optional<std::string> session_id;
    std::optional<EngineIdentity> engine_identity;
    std::optional<std::uint64_t> since_last_good_pong_ms;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> newest_preview;  // (generation, sequence)
    std::optional<std::string> last_failure;
    std::optional<CheckedEngineState> engine_state;
};

// What start_virtual_camera sends: a camera of the last list, the live settings, the size
// and rates, without the interface's expected revision.
struct EngineStartRequest {
    std::string camera_id;
    LiveSettings live;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t requested_fps = 0;
    std::uint32_t output_fps = 0;
    bool low_latency = false;
    bool preview_enabled = false;
};

struct EngineShared;

class CameraEngineClient {
public:
    // The digest is 64 hexadecimal digits, surrounding white space allowed: an empty one is
    // MissingPackagedHash, any other malformed one InvalidPackagedHash. The launcher and the
    // random source must outlive the client.
    [[nodiscard]] static std::expected<CameraEngineClient, CameraEngineError> create(
        const std::filesystem::path& resource_root, std::string_view pinned_digest, platform::ProcessLauncher& launcher,
        RandomSource& random, EngineTimeLimits limits = {});
    // The digest this build pins for the engine (the ZELVOCAM_ENGINE_SHA256 build setting);
    // empty when none was set.
    [[nodiscard]] static std::string_view packaged_digest();

    CameraEngineClient(CameraEngineClient&&) noexcept = default;
    CameraEngineClient& operator=(CameraEngineClient&&) noexcept = default;
    ~CameraEngineClient();

    [[nodiscard]] std::expected<void, CameraEngineError> spawn();
    [[nodiscard]] std::expected<ControlFrame, CameraEngineError> request(std::string_view name, JsonObject payload,
                                                                         std::string_view expected_reply,
                                                                         std::chrono::milliseconds limit,
                                                                         EngineClientState required);
    [[nodiscard]] std::expected<CheckedEngineState, CameraEngineError> accept_state(const ControlFrame& reply);
    void fail(const CameraEngineError& error);
    [[nodiscard]] std::expected<void, CameraEngineError> shutdown();
    [[nodiscard]] EngineClientSnapshot snapshot() const;
    // (before, after) when both halves of one picture are held.
    [[nodiscard]] std::optional<std::pair<SharedPreviewImage, SharedPreviewImage>> preview_pair() const;

    // The engine requests; each needs the phase Ready and waits the request limit.
    [[nodiscard]] std::expected<CheckedEngineState, CameraEngineError> update_live(std::uint64_t generation,
                                                                                   const ZelvoCamLivePatchInput& patch);
    [[nodiscard]] std::expected<std::vector<WireCameraDevice>, CameraEngineError> list_cameras();
    [[nodiscard]] std::expected<void, CameraEngineError> send_effect_command(std::uint64_t generation,
                                                                             std::string_view command,
                                                                             std::string_view slot);
    [[nodiscard]] std::expected<void, CameraEngineError> set_interaction(std::uint64_t generation, std::uint32_t x,
                                                                         std::uint32_t y, bool pressed,
                                                                         std::string_view slot, bool resolved);
    [[nodiscard]] std::expected<CheckedEngineState, CameraEngineError> set_preview_enabled(std::uint64_t generation,
                                                                                           bool enabled);
    [[nodiscard]] std::expected<CheckedEngineState, CameraEngineError> start_virtual_camera(
        const EngineStartRequest& start);
    [[nodiscard]] std::expected<CheckedEngineState, CameraEngineError> stop(std::uint64_t generation);

    // For the reader's tests: the shared state the threads see.
    [[nodiscard]] const std::shared_ptr<EngineShared>& shared() const { return shared_; }

private:
    explicit CameraEngineClient(std::shared_ptr<EngineShared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<EngineShared> shared_;
};

}  // namespace zelvo::camera
