#pragma once
// Small services for the engine client: received texts shortened for error reports,
// random secrets as lowercase hexadecimal, request payloads as objects, and worker threads
// that can be let go without waiting for them.
#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/threads.hpp"
#include "modules/camera/camera_engine_error.hpp"
#include "modules/camera/frame_json.hpp"

namespace zelvo::camera {

// At most 64 characters (Unicode scalar values) unchanged; a longer text becomes its first
// 64 characters and "...".
[[nodiscard]] std::string shorten_text(std::string_view text);

// Two lowercase hexadecimal digits per byte, high half first: {0x00, 0xab, 0xff} is "00abff".
[[nodiscard]] std::string hex_encode_token(std::span<const std::uint8_t> bytes);

// The members of a JSON object; any other value is InvalidResponse "request payload".
[[nodiscard]] std::expected<JsonObject, CameraEngineError> into_payload_object(JsonValue value);

// A named worker thread that records when its body has returned. The body must own (or
// share) everything it uses: a thread that is let go may outlive whoever started it.
// Whatever the body throws ends it and is dropped.
class WorkerThread {
public:
    template <class Body>
    [[nodiscard]] static WorkerThread start(std::string_view module, std::string_view role, Body body) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread = start_named_thread(module, role, [finished, body = std::move(body)]() mutable {
            try {
                body();
            } catch (...) {  // a worker's result is dropped, a failure's included
            }
            finished->store(true, std::memory_order_release);
        });
        return WorkerThread(std::move(thread), std::move(finished));
    }

    [[nodiscard]] bool finished() const { return finished_->load(std::memory_order_acquire); }

private:
    friend void reap_thread(WorkerThread thread);
    WorkerThread(std::jthread thread, std::shared_ptr<std::atomic<bool>> finished)
        : thread_(std::move(thread)), finished_(std::move(finished)) {}
    std::jthread thread_;
    std::shared_ptr<std::atomic<bool>> finished_;
};

// Joins a thread whose body has returned; lets a running one go on alone. Never waits for a
// body to return.
void reap_thread(WorkerThread thread);

}  // namespace zelvo::camera
