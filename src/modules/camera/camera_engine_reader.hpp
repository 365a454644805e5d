#pragma once
// The two threads beside a running engine. The reader, "zelvocam-engine-reader", is the only
// reader of the engine's output: it hands replies to their requests, applies events and keeps
// the newest preview pair. The heartbeat, "zelvocam-engine-heartbeat", pings a ready engine
// at every interval. Both hold the client weakly and hand any failure to the client's fail.
#include <expected>
#include <memory>
#include <string_view>

#include "core/unique_fd.hpp"
#include "modules/camera/camera_engine_error.hpp"
#include "modules/camera/camera_engine_helpers.hpp"
#include "modules/camera/camera_engine_shared.hpp"

namespace zelvo::camera {

inline constexpr std::string_view engine_reader_thread = "zelvocam-engine-reader";
inline constexpr std::string_view engine_heartbeat_thread = "zelvocam-engine-heartbeat";

// The loops themselves, run on the calling thread until they end.
void engine_reader_loop(std::weak_ptr<EngineShared> shared, UniqueFd output, SessionKey key);
void engine_heartbeat_loop(std::weak_ptr<EngineShared> shared, std::shared_ptr<StopSignal> stop);

// The loops on threads of their own; SpawnFailed when a thread cannot start.
[[nodiscard]] std::expected<WorkerThread, CameraEngineError> start_engine_reader(std::weak_ptr<EngineShared> shared,
                                                                                 UniqueFd output, SessionKey key);
[[nodiscard]] std::expected<WorkerThread, CameraEngineError> start_engine_heartbeat(std::weak_ptr<EngineShared> shared,
                                                                                    std::shared_ptr<StopSignal> stop);

// The preview pair keeps the newest image of each variant for one (generation, sequence):
// an older image is dropped, one of the same picture fills its slot, a newer one starts the
// pair again with its half alone.
void keep_preview_image(std::optional<PreviewPair>& pair, SharedPreviewImage image);

}  // namespace zelvo::camera
