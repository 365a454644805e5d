#pragma once
// The state one engine client shares with its reader and heartbeat threads, and the
// operations all three use. Three locks guard it (state, pending requests, preview pair);
// no operation holds two of them at once, except a snapshot (state, then preview). A lock
// found poisoned is used as it is.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "core/crypto.hpp"
#include "core/poisonable.hpp"
#include "core/unique_fd.hpp"
#include "modules/camera/camera_engine_client.hpp"
#include "modules/camera/camera_engine_helpers.hpp"
#include "platform/kill_on_close_job.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::camera {

using SessionKey = std::array<std::uint8_t, session_key_bytes>;
using MonotonicClock = std::chrono::steady_clock;

// Ends the heartbeat: set the flag, wake the waiter.
struct StopSignal {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    void raise();
};

// The engine's standard input; each frame is written whole under the mutex.
struct EngineWriter {
    std::mutex mutex;
    UniqueFd input;  // non-blocking
};

// A one-slot reply channel. The sending end sits in the pending table; dropping it without
// a value closes the channel.
struct ReplySlot {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<std::variant<ControlFrame, CameraEngineError>> value;
    bool closed = false;
};
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&&) noexcept = default;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender();
    void send(std::variant<ControlFrame, CameraEngineError> value);

private:
    std::shared_ptr<ReplySlot> slot_;
};

struct PendingAsyncError {
    std::uint64_t generation = 0;
    CheckedEngineError error;
};

struct EngineProcess {
    std::optional<platform::KillOnCloseJob> job;
    platform::AttachedChild child;
    std::optional<std::string> session_id;
    std::shared_ptr<EngineWriter> writer;
    std::shared_ptr<StopSignal> stop;
    std::uint64_t creation_time_100ns = 0;
    SessionKey key{};
    std::optional<WorkerThread> reader;
    std::optional<WorkerThread> heartbeat;
    std::uint32_t process_id = 0;
};

struct ClientState {
    EngineClientState phase = EngineClientState::Stopped;
    std::optional<EngineProcess> process;
    std::optional<std::string> last_failure;
    std::optional<CheckedEngineState> engine_state;
    std::optional<PendingAsyncError> pending_error;
    std::optional<MonotonicClock::time_point> last_good_pong;
    std::set<std::string, std::less<>> known_camera_ids;
    std::uint64_t last_event = 0;
};

struct PreviewPair {
    SharedPreviewImage before;
    SharedPreviewImage after;
    [[nodiscard]] const SharedPreviewImage& newest() const { return after ? after : before; }
};

using PendingTable = std::map<std::string, ReplySender, std::less<>>;

struct EngineShared {
    EngineShared(std::filesystem::path root, crypto::Sha256Digest digest, platform::ProcessLauncher& launcher,
                 RandomSource& random, EngineTimeLimits limits);
    EngineShared(const EngineShared&) = delete;
    EngineShared& operator=(const EngineShared&) = delete;
    // Ends a recorded engine and lets its threads go without waiting for them.
    ~EngineShared();

    const std::filesystem::path executable;
    const std::filesystem::path trusted_root;
    const crypto::Sha256Digest pinned_digest;
    platform::ProcessLauncher& launcher;
    RandomSource& random;
    const EngineTimeLimits limits;
    std::atomic<std::uint64_t> request_counter{1};

    Poisonable<ClientState> state;
    Poisonable<PendingTable> pending;
    Poisonable<std::optional<PreviewPair>> preview;
};

// The operations the client and its threads share; none is called with a lock held.
[[nodiscard]] std::expected<ControlFrame, CameraEngineError> send_request(EngineShared& shared, std::string_view name,
                                                                          JsonObject payload,
                                                                          std::string_view expected_reply,
                                                                          std::chrono::milliseconds limit,
                                                                          EngineClientState required);
[[nodiscard]] std::expected<void, CameraEngineError> check_engine_state(EngineShared& shared,
                                                                        const CheckedEngineState& state);
[[nodiscard]] std::expected<CheckedEngineState, CameraEngineError> accept_state(EngineShared& shared,
                                                                                const ControlFrame& reply);
void fail(EngineShared& shared, const CameraEngineError& error);
void clear_preview(EngineShared& shared);

}  // namespace zelvo::camera
