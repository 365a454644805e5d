#pragma once
// Render endpoints for playing one mono stream of 32-bit float samples: the listing of the
// active endpoints and a shared, event-driven stream on one of them. The system converts the
// stream's rate and channels to the endpoint's own format. Errors are the layer's own texts.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::platform {

struct RenderEndpointEntry {
    std::string id;
    // Absent when the system gives no readable name.
    std::optional<std::string> name;
    bool isDefault = false;
};

// What the system reports for an opened stream; 0 where it reports nothing. Periods and
// latencies are in 100-nanosecond units.
struct RenderStreamFacts {
    std::uint32_t bufferFrames = 0;
    std::int64_t devicePeriod = 0;
    std::int64_t streamLatency = 0;
};

// An opened stream, stopped until start(). Destroying it closes it.
class RenderStream {
public:
    virtual ~RenderStream() = default;
    [[nodiscard]] virtual RenderStreamFacts facts() const = 0;
    [[nodiscard]] virtual std::expected<void, std::string> start() = 0;
    // Waits for the endpoint's "room for more" event, at most `timeout`.
    virtual void wait_event(std::chrono::milliseconds timeout) = 0;
    // Frames written and not yet played.
    [[nodiscard]] virtual std::expected<std::uint32_t, std::string> current_padding() = 0;
    // Writes frames behind the padding; at most bufferFrames - padding of them.
    [[nodiscard]] virtual std::expected<void, std::string> write(std::span<const float> frames) = 0;
    virtual void stop() = 0;
};

class RenderEndpoints {
public:
    virtual ~RenderEndpoints() = default;
    // The active endpoints in the system's order; entries whose id cannot be read are left out.
    [[nodiscard]] virtual std::expected<std::vector<RenderEndpointEntry>, std::string> list() = 0;
    // Opens a mono float stream at `sampleRate` on the endpoint with a 10 ms buffer request.
    [[nodiscard]] virtual std::expected<std::unique_ptr<RenderStream>, std::string> open(std::string_view id,
                                                                                         std::uint32_t sampleRate) = 0;
};

}  // namespace zelvo::platform
