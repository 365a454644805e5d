/*
 * Runs one microphone's capture pipeline and turns its outcome into MultiRouteError values. The
 * capture engine fills a ring, a dispatcher thread drains it and publishes each block on the raw
 * bus, and telemetry adds up the counters of the engine, the ring and the thread. The thread
 * shares the ring, the bus and a set of atomic counters with the producer object. Shutdown depends
 * on order: the engine stops first, and only then is the thread told to finish.
 */
#include "modules/voice/native_capture.hpp"

#include <chrono>

#include "core/saturating.hpp"
#include "core/threads.hpp"
#include "modules/voice/audio_device_enumeration.hpp"

namespace zelvo::voice {
namespace {

// Wait between two looks at an empty ring, so that the polling dispatcher does not spin.
constexpr auto empty_ring_pause = std::chrono::milliseconds(1);

MultiRouteError producer_error(MultiRouteErrorCode code, std::string message) {
    return MultiRouteError::make(code, std::move(message));
}

}  // namespace

MultiRouteResult<std::vector<NativeInput>> NativeCaptureDispatcher::list_inputs(platform::AudioDevices& devices) {
    auto listed = enumerate_audio_devices(devices);
    if (!listed)
        return std::unexpected(producer_error(MultiRouteErrorCode::ProducerEnumerationFailed,
                                              "native input enumeration failed: " + listed.error()));
    std::vector<NativeInput> inputs;
    for (AudioDeviceInfo& device : listed->inputs) {
        // An endpoint without an identifier is passed over, while one whose identifier
        // NativeDeviceId refuses ends the listing with an error.
        if (!device.id) continue;
        auto id = NativeDeviceId::create(std::move(*device.id));
        if (!id)
            return std::unexpected(producer_error(MultiRouteErrorCode::ProducerEnumerationFailed, id.error().message));
        inputs.push_back(NativeInput{std::move(*id), std::move(device.name), std::move(device.sample_rates),
                                     device.max_channels, device.is_default});
    }
    return inputs;
}

void NativeCaptureDispatcher::dispatch(Counters& counters, CaptureRing& ring, AudioBusRegistry& bus) {
    std::vector<float> samples;
    // Reserving one slot up front lets the loop reuse the same buffer for each pop.
    samples.reserve(CaptureRing::slot_samples);
    while (true) {
        const auto info = ring.pop(samples);
        if (!info) {
            // The stop flag counts only once the ring is empty, so blocks queued before the stop
            // are still published. A block that arrives between the failed pop and this test makes
            // queued() nonzero, and the loop goes round again.
            if (counters.stopFlag.load(std::memory_order_acquire) && ring.queued() == 0) return;
            std::this_thread::sleep_for(empty_ring_pause);
            continue;
        }
        const auto block = AudioBlock::create(info->sequence, info->capturedAtNs, info->sampleRate, samples);
        // A block that AudioBlock refuses is skipped and changes neither counter.
        if (!block) continue;
        const PublishOutcome outcome = bus.publish(*block);
        // Losses add up per publish: two oldest blocks dropped and one busy result on an available
        // bus add 3, and an unavailable bus adds 1 more. Relaxed order is enough because the
        // counters are only statistics.
        counters.losses.fetch_add(outcome.droppedOldest + outcome.busy + (outcome.unavailable ? 1 : 0),
                                  std::memory_order_relaxed);
        counters.frames.fetch_add(1, std::memory_order_relaxed);
    }
}

MultiRouteResult<std::unique_ptr<NativeCaptureDispatcher>> NativeCaptureDispatcher::start(
    const CaptureSetup& setup, const std::string& deviceId, std::shared_ptr<AudioBusRegistry> rawBus) {
    auto ring = std::make_shared<CaptureRing>();
    auto counters = std::make_shared<Counters>();
    std::thread thread;
    try {
        // The lambda copies the shared pointers, so the ring, counters and bus outlive the
        // thread's last use of them, whatever happens to the producer object.
        thread = std::thread([ring, counters, rawBus] {
            set_current_thread_name(thread_name("mic", "raw-dispatch"));
            try {
                dispatch(*counters, *ring, *rawBus);
            } catch (...) {
                // An exception leaving a thread function would terminate the process. It is kept
                // as a flag instead, which stop() reports as ProducerStopFailed.
                counters->failed.store(true, std::memory_order_release);
            }
        });
    } catch (const std::system_error& error) {
        return std::unexpected(
            producer_error(MultiRouteErrorCode::ProducerStartFailed,
                           std::string("could not create the native capture dispatcher: ") + error.code().message()));
    }
    // The constructor is private, so std::make_unique cannot be used here. From this point the
    // producer owns the thread, and its destructor would join it.
    std::unique_ptr<NativeCaptureDispatcher> producer(new NativeCaptureDispatcher(ring, counters, std::move(thread)));
    producer->engine_ = std::make_unique<CaptureEngineHandle>(setup.devices, ring, setup.limits);
    auto started = producer->engine_->start(deviceId);
    if (!started) {
        producer->end_thread();
        producer->engine_.reset();
        // Cleanup is already done, so this makes the destructor's stop() return at once.
        producer->stopped_ = true;
        return std::unexpected(producer_error(MultiRouteErrorCode::ProducerStartFailed,
                                              "native capture start failed: " + started.error()));
    }
    // A started stream is accepted only if the engine reports a capture whose identifier equals
    // the requested one byte for byte. Otherwise the engine is stopped before the thread, as in
    // stop().
    if (!started->capture || started->capture->deviceId != deviceId) {
        (void)producer->engine_->stop();
        producer->end_thread();
        producer->engine_.reset();
        producer->stopped_ = true;
        return std::unexpected(producer_error(MultiRouteErrorCode::ProducerIdentityMismatch,
                                              "the native capture stream did not confirm the requested endpoint "
                                              "identity"));
    }
    return producer;
}

void NativeCaptureDispatcher::end_thread() {
    counters_->stopFlag.store(true, std::memory_order_release);
    // Joining a thread twice throws, hence the joinable() test.
    if (thread_.joinable()) thread_.join();
}

MultiRouteResult<> NativeCaptureDispatcher::stop() {
    if (stopped_) return {};
    // Set before the work, so a stop that fails is not tried again and later calls return success.
    stopped_ = true;
    std::optional<std::string> engine_error;
    if (engine_) {
        if (auto stopped = engine_->stop(); !stopped) engine_error = stopped.error();
    }
    // Runs even when the engine reported an error, so the thread is joined on both paths. The
    // engine's error then takes precedence over a dispatcher failure.
    end_thread();
    if (engine_error)
        return std::unexpected(
            producer_error(MultiRouteErrorCode::ProducerStopFailed, "native capture stop failed: " + *engine_error));
    if (counters_->failed.load(std::memory_order_acquire))
        return std::unexpected(producer_error(MultiRouteErrorCode::ProducerStopFailed,
                                              "the native capture dispatcher stopped unexpectedly"));
    return {};
}

NativeCaptureDispatcher::~NativeCaptureDispatcher() { (void)stop(); }

ProducerTelemetry NativeCaptureDispatcher::telemetry() {
    ProducerTelemetry telemetry;
    if (engine_) {
        // Without an engine or an active capture, the fields taken from them keep their zero
        // defaults.
        const CaptureEngineStatus status = engine_->status();
        telemetry.capturing = status.capture.has_value();
        if (status.capture) {
            telemetry.sampleRate = status.capture->sampleRate;
            telemetry.channels = status.capture->channels;
        }
        telemetry.framesCaptured = status.framesCaptured;
        telemetry.callbacks = status.callbacks;
        telemetry.dropped = status.streamErrors;
    }
    telemetry.fullDrops = ring_->fullDrops();
    telemetry.rejected = ring_->rejected();
    // The total covers three sources: 2 stream errors, 3 full-ring drops and 1 rejected block give
    // 6. Bus losses stay separate in busLosses.
    telemetry.dropped = saturating_add(saturating_add(telemetry.dropped, telemetry.fullDrops), telemetry.rejected);
    telemetry.queued = ring_->queued();
    telemetry.framesDispatched = counters_->frames.load(std::memory_order_relaxed);
    telemetry.busLosses = counters_->losses.load(std::memory_order_relaxed);
    return telemetry;
}

}  // namespace zelvo::voice
