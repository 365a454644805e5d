#include "modules/voice/control_thread.hpp"

#include <algorithm>

#include "modules/voice/audio_device_enumeration.hpp"
#include "modules/voice/capture_callbacks.hpp"
#include "modules/voice/stream_builders.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {

namespace {

using platform::DataFlow;
using platform::SampleFormat;
using Clock = std::chrono::steady_clock;

constexpr std::size_t block_samples = 8192;
constexpr std::uint32_t target_rate = 48000;

int format_preference(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return 5;
        case SampleFormat::I32: return 4;
        case SampleFormat::I16: return 3;
        case SampleFormat::U16: return 2;
        default: return 1;
    }
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The catalogue keys of one direction's texts.
struct DirectionTexts {
    DataFlow flow;
    std::string_view no_default;
    std::string_view enumeration_failed;  // {error}
    std::string_view not_found;           // {name}
    std::string_view fallback_name;
};
constexpr DirectionTexts capture_texts{DataFlow::Capture, "backend.voiceEngine.noDefaultMicrophone",
                                       "backend.voiceEngine.couldNotListInputs",
                                       "backend.voiceEngine.microphoneNotFound", "backend.voiceEngine.microphone"};
constexpr DirectionTexts output_texts{DataFlow::Render, "backend.voiceEngine.noDefaultOutput",
                                      "backend.voiceEngine.couldNotListOutputs", "backend.voiceEngine.outputNotFound",
                                      "backend.voiceEngine.output"};

std::string with_error(std::string_view key, const std::string& error) {
    return i18n::translate_with(key, {{"error", error}});
}

std::string with_name(std::string_view key, const std::string& name) {
    return i18n::translate_with(key, {{"name", name}});
}

struct ResolvedDevice {
    platform::AudioEndpoint endpoint;
    std::string name;
    std::optional<std::string> deviceId;
};

class ControlThread {
public:
    explicit ControlThread(ControlThreadItems items) : items_(std::move(items)) {}

    void run() {
        while (auto command = items_.commands.receive()) {
            if (std::holds_alternative<ShutdownCommand>(*command)) break;
            std::visit([this](auto& c) { handle(c); }, *command);
        }
        shutdown();
    }

private:
    void handle(StartCommand& command) {
        auto result = start(command.device);
        if (!result) record_capture_error(*items_.captureState, result.error());
        command.reply.set_value(std::move(result));
    }

    void handle(StopCommand& command) {
        close_streams();
        items_.captureState->running.store(false);
        if (auto slot = items_.captureState->description.lock())
            if ((*slot)->description && !(*slot)->stoppedAt) (*slot)->stoppedAt = Clock::now();
        command.reply.set_value();
    }

    void handle(StartOutputCommand& command) { command.reply.set_value(start_output(command.device)); }

    void handle(StopOutputCommand& command) {
        clear_output_description(*items_.monitorRing);
        output_.reset();
        command.reply.set_value();
    }

    void handle(ShutdownCommand&) {}

    void shutdown() {
        clear_output_description(*items_.monitorRing);
        output_.reset();
        capture_.reset();
    }

    void close_streams() {
        capture_.reset();
        clear_output_description(*items_.monitorRing);
        output_.reset();
    }

    std::expected<ResolvedDevice, std::string> resolve(const std::optional<std::string>& request,
                                                       const DirectionTexts& texts) {
        platform::AudioDevices& devices = *items_.devices;
        const std::string_view wanted = request ? trim(*request) : std::string_view{};
        std::optional<platform::AudioEndpoint> found;
        if (wanted.empty() || wanted == "default") {
            found = devices.default_endpoint(texts.flow);
            if (!found) return std::unexpected(i18n::translate(texts.no_default));
        } else {
            auto endpoints = endpoints_of(devices, texts.flow);
            if (!endpoints) return std::unexpected(with_error(texts.enumeration_failed, endpoints.error()));
            for (const auto& endpoint : *endpoints) {
                const auto id = devices.endpoint_id(endpoint);
                if (id && *id == wanted) {
                    found = endpoint;
                    break;
                }
            }
            if (!found) return std::unexpected(with_name(texts.not_found, std::string(wanted)));
        }
        ResolvedDevice device{*found, i18n::translate(texts.fallback_name), std::nullopt};
        if (auto described = devices.describe(*found)) device.name = std::move(described->name);
        if (auto id = devices.endpoint_id(*found)) device.deviceId = std::move(*id);
        return device;
    }

    // choose_stream_config over the device's ranges, else its default configuration when it
    // has a stream format.
    std::optional<ChosenStreamConfig> configuration(const platform::AudioEndpoint& endpoint, DataFlow flow,
                                                    std::uint32_t target) {
        platform::AudioDevices& devices = *items_.devices;
        const auto ranges = devices.supported_configs(endpoint, flow);
        if (auto chosen = choose_stream_config(ranges ? *ranges : std::vector<platform::ConfigRange>{}, target))
            return chosen;
        const auto fallback = devices.default_config(endpoint, flow);
        if (fallback && platform::is_stream_format(fallback->format))
            return ChosenStreamConfig{fallback->sample_rate, fallback->channels, fallback->format};
        return std::nullopt;
    }

    StartReply start(const std::optional<std::string>& request) {
        close_streams();
        CaptureState& capture = *items_.captureState;
        capture.reset();
        items_.settingsState->reset_statistics();

        auto device = resolve(request, capture_texts);
        if (!device) return std::unexpected(std::move(device.error()));
        const auto chosen = configuration(device->endpoint, DataFlow::Capture, target_rate);
        if (!chosen)
            return std::unexpected(with_name("backend.voiceEngine.noReadableInputConfiguration", device->name));
        const auto opened_at = Clock::now();
        auto stream =
            build_capture_stream(*items_.devices, device->endpoint,
                                 platform::StreamConfig{chosen->channels, chosen->sampleRate, std::nullopt},
                                 chosen->format, capture_callback_state(*chosen, opened_at), items_.buildLimit);
        if (!stream) return std::unexpected(capture_build_failure_text(stream.error(), chosen->format));
        if (auto played = (*stream)->play(); !played)
            return std::unexpected(with_error("backend.voiceEngine.couldNotStartCapture", played.error()));
        capture.openDurationUs.store(elapsed_us(Clock::now() - opened_at));

        CaptureStreamDescription description{device->name, std::string(platform::sample_format_name(chosen->format)),
                                             device->deviceId, chosen->sampleRate, chosen->channels};
        if (auto slot = capture.description.lock()) **slot = DescribedStream{description, opened_at, std::nullopt};
        capture.running.store(true);
        capture_ = std::move(*stream);
        return description;
    }

    CaptureCallbackState capture_callback_state(const ChosenStreamConfig& chosen, Clock::time_point opened_at) {
        auto buffers = capture_working_buffers(chosen.channels);
        CaptureCallbackState state{std::move(buffers.conversion),
                                   std::move(buffers.mono),
                                   chosen.sampleRate,
                                   chosen.channels,
                                   opened_at,
                                   items_.captureState,
                                   items_.settingsState,
                                   items_.monitorRing,
                                   items_.frameSink,
                                   std::nullopt,
                                   0,
                                   {},
                                   {}};
        if (!items_.frameSink) {
            if (auto chain = audio_dsp::VoiceDspChain::create(chosen.sampleRate)) {
                chain->reserve_output(block_samples);
                (void)chain->configure(settings_snapshot(*items_.settingsState));  // refused: chain defaults
                items_.settingsState->dspLatencySamples.store(chain->latency_samples());
                state.chain = std::move(*chain);
            }
        }
        return state;
    }

    StartReply start_output(const std::optional<std::string>& request) {
        clear_output_description(*items_.monitorRing);
        output_.reset();
        CaptureState& capture = *items_.captureState;
        if (!capture.running.load()) return std::unexpected(i18n::translate("backend.voiceEngine.openCaptureFirst"));
        std::optional<std::uint32_t> capture_rate;
        if (auto slot = capture.description.lock())
            if ((*slot)->description) capture_rate = (*slot)->description->sampleRate;
        if (!capture_rate) return std::unexpected(i18n::translate("backend.voiceEngine.captureNotDescribed"));
        const std::uint32_t frames = capture.callbackFrames.load();
        const std::uint32_t block = frames != 0 ? frames : std::max<std::uint32_t>(*capture_rate / 100, 1);

        auto device = resolve(request, output_texts);
        if (!device) return std::unexpected(std::move(device.error()));
        const auto chosen = configuration(device->endpoint, DataFlow::Render, *capture_rate);
        if (!chosen)
            return std::unexpected(with_name("backend.voiceEngine.noWritableOutputConfiguration", device->name));
        if (chosen->sampleRate != *capture_rate)
            return std::unexpected(i18n::translate_with("backend.voiceEngine.outputRateDiffers",
                                                        {{"name", device->name},
                                                         {"outputRate", std::to_string(chosen->sampleRate)},
                                                         {"captureRate", std::to_string(*capture_rate)}}));
        std::expected<std::unique_ptr<platform::AudioStream>, std::string> stream = std::unexpected(std::string());
        for (const std::optional<std::uint32_t> buffer :
             {std::optional<std::uint32_t>(block), std::optional<std::uint32_t>()}) {
            OutputCallbackState state{std::vector<float>(block_samples, 0.0f), items_.monitorRing,
                                      std::max<std::uint16_t>(chosen->channels, 1)};
            auto built = build_output_stream(*items_.devices, device->endpoint,
                                             platform::StreamConfig{chosen->channels, chosen->sampleRate, buffer},
                                             chosen->format, std::move(state), items_.buildLimit);
            if (built) {
                stream = std::move(*built);
                break;
            }
            stream = std::unexpected(output_build_failure_text(built.error(), chosen->format));
        }
        if (!stream) return std::unexpected(std::move(stream.error()));
        items_.monitorRing->prime(block);
        if (auto played = (*stream)->play(); !played)
            return std::unexpected(with_error("backend.voiceEngine.couldNotStartOutput", played.error()));
        CaptureStreamDescription description{device->name, std::string(platform::sample_format_name(chosen->format)),
                                             device->deviceId, chosen->sampleRate, chosen->channels};
        if (auto slot = items_.monitorRing->outputDescription.lock()) **slot = description;
        items_.monitorRing->outputActive.store(true);
        output_ = std::move(*stream);
        return description;
    }

    ControlThreadItems items_;
    // Closed first on the way out: the callbacks hold the shared records.
    std::unique_ptr<platform::AudioStream> capture_;
    std::unique_ptr<platform::AudioStream> output_;
};

}  // namespace

bool CommandQueue::send(ControlCommand command) {
    {
        const std::lock_guard lock(mutex_);
        if (receiver_gone_) return false;
        commands_.push_back(std::move(command));
    }
    ready_.notify_one();
    return true;
}

std::optional<ControlCommand> CommandQueue::receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !commands_.empty() || sender_gone_; });
    if (commands_.empty()) return std::nullopt;
    ControlCommand command = std::move(commands_.front());
    commands_.pop_front();
    return command;
}

void CommandQueue::close_sender() {
    {
        const std::lock_guard lock(mutex_);
        sender_gone_ = true;
    }
    ready_.notify_all();
}

void CommandQueue::close_receiver() {
    std::deque<ControlCommand> dropped;
    const std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    dropped.swap(commands_);
}

void run_control_thread(ControlThreadItems items) { ControlThread(std::move(items)).run(); }

std::optional<ChosenStreamConfig> choose_stream_config(const std::vector<platform::ConfigRange>& ranges,
                                                       std::uint32_t target) {
    std::optional<ChosenStreamConfig> best;
    auto rank = [target](const ChosenStreamConfig& c) {
        return std::tuple(c.sampleRate == target, format_preference(c.format), -static_cast<int>(c.channels));
    };
    for (const auto& range : ranges) {
        if (!platform::is_stream_format(range.format) || range.channels == 0 || range.min_rate > range.max_rate)
            continue;
        const std::uint32_t rate = std::clamp(target, range.min_rate, range.max_rate);
        const ChosenStreamConfig candidate{rate, range.channels, range.format};
        if (!best || rank(candidate) >= rank(*best)) best = candidate;
    }
    return best;
}

CaptureWorkingBuffers capture_working_buffers(std::uint16_t channels) {
    CaptureWorkingBuffers buffers;
    buffers.conversion.reserve(std::max<std::size_t>(channels, 1) * block_samples);
    buffers.mono.reserve(block_samples);
    return buffers;
}

}  // namespace zelvo::voice
