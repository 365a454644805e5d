/*
 * Simulates an audio system in memory, with capture and render streams, injected faults and
 * scripted signals. open_stream checks stalls and build faults, then hands out an AudioStream
 * wrapping a shared Stream; the system keeps just a weak reference, while the Stream owns the
 * system, so no ownership cycle forms. Captured samples come from feed or a pacer thread through
 * deliver, and rendered samples leave through pull. mutex_ guards the system's tables and each
 * Stream's mutex guards its callbacks. Neither feed, pull nor raise_error holds mutex_ while a
 * callback runs, so a callback may call back into the system.
 */
#include "platform/sim/sim_audio_system.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace zelvo::platform {

namespace {

constexpr std::string_view not_available = "The requested device is no longer available.";

// A float in -1..1 as a sample of type T: signed and unsigned integers at full scale with
// saturation (NaN is the format's silence), floats unchanged.
// Half the range of an integer sample type, and where its zero sits.
template <class T>
constexpr double half_range = std::is_signed_v<T> ? -static_cast<double>(std::numeric_limits<T>::min())
                                                  : (static_cast<double>(std::numeric_limits<T>::max()) + 1) / 2;
template <class T>
constexpr double zero_at = std::is_signed_v<T> ? 0 : half_range<T>;

// Full scale is one step beyond the largest signed value: for 16 bits, 1.0 gives 32768 and is
// clamped to 32767, while -1.0 gives exactly -32768.
template <class T>
T to_sample(double x) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(x);
    } else {
        constexpr double half = half_range<T>;
        constexpr double offset = zero_at<T>;
        // NaN has to be caught before the clamp, because it compares false with both bounds and
        // converting it to an integer is undefined.
        if (std::isnan(x)) return static_cast<T>(offset);
        const double v = std::round(x * half) + offset;
        return static_cast<T>(std::clamp(v, static_cast<double>(std::numeric_limits<T>::min()),
                                         static_cast<double>(std::numeric_limits<T>::max())));
    }
}

template <class T>
float from_sample(T x) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<float>(x);
    } else {
        return static_cast<float>((static_cast<double>(x) - zero_at<T>) / half_range<T>);
    }
}

// Pulls the sample type out of a callback's signature. Const is stripped so that a capture
// callback taking a span of const samples still yields a type that can fill a vector.
template <class F>
struct ArgumentOf;
template <class T>
struct ArgumentOf<std::function<void(std::span<T>)>> {
    using type = std::remove_const_t<T>;
};

}  // namespace

double SimSignalCursor::next(const SimSignal& signal, std::uint32_t sample_rate) {
    switch (signal.shape) {
        case SimSignal::Shape::Sine: {
            const double v = signal.amplitude * std::sin(phase);
            // Wrapping at a full turn keeps the phase small, so a long run loses no precision. The
            // phase carries over between calls, which makes consecutive blocks join without a
            // jump.
            phase = std::fmod(phase + 2 * std::numbers::pi * signal.hz / sample_rate, 2 * std::numbers::pi);
            return v;
        }
        case SimSignal::Shape::Noise:
            noise = noise * 6364136223846793005ULL + 1442695040888963407ULL;
            // The shift leaves at most 53 bits, which a double holds exactly. Dividing by 2^52
            // gives 0 up to just under 2, and subtracting 1 centres it on zero.
            return signal.amplitude * (static_cast<double>(noise >> 11) / 4503599627370496.0 - 1.0);
        // Alternates full-scale samples whatever the amplitude: from phase 0 the first call moves
        // to 1 and returns -1, the next moves to 2 and returns 1.
        case SimSignal::Shape::Clipping: phase += 1; return std::fmod(phase, 2) < 1 ? 1.0 : -1.0;
        case SimSignal::Shape::NaN: return std::numeric_limits<double>::quiet_NaN();
        case SimSignal::Shape::Silence: return 0;
    }
    return 0;
}

// State shared by the AudioStream handle, the pacer thread and the system's calls. Callbacks run
// with `mutex` held and it isn't recursive, so a callback must not play or destroy its own stream.
struct SimAudioSystem::Stream {
    std::shared_ptr<SimAudioSystem> system;
    std::variant<CaptureCallback, RenderCallback> data;
    StreamErrorCallback error;
    // Held while a callback runs, so none runs once the stream is closed.
    std::mutex mutex;
    SimStreamInfo info;
    bool closed = false;
    SimSignalCursor cursor;
    std::condition_variable_any wake;
    // Declared after the mutex, the condition variable and the cursor, so destruction joins the
    // thread while those still exist.
    std::jthread pacer;
    std::optional<SimSignal> live;

    // Feeds one block of `frames` every frames / rate seconds until stopped.
    void start_pacer(const SimSignal& signal, std::uint32_t frames) {
        // Render streams are ignored here, which lets pace call this on each stream of an
        // endpoint; a zero rate would give no usable period.
        if (info.flow != DataFlow::Capture || info.config.sample_rate == 0) return;
        // For example, 480 frames at 48000 Hz give a period of 10 ms.
        const auto period = std::chrono::duration<double>(static_cast<double>(frames) / info.config.sample_rate);
        // Assigning over a running pacer stops and joins the old one, so the caller must not hold
        // `mutex`, which that thread may be waiting for. The signal is copied and outlives the
        // caller's.
        pacer = std::jthread([this, signal, frames, period](std::stop_token stop) {
            // Private to this thread and guarding nothing; the condition variable merely needs a
            // lock to wait on.
            std::mutex idle;
            std::unique_lock wait_lock(idle);
            auto next = std::chrono::steady_clock::now();
            while (!stop.stop_requested()) {
                // The deadline advances from the previous deadline and not from the current time,
                // so slow callbacks cause no drift; a late pacer delivers the overdue blocks at
                // once.
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                (void)wake.wait_until(wait_lock, stop, next, [] { return false; });
                // A stop request also ends the wait early, and this check keeps it from producing
                // one more block.
                if (stop.stop_requested()) break;
                const std::lock_guard lock(mutex);
                if (!closed && info.playing) deliver(signal, frames);
            }
        });
    }

    double next_value(const SimSignal& signal) { return cursor.next(signal, info.config.sample_rate); }

    // One block to the capture callback; the caller holds `mutex`.
    void deliver(const SimSignal& signal, std::uint32_t frames) {
        // A config with zero channels is treated as mono, so the block is never empty for that
        // reason.
        const std::size_t channels = std::max<std::size_t>(info.config.channels, 1);
        std::visit(
            [&](const auto& callback) {
                using T = typename ArgumentOf<std::decay_t<decltype(callback)>>::type;
                std::vector<T> block(frames * channels);
                for (std::size_t f = 0; f < frames; ++f) {
                    // One value is drawn per frame and copied to all its channels, so the signal's
                    // pitch doesn't depend on the channel count.
                    const T value = to_sample<T>(next_value(signal));
                    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(f * channels), channels, value);
                }
                callback(std::span<const T>(block));
            },
            std::get<CaptureCallback>(data));
    }

    // Asks the render callback for one interleaved block and returns it as floats. The caller
    // holds `mutex` and has checked the flow, since std::get throws on a capture callback.
    std::vector<float> render(std::uint32_t frames) {
        const std::size_t channels = std::max<std::size_t>(info.config.channels, 1);
        std::vector<float> out;
        std::visit(
            [&](const auto& callback) {
                using T = typename ArgumentOf<std::decay_t<decltype(callback)>>::type;
                std::vector<T> block(frames * channels);
                callback(std::span<T>(block));
                for (const T v : block) out.push_back(from_sample(v));
            },
            std::get<RenderCallback>(data));
        return out;
    }
};

namespace {

// The handle given to the caller. Destroying it closes the stream even if a system call still
// holds a reference to the shared state.
class SimStream final : public AudioStream {
public:
    explicit SimStream(std::shared_ptr<SimAudioSystem::Stream> stream) : stream_(std::move(stream)) {}
    ~SimStream() override {
        // Must come before the lock: the pacer takes the same mutex for each block, so joining it
        // with the mutex held could deadlock.
        stream_->pacer = {};  // requests stop and joins
        const std::lock_guard lock(stream_->mutex);
        stream_->closed = true;
        stream_->info.playing = false;
    }
    SimStream(const SimStream&) = delete;
    SimStream& operator=(const SimStream&) = delete;

    std::expected<void, std::string> play() override {
        // A start fault returns before anything changes, so a failed play leaves the stream's
        // playing state as it was.
        if (auto fault = stream_->system->start_fault(stream_->info.endpoint_id)) return std::unexpected(*fault);
        {
            const std::lock_guard lock(stream_->mutex);
            stream_->info.playing = true;
        }
        // An endpoint's live signal starts with the first play. A pacer that is already attached,
        // from an earlier play or from pace, is kept.
        if (stream_->live && !stream_->pacer.joinable())
            stream_->start_pacer(*stream_->live, SimAudioSystem::live_block_frames);
        return {};
    }

private:
    std::shared_ptr<SimAudioSystem::Stream> stream_;
};

}  // namespace

std::optional<SimEndpoint> SimAudioSystem::endpoint(std::string_view id) const {
    const std::lock_guard lock(mutex_);
    for (const SimEndpoint& e : endpoints_)
        if (e.id == id) return e;
    return std::nullopt;
}

std::vector<SimEndpoint> SimAudioSystem::endpoints() const {
    const std::lock_guard lock(mutex_);
    return endpoints_;
}

// `after` is how many enumerations still succeed first: with 2, the third call and those following
// it fail until clear_faults.
void SimAudioSystem::fail_enumeration(std::string text, std::size_t after) {
    const std::lock_guard lock(mutex_);
    enumeration_fault_ = std::move(text);
    enumerations_before_fault_ = after;
}

void SimAudioSystem::fail_build(std::string_view id, std::string text) {
    const std::lock_guard lock(mutex_);
    build_faults_.insert_or_assign(std::string(id), std::move(text));
}

void SimAudioSystem::fail_start(std::string_view id, std::string text) {
    const std::lock_guard lock(mutex_);
    start_faults_.insert_or_assign(std::string(id), std::move(text));
}

void SimAudioSystem::stall_builds(std::string_view id) {
    const std::lock_guard lock(mutex_);
    stalled_ids_.emplace_back(id);
}

void SimAudioSystem::stall_stops(std::string_view id) {
    const std::lock_guard lock(mutex_);
    stalled_stop_ids_.emplace_back(id);
}

// Wakes stalled builds and stops alike. Waiters watch the generation and not the id lists, so one
// still gets through if its id is stalled again before it wakes.
void SimAudioSystem::release_builds() {
    {
        const std::lock_guard lock(mutex_);
        stalled_ids_.clear();
        stalled_stop_ids_.clear();
        ++release_generation_;
    }
    released_.notify_all();
}

void SimAudioSystem::clear_faults() {
    {
        const std::lock_guard lock(mutex_);
        enumeration_fault_.reset();
        build_faults_.clear();
        start_faults_.clear();
        identity_swaps_.clear();
        silent_render_ids_.clear();
    }
    // Called outside the block above because it locks mutex_ itself. The faults are already gone
    // by then, so a build woken here doesn't fail with an old one.
    release_builds();
}

void SimAudioSystem::swap_identity_on_open(std::string_view id, std::string reported) {
    const std::lock_guard lock(mutex_);
    identity_swaps_.insert_or_assign(std::string(id), IdentitySwap{std::move(reported), false});
}

// After a swap is set, the first lookup still returns the id itself and later ones return the
// replacement. Setting the swap again restarts that sequence.
std::string SimAudioSystem::read_identity(std::string_view id) {
    const std::lock_guard lock(mutex_);
    const auto swap = identity_swaps_.find(id);
    if (swap == identity_swaps_.end()) return std::string(id);
    if (!std::exchange(swap->second.looked_up, true)) return std::string(id);
    return swap->second.reported;
}

std::size_t SimAudioSystem::stalled_builds() const {
    const std::lock_guard lock(mutex_);
    return stalled_now_;
}

// Writes to `error` only when it returns false, so the pointer must be valid whenever a fault may
// be due.
bool SimAudioSystem::enumeration_succeeds(std::string* error) {
    const std::lock_guard lock(mutex_);
    if (!enumeration_fault_) return true;
    if (enumerations_before_fault_ > 0) {
        --enumerations_before_fault_;
        return true;
    }
    *error = *enumeration_fault_;
    return false;
}

std::optional<std::string> SimAudioSystem::start_fault(std::string_view id) const {
    const std::lock_guard lock(mutex_);
    if (const auto it = start_faults_.find(id); it != start_faults_.end()) return it->second;
    return std::nullopt;
}

std::expected<std::unique_ptr<AudioStream>, std::string> SimAudioSystem::open_stream(
    std::string_view id, DataFlow flow, const StreamConfig& config, std::variant<CaptureCallback, RenderCallback> data,
    StreamErrorCallback error, std::chrono::milliseconds time_limit) {
    std::unique_lock lock(mutex_);
    // The wait inside may release mutex_, so the endpoint list can change meanwhile; that is why
    // the id is looked up again below.
    if (auto admitted = admit_locked(lock, id, time_limit); !admitted) return std::unexpected(admitted.error());
    const auto known = std::ranges::find(endpoints_, id, &SimEndpoint::id);
    if (known == endpoints_.end()) return std::unexpected(std::string(not_available));
    auto stream = std::make_shared<Stream>();
    // Needs the system to be owned by a shared_ptr. The stream then keeps it alive even if the
    // caller drops its own reference.
    stream->system = shared_from_this();
    stream->data = std::move(data);
    stream->error = std::move(error);
    // The callback kind must match the flow, otherwise std::get throws here before the stream is
    // registered.
    const SampleFormat format = flow == DataFlow::Capture ? format_of(std::get<CaptureCallback>(stream->data))
                                                          : format_of(std::get<RenderCallback>(stream->data));
    stream->info = SimStreamInfo{std::string(id), flow, config, format, false};
    if (flow == DataFlow::Capture) stream->live = known->live_signal;
    // Closed streams leave expired entries behind, and each successful open clears them out, so
    // the list doesn't grow with every stream ever opened.
    std::erase_if(streams_, [](const std::weak_ptr<Stream>& s) { return s.expired(); });
    streams_.push_back(stream);
    return std::make_unique<SimStream>(std::move(stream));
}

// Expects `lock` to hold mutex_ and returns with it held. An unknown id fails at once, without
// stalling.
std::expected<void, std::string> SimAudioSystem::admit_locked(std::unique_lock<std::mutex>& lock, std::string_view id,
                                                              std::chrono::milliseconds time_limit) {
    if (std::ranges::find(endpoints_, id, &SimEndpoint::id) == endpoints_.end())
        return std::unexpected(std::string(not_available));
    if (std::ranges::find(stalled_ids_, id) != stalled_ids_.end()) {
        ++stalled_now_;
        const std::uint64_t generation = release_generation_;
        // Waiting drops the mutex, which lets release_builds and other calls proceed. False means
        // the time limit passed with the generation unchanged.
        const bool released = released_.wait_for(lock, time_limit, [&] { return release_generation_ != generation; });
        --stalled_now_;
        if (!released) return std::unexpected("Timed out while building the audio stream.");
    }
    // Looked up after the stall, so a fault set or cleared while the build was waiting takes
    // effect.
    if (const auto it = build_faults_.find(id); it != build_faults_.end()) return std::unexpected(it->second);
    return {};
}

// Applies the same stalls and faults as open_stream without creating a stream, waiting up to an
// hour for a release.
std::expected<void, std::string> SimAudioSystem::admit_open(std::string_view id) {
    std::unique_lock lock(mutex_);
    return admit_locked(lock, id, std::chrono::hours(1));
}

void SimAudioSystem::silence_render_events(std::string_view id) {
    const std::lock_guard lock(mutex_);
    silent_render_ids_.emplace_back(id);
}

bool SimAudioSystem::render_events_silent(std::string_view id) const {
    const std::lock_guard lock(mutex_);
    return std::ranges::find(silent_render_ids_, id) != silent_render_ids_.end();
}

// Blocks the caller with no time limit if stops are stalled for this id, until release_builds or
// clear_faults runs.
void SimAudioSystem::hold_stop(std::string_view id) {
    std::unique_lock lock(mutex_);
    if (std::ranges::find(stalled_stop_ids_, id) == stalled_stop_ids_.end()) return;
    const std::uint64_t generation = release_generation_;
    released_.wait(lock, [&] { return release_generation_ != generation; });
}

// Writes each byte of the id as two hex digits, so "a{" becomes "617b". Characters a file name
// can't hold are avoided and different ids get different paths. state_path_ must be set.
std::string SimAudioSystem::rendered_path(std::string_view id) const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string path = *state_path_ + ".rendered-";
    // Unsigned matters: a negative char would give a negative index into the digits.
    for (const unsigned char c : id) {
        path += digits[c >> 4];
        path += digits[c & 0xF];
    }
    return path;
}

void SimAudioSystem::receive_rendered(std::string_view id, std::span<const float> samples) {
    const std::lock_guard lock(mutex_);
    if (state_path_) {
        // Opened for append and closed on each call, so the samples have been flushed to the file
        // before the mutex is released.
        std::ofstream out(rendered_path(id), std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size_bytes()));
        return;
    }
    auto it = rendered_.find(id);
    if (it == rendered_.end()) it = rendered_.emplace(std::string(id), std::vector<float>{}).first;
    it->second.insert(it->second.end(), samples.begin(), samples.end());
}

std::vector<float> SimAudioSystem::rendered(std::string_view id) const {
    const std::lock_guard lock(mutex_);
    if (state_path_) {
        std::ifstream in(rendered_path(id), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Integer division drops the partial tail: 10 bytes give 2 samples. A file that doesn't
        // exist reads as no bytes and gives an empty result.
        std::vector<float> samples(bytes.size() / sizeof(float));  // a sample still being written is left out
        if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }
    const auto it = rendered_.find(id);
    return it == rendered_.end() ? std::vector<float>{} : it->second;
}

// Returns owning references so callers can lock each stream after mutex_ is released. The endpoint
// id is read without the stream's mutex, as it doesn't change after opening.
std::vector<std::shared_ptr<SimAudioSystem::Stream>> SimAudioSystem::live_streams(std::string_view id) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Stream>> found;
    for (const auto& weak : streams_) {
        auto stream = weak.lock();
        if (stream && stream->info.endpoint_id == id) found.push_back(std::move(stream));
    }
    return found;
}

std::vector<SimStreamInfo> SimAudioSystem::streams() const {
    std::vector<std::shared_ptr<Stream>> live;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& weak : streams_)
            if (auto stream = weak.lock()) live.push_back(std::move(stream));
    }
    std::vector<SimStreamInfo> infos;
    for (const auto& stream : live) {
        const std::lock_guard lock(stream->mutex);
        // A stream may have been closed while another call still holds a reference to it, so being
        // alive isn't enough.
        if (!stream->closed) infos.push_back(stream->info);
    }
    return infos;
}

// Delivers the blocks back to back on the calling thread, without real-time pacing, and returns
// how many playing capture streams received them, not how many blocks were sent.
std::size_t SimAudioSystem::feed(std::string_view id, const SimSignal& signal, std::uint32_t frames,
                                 std::size_t blocks) {
    std::size_t fed = 0;
    for (const auto& stream : live_streams(id)) {
        const std::lock_guard lock(stream->mutex);
        if (stream->closed || !stream->info.playing || stream->info.flow != DataFlow::Capture) continue;
        for (std::size_t i = 0; i < blocks; ++i) stream->deliver(signal, frames);
        ++fed;
    }
    return fed;
}

// Also attaches to streams that aren't playing yet; their pacer runs but delivers nothing until
// play.
void SimAudioSystem::pace(std::string_view id, const SimSignal& signal, std::uint32_t frames) {
    for (const auto& stream : live_streams(id)) stream->start_pacer(signal, frames);
}

void SimAudioSystem::pace_stop(std::string_view id) {
    // Done without the stream's mutex, because the join waits for a thread that may need it.
    for (const auto& stream : live_streams(id)) stream->pacer = {};
}

// Reaches streams that aren't playing too, and counts an open stream even when it has no error
// callback.
std::size_t SimAudioSystem::raise_error(std::string_view id, std::string_view text) {
    std::size_t raised = 0;
    for (const auto& stream : live_streams(id)) {
        const std::lock_guard lock(stream->mutex);
        if (stream->closed) continue;
        if (stream->error) stream->error(text);
        ++raised;
    }
    return raised;
}

// Serves the first playing render stream in opening order and leaves any others untouched. With
// none playing, the result is empty.
std::vector<float> SimAudioSystem::pull(std::string_view id, std::uint32_t frames) {
    for (const auto& stream : live_streams(id)) {
        const std::lock_guard lock(stream->mutex);
        if (stream->closed || !stream->info.playing || stream->info.flow != DataFlow::Render) continue;
        return stream->render(frames);
    }
    return {};
}

}  // namespace zelvo::platform
