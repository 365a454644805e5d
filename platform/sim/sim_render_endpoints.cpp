// Render endpoints on the simulated audio system. A stream's device clock takes one period of
// frames at a time at real pace from the moment it starts, and hands what it took to the
// model, which keeps it per endpoint.
#include <algorithm>
#include <thread>
#include <vector>

#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::platform {
namespace {

// The same length as `period`, in units of 100 ns: 100'000 x 100 ns = 10 ms. Streams report this
// one while their clock runs on the other, and the frame count per period is rate / 100, so all
// three must change together.
constexpr std::int64_t period_100ns = 100'000;  // 10 ms
constexpr auto period = std::chrono::milliseconds(10);
constexpr std::string_view unplugged = "The audio device was unplugged (device invalidated).";

// Written frames wait in pending_, which holds at most two periods. No thread drives the clock:
// current_padding catches up on the periods that have passed, so buffer space is freed by that
// call and not by time alone.
class SimRenderStream final : public RenderStream {
public:
    // A rate of 48000 gives 480 frames per period and a buffer of 960. The minimum of 1 keeps a
    // rate below 100 from giving periods without frames.
    SimRenderStream(std::shared_ptr<SimAudioSystem> system, std::string id, std::uint32_t rate)
        : system_(std::move(system)), id_(std::move(id)), periodFrames_(std::max<std::uint32_t>(1, rate / 100)) {
        pending_.reserve(2 * periodFrames_);
    }

    [[nodiscard]] RenderStreamFacts facts() const override { return {2 * periodFrames_, period_100ns, period_100ns}; }

    [[nodiscard]] std::expected<void, std::string> start() override {
        // On a fault startedAt_ stays as it was, so a stream that was never started does not begin
        // to take frames.
        if (auto fault = system_->start_fault(id_)) return std::unexpected(*fault);
        startedAt_ = std::chrono::steady_clock::now();
        return {};
    }

    void wait_event(std::chrono::milliseconds timeout) override {
        // With no running clock, or with the endpoint's events silenced, there is no period to
        // wake for, so the full timeout passes.
        if (!startedAt_ || system_->render_events_silent(id_)) {
            std::this_thread::sleep_for(timeout);
            return;
        }
        // The next event is the end of the first period not yet taken: with three taken, 40 ms
        // after the start. If that moment has passed, the sleep returns at once, and it keeps
        // doing so until current_padding takes the due periods.
        const std::chrono::steady_clock::time_point next =
            *startedAt_ + period * static_cast<std::int64_t>(periodsTaken_ + 1);
        std::this_thread::sleep_until(std::min(next, std::chrono::steady_clock::now() + timeout));
    }

    [[nodiscard]] std::expected<std::uint32_t, std::string> current_padding() override {
        if (!system_->endpoint(id_)) return std::unexpected(std::string(unplugged));
        if (startedAt_) take_due_periods();
        return static_cast<std::uint32_t>(pending_.size());
    }

    [[nodiscard]] std::expected<void, std::string> write(std::span<const float> frames) override {
        if (!system_->endpoint(id_)) return std::unexpected(std::string(unplugged));
        // A write that does not fit is refused whole. With a buffer of 960 and 700 frames pending,
        // 260 fit and 261 fail. Room is judged by pending_ as last caught up, so ask for the
        // padding before writing.
        if (pending_.size() + frames.size() > facts().bufferFrames)
            return std::unexpected("The write is larger than the free part of the buffer.");
        pending_.insert(pending_.end(), frames.begin(), frames.end());
        return {};
    }

    void stop() override {
        system_->hold_stop(id_);
        startedAt_.reset();
    }

private:
    // The device clock: each period that passed takes up to one period of frames.
    void take_due_periods() {
        const auto elapsed = std::chrono::steady_clock::now() - *startedAt_;
        // The division drops the unfinished period: 35 ms after the start 3 are due, and with one
        // already taken the loop runs twice. A period with too few frames pending still counts and
        // hands over a shorter, possibly empty, span.
        const auto due = static_cast<std::uint64_t>(elapsed / period);
        for (; periodsTaken_ < due; ++periodsTaken_) {
            const std::size_t take = std::min<std::size_t>(periodFrames_, pending_.size());
            // The span points into pending_, so the frames must be handed over before the erase
            // shifts them.
            system_->receive_rendered(id_, std::span(pending_).first(take));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
        }
    }

    std::shared_ptr<SimAudioSystem> system_;
    std::string id_;
    std::uint32_t periodFrames_;
    std::vector<float> pending_;
    std::optional<std::chrono::steady_clock::time_point> startedAt_;
    std::uint64_t periodsTaken_ = 0;
};

class SimRenderEndpoints final : public RenderEndpoints {
public:
    explicit SimRenderEndpoints(std::shared_ptr<SimAudioSystem> system) : system_(std::move(system)) {}

    [[nodiscard]] std::expected<std::vector<RenderEndpointEntry>, std::string> list() override {
        std::string error;
        if (!system_->enumeration_succeeds(&error)) return std::unexpected(error);
        const auto fallback = system_->default_id(DataFlow::Render);
        std::vector<RenderEndpointEntry> rows;
        for (const SimEndpoint& endpoint : system_->active_endpoints(DataFlow::Render)) {
            // An endpoint with an unreadable id gets no row, while one whose description fails
            // keeps its row without a name.
            if (endpoint.id_unreadable) continue;
            std::optional<std::string> name;
            if (!endpoint.description_fails) name = endpoint.name;
            rows.push_back({endpoint.id, std::move(name), fallback == endpoint.id});
        }
        return rows;
    }

    [[nodiscard]] std::expected<std::unique_ptr<RenderStream>, std::string> open(std::string_view id,
                                                                                 std::uint32_t sampleRate) override {
        // Admission is settled before a stream exists, and a refusal passes its error on
        // unchanged.
        if (auto admitted = system_->admit_open(id); !admitted) return std::unexpected(admitted.error());
        return std::make_unique<SimRenderStream>(system_, std::string(id), sampleRate);
    }

private:
    std::shared_ptr<SimAudioSystem> system_;
};

}  // namespace

std::unique_ptr<RenderEndpoints> SimAudioSystem::render_endpoints() {
    // shared_from_this needs the system to be owned by a shared_ptr and throws std::bad_weak_ptr
    // otherwise. The endpoints and their streams share that ownership, so the system lives as long
    // as they do.
    return std::make_unique<SimRenderEndpoints>(shared_from_this());
}

}  // namespace zelvo::platform
