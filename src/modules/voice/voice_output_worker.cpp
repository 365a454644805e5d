/*
 * Plays processed sound on a thread of its own and reports on it to the handle that started it.
 * spawn() starts the thread and waits for one report, which the thread sends once its stream is
 * open and started or has failed. The thread then repeats one cycle: wait for the device, drain
 * the subscription into the queue, pop what the device has room for and write it. Figures leave
 * the thread through the shared statistics; the stop request and the end of the thread pass
 * through Control. Stopping waits a limited time and then either joins the thread or detaches it.
 */
#include "modules/voice/voice_output_worker.hpp"

#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>

#include "core/threads.hpp"
#include "modules/voice/voice_output_queue.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {
namespace {

using Report = std::expected<void, std::string>;
// Paces both the wait for the first block and the wait for the report, so their clock deadlines
// are checked about every 2 ms.
constexpr auto poll_step = std::chrono::milliseconds(2);
constexpr auto event_wait = std::chrono::milliseconds(5);

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos; }

// Zero stands for a figure not yet published, so a zero on either side gives no value instead of 0
// or a division by zero.
std::optional<double> ratio(double numerator, double denominator) {
    if (numerator == 0 || denominator == 0) return std::nullopt;
    return numerator / denominator;
}

}  // namespace

// Each side holds its own shared_ptr to this, so a detached thread can still call finish() after
// its handle is gone. The mutex guards ended and crashed; stop is atomic because the render loop
// polls it without locking.
struct VoiceOutputWorker::Control {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable endedSignal;
    bool ended = false;
    bool crashed = false;

    void finish(bool failed) {
        {
            const std::lock_guard lock(mutex);
            ended = true;
            crashed = failed;
        }
        // Notified after the lock is released, so the woken waiter does not run straight into a
        // held mutex.
        endedSignal.notify_all();
    }
    // The predicate covers a thread that ended before the wait began as well as spurious wakeups.
    // The limit runs in real time, not by the context's clock.
    bool wait_ended(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return endedSignal.wait_for(lock, limit, [&] { return ended; });
    }
};

namespace {

// The worker thread's own state: the queue, the stream and the scratch buffer.
class Renderer {
public:
    Renderer(const VoiceOutputContext& context, std::string endpointId,
             std::shared_ptr<AudioBusSubscription> subscription, std::shared_ptr<VoiceOutputWorker::Control> control,
             std::shared_ptr<VoiceOutputStats> stats)
        : context_(context),
          endpointId_(std::move(endpointId)),
          subscription_(std::move(subscription)),
          control_(std::move(control)),
          stats_(std::move(stats)) {}

    // The report goes out before playback, since play() returns only when playback is over and
    // spawn() would otherwise wait for it. If open_stream() throws, the promise is destroyed
    // unset, which await_report() sees as a broken promise.
    void run(std::promise<Report> report) {
        Report started = open_stream();
        const bool playing = started.has_value();
        report.set_value(std::move(started));
        if (playing) play();
        subscription_->close();
    }

private:
    [[nodiscard]] bool stopping() const { return control_->stop.load(std::memory_order_acquire); }

    // Takes every waiting block, so the queue's own trimming decides what is too old. The counters
    // use relaxed order because no other data depends on them.
    void drain() {
        while (const SharedAudioBlock block = subscription_->pop()) {
            if (const std::size_t dropped = queue_.push(block->sampleRate(), block->samples()))
                stats_->droppedFrames.fetch_add(dropped, std::memory_order_relaxed);
        }
        stats_->inputBlockFrames.store(static_cast<std::uint32_t>(queue_.largest_block()), std::memory_order_relaxed);
        stats_->queueTargetFrames.store(static_cast<std::uint32_t>(queue_.refill_level()), std::memory_order_relaxed);
    }

    // Waits for the first processed block, whose rate the stream takes, then opens and starts it.
    Report open_stream() {
        // With the default timings this gives up after 2000 ms, well within the 8000 ms handshake,
        // so the caller gets the specific text and not the one for a missing answer.
        const std::uint64_t deadline = context_.clock->now_ms() + context_.timings.firstBlockMs;
        while (!queue_.format()) {
            // The text can be empty because a stop during opening comes only from a spawn() that
            // has already given up on the report.
            if (stopping()) return std::unexpected(std::string());
            if (context_.clock->now_ms() >= deadline)
                return std::unexpected(i18n::translate("backend.voiceOutput.noProcessedSoundYet"));
            drain();
            if (!queue_.format()) std::this_thread::sleep_for(poll_step);
        }
        const std::uint32_t rate = *queue_.format();
        auto stream = context_.endpoints->open(endpointId_, rate);
        if (!stream) return std::unexpected(stream.error());
        // Opening may take long enough for the caller to give up meanwhile; the new stream is then
        // destroyed without being started.
        if (stopping()) return std::unexpected(std::string());
        stream_ = std::move(*stream);
        const platform::RenderStreamFacts facts = stream_->facts();
        stats_->sampleRate.store(rate);
        stats_->bufferFrames.store(facts.bufferFrames);
        // A negative period or latency becomes 0, which snapshot() treats as unknown.
        stats_->devicePeriod.store(std::max<std::int64_t>(facts.devicePeriod, 0));
        stats_->streamLatency.store(std::max<std::int64_t>(facts.streamLatency, 0));
        // Set before the first pop(), so the first refill already waits for the device's margin on
        // top of the largest block.
        queue_.set_target(margin(rate, facts));
        if (auto started = stream_->start(); !started) return std::unexpected(started.error());
        stats_->running.store(true);
        // The size doubles as the buffer size in the render loop. Allocating here keeps the loop
        // from having to grow the buffer.
        scratch_.assign(facts.bufferFrames, 0.0f);
        return {};
    }

    // One device period of frames when the period is known, else half the buffer.
    static std::size_t margin(std::uint32_t rate, const platform::RenderStreamFacts& facts) {
        if (facts.devicePeriod <= 0) return facts.bufferFrames / 2;
        // The period is in 100-ns units: 100000 is 10 ms, which at 48000 Hz gives 480 frames.
        const double periodMs = static_cast<double>(facts.devicePeriod) / 10'000.0;
        return static_cast<std::size_t>(std::max(0.0, std::round(rate * periodMs / 1000.0)));
    }

    void play() {
        const std::optional<std::string> failure = render_until_stopped();
        stream_->stop();
        if (failure)
            stats_->record_error(i18n::translate_with("backend.voiceOutput.outputStopped", {{"message", *failure}}));
        stats_->running.store(false);
    }

    // The failure that ended playback; nothing when it was stopped.
    std::optional<std::string> render_until_stopped() {
        // The scratch buffer is as large as the device buffer, so it can hold the largest possible
        // write.
        const auto bufferFrames = static_cast<std::uint32_t>(scratch_.size());
        for (;;) {
            stream_->wait_event(event_wait);
            // Checked right after the wait, so a stop seen here ends the loop with no further
            // write.
            if (stopping()) return std::nullopt;
            drain();
            // The stream was opened at the first block's rate, and the queue refuses blocks of
            // another rate, so going on would only play out what is left.
            if (queue_.format_changed()) return i18n::translate("backend.voiceOutput.microphoneFormatChanged");
            const auto padding = stream_->current_padding();
            if (!padding) return padding.error();
            // A full device buffer has no room. Skipping it also keeps the unsigned subtraction
            // below from wrapping.
            if (*padding >= bufferFrames) continue;
            // With a buffer of 1056 frames and 480 still unplayed, 576 are requested.
            const std::span<float> out = std::span(scratch_).first(bufferFrames - *padding);
            const std::size_t underrun = queue_.pop(out);
            // The whole span is written, silence included, so renderedFrames counts silent frames
            // too.
            if (auto written = stream_->write(out); !written) return written.error();
            stats_->renderedFrames.fetch_add(out.size(), std::memory_order_relaxed);
            if (underrun != 0) stats_->underrunFrames.fetch_add(underrun, std::memory_order_relaxed);
        }
    }

    VoiceOutputContext context_;
    std::string endpointId_;
    std::shared_ptr<AudioBusSubscription> subscription_;
    std::shared_ptr<VoiceOutputWorker::Control> control_;
    std::shared_ptr<VoiceOutputStats> stats_;
    VoiceOutputQueue queue_;
    std::unique_ptr<platform::RenderStream> stream_;
    std::vector<float> scratch_;
};

// Waits for the worker's report by the context's clock; nothing when none came in time or
// the worker ended without one.
std::optional<Report> await_report(std::future<Report>& report, const VoiceOutputContext& context) {
    // The deadline follows the context's clock, while each wait_for() slice passes in real time.
    const std::uint64_t deadline = context.clock->now_ms() + context.timings.handshakeMs;
    while (report.wait_for(poll_step) != std::future_status::ready) {
        if (context.clock->now_ms() >= deadline) return std::nullopt;
    }
    // get() throws future_error when the thread dropped its promise without a report; the caller
    // treats that like a timeout.
    try {
        return report.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

}  // namespace

std::string_view output_label(VoiceOutputRole role) {
    return role == VoiceOutputRole::Monitor ? "hub-voice-monitor" : "hub-voice-virtual-cable";
}

std::expected<std::vector<RenderEndpoint>, std::string> list_render_endpoints(platform::RenderEndpoints& endpoints) {
    auto listed = endpoints.list();
    if (!listed)
        return std::unexpected(
            i18n::translate_with("backend.voiceOutput.couldNotListOutputs", {{"message", listed.error()}}));
    std::vector<RenderEndpoint> rows;
    rows.reserve(listed->size());
    // Ids and names are moved out of the listing, which is not used again afterwards.
    for (platform::RenderEndpointEntry& entry : *listed) {
        std::string name = entry.name && !is_blank(*entry.name) ? std::move(*entry.name)
                                                                : i18n::translate("backend.voiceOutput.unnamedOutput");
        rows.push_back({std::move(entry.id), std::move(name), entry.isDefault});
    }
    return rows;
}

void VoiceOutputStats::record_error(std::string text) {
    // The text is stored only if the lock is obtained and no earlier failure is present; running
    // is cleared in either case.
    if (auto guard = lastError.lock(); guard && !**guard) **guard = std::move(text);
    running.store(false);
}

// Each figure is loaded separately, so a snapshot taken during playback can mix values from
// neighbouring moments. Figures that are still 0 are left empty, except for the three frame
// counters.
VoiceOutputTelemetry VoiceOutputStats::snapshot() {
    VoiceOutputTelemetry out;
    out.running = running.load();
    const double rate = sampleRate.load();
    const double buffer = bufferFrames.load();
    const double period = static_cast<double>(devicePeriod.load());
    const double latency = static_cast<double>(streamLatency.load());
    const double block = inputBlockFrames.load();
    const double target = queueTargetFrames.load();
    if (rate != 0) out.sampleRate = static_cast<std::uint32_t>(rate);
    if (buffer != 0) out.bufferFrames = static_cast<std::uint32_t>(buffer);
    if (rate != 0) out.bufferMs = ratio(buffer * 1000.0, rate);
    out.devicePeriodMs = ratio(period, 10'000.0);
    out.streamLatencyMs = ratio(latency, 10'000.0);
    if (block != 0) out.inputBlockFrames = static_cast<std::uint32_t>(block);
    if (target != 0) out.queueTargetFrames = static_cast<std::uint32_t>(target);
    // At 48000 Hz, a buffer of 960, a target of 960 and a block of 480 give 20 + 20 + 10 = 50 ms,
    // plus the stream latency, which adds 0 when unknown.
    if (rate != 0 && buffer != 0 && block != 0 && target != 0)
        out.estimatedLatencyMs =
            buffer * 1000.0 / rate + target * 1000.0 / rate + block * 1000.0 / rate + latency / 10'000.0;
    out.renderedFrames = renderedFrames.load();
    out.underrunFrames = underrunFrames.load();
    out.droppedFrames = droppedFrames.load();
    if (auto guard = lastError.lock()) out.error = **guard;
    return out;
}

// The thread and the returned handle share the subscription, so it can be closed from here even
// when the thread is stuck.
std::expected<VoiceOutputWorker, std::string> VoiceOutputWorker::spawn(
    const VoiceOutputContext& context, VoiceOutputRole role, std::string endpointId,
    std::shared_ptr<AudioBusSubscription> subscription) {
    auto control = std::make_shared<Control>();
    auto stats = std::make_shared<VoiceOutputStats>();
    std::promise<Report> promise;
    std::future<Report> report = promise.get_future();
    std::jthread thread;
    try {
        thread = start_named_thread(
            "voice", output_label(role),
            [renderer = std::make_shared<Renderer>(context, std::move(endpointId), subscription, control, stats),
             promise = std::move(promise), control]() mutable {
                bool crashed = false;
                // An exception leaving a thread's function would terminate the process, so it is
                // caught here and turned into the crashed flag.
                try {
                    renderer->run(std::move(promise));
                } catch (...) {
                    crashed = true;
                }
                // The stream and queue are destroyed before the end is announced, so whoever sees
                // the thread as ended finds the stream already gone.
                renderer.reset();
                control->finish(crashed);
            });
    } catch (const std::system_error& error) {
        // No thread exists to close the subscription, so it is closed here.
        subscription->close();
        return std::unexpected(std::string(error.what()));
    }
    // From here on the handle owns the thread, and each failure path below has to end it or let it
    // go.
    VoiceOutputWorker worker(control, std::move(stats), std::move(thread), subscription, context.timings.abandonAfter);
    const std::optional<Report> answer = await_report(report, context);
    if (!answer) {
        // Its subscription closes now, so the role's consumer id is free for the next start.
        subscription->close();
        (void)worker.end_or_let_go();
        return std::unexpected(i18n::translate("backend.voiceOutput.outputDidNotRespond"));
    }
    // The thread has reported failure and is on its way out, so stop() normally just joins it; the
    // text returned is the thread's own.
    if (!*answer) {
        (void)worker.stop();
        return std::unexpected(answer->error());
    }
    return worker;
}

bool VoiceOutputWorker::ended() const {
    // A moved-from handle has no control block and counts as ended.
    if (!control_) return true;
    const std::lock_guard lock(control_->mutex);
    return control_->ended;
}

VoiceOutputWorker::~VoiceOutputWorker() {
    // A handle that was moved from or already stopped has no joinable thread. For the others
    // stop() must run first, because the destructor of a joinable jthread joins without a time
    // limit.
    if (thread_.joinable()) (void)stop();
}

// Needs a joinable thread and a control block, which both callers ensure.
bool VoiceOutputWorker::end_or_let_go() {
    control_->stop.store(true, std::memory_order_release);
    if (control_->wait_ended(abandonAfter_)) {
        // finish() is the thread's last step, so this join is short.
        thread_.join();
        return true;
    }
    // It ends on its own once the system answers; the role's consumer id is free now.
    subscription_->close();
    // Without the detach, the jthread's destructor would join and wait for the stuck call after
    // all.
    thread_.detach();
    return false;
}

std::expected<void, std::string> VoiceOutputWorker::stop() {
    // After a join or a detach the thread is no longer joinable, so later calls succeed even if
    // the first one returned a failure.
    if (!thread_.joinable()) return {};
    if (!end_or_let_go()) return std::unexpected(i18n::translate("backend.voiceOutput.outputDidNotRespond"));
    // Reading without the mutex is enough, because the join has already ordered the thread's
    // writes before this line.
    if (control_->crashed) return std::unexpected(i18n::translate("backend.voiceOutput.outputStoppedUnexpectedly"));
    return {};
}

}  // namespace zelvo::voice
