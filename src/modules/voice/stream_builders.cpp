/*
 * Opens capture and output streams for a sample format known only at run time. A builder refuses
 * formats that are not stream formats, moves the callback state to shared ownership, picks the
 * callback for the matching sample type and passes it to the device layer. Failures come back as
 * StreamBuildError, which the two text functions turn into translated messages.
 */
#include "modules/voice/stream_builders.hpp"
#include "services/i18n/i18n.hpp"

#include <cassert>
#include <cstdio>

namespace zelvo::voice {

namespace {

using platform::SampleFormat;

template <class T>
platform::CaptureCallback capture_callback(std::shared_ptr<CaptureCallbackState> state) {
    // std::function needs a copyable callable, so the lambda holds the state through a shared_ptr.
    // Copies of the callback work on the same state, which lives as long as the last of them.
    return std::function<void(std::span<const T>)>(
        [state = std::move(state)](std::span<const T> samples) { on_capture_block<T>(*state, samples); });
}

template <class T>
platform::RenderCallback output_callback(std::shared_ptr<OutputCallbackState> state) {
    return std::function<void(std::span<T>)>(
        [state = std::move(state)](std::span<T> out) { on_output_block<T>(*state, out); });
}

// Calls make<T> with the sample type of a stream format.
template <template <class> class Make, class Out, class State>
Out for_format(SampleFormat format, State state) {
    // Turns the run-time format into a compile-time type: I16 calls Make<std::int16_t>, for
    // example. F32 leaves the switch and reaches the float return below.
    switch (format) {
        case SampleFormat::I8: return Make<std::int8_t>{}(std::move(state));
        case SampleFormat::I16: return Make<std::int16_t>{}(std::move(state));
        case SampleFormat::I32: return Make<std::int32_t>{}(std::move(state));
        case SampleFormat::U8: return Make<std::uint8_t>{}(std::move(state));
        case SampleFormat::U16: return Make<std::uint16_t>{}(std::move(state));
        case SampleFormat::F32: break;
        // Both builders check is_stream_format() before coming here. With assertions disabled,
        // another value would also get the float callback.
        default: assert(false && "not a stream format"); break;
    }
    return Make<float>{}(std::move(state));
}

std::expected<std::unique_ptr<platform::AudioStream>, StreamBuildError> layer_result(
    std::expected<std::unique_ptr<platform::AudioStream>, std::string> built) {
    // The false flag marks a failure of the device layer, which carries its own text. A refused
    // format has the flag set and an empty text.
    if (!built) return std::unexpected(StreamBuildError{false, std::move(built.error())});
    return std::move(*built);
}

// for_format takes a class template as its parameter, and a function template cannot be passed
// that way, so these functors wrap the callback factories.
template <class T>
struct MakeCapture {
    platform::CaptureCallback operator()(std::shared_ptr<CaptureCallbackState> state) const {
        return capture_callback<T>(std::move(state));
    }
};
template <class T>
struct MakeOutput {
    platform::RenderCallback operator()(std::shared_ptr<OutputCallbackState> state) const {
        return output_callback<T>(std::move(state));
    }
};

std::string format_refused(std::string_view key, SampleFormat format) {
    return i18n::translate_with(key, {{"format", std::string(platform::sample_format_name(format))}});
}

}  // namespace

std::string capture_build_failure_text(const StreamBuildError& error, SampleFormat format) {
    // The flag decides which message is used: a refused format is named in the message and
    // error.text is ignored, otherwise error.text is inserted.
    if (error.unsupported_format) return format_refused("backend.voiceEngine.unsupportedCaptureFormat", format);
    return i18n::translate_with("backend.voiceEngine.couldNotOpenMicrophone", {{"error", error.text}});
}

std::string output_build_failure_text(const StreamBuildError& error, SampleFormat format) {
    if (error.unsupported_format) return format_refused("backend.voiceEngine.unsupportedOutputFormat", format);
    return i18n::translate_with("backend.voiceEngine.couldNotOpenOutput", {{"error", error.text}});
}

std::expected<std::unique_ptr<platform::AudioStream>, StreamBuildError> build_capture_stream(
    platform::AudioDevices& devices, const platform::AudioEndpoint& endpoint, const platform::StreamConfig& config,
    SampleFormat format, CaptureCallbackState state, std::chrono::milliseconds time_limit) {
    // Checked before the state is moved or the device layer is called, so a refused format opens
    // nothing.
    if (!platform::is_stream_format(format)) return std::unexpected(StreamBuildError{true, {}});
    // The pointer and the opening time are copied out before std::move(state) below empties the
    // original. The error handler and the data callback then share one CaptureState.
    std::shared_ptr<CaptureState> capture = state.captureState;
    const auto opened_at = state.openedAt;
    auto data = for_format<MakeCapture, platform::CaptureCallback>(
        format, std::make_shared<CaptureCallbackState>(std::move(state)));
    auto error = [capture = std::move(capture), opened_at](std::string_view text) {
        capture_stream_error(*capture, opened_at, text);
    };
    return layer_result(devices.build_capture_stream(endpoint, config, std::move(data), std::move(error), time_limit));
}

std::expected<std::unique_ptr<platform::AudioStream>, StreamBuildError> build_output_stream(
    platform::AudioDevices& devices, const platform::AudioEndpoint& endpoint, const platform::StreamConfig& config,
    SampleFormat format, OutputCallbackState state, std::chrono::milliseconds time_limit) {
    if (!platform::is_stream_format(format)) return std::unexpected(StreamBuildError{true, {}});
    // Only the data callback needs the state here, since the error handler is a plain function
    // without any.
    auto data = for_format<MakeOutput, platform::RenderCallback>(
        format, std::make_shared<OutputCallbackState>(std::move(state)));
    return layer_result(
        devices.build_output_stream(endpoint, config, std::move(data), output_stream_error, time_limit));
}

void capture_stream_error(CaptureState& state, std::chrono::steady_clock::time_point opened_at, std::string_view text) {
    // Records the error with the time since opening: a stream opened at 10 s that fails at 12.5 s
    // passes 2.5 s. The steady clock keeps this unaffected by changes to the system time.
    record_capture_error(state, text, std::chrono::steady_clock::now() - opened_at);
}

void output_stream_error(std::string_view text) {
    // A string_view need not end in a NUL, so the length is passed as the precision, which printf
    // expects as an int.
    std::fprintf(stderr, "Erro na saída nativa: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace zelvo::voice
