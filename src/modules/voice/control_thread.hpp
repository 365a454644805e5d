#pragma once
// The voice engine's control thread, "zelvo-audio-control": the single owner of the engine's
// capture and output streams. It takes commands from an unbounded queue, each with its own
// reply slot, opens devices through the audio device layer and publishes what runs in the
// shared records. Its texts are fixed Portuguese sentences returned in the replies.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modules/voice/capture_records.hpp"
#include "modules/voice/monitor_ring.hpp"
#include "platform/audio_devices.hpp"

namespace zelvo::voice {

using StartReply = std::expected<CaptureStreamDescription, std::string>;

struct StartCommand {
    std::optional<std::string> device;
    std::promise<StartReply> reply;
};
struct StopCommand {
    std::promise<void> reply;
};
struct StartOutputCommand {
    std::optional<std::string> device;
    std::promise<StartReply> reply;
};
struct StopOutputCommand {
    std::promise<void> reply;
};
struct ShutdownCommand {};
using ControlCommand = std::variant<StartCommand, StopCommand, StartOutputCommand, StopOutputCommand, ShutdownCommand>;

// The unbounded queue between one sender and the control thread. Sending never blocks.
class CommandQueue {
public:
    // False, dropping the command, when the receiving end is gone.
    bool send(ControlCommand command);
    // The next command; nothing once the sender is gone and the queue is empty.
    std::optional<ControlCommand> receive();
    void close_sender();
    void close_receiver();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ControlCommand> commands_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

// The control thread's end of the queue; dropping it, run or not, tells the sender it is gone.
class CommandReceiver {
public:
    explicit CommandReceiver(std::shared_ptr<CommandQueue> queue) : queue_(std::move(queue)) {}
    CommandReceiver(CommandReceiver&&) noexcept = default;
    CommandReceiver& operator=(CommandReceiver&&) = delete;
    ~CommandReceiver() {
        if (queue_) queue_->close_receiver();
    }
    [[nodiscard]] std::optional<ControlCommand> receive() { return queue_->receive(); }

private:
    std::shared_ptr<CommandQueue> queue_;
};

struct ControlThreadItems {
    CommandReceiver commands;
    std::shared_ptr<platform::AudioDevices> devices;
    std::shared_ptr<CaptureState> captureState;
    std::shared_ptr<SettingsState> settingsState;
    std::shared_ptr<RingBuffer> monitorRing;
    std::shared_ptr<FrameSink> frameSink;  // may be empty
    std::chrono::milliseconds buildLimit{5000};
};

// The thread's body: handles commands one at a time until Shutdown or until the sender is gone.
void run_control_thread(ControlThreadItems items);

struct ChosenStreamConfig {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    platform::SampleFormat format = platform::SampleFormat::F32;
    friend bool operator==(const ChosenStreamConfig&, const ChosenStreamConfig&) = default;
};

// The best range for `target` Hz: the exact rate first, then the better format (F32, I32,
// I16, U16, then I8 and U8), then fewer channels; a later equal range wins. Ranges of an
// unsupported format, no channels or an inverted rate span never qualify.
[[nodiscard]] std::optional<ChosenStreamConfig> choose_stream_config(const std::vector<platform::ConfigRange>& ranges,
                                                                     std::uint32_t target);

// The capture callbacks' working buffers, reserved: max(channels, 1) × 8192 and 8192. (A muted
// monitor ring writes its zeros itself, so no silence buffer is needed.)
struct CaptureWorkingBuffers {
    std::vector<float> conversion;
    std::vector<float> mono;
};
[[nodiscard]] CaptureWorkingBuffers capture_working_buffers(std::uint16_t channels);

}  // namespace zelvo::voice
