// The routing view of the sound server. The server has one default sink and one default
// source, which every role shares; its sessions are the sink inputs; an application's route
// is the device the stream-restore database stores for its name, applied to its playing
// streams at once.
#include <filesystem>

#include <fmt/format.h>

#include "core/result.hpp"
#include "platform/audio_topology_port.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/pulse_errors.hpp"

namespace zelvo::platform {
namespace {

constexpr std::string_view restore_key_prefix = "sink-input-by-application-name:";

// The device name inside a device path ("...#MMDEVAPI#<name>#{interface}"); a bare name as is.
std::string device_of_path(std::string_view path) {
    constexpr std::string_view marker = "#MMDEVAPI#";
    if (const auto at = path.find(marker); at != std::string_view::npos) path.remove_prefix(at + marker.size());
    if (path.ends_with('}'))
        if (const auto at = path.rfind("#{"); at != std::string_view::npos) path = path.substr(0, at);
    return std::string(path);
}

// The application name the server knows a process by: its client's, or its streams'.
std::optional<std::string> application_of(const PulseSnapshot& snapshot, std::uint32_t process_id) {
    for (const auto& input : snapshot.sink_inputs)
        if (input.process_id == process_id && !input.application_name.empty()) return input.application_name;
    for (const auto& client : snapshot.clients)
        if (client.process_id == process_id && !client.application_name.empty()) return client.application_name;
    return std::nullopt;
}

// A connection and a fresh reading of the server through it, or the labelled failure.
struct Reading {
    std::shared_ptr<PulseClient> client;
    PulseSnapshot snapshot;
};

std::expected<Reading, AudioCallError> read_server(PulseLink& link, std::string_view label) {
    auto client = link.client();
    if (!client) return std::unexpected(pulse_call_error(label, client.error()));
    auto snapshot = (*client)->snapshot();
    if (!snapshot) return std::unexpected(pulse_call_error(label, snapshot.error()));
    return Reading{std::move(*client), std::move(*snapshot)};
}

class PulseDefaultDevicePolicy final : public DefaultDevicePolicy {
public:
    explicit PulseDefaultDevicePolicy(std::shared_ptr<PulseLink> link) : link_(std::move(link)) {}

    std::expected<void, AudioCallError> set_default_endpoint(std::string_view endpoint_id, AudioRole) override {
        constexpr std::string_view label = "set default endpoint";
        auto [client, snapshot] = TRY(read_server(*link_, label));
        const std::string name(endpoint_id);
        std::expected<void, PulseError> set;
        if (snapshot.sink(name) != nullptr) {
            set = client->set_default_sink(name);
        } else if (const PulseDevice* source = snapshot.source(name); source != nullptr && !source->is_monitor) {
            set = client->set_default_source(name);
        } else {
            return std::unexpected(element_not_found(label));
        }
        if (!set) return std::unexpected(pulse_call_error(label, set.error()));
        return {};
    }

private:
    std::shared_ptr<PulseLink> link_;
};

class PulseApplicationRoutePolicy final : public ApplicationRoutePolicy {
public:
    explicit PulseApplicationRoutePolicy(std::shared_ptr<PulseLink> link) : link_(std::move(link)) {}

    std::expected<void, AudioCallError> set_persisted_endpoint(std::uint32_t process_id, DataFlow, AudioRole,
                                                               const std::optional<std::string>& device_path) override {
        constexpr std::string_view label = "set persisted default audio endpoint";
        auto [client, snapshot] = TRY(read_server(*link_, label));
        const auto application = application_of(snapshot, process_id);
        if (!application) return std::unexpected(element_not_found(label));
        std::optional<std::string> device;
        if (device_path) {
            device = device_of_path(*device_path);
            if (snapshot.sink(*device) == nullptr) return std::unexpected(element_not_found(label));
        }
        if (auto stored = client->store_device(std::string(restore_key_prefix) + *application, device); !stored)
            return std::unexpected(pulse_call_error(label, stored.error()));
        // The process's playing streams move now, also those the database does not key by name.
        const std::string target = device.value_or(snapshot.default_sink);
        for (const auto& input : snapshot.sink_inputs) {
            if (input.process_id != process_id) continue;
            const PulseDevice* sink = snapshot.sink(input.sink);
            if (sink != nullptr && sink->name == target) continue;
            if (auto moved = client->move_sink_input(input.index, target); !moved)
                return std::unexpected(pulse_call_error(label, moved.error()));
        }
        return {};
    }

    std::expected<std::optional<std::string>, AudioCallError> persisted_endpoint(std::uint32_t process_id, DataFlow,
                                                                                 AudioRole) override {
        constexpr std::string_view label = "get persisted default audio endpoint";
        auto [client, snapshot] = TRY(read_server(*link_, label));
        const auto application = application_of(snapshot, process_id);
        if (!application) return std::nullopt;
        auto stored = client->stored_device(std::string(restore_key_prefix) + *application);
        if (!stored) return std::unexpected(pulse_call_error(label, stored.error()));
        return *stored;
    }

private:
    std::shared_ptr<PulseLink> link_;
};

class PulseAudioTopology final : public AudioTopologyPort {
public:
    std::expected<void, AudioCallError> begin_read() override {
        auto snapshot = link_->snapshot();
        if (!snapshot) return std::unexpected(pulse_call_error("create MMDevice enumerator", snapshot.error()));
        reading_ = std::move(*snapshot);
        return {};
    }
    void end_read() override { reading_ = {}; }

    std::optional<std::string> default_endpoint(DataFlow flow, AudioRole) override {
        const std::string& name = flow == DataFlow::Render ? reading_.default_sink : reading_.default_source;
        if (find(flow, name) == nullptr) return std::nullopt;
        return name;
    }
    std::expected<std::size_t, AudioCallError> count_endpoints(DataFlow flow) override { return active(flow).size(); }
    std::expected<std::string, AudioCallError> endpoint_id(DataFlow flow, std::size_t index) override {
        const auto devices = active(flow);
        if (index >= devices.size()) return std::unexpected(element_not_found("read active endpoint"));
        return devices[index]->name;
    }
    std::expected<std::string, AudioCallError> endpoint_name(std::string_view id) override {
        const PulseDevice* device = any(id);
        return device == nullptr ? std::string() : device->description;
    }
    std::expected<EndpointVolume, AudioCallError> endpoint_volume(std::string_view id) override {
        const PulseDevice* device = any(id);
        if (device == nullptr) return std::unexpected(element_not_found("activate endpoint volume"));
        return EndpointVolume{device->volume, device->muted};
    }
    std::expected<std::size_t, AudioCallError> count_sessions(std::string_view endpoint_id) override {
        return sessions_on(endpoint_id).size();
    }
    std::expected<SessionIdentity, AudioCallError> session_identity(std::string_view endpoint_id,
                                                                    std::size_t index) override {
        const auto sessions = sessions_on(endpoint_id);
        if (index >= sessions.size()) return std::unexpected(element_not_found("read audio session"));
        const PulseSinkInput& input = *sessions[index];
        const std::string& application = input.binary.empty() ? input.application_name : input.binary;
        return SessionIdentity{fmt::format("{}|{}|{}", endpoint_id, application, input.index),
                               fmt::format("{}|{}", endpoint_id, application), input.process_id};
    }
    SessionDetails session_details(std::string_view endpoint_id, std::size_t index) override {
        const auto sessions = sessions_on(endpoint_id);
        if (index >= sessions.size()) return {};
        const PulseSinkInput& input = *sessions[index];
        SessionDetails details;
        details.system_sounds = input.media_role == "event";
        if (!input.application_name.empty()) details.display_name = input.application_name;
        if (input.has_volume) {
            details.volume = input.volume;
            details.muted = input.muted;
        }
        return details;
    }
    std::optional<std::string> load_indirect_string(std::string_view) override { return std::nullopt; }
    std::optional<std::string> process_image_path(std::uint32_t process_id) override {
        std::error_code error;
        const auto path = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", process_id), error);
        if (error) return std::nullopt;
        return path.string();
    }
    // No process on this system belongs to a package.
    std::uint32_t package_family_name(std::uint32_t, std::uint32_t&, std::span<char16_t>) override {
        return app_model_no_package;
    }
    std::uint32_t application_user_model_id(std::uint32_t, std::uint32_t&, std::span<char16_t>) override {
        return app_model_no_package;
    }
    std::unique_ptr<DefaultDevicePolicy> default_device_policy() override {
        return std::make_unique<PulseDefaultDevicePolicy>(link_);
    }
    // Routes live in the stream-restore database: without it the server offers none.
    std::unique_ptr<ApplicationRoutePolicy> application_route_policy() override {
        auto client = link_->client();
        if (!client || !(*client)->has_stream_restore()) return nullptr;
        return std::make_unique<PulseApplicationRoutePolicy>(link_);
    }

private:
    const PulseDevice* find(DataFlow flow, std::string_view name) const {
        for (const PulseDevice* device : active(flow))
            if (device->name == name) return device;
        return nullptr;
    }
    const PulseDevice* any(std::string_view name) const {
        if (const PulseDevice* sink = find(DataFlow::Render, name)) return sink;
        return find(DataFlow::Capture, name);
    }
    // Sinks, or sources that are not monitors.
    std::vector<const PulseDevice*> active(DataFlow flow) const {
        std::vector<const PulseDevice*> devices;
        for (const auto& device : flow == DataFlow::Render ? reading_.sinks : reading_.sources)
            if (!device.is_monitor) devices.push_back(&device);
        return devices;
    }
    std::vector<const PulseSinkInput*> sessions_on(std::string_view endpoint_id) const {
        std::vector<const PulseSinkInput*> inputs;
        const PulseDevice* sink = reading_.sink(endpoint_id);
        if (sink == nullptr) return inputs;
        for (const auto& input : reading_.sink_inputs)
            if (input.sink == sink->index) inputs.push_back(&input);
        return inputs;
    }

    std::shared_ptr<PulseLink> link_ = std::make_shared<PulseLink>("zelvo audio routing");
    PulseSnapshot reading_;
};

}  // namespace

std::shared_ptr<AudioTopologyPort> make_pulse_audio_topology() { return std::make_shared<PulseAudioTopology>(); }

}  // namespace zelvo::platform
