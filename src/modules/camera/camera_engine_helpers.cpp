#include "modules/camera/camera_engine_helpers.hpp"

#include "core/encoding.hpp"
#include "core/text.hpp"

namespace zelvo::camera {

namespace {
constexpr std::size_t shortened_characters = 64;
}  // namespace

std::string shorten_text(std::string_view text) {
    if (count_characters(text) <= shortened_characters) return std::string(text);
    return std::string(truncate_to_characters(text, shortened_characters)) + "...";
}

std::string hex_encode_token(std::span<const std::uint8_t> bytes) { return hex_lower(bytes); }

std::expected<JsonObject, CameraEngineError> into_payload_object(JsonValue value) {
    auto* object = value.get<JsonObject>();
    if (object == nullptr) return std::unexpected(engine_error::InvalidResponse{"request payload"});
    return std::move(*object);
}

void reap_thread(WorkerThread thread) {
    if (!thread.thread_.joinable()) return;
    // The body has returned: what is left of the thread is its exit, so joining is immediate.
    if (thread.finished()) {
        thread.thread_.join();
    } else {
        thread.thread_.detach();
    }
}

}  // namespace zelvo::camera
