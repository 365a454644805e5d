#pragma once
// The simulated audio system: one model of audio endpoints (ids, names, labels, direction,
// defaults, configuration ranges, default configurations) and of the streams open on them.
// Every audio port of the hub has a simulated back-end that is a view of this one model, so a
// test that adds a microphone sees it in each of them. The test face below adds and removes
// endpoints, sets defaults, injects faults, feeds capture streams and drains output streams.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/audio_capture.hpp"
#include "platform/audio_devices.hpp"
#include "platform/audio_topology_port.hpp"
#include "platform/bluetooth_inventory_port.hpp"
#include "platform/render_endpoints.hpp"

namespace zelvo::platform {

// What a simulated capture stream records: every channel of a frame carries the same value.
struct SimSignal {
    enum class Shape : std::uint8_t { Sine, Noise, Clipping, NaN, Silence };
    Shape shape = Shape::Sine;
    double hz = 440;
    double amplitude = 0.5;
};

// The next values of a signal, one per frame.
struct SimSignalCursor {
    double phase = 0;
    std::uint64_t noise = 0x9e3779b97f4a7c15ULL;
    [[nodiscard]] double next(const SimSignal& signal, std::uint32_t sample_rate);
};

struct SimEndpoint {
    std::string id;  // the endpoint's own id; the device layer shows it as "wasapi:" + id
    std::string name;
    std::optional<std::string> manufacturer{};
    DeviceKind kind = DeviceKind::Microphone;
    DeviceInterface interface = DeviceInterface::Usb;
    DataFlow flow = DataFlow::Capture;
    std::vector<ConfigRange> ranges{};
    DefaultConfig default_config{};
    // Facts the layer fails to read for this endpoint.
    bool description_fails = false;
    bool id_unreadable = false;
    bool ranges_fail = false;
    bool default_config_fails = false;
    // A microphone that hears this signal: each capture stream on it is fed at real pace,
    // blocks of live_block_frames, from the moment it plays.
    std::optional<SimSignal> live_signal{};
};

// One open stream, as the test face sees it.
struct SimStreamInfo {
    std::string endpoint_id;
    DataFlow flow = DataFlow::Capture;
    StreamConfig config{};
    SampleFormat format = SampleFormat::F32;
    bool playing = false;
};

// A render session of the routing model.
struct SimSession {
    std::string endpoint_id;
    std::string instance_id;
    std::string session_id;
    std::uint32_t process_id = 0;
    bool system_sounds = false;
    std::optional<std::string> display_name{};
    std::optional<float> volume{};
    std::optional<bool> muted{};
    std::optional<float> peak{};
};

// How the app model answers for a packaged process. Each query first asks for the length
// (answering its `*_length_code`: 0 or 122 go on, anything else ends the query), then reads the
// text (answering its `*_read_code`). The texts are UTF-16, so a test can give ill-formed ones.
struct SimPackage {
    std::uint32_t family_length_code = 122;
    std::uint32_t family_read_code = 0;
    std::u16string family{};
    std::uint32_t model_length_code = 122;  // 15703: the package has no application
    std::uint32_t model_read_code = 0;
    std::u16string model_id{};
};

// One packet a simulated capture client hands out: interleaved frames in the client's layout.
struct SimCapturePacket {
    std::vector<float> samples;
    PacketFlags flags{};
};

// How the Bluetooth query of the machine behaves. Each fault fails its step once the step is
// reached, for as long as the script stands.
struct SimBluetoothScript {
    std::optional<AudioCallError> apartment_fault{};
    std::optional<AudioCallError> start_fault{};
    std::optional<AudioCallError> registration_fault{};
    std::optional<AudioCallError> cancel_fault{};
    std::optional<AudioCallError> results_fault{};
    std::optional<AudioCallError> close_fault{};
    std::optional<AudioCallError> enumerator_fault{};
    // The completion: its status after this long (real time); none: it never completes.
    std::optional<std::chrono::milliseconds> completion_delay = std::chrono::milliseconds(0);
    AsyncStatus status = AsyncStatus::Completed;
    // What a cancelled query reports at once (a late completion); none: nothing.
    std::optional<AsyncStatus> status_after_cancel{};
    // The query lets go of its handler without calling it.
    bool drops_handler = false;
    std::optional<AudioCallError> size_fault{};
    std::vector<std::expected<BluetoothDeviceRecord, AudioCallError>> records{};
};

// The system's policy interfaces, which a test may withhold.
enum class SimPolicyInterface : std::uint8_t { DefaultDevice, FirstFactory, SecondFactory };

// One reading of the routing model, for comparing two readings.
struct SimRoutingView {
    struct Endpoint {
        std::string id;
        DataFlow flow = DataFlow::Render;
        std::string name;
        bool active = true;
        friend bool operator==(const Endpoint&, const Endpoint&) = default;
    };
    std::vector<Endpoint> endpoints;
    std::map<std::pair<DataFlow, AudioRole>, std::string> defaults;
    std::vector<SimSession> sessions;
    std::map<std::uint32_t, std::vector<std::string>> routes;  // per process, its routed device paths
};

// Made with std::make_shared: the streams it opens keep it alive.
class SimAudioSystem : public std::enable_shared_from_this<SimAudioSystem> {
public:
    SimAudioSystem();
    ~SimAudioSystem();
    SimAudioSystem(const SimAudioSystem&) = delete;
    SimAudioSystem& operator=(const SimAudioSystem&) = delete;

    // --- the model ---
    void add(SimEndpoint endpoint);  // replaces an endpoint with the same id
    void remove(std::string_view id);
    // The default endpoint of a direction; nothing for none.
    void set_default(DataFlow flow, std::optional<std::string> id);
    [[nodiscard]] std::optional<SimEndpoint> endpoint(std::string_view id) const;
    [[nodiscard]] std::vector<SimEndpoint> endpoints() const;
    [[nodiscard]] std::optional<std::string> default_id(DataFlow flow);

    // --- the routing model: role defaults, endpoint state, sessions, per-application routes ---
    // set_default() sets all three roles of the flow; default_id() answers the console role.
    void set_role_default(DataFlow flow, AudioRole role, std::optional<std::string> id);
    [[nodiscard]] std::optional<std::string> role_default(DataFlow flow, AudioRole role);
    // A disabled endpoint is not active: topology and policy no longer see it.
    void set_active(std::string_view id, bool active);
    // Nothing: the endpoint has no volume control.
    void set_volume(std::string_view id, std::optional<float> level, bool muted = false);
    void add_session(SimSession session);
    void remove_session(std::string_view instance_id);
    // The whole routing model in one reading; with a state file, what the file holds now.
    [[nodiscard]] SimRoutingView routing_view();
    // Marks a process as packaged; every other process answers "no package" (15700). Kept in
    // this process only, not in the state file.
    void mark_packaged(std::uint32_t process_id, SimPackage package);
    [[nodiscard]] std::optional<SimPackage> package_of(std::uint32_t process_id) const;
    [[nodiscard]] std::optional<std::string> persisted_route(std::uint32_t process_id, DataFlow flow, AudioRole role);
    // Routing faults; they persist with the state file like the rest of the routing model.
    // The next call at `label` fails with this description and code (once).
    void fail_next_call(AudioCallError error);
    // The nth policy write from now (1 = the next one) is refused.
    void refuse_policy_write(std::size_t nth);
    // Policy writes are accepted but change nothing, so a read-back differs.
    void ignore_policy_writes(bool ignore);
    void withhold(SimPolicyInterface interface);
    // Shares the model with other processes through a locked state file: every routing call
    // reads it first and writes it back after. from_environment() attaches the file named by
    // ZELVO_SIM_AUDIO_STATE, so a child process started with that variable sees this model.
    void attach_state_file(std::string path);
    [[nodiscard]] static std::shared_ptr<SimAudioSystem> from_environment();
    // The topology and policy port over this model.
    [[nodiscard]] std::unique_ptr<AudioTopologyPort> topology_port();

    // --- Bluetooth, kept in this process only: the association endpoints query and each audio
    // endpoint's container id. Unscripted, the query completes at once with no device and every
    // endpoint sits in the machine's own container ---
    void script_bluetooth(SimBluetoothScript script);
    // The container id text of an endpoint (UTF-16, as the system writes it), or its failure.
    void set_container_id(std::string_view endpoint_id, std::expected<std::u16string, AudioCallError> text);
    // How many queries were cancelled, for the tests of the deadline.
    [[nodiscard]] std::size_t bluetooth_cancellations();
    [[nodiscard]] std::unique_ptr<BluetoothInventoryPort> bluetooth_port();
    // --- for the Bluetooth view ---
    [[nodiscard]] SimBluetoothScript bluetooth_script();
    void count_bluetooth_cancellation();
    [[nodiscard]] std::expected<std::u16string, AudioCallError> container_id_of(std::string_view endpoint_id);

    // --- for the topology view: each answers the fault armed at its label first ---
    [[nodiscard]] std::expected<void, AudioCallError> call(std::string_view label);
    [[nodiscard]] std::vector<SimEndpoint> active_endpoints(DataFlow flow);
    [[nodiscard]] std::optional<std::pair<float, bool>> volume_of(std::string_view id);
    [[nodiscard]] std::vector<SimSession> sessions_on(std::string_view endpoint_id);
    [[nodiscard]] bool offers(SimPolicyInterface interface);
    [[nodiscard]] std::expected<void, AudioCallError> write_policy(std::string_view label,
                                                                   const std::function<void(SimAudioSystem&)>& change);
    void set_route(std::uint32_t process_id, DataFlow flow, AudioRole role, std::optional<std::string> device_path);

    // --- faults: each holds until clear_faults() ---
    // Enumerations after the next `after` ones fail with `text`.
    void fail_enumeration(std::string text, std::size_t after = 0);
    void fail_build(std::string_view id, std::string text);
    void fail_start(std::string_view id, std::string text);
    // Builds on the endpoint wait until release_builds() or their time limit.
    void stall_builds(std::string_view id);
    // Stops of the endpoint's render streams wait until release_builds(), as on a sound server
    // that no longer answers.
    void stall_stops(std::string_view id);
    void release_builds();
    void clear_faults();
    // The next lookup of the endpoint finds it by its own id; every later id read answers
    // `reported`, as when the device is replaced while a stream opens on it.
    void swap_identity_on_open(std::string_view id, std::string reported);
    // Builds waiting in a stall right now.
    [[nodiscard]] std::size_t stalled_builds() const;
    // Render streams on the endpoint never signal their event; waits run to their timeout.
    void silence_render_events(std::string_view id);

    // --- render endpoints: fail_build() fails their opening, fail_start() their start,
    // stall_builds() holds their opening, and remove() unplugs the endpoint under a playing
    // stream, whose next padding read fails ---
    [[nodiscard]] std::unique_ptr<RenderEndpoints> render_endpoints();
    // Every sample the device clocks of the endpoint's render streams took, in order. With a
    // state file they are kept in a file beside it, so every process attached to it sees them.
    [[nodiscard]] std::vector<float> rendered(std::string_view id) const;

    // --- capture clients for recording: a call fault (fail_next_call) at a capture step's
    // label fails that step; a client hands out the packets queued for its source first, then,
    // when the endpoint has a live_signal, 10 ms packets of it at real pace from its start ---
    [[nodiscard]] std::unique_ptr<AudioCapture> audio_capture();
    // `source`: an endpoint id, or "process:" + the process id of an application loopback.
    // Kept in this process only.
    void queue_capture_packets(const std::string& source, std::vector<SimCapturePacket> packets);
    [[nodiscard]] std::optional<SimCapturePacket> take_capture_packet(std::string_view source);
    [[nodiscard]] bool capture_packet_waiting(std::string_view source) const;
    // Process-loopback activations wait while stalled, each at most its own limit.
    void stall_process_loopback(bool stalled);
    // True when the activation was let through before `limit` passed.
    [[nodiscard]] bool await_process_loopback(std::chrono::milliseconds limit);

    // --- streams ---
    [[nodiscard]] std::vector<SimStreamInfo> streams() const;
    // Delivers `blocks` blocks of `frames` frames to every playing capture stream of the
    // endpoint, on the calling thread. Answers how many streams were fed.
    std::size_t feed(std::string_view id, const SimSignal& signal, std::uint32_t frames, std::size_t blocks = 1);
    // Feeds the endpoint's playing capture streams from a thread of the stream, one block of
    // `frames` every frames / rate seconds, until the stream closes or pace_stop().
    void pace(std::string_view id, const SimSignal& signal, std::uint32_t frames);
    void pace_stop(std::string_view id);
    // Calls the error callback of every open stream of the endpoint.
    std::size_t raise_error(std::string_view id, std::string_view text);
    // Asks each playing output stream of the endpoint for `frames` frames; answers the
    // samples of the first one, interleaved, as floats in -1..1.
    [[nodiscard]] std::vector<float> pull(std::string_view id, std::uint32_t frames);

    // --- for the device-layer view ---
    struct Stream;
    [[nodiscard]] std::expected<std::unique_ptr<AudioStream>, std::string> open_stream(
        std::string_view id, DataFlow flow, const StreamConfig& config,
        std::variant<CaptureCallback, RenderCallback> data, StreamErrorCallback error,
        std::chrono::milliseconds time_limit);
    [[nodiscard]] std::optional<std::string> start_fault(std::string_view id) const;
    [[nodiscard]] bool enumeration_succeeds(std::string* error);
    // The id the layer reads for the endpoint: its own, or the one a swap reports.
    [[nodiscard]] std::string read_identity(std::string_view id);
    // Waits out a stall on the endpoint, then answers its build fault; for render opens.
    [[nodiscard]] std::expected<void, std::string> admit_open(std::string_view id);
    [[nodiscard]] bool render_events_silent(std::string_view id) const;
    // Waits out a stall of the endpoint's stops; for render stops.
    void hold_stop(std::string_view id);
    void receive_rendered(std::string_view id, std::span<const float> samples);
    static constexpr std::uint32_t live_block_frames = 480;

private:
    [[nodiscard]] std::expected<void, std::string> admit_locked(std::unique_lock<std::mutex>& lock, std::string_view id,
                                                                std::chrono::milliseconds time_limit);
    [[nodiscard]] std::vector<std::shared_ptr<Stream>> live_streams(std::string_view id) const;
    [[nodiscard]] std::string rendered_path(std::string_view id) const;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<SimEndpoint> endpoints_;
    struct Routing;
    template <class F>
    auto synced(F&& body);
    void load_state();
    void save_state() const;

    std::map<std::pair<DataFlow, AudioRole>, std::string> role_defaults_;
    struct Bluetooth;
    // Made on first use (sim_bluetooth.cpp), under mutex_.
    [[nodiscard]] std::shared_ptr<Bluetooth> bluetooth_state();
    std::shared_ptr<Bluetooth> bluetooth_;
    std::map<std::uint32_t, SimPackage> packages_;
    std::unique_ptr<Routing> routing_;
    std::optional<std::string> state_path_;
    int state_fd_ = -1;
    std::optional<std::string> enumeration_fault_;
    std::size_t enumerations_before_fault_ = 0;
    std::map<std::string, std::string, std::less<>> build_faults_;
    std::map<std::string, std::string, std::less<>> start_faults_;
    std::vector<std::string> stalled_ids_;
    std::vector<std::string> stalled_stop_ids_;
    struct IdentitySwap {
        std::string reported;
        bool looked_up = false;
    };
    std::map<std::string, IdentitySwap, std::less<>> identity_swaps_;
    std::uint64_t release_generation_ = 0;
    std::size_t stalled_now_ = 0;
    std::vector<std::weak_ptr<Stream>> streams_;
    std::vector<std::string> silent_render_ids_;
    std::map<std::string, std::vector<float>, std::less<>> rendered_;
    std::map<std::string, std::vector<SimCapturePacket>, std::less<>> capture_packets_;
    bool loopback_stalled_ = false;
    std::condition_variable loopback_released_;
};

}  // namespace zelvo::platform
