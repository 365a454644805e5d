/*
 * Turns libpulse's asynchronous requests into blocking calls. A request method takes a Lock,
 * starts an operation and passes it to finish(), which sleeps in wait_for() while the loop thread
 * runs the callbacks. Those copy the server's answer into a structure on the caller's stack and
 * call signal(), and the woken caller checks its condition again. Both threads touch the context
 * and those structures under the loop's lock. PulseLink sits on top, handing out one shared
 * connection and replacing it once it is no longer ready.
 */
#include "platform/linux/pulse_client.hpp"

#include <charconv>
#include <cstring>

namespace zelvo::platform {
namespace {

// A missing list and a missing key both give an empty string. The text is copied because it
// belongs to the property list, which libpulse frees after the callback.
std::string property(const pa_proplist* properties, const char* key) {
    const char* value = properties == nullptr ? nullptr : pa_proplist_gets(properties, key);
    return value == nullptr ? std::string() : std::string(value);
}

// Zero means no usable id. The whole text must be a number in range: "1234" gives 1234, while
// "12a", an empty text and "4294967296" all give 0.
std::uint32_t process_id_property(const pa_proplist* properties) {
    const std::string text = property(properties, PA_PROP_APPLICATION_PROCESS_ID);
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return id;
}

// A plain ratio of the server's volume units, not decibels. Two channels at 65536 and 32768
// average 49152, which gives 0.75; an amplified device goes above 1.0.
float average_level(const pa_cvolume& volume) {
    return static_cast<float>(pa_cvolume_avg(&volume)) / static_cast<float>(PA_VOLUME_NORM);
}

// Fills a device with what sinks and sources share.
template <class Info>
PulseDevice device_of(const Info& info) {
    PulseDevice device;
    device.index = info.index;
    device.name = info.name == nullptr ? "" : info.name;
    // Needs the name set above, since a device without a description shows its name instead.
    device.description = info.description == nullptr ? device.name : info.description;
    device.spec = info.sample_spec;
    device.volume = average_level(info.volume);
    device.muted = info.mute != 0;
    // An absent or empty vendor leaves the optional unset, whereas bus and form factor fall back
    // to an empty string.
    if (auto vendor = property(info.proplist, PA_PROP_DEVICE_VENDOR_NAME); !vendor.empty()) device.vendor = vendor;
    device.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
    device.form_factor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    return device;
}

// A list request's callback state: the snapshot it fills and the client to signal.
struct Collect {
    PulseClient* client;
    PulseSnapshot* snapshot;
};

void on_server(pa_context*, const pa_server_info* info, void* data) {
    auto* collect = static_cast<Collect*>(data);
    if (info != nullptr) {
        collect->snapshot->server_name = info->server_name == nullptr ? "" : info->server_name;
        collect->snapshot->default_sink = info->default_sink_name == nullptr ? "" : info->default_sink_name;
        collect->snapshot->default_source = info->default_source_name == nullptr ? "" : info->default_source_name;
    }
    collect->client->signal();
}

// Runs once for each sink and once more with a null info to end the list. That last call adds
// nothing but still signals, so the waiting thread can see the operation's end.
void on_sink(pa_context*, const pa_sink_info* info, int, void* data) {
    auto* collect = static_cast<Collect*>(data);
    if (info != nullptr) {
        PulseDevice device = device_of(*info);
        device.monitor_source = info->monitor_source_name == nullptr ? "" : info->monitor_source_name;
        collect->snapshot->sinks.push_back(std::move(device));
    }
    collect->client->signal();
}

void on_source(pa_context*, const pa_source_info* info, int, void* data) {
    auto* collect = static_cast<Collect*>(data);
    if (info != nullptr) {
        PulseDevice device = device_of(*info);
        // The server gives PA_INVALID_INDEX here for a source that is not a sink's monitor.
        device.is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        collect->snapshot->sources.push_back(std::move(device));
    }
    collect->client->signal();
}

void on_sink_input(pa_context*, const pa_sink_input_info* info, int, void* data) {
    auto* collect = static_cast<Collect*>(data);
    if (info != nullptr) {
        collect->snapshot->sink_inputs.push_back({
            .index = info->index,
            .sink = info->sink,
            .client = info->client,
            .process_id = process_id_property(info->proplist),
            .application_name = property(info->proplist, PA_PROP_APPLICATION_NAME),
            .binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
            .media_role = property(info->proplist, PA_PROP_MEDIA_ROLE),
            .volume = average_level(info->volume),
            .muted = info->mute != 0,
            .has_volume = info->has_volume != 0,
        });
    }
    collect->client->signal();
}

void on_client(pa_context*, const pa_client_info* info, int, void* data) {
    auto* collect = static_cast<Collect*>(data);
    if (info != nullptr)
        collect->snapshot->clients.push_back(
            {info->index, process_id_property(info->proplist), property(info->proplist, PA_PROP_APPLICATION_NAME)});
    collect->client->signal();
}

// For requests without an answer to keep, so the user data is the client itself and not a Collect.
void on_success(pa_context*, int, void* client) { static_cast<PulseClient*>(client)->signal(); }

void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* client) {
    static_cast<PulseClient*>(client)->signal();
}

// The stored entry of one stream-restore key, as read.
struct StoredEntry {
    PulseClient* client;
    std::string key;
    bool found = false;
    std::optional<std::string> device{};
    pa_channel_map map{};
    pa_cvolume volume{};
    bool muted = false;
};

// The server sends its whole stream-restore table, one call per entry, so the key is compared here
// and other entries are passed over.
void on_restore_entry(pa_context*, const pa_ext_stream_restore_info* info, int, void* data) {
    auto* entry = static_cast<StoredEntry*>(data);
    if (info != nullptr && info->name != nullptr && entry->key == info->name) {
        entry->found = true;
        // An entry can hold a volume without a device. The optional then stays unset although
        // found is true.
        if (info->device != nullptr && info->device[0] != '\0') entry->device = info->device;
        entry->map = info->channel_map;
        entry->volume = info->volume;
        entry->muted = info->mute != 0;
    }
    entry->client->signal();
}

}  // namespace

std::string pulse_error_text(int code) {
    const char* text = pa_strerror(code);
    return text == nullptr ? "Unknown error" : text;
}

// Returns a pointer into the snapshot's own vector, or null when no sink matches. It must not be
// used after the snapshot is gone or its vector has changed.
const PulseDevice* PulseSnapshot::sink(std::string_view name) const {
    for (const auto& s : sinks)
        if (s.name == name) return &s;
    return nullptr;
}

const PulseDevice* PulseSnapshot::sink(std::uint32_t index) const {
    for (const auto& s : sinks)
        if (s.index == index) return &s;
    return nullptr;
}

const PulseDevice* PulseSnapshot::source(std::string_view name) const {
    for (const auto& s : sources)
        if (s.name == name) return &s;
    return nullptr;
}

// On the loop thread the lock is already held during callbacks, and libpulse forbids taking it
// there, so taken_ records whether this object has to release it. This makes a Lock usable in
// callbacks, but not the methods that wait: they would block the very thread that has to wake
// them.
PulseClient::Lock::Lock(PulseClient& client)
    : client_(client), taken_(pa_threaded_mainloop_in_thread(client.loop_) == 0) {
    if (taken_) pa_threaded_mainloop_lock(client_.loop_);
}

PulseClient::Lock::~Lock() {
    if (taken_) pa_threaded_mainloop_unlock(client_.loop_);
}

// Each early return destroys the partly built client, whose destructor copes with a null context
// or loop. The limit counts from the start of the loop.
std::expected<std::unique_ptr<PulseClient>, PulseError> PulseClient::connect(std::string_view client_name,
                                                                             std::chrono::milliseconds limit) {
    std::unique_ptr<PulseClient> client(new PulseClient);
    client->loop_ = pa_threaded_mainloop_new();
    if (client->loop_ == nullptr) return std::unexpected(PulseError{"the main loop could not be made", 0});
    pa_proplist* properties = pa_proplist_new();
    // A string_view need not end in a null character, and libpulse takes C strings.
    const std::string name(client_name);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, name.c_str());
    client->context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(client->loop_), name.c_str(), properties);
    pa_proplist_free(properties);
    if (client->context_ == nullptr) return std::unexpected(PulseError{"the context could not be made", 0});
    // Set before connecting so that no state change goes by without a signal.
    pa_context_set_state_callback(client->context_, &PulseClient::state_changed, client.get());
    if (pa_context_connect(client->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(client->last_error());
    if (pa_threaded_mainloop_start(client->loop_) < 0)
        return std::unexpected(PulseError{"the main loop could not be started", 0});
    // The loop already runs, so the context may be ready before this lock is taken. Nothing is
    // lost, because wait_for() tests the condition before it sleeps. Declared after client, the
    // lock is also released before a failed client is destroyed.
    const Lock lock(*client);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!client->wait_for([&] { return pa_context_get_state(client->context_) == PA_CONTEXT_READY; }, deadline)) {
        PulseError error = client->last_error();
        // Code 0 means libpulse recorded no error, so the wait ran out of time and the library's
        // text would not say so.
        if (error.code == 0) error.text = "no sound server answered in time";
        return std::unexpected(std::move(error));
    }
    return client;
}

PulseClient::~PulseClient() {
    if (context_ != nullptr) {
        {
            // This scope must end before the loop is stopped: the loop thread needs the lock to
            // finish, so stopping it with the lock held would deadlock.
            const Lock lock(*this);
            // Cleared first, since disconnecting changes the state and would call back into an
            // object being destroyed.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
    }
    if (loop_ != nullptr) {
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
}

void PulseClient::state_changed(pa_context*, void* self) { static_cast<PulseClient*>(self)->signal(); }

bool PulseClient::alive() {
    const Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// Reads the context's latest error, so call it under the lock and before another request can
// replace that error.
PulseError PulseClient::last_error() {
    const int code = pa_context_errno(context_);
    return {pulse_error_text(code), code};
}

// Wakes all threads waiting on the loop, whichever request the signal was meant for. Each one
// tests its own condition again.
void PulseClient::signal() { pa_threaded_mainloop_signal(loop_, 0); }

bool PulseClient::wait_for(const std::function<bool()>& done,
                           std::optional<std::chrono::steady_clock::time_point> deadline) {
    pa_time_event* timer = nullptr;
    if (deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(*deadline - std::chrono::steady_clock::now());
        // The wait below ends only on a signal, so a timer has to send one at the deadline. A
        // deadline already past gives a negative remainder; it is raised to 0, as the unsigned
        // cast would turn it into a huge delay.
        timer = pa_context_rttime_new(
            context_, pa_rtclock_now() + static_cast<pa_usec_t>(std::max<std::int64_t>(0, left.count())), &on_timer,
            this);
    }
    bool held = true;
    // The condition is tested before the context and the clock, so a result that arrives right at
    // the deadline still counts as success.
    while (!done()) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
            (deadline && std::chrono::steady_clock::now() >= *deadline)) {
            held = false;
            break;
        }
        // Gives up the lock while sleeping, which lets the loop thread run callbacks, and holds it
        // again on return.
        pa_threaded_mainloop_wait(loop_);
    }
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return held;
}

// Takes over the caller's reference to the operation and drops it after reading the final state. A
// null operation means the request was never sent. There is no deadline: the wait ends with the
// operation or with the context.
std::expected<void, PulseError> PulseClient::finish(pa_operation* operation) {
    if (operation == nullptr) return std::unexpected(last_error());
    const bool done = wait_for([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    const bool cancelled = pa_operation_get_state(operation) == PA_OPERATION_CANCELLED;
    pa_operation_unref(operation);
    if (!done || cancelled) return std::unexpected(last_error());
    return {};
}

// The five requests run in turn and the first failure discards what was read. The lock is given up
// during each wait, so the lists can differ in age: a sink input may name a sink that is not in
// sinks.
std::expected<PulseSnapshot, PulseError> PulseClient::snapshot() {
    PulseSnapshot snapshot;
    Collect collect{this, &snapshot};
    const Lock lock(*this);
    auto server = finish(pa_context_get_server_info(context_, &on_server, &collect));
    if (!server) return std::unexpected(server.error());
    auto sinks = finish(pa_context_get_sink_info_list(context_, &on_sink, &collect));
    if (!sinks) return std::unexpected(sinks.error());
    auto sources = finish(pa_context_get_source_info_list(context_, &on_source, &collect));
    if (!sources) return std::unexpected(sources.error());
    auto inputs = finish(pa_context_get_sink_input_info_list(context_, &on_sink_input, &collect));
    if (!inputs) return std::unexpected(inputs.error());
    auto clients = finish(pa_context_get_client_info_list(context_, &on_client, &collect));
    if (!clients) return std::unexpected(clients.error());
    return snapshot;
}

std::expected<void, PulseError> PulseClient::set_default_sink(const std::string& name) {
    const Lock lock(*this);
    return finish(pa_context_set_default_sink(context_, name.c_str(), &on_success, this));
}

std::expected<void, PulseError> PulseClient::set_default_source(const std::string& name) {
    const Lock lock(*this);
    return finish(pa_context_set_default_source(context_, name.c_str(), &on_success, this));
}

std::expected<void, PulseError> PulseClient::move_sink_input(std::uint32_t index, const std::string& sink) {
    const Lock lock(*this);
    return finish(pa_context_move_sink_input_by_name(context_, index, sink.c_str(), &on_success, this));
}

std::expected<void, PulseError> PulseClient::subscribe(pa_subscription_mask_t mask, pa_context_subscribe_cb_t callback,
                                                       void* data) {
    const Lock lock(*this);
    // Installed before the events are requested, so the first one finds it. A context has one such
    // callback, so a second call replaces both callback and data, and data must stay valid while
    // events can arrive.
    pa_context_set_subscribe_callback(context_, callback, data);
    return finish(pa_context_subscribe(context_, mask, &on_success, this));
}

bool PulseClient::has_stream_restore() {
    std::uint32_t version = PA_INVALID_INDEX;
    struct Probe {
        PulseClient* client;
        std::uint32_t* version;
    } probe{this, &version};
    const Lock lock(*this);
    auto tested = finish(pa_ext_stream_restore_test(
        context_,
        [](pa_context*, std::uint32_t answered, void* data) {
            auto* p = static_cast<Probe*>(data);
            *p->version = answered;
            p->client->signal();
        },
        &probe));
    // Both tests are needed: the request can complete while the answered version is still
    // PA_INVALID_INDEX, which means the extension is not there.
    return tested && version != PA_INVALID_INDEX;
}

std::expected<std::optional<std::string>, PulseError> PulseClient::stored_device(const std::string& key) {
    StoredEntry entry{this, key};
    const Lock lock(*this);
    auto read = finish(pa_ext_stream_restore_read(context_, &on_restore_entry, &entry));
    if (!read) return std::unexpected(read.error());
    // Empty both for an unknown key and for an entry that stores no device.
    return entry.device;
}

// Reads the entry first because a write replaces all of it: sending the device alone would lose
// the stored volume and mute.
std::expected<void, PulseError> PulseClient::store_device(const std::string& key,
                                                          const std::optional<std::string>& device) {
    StoredEntry entry{this, key};
    const Lock lock(*this);
    auto read = finish(pa_ext_stream_restore_read(context_, &on_restore_entry, &entry));
    if (!read) return std::unexpected(read.error());
    if (!entry.found) {
        // A new key gets a map and a volume of zero channels, so the entry carries no volume.
        pa_channel_map_init(&entry.map);
        pa_cvolume_init(&entry.volume);
    }
    const pa_ext_stream_restore_info info{key.c_str(), entry.map, entry.volume, device ? device->c_str() : nullptr,
                                          entry.muted ? 1 : 0};
    // PA_UPDATE_REPLACE overwrites this key's entry and leaves other keys alone. The two ones are
    // the entry count and the request to apply it at once.
    return finish(pa_ext_stream_restore_write(context_, PA_UPDATE_REPLACE, &info, 1, 1, &on_success, this));
}

// The mutex is held while connecting, so concurrent callers wait up to about five seconds and then
// share the result. After a failure client_ stays empty and the next call tries again.
std::expected<std::shared_ptr<PulseClient>, PulseError> PulseLink::client() {
    const std::lock_guard lock(mutex_);
    if (client_ && client_->alive()) return client_;
    // Drops only this reference. A caller still holding the old client keeps it until it lets go.
    client_.reset();
    auto connected = PulseClient::connect(client_name_, std::chrono::seconds(5));
    if (!connected) return std::unexpected(connected.error());
    client_ = std::move(*connected);
    return client_;
}

// The query runs outside the mutex, and the local shared pointer keeps the connection alive even
// if another thread replaces it meanwhile.
std::expected<PulseSnapshot, PulseError> PulseLink::snapshot() {
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    return (*connected)->snapshot();
}

}  // namespace zelvo::platform
