#pragma once
// The stream builders: for each of the six stream formats one capture and one output builder,
// which ask the audio device layer for a stream of that sample type and install the engine's
// data callback and the direction's error callback on it.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "modules/voice/capture_callbacks.hpp"
#include "platform/audio_devices.hpp"

namespace zelvo::voice {

inline constexpr std::chrono::milliseconds stream_build_limit{5000};

// Why a builder gave no stream: a format without a builder, or the device layer's text.
struct StreamBuildError {
    bool unsupported_format = false;
    std::string text;
};

// The texts of a failed build, by direction.
[[nodiscard]] std::string capture_build_failure_text(const StreamBuildError& error, platform::SampleFormat format);
[[nodiscard]] std::string output_build_failure_text(const StreamBuildError& error, platform::SampleFormat format);

// On failure the callback state is released.
[[nodiscard]] std::expected<std::unique_ptr<platform::AudioStream>, StreamBuildError> build_capture_stream(
    platform::AudioDevices& devices, const platform::AudioEndpoint& endpoint, const platform::StreamConfig& config,
    platform::SampleFormat format, CaptureCallbackState state, std::chrono::milliseconds time_limit);
[[nodiscard]] std::expected<std::unique_ptr<platform::AudioStream>, StreamBuildError> build_output_stream(
    platform::AudioDevices& devices, const platform::AudioEndpoint& endpoint, const platform::StreamConfig& config,
    platform::SampleFormat format, OutputCallbackState state, std::chrono::milliseconds time_limit);

// Error callbacks: a capture stream's error is recorded in the capture state with its time
// since the open instant; an output stream's goes to the standard error stream only.
void capture_stream_error(CaptureState& state, std::chrono::steady_clock::time_point opened_at, std::string_view text);
void output_stream_error(std::string_view text);

}  // namespace zelvo::voice
