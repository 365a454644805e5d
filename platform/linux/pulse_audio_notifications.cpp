// The server's change events as the watch hears them: sinks and sources added and removed, the
// default sink or source changed, and per sink the sink inputs created on it, changed and gone.
// Events come on the connection's loop thread; listeners are called outside the watch's lock.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "core/result.hpp"
#include "platform/audio_notifications.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/pulse_errors.hpp"

namespace zelvo::platform {
namespace {

template <class T>
void forget(std::vector<std::shared_ptr<T>>& listeners, const std::shared_ptr<T>& listener) {
    std::erase(listeners, listener);
}

// Who listens to what, and what the server looked like at its last event.
struct Watch {
    std::mutex mutex;
    std::vector<std::shared_ptr<EndpointNotificationClient>> endpoint_clients;
    std::map<std::string, std::vector<std::shared_ptr<SessionCreatedNotifier>>, std::less<>> session_notifiers;
    std::map<std::uint32_t, std::vector<std::shared_ptr<SessionEventSink>>> session_sinks;
    std::map<std::uint32_t, std::string> sink_names;
    std::string default_sink;
    std::string default_source;
    bool defaults_heard = false;  // the defaults above come from an event, not from the first look

    template <class F>
    void tell_endpoint_clients(F&& event) {
        std::vector<std::shared_ptr<EndpointNotificationClient>> clients;
        {
            const std::lock_guard lock(mutex);
            clients = endpoint_clients;
        }
        for (const auto& client : clients) event(*client);
    }
    template <class F>
    void tell_session(std::uint32_t index, F&& event) {
        std::vector<std::shared_ptr<SessionEventSink>> sinks;
        {
            const std::lock_guard lock(mutex);
            if (const auto found = session_sinks.find(index); found != session_sinks.end()) sinks = found->second;
        }
        for (const auto& sink : sinks) event(*sink);
    }
};

class PulseSessionControl final : public AudioSessionControl {
public:
    PulseSessionControl(std::shared_ptr<Watch> watch, std::uint32_t index) : watch_(std::move(watch)), index_(index) {}

    // The sink input's index, shifted so that no identity is 0.
    std::expected<std::uintptr_t, AudioCallError> identity() override { return std::uintptr_t{index_} + 1; }
    std::expected<void, AudioCallError> register_events(std::shared_ptr<SessionEventSink> sink) override {
        const std::lock_guard lock(watch_->mutex);
        watch_->session_sinks[index_].push_back(std::move(sink));
        return {};
    }
    std::expected<void, AudioCallError> unregister_events(const std::shared_ptr<SessionEventSink>& sink) override {
        const std::lock_guard lock(watch_->mutex);
        forget(watch_->session_sinks[index_], sink);
        return {};
    }

private:
    std::shared_ptr<Watch> watch_;
    std::uint32_t index_;
};

void on_server_info(pa_context*, const pa_server_info* info, void* data) {
    auto* watch = static_cast<Watch*>(data);
    if (info == nullptr) return;
    const std::string sink = info->default_sink_name == nullptr ? "" : info->default_sink_name;
    const std::string source = info->default_source_name == nullptr ? "" : info->default_source_name;
    bool changed = false;
    {
        const std::lock_guard lock(watch->mutex);
        changed = sink != watch->default_sink || source != watch->default_source;
        watch->defaults_heard = true;
        watch->default_sink = sink;
        watch->default_source = source;
    }
    if (changed) watch->tell_endpoint_clients([](auto& client) { client.on_default_device_changed(); });
}

void on_sink_info(pa_context*, const pa_sink_info* info, int, void* data) {
    auto* watch = static_cast<Watch*>(data);
    if (info == nullptr || info->name == nullptr) return;
    const std::lock_guard lock(watch->mutex);
    watch->sink_names[info->index] = info->name;
}

// The shared watch of a new sink input's event, kept alive until its info arrives.
struct NewSession {
    std::shared_ptr<Watch> watch;
};

void on_new_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
    auto* pending = static_cast<NewSession*>(data);
    if (eol != 0 || info == nullptr) {
        if (eol != 0) delete pending;
        return;
    }
    std::vector<std::shared_ptr<SessionCreatedNotifier>> notifiers;
    {
        const std::lock_guard lock(pending->watch->mutex);
        const auto sink = pending->watch->sink_names.find(info->sink);
        if (sink != pending->watch->sink_names.end())
            if (const auto found = pending->watch->session_notifiers.find(sink->second);
                found != pending->watch->session_notifiers.end())
                notifiers = found->second;
    }
    for (const auto& notifier : notifiers)
        notifier->on_session_created(std::make_shared<PulseSessionControl>(pending->watch, info->index));
}

class PulseSessionManager final : public AudioSessionManager {
public:
    PulseSessionManager(std::shared_ptr<Watch> watch, std::shared_ptr<PulseClient> client, std::string sink)
        : watch_(std::move(watch)), client_(std::move(client)), sink_(std::move(sink)) {}

    std::expected<void, AudioCallError> register_session_notification(
        std::shared_ptr<SessionCreatedNotifier> notifier) override {
        const std::lock_guard lock(watch_->mutex);
        watch_->session_notifiers[sink_].push_back(std::move(notifier));
        return {};
    }
    std::expected<void, AudioCallError> unregister_session_notification(
        const std::shared_ptr<SessionCreatedNotifier>& notifier) override {
        const std::lock_guard lock(watch_->mutex);
        forget(watch_->session_notifiers[sink_], notifier);
        return {};
    }
    std::expected<std::int64_t, AudioCallError> session_count() override {
        return static_cast<std::int64_t>(TRY(inputs("count existing audio sessions")).size());
    }
    std::expected<std::shared_ptr<AudioSessionControl>, AudioCallError> session(std::size_t index) override {
        const auto playing = TRY(inputs("read an existing audio session"));
        if (index >= playing.size()) return std::unexpected(element_not_found("read an existing audio session"));
        return std::make_shared<PulseSessionControl>(watch_, playing[index]);
    }

private:
    // The sink inputs playing on this manager's sink now.
    std::expected<std::vector<std::uint32_t>, AudioCallError> inputs(std::string_view label) {
        auto snapshot = client_->snapshot();
        if (!snapshot) return std::unexpected(pulse_call_error(label, snapshot.error()));
        std::vector<std::uint32_t> found;
        const PulseDevice* sink = snapshot->sink(sink_);
        for (const auto& input : snapshot->sink_inputs)
            if (sink != nullptr && input.sink == sink->index) found.push_back(input.index);
        return found;
    }

    std::shared_ptr<Watch> watch_;
    std::shared_ptr<PulseClient> client_;
    std::string sink_;
};

void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data);

class PulseNotificationEnumerator final : public AudioNotificationEnumerator {
public:
    PulseNotificationEnumerator(std::shared_ptr<Watch> watch, std::shared_ptr<PulseClient> client)
        : watch_(std::move(watch)), client_(std::move(client)) {}
    ~PulseNotificationEnumerator() override {
        const PulseClient::Lock lock(*client_);
        pa_context_set_subscribe_callback(client_->context(), nullptr, nullptr);
    }

    std::expected<void, AudioCallError> register_endpoint_callback(
        std::shared_ptr<EndpointNotificationClient> client) override {
        const std::lock_guard lock(watch_->mutex);
        watch_->endpoint_clients.push_back(std::move(client));
        return {};
    }
    std::expected<void, AudioCallError> unregister_endpoint_callback(
        const std::shared_ptr<EndpointNotificationClient>& client) override {
        const std::lock_guard lock(watch_->mutex);
        forget(watch_->endpoint_clients, client);
        return {};
    }
    std::expected<std::size_t, AudioCallError> count_render_endpoints() override {
        auto snapshot = client_->snapshot();
        if (!snapshot)
            return std::unexpected(pulse_call_error("enumerate render endpoints for session events", snapshot.error()));
        return snapshot->sinks.size();
    }
    std::expected<std::string, AudioCallError> render_endpoint_id(std::size_t index) override {
        auto snapshot = client_->snapshot();
        if (!snapshot)
            return std::unexpected(pulse_call_error("read a render endpoint for session events", snapshot.error()));
        if (index >= snapshot->sinks.size())
            return std::unexpected(element_not_found("read a render endpoint for session events"));
        return snapshot->sinks[index].name;
    }
    std::expected<std::shared_ptr<AudioSessionManager>, AudioCallError> activate_session_manager(
        std::string_view endpoint_id) override {
        return std::make_shared<PulseSessionManager>(watch_, client_, std::string(endpoint_id));
    }
    // Starts the events; they reach the watch through this enumerator's own handle on it.
    std::expected<void, PulseError> subscribe() {
        const auto mask =
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
        return client_->subscribe(mask, &on_event, &watch_);
    }

private:
    std::shared_ptr<Watch> watch_;
    std::shared_ptr<PulseClient> client_;
};

// Lets a request run on without waiting for it; a request that could not be sent is nothing.
void let_run(pa_operation* operation) {
    if (operation != nullptr) pa_operation_unref(operation);
}

void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    auto* watch = static_cast<std::shared_ptr<Watch>*>(data);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const bool added = kind == PA_SUBSCRIPTION_EVENT_NEW;
    const bool removed = kind == PA_SUBSCRIPTION_EVENT_REMOVE;
    switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SINK:
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            if (facility == PA_SUBSCRIPTION_EVENT_SINK && added)
                let_run(pa_context_get_sink_info_by_index(context, index, &on_sink_info, watch->get()));
            if (added) (*watch)->tell_endpoint_clients([](auto& client) { client.on_device_added(); });
            if (removed) (*watch)->tell_endpoint_clients([](auto& client) { client.on_device_removed(); });
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            let_run(pa_context_get_server_info(context, &on_server_info, watch->get()));
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            if (added) {
                auto* pending = new NewSession{*watch};
                pa_operation* operation = pa_context_get_sink_input_info(context, index, &on_new_sink_input, pending);
                if (operation == nullptr) delete pending;
                let_run(operation);
            } else if (removed) {
                (*watch)->tell_session(index, [](auto& sink) { sink.on_session_disconnected(); });
                const std::lock_guard lock((*watch)->mutex);
                (*watch)->session_sinks.erase(index);
            } else {
                (*watch)->tell_session(index, [](auto& sink) { sink.on_state_changed(); });
            }
            break;
        default: break;
    }
}

class PulseAudioNotifications final : public AudioNotificationPort {
public:
    // Subscribes before it looks, so that nothing changed in between goes unheard: a default
    // the events have already told outranks the look's, which may be older.
    std::expected<std::unique_ptr<AudioNotificationEnumerator>, AudioCallError> open() override {
        auto connected = PulseClient::connect("zelvo audio watch", std::chrono::seconds(5));
        if (!connected) return std::unexpected(pulse_call_error("create the MMDevice enumerator", connected.error()));
        std::shared_ptr<PulseClient> client = std::move(*connected);
        auto watch = std::make_shared<Watch>();
        auto enumerator = std::make_unique<PulseNotificationEnumerator>(watch, client);
        if (auto subscribed = enumerator->subscribe(); !subscribed)
            return std::unexpected(pulse_call_error("register the endpoint notification callback", subscribed.error()));
        auto snapshot = client->snapshot();
        if (!snapshot) return std::unexpected(pulse_call_error("create the MMDevice enumerator", snapshot.error()));
        const std::lock_guard lock(watch->mutex);
        if (!watch->defaults_heard) {
            watch->default_sink = snapshot->default_sink;
            watch->default_source = snapshot->default_source;
        }
        for (const auto& sink : snapshot->sinks) watch->sink_names.try_emplace(sink.index, sink.name);
        return enumerator;
    }
};

}  // namespace

std::shared_ptr<AudioNotificationPort> make_pulse_audio_notifications() {
    return std::make_shared<PulseAudioNotifications>();
}

}  // namespace zelvo::platform
