#pragma once
// One connection to the sound server: a threaded main loop and its context. The server is the
// one libpulse finds itself (PULSE_SERVER, else the socket under XDG_RUNTIME_DIR); it is never
// spawned. Queries block the calling thread until the server answers or the connection dies;
// callbacks registered on the context run on the loop's thread with the loop's lock held.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pulse/ext-stream-restore.h>
#include <pulse/pulseaudio.h>

namespace zelvo::platform {

// A sink or a source as the server describes it.
struct PulseDevice {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    pa_sample_spec spec{};
    float volume = 0;  // the channels' average, 1.0 at the server's nominal level
    bool muted = false;
    std::optional<std::string> vendor;
    std::string bus;          // device.bus: "usb", "bluetooth", "pci"...
    std::string form_factor;  // device.form_factor: "headset", "speaker"...
    // Sinks: the source that hears them. Sources: set when the source is a sink's monitor.
    std::string monitor_source;
    bool is_monitor = false;
};

// A playing stream of an application (a sink input).
struct PulseSinkInput {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    std::uint32_t client = PA_INVALID_INDEX;
    std::uint32_t process_id = 0;
    std::string application_name;
    std::string binary;
    std::string media_role;
    float volume = 0;
    bool muted = false;
    bool has_volume = true;
};

struct PulseClientInfo {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t process_id = 0;
    std::string application_name;
};

struct PulseSnapshot {
    std::string server_name;
    std::string default_sink;
    std::string default_source;
    std::vector<PulseDevice> sinks;
    std::vector<PulseDevice> sources;  // monitors included, marked
    std::vector<PulseSinkInput> sink_inputs;
    std::vector<PulseClientInfo> clients;

    [[nodiscard]] const PulseDevice* sink(std::string_view name) const;
    [[nodiscard]] const PulseDevice* sink(std::uint32_t index) const;
    [[nodiscard]] const PulseDevice* source(std::string_view name) const;
};

// A failed request: the server's text for the context's error and its code.
struct PulseError {
    std::string text;
    int code = 0;
};

class PulseClient {
public:
    // Connects within `limit`; fails when no server answers.
    [[nodiscard]] static std::expected<std::unique_ptr<PulseClient>, PulseError> connect(
        std::string_view client_name, std::chrono::milliseconds limit);
    ~PulseClient();
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    [[nodiscard]] bool alive();
    // Sinks, sources, sink inputs, clients and the server's defaults, read one after the other.
    [[nodiscard]] std::expected<PulseSnapshot, PulseError> snapshot();
    [[nodiscard]] std::expected<void, PulseError> set_default_sink(const std::string& name);
    [[nodiscard]] std::expected<void, PulseError> set_default_source(const std::string& name);
    [[nodiscard]] std::expected<void, PulseError> move_sink_input(std::uint32_t index, const std::string& sink);

    // The stream-restore database: a stored device per key ("sink-input-by-application-name:X").
    [[nodiscard]] bool has_stream_restore();
    [[nodiscard]] std::expected<std::optional<std::string>, PulseError> stored_device(const std::string& key);
    // Stores (or clears) the device of a key, keeping its stored volume and mute, and applies it
    // to the key's playing streams.
    [[nodiscard]] std::expected<void, PulseError> store_device(const std::string& key,
                                                               const std::optional<std::string>& device);

    // Sends the server's events of `mask` to `callback` on the loop thread.
    [[nodiscard]] std::expected<void, PulseError> subscribe(pa_subscription_mask_t mask,
                                                            pa_context_subscribe_cb_t callback, void* data);

    // --- for streams and subscriptions, which work on the context under the loop's lock ---
    class Lock {
    public:
        explicit Lock(PulseClient& client);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PulseClient& client_;
        bool taken_;
    };
    [[nodiscard]] pa_context* context() { return context_; }
    [[nodiscard]] PulseError last_error();
    // Under the lock: waits until `done` holds, the context fails (false) or `deadline` passes
    // (false); the loop is signalled by signal().
    [[nodiscard]] bool wait_for(const std::function<bool()>& done,
                                std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    void signal();

private:
    PulseClient() = default;
    // Under the lock: runs an operation to its end.
    [[nodiscard]] std::expected<void, PulseError> finish(pa_operation* operation);
    static void state_changed(pa_context* context, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// The text of a sound-server error code.
[[nodiscard]] std::string pulse_error_text(int code);

}  // namespace zelvo::platform

namespace zelvo::platform {

// The connection a port's queries share: made on first use and made again when the server
// went away, so a port outlives a restart of the server.
class PulseLink {
public:
    explicit PulseLink(std::string client_name) : client_name_(std::move(client_name)) {}
    [[nodiscard]] std::expected<std::shared_ptr<PulseClient>, PulseError> client();
    [[nodiscard]] std::expected<PulseSnapshot, PulseError> snapshot();

private:
    std::string client_name_;
    std::mutex mutex_;
    std::shared_ptr<PulseClient> client_;
};

}  // namespace zelvo::platform
