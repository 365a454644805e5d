/*
 * Turns differences between two readings of the simulated model into notification callbacks. The
 * enumerator, session manager and session control are thin handles: each holds an id or a listing
 * and a reference to SimAudioNotifications, which owns the registrations, so none of them may
 * outlive it. One delivery thread takes a reading, lets compare collect the due callbacks while
 * the mutex is held, and runs them after releasing it. Registrations, queued raises and the round
 * counters share that mutex, and wake_ signals both the thread and callers waiting in settle.
 */
#include "platform/sim/sim_audio_notifications.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <utility>

namespace zelvo::platform {
namespace {

// How often the model is read while someone listens; changes from other processes are seen
// no later than this.
constexpr auto poll_interval = std::chrono::milliseconds(20);
// What the system answers for an index past the end of a collection.
constexpr std::uint32_t invalid_argument = 0x80070057;

// Compares by pointer and removes the first match only, so an object registered twice needs two
// removals.
template <class T>
bool erase_one(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
    const auto found = std::ranges::find(list, item);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

// Holds the session's id rather than the session, so different controls for one session act on the
// same registrations, and a control still answers after its session has ended.
class SimSessionControl final : public AudioSessionControl {
public:
    SimSessionControl(SimAudioNotifications& owner, std::string instance_id)
        : owner_(owner), instance_id_(std::move(instance_id)) {}
    std::expected<std::uintptr_t, AudioCallError> identity() override {
        if (auto called = owner_.call("query an audio-session COM identity"); !called)
            return std::unexpected(std::move(called).error());
        // control_of makes a new object each time, so comparing control pointers cannot show that
        // two controls mean the same session; this number can.
        return owner_.identity_of(instance_id_);
    }
    std::expected<void, AudioCallError> register_events(std::shared_ptr<SessionEventSink> sink) override {
        if (auto called = owner_.call("register an audio-session event callback"); !called) return called;
        owner_.add_sink(instance_id_, std::move(sink));
        return {};
    }
    std::expected<void, AudioCallError> unregister_events(const std::shared_ptr<SessionEventSink>& sink) override {
        // A fault armed at this label returns before the removal, so after a failed unregister the
        // sink is still registered. A sink that was never registered is no error.
        if (auto called = owner_.call("unregister an audio-session event callback"); !called) return called;
        (void)owner_.remove_sink(instance_id_, sink);
        return {};
    }

private:
    SimAudioNotifications& owner_;
    std::string instance_id_;
};

class SimSessionManager final : public AudioSessionManager {
public:
    SimSessionManager(SimAudioNotifications& owner, std::string endpoint_id)
        : owner_(owner), endpoint_id_(std::move(endpoint_id)) {}
    std::expected<void, AudioCallError> register_session_notification(
        std::shared_ptr<SessionCreatedNotifier> notifier) override {
        if (auto called = owner_.call("register a session-created callback"); !called) return called;
        owner_.add_notifier(endpoint_id_, std::move(notifier));
        return {};
    }
    std::expected<void, AudioCallError> unregister_session_notification(
        const std::shared_ptr<SessionCreatedNotifier>& notifier) override {
        if (auto called = owner_.call("unregister a session-created callback"); !called) return called;
        (void)owner_.remove_notifier(endpoint_id_, notifier);
        return {};
    }
    std::expected<std::int64_t, AudioCallError> session_count() override {
        if (auto called = owner_.call("enumerate existing audio sessions"); !called)
            return std::unexpected(std::move(called).error());
        if (auto called = owner_.call("count existing audio sessions"); !called)
            return std::unexpected(std::move(called).error());
        // The sessions are read again here and in session, not kept between the two. A session
        // that ends after the count can make the last index invalid or shift the later ones.
        return static_cast<std::int64_t>(owner_.system().sessions_on(endpoint_id_).size());
    }
    std::expected<std::shared_ptr<AudioSessionControl>, AudioCallError> session(std::size_t index) override {
        constexpr std::string_view label = "read an existing audio session";
        if (auto called = owner_.call(label); !called) return std::unexpected(std::move(called).error());
        const auto sessions = owner_.system().sessions_on(endpoint_id_);
        // With two sessions the valid indexes are 0 and 1; index 2 gets the error.
        if (index >= sessions.size())
            return std::unexpected(AudioCallError{std::string(label), "The parameter is incorrect.", invalid_argument});
        return owner_.control_of(sessions[index].instance_id);
    }

private:
    SimAudioNotifications& owner_;
    std::string endpoint_id_;
};

class SimNotificationEnumerator final : public AudioNotificationEnumerator {
public:
    explicit SimNotificationEnumerator(SimAudioNotifications& owner) : owner_(owner) {}
    std::expected<void, AudioCallError> register_endpoint_callback(
        std::shared_ptr<EndpointNotificationClient> client) override {
        if (auto called = owner_.call("register the endpoint notification callback"); !called) return called;
        owner_.add_endpoint_client(std::move(client));
        return {};
    }
    std::expected<void, AudioCallError> unregister_endpoint_callback(
        const std::shared_ptr<EndpointNotificationClient>& client) override {
        if (auto called = owner_.call("unregister the endpoint notification callback"); !called) return called;
        (void)owner_.remove_endpoint_client(client);
        return {};
    }
    std::expected<std::size_t, AudioCallError> count_render_endpoints() override {
        if (auto called = owner_.call("enumerate render endpoints for session events"); !called)
            return std::unexpected(std::move(called).error());
        if (auto called = owner_.call("count render endpoints for session events"); !called)
            return std::unexpected(std::move(called).error());
        // Keeps this listing so that the indexes in render_endpoint_id stay steady while the model
        // changes. Another count replaces it, and before the first count it is empty, so every
        // index is refused.
        listed_ = owner_.system().active_endpoints(DataFlow::Render);
        return listed_.size();
    }
    std::expected<std::string, AudioCallError> render_endpoint_id(std::size_t index) override {
        constexpr std::string_view label = "read a render endpoint for session events";
        if (auto called = owner_.call(label); !called) return std::unexpected(std::move(called).error());
        if (index >= listed_.size())
            return std::unexpected(AudioCallError{std::string(label), "The parameter is incorrect.", invalid_argument});
        // This label is reached only with a valid index, so a fault armed here stays armed through
        // calls with a bad one.
        if (auto called = owner_.call("read a render endpoint identity"); !called)
            return std::unexpected(std::move(called).error());
        return listed_[index].id;
    }
    std::expected<std::shared_ptr<AudioSessionManager>, AudioCallError> activate_session_manager(
        std::string_view endpoint_id) override {
        if (auto called = owner_.call("activate a render session manager"); !called)
            return std::unexpected(std::move(called).error());
        // The id is not checked against the model; a manager for an unknown endpoint opens
        // normally and counts the sessions filed under that id.
        return std::make_shared<SimSessionManager>(owner_, std::string(endpoint_id));
    }

private:
    SimAudioNotifications& owner_;
    std::vector<SimEndpoint> listed_;  // the enumeration the indexes refer to
};

}  // namespace

// The callbacks one comparison of two readings makes.
struct SimAudioNotifications::Round {
    // Each entry holds its own shared pointer to its target, so the target stays alive and the
    // call can run without the mutex even if it is unregistered meanwhile.
    std::vector<std::function<void()>> calls;
};

SimAudioNotifications::SimAudioNotifications(std::shared_ptr<SimAudioSystem> system) : system_(std::move(system)) {}

SimAudioNotifications::~SimAudioNotifications() {
    {
        // The flag is set under the mutex so that the thread cannot test it, find it false and
        // then miss the wake-up before it sleeps.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The thread exists only if something started it. Since it is joined here, the object must not
    // be destroyed from inside one of its own callbacks.
    if (delivery_.joinable()) delivery_.join();
}

std::expected<std::unique_ptr<AudioNotificationEnumerator>, AudioCallError> SimAudioNotifications::open() {
    if (auto called = call("initialize COM"); !called) return std::unexpected(std::move(called).error());
    if (auto called = call("create the MMDevice enumerator"); !called)
        return std::unexpected(std::move(called).error());
    // The enumerator refers back to this object, which must stay alive while the enumerator or
    // anything obtained from it is in use.
    return std::make_unique<SimNotificationEnumerator>(*this);
}

std::expected<void, AudioCallError> SimAudioNotifications::call(std::string_view label) const {
    return system_->call(label);
}

// The caller holds mutex_, which keeps two callers from both starting a thread. The new thread
// waits for that mutex before its first round.
void SimAudioNotifications::start_delivery_locked() {
    if (delivery_.joinable()) return;
    delivery_ = std::thread([this] { deliver(); });
}

void SimAudioNotifications::add_endpoint_client(std::shared_ptr<EndpointNotificationClient> client) {
    // What the client hears about starts from the model as it is now.
    SimRoutingView now = system_->routing_view();
    const std::lock_guard lock(mutex_);
    // With other listeners present the older reading is kept; replacing it would swallow changes
    // they have not been told about yet.
    if (!last_view_) last_view_ = std::move(now);
    clients_.push_back(std::move(client));
    start_delivery_locked();
    wake_.notify_all();
}

bool SimAudioNotifications::remove_endpoint_client(const std::shared_ptr<EndpointNotificationClient>& client) {
    const std::lock_guard lock(mutex_);
    return erase_one(clients_, client);
}

void SimAudioNotifications::add_notifier(const std::string& endpoint_id,
                                         std::shared_ptr<SessionCreatedNotifier> notifier) {
    const std::lock_guard lock(mutex_);
    // Registering a notifier does not start the thread. Polling depends on a registered endpoint
    // client, so a notifier alone brings no callbacks.
    notifiers_[endpoint_id].push_back(std::move(notifier));
}

bool SimAudioNotifications::remove_notifier(const std::string& endpoint_id,
                                            const std::shared_ptr<SessionCreatedNotifier>& notifier) {
    const std::lock_guard lock(mutex_);
    return erase_one(notifiers_[endpoint_id], notifier);
}

void SimAudioNotifications::add_sink(const std::string& instance_id, std::shared_ptr<SessionEventSink> sink) {
    const std::lock_guard lock(mutex_);
    sinks_[instance_id].push_back(std::move(sink));
    // Counts up and is not lowered by remove_sink: one sink added, removed and added again gives 2
    // here and one current sink.
    ++registrations_ever_;
}

bool SimAudioNotifications::remove_sink(const std::string& instance_id, const std::shared_ptr<SessionEventSink>& sink) {
    const std::lock_guard lock(mutex_);
    return erase_one(sinks_[instance_id], sink);
}

std::uintptr_t SimAudioNotifications::identity_of(const std::string& instance_id) {
    const std::lock_guard lock(mutex_);
    // The number comes from the map's size before insertion: the first session gets 0x1000, the
    // second 0x1010. For a known id try_emplace leaves the stored number alone. Entries are not
    // erased, so sizes do not repeat and numbers stay distinct.
    const auto [found, added] = identities_.try_emplace(instance_id, 0x1000 + identities_.size() * 0x10);
    return found->second;
}

std::shared_ptr<AudioSessionControl> SimAudioNotifications::control_of(const std::string& instance_id) {
    return std::make_shared<SimSessionControl>(*this, instance_id);
}

void SimAudioNotifications::raise_endpoint_notification(int kind) {
    {
        const std::lock_guard lock(mutex_);
        raised_kinds_.push_back(kind);
        start_delivery_locked();
    }
    wake_.notify_all();
}

void SimAudioNotifications::raise_session_state_change(std::string_view instance_id) {
    {
        const std::lock_guard lock(mutex_);
        raised_sessions_.emplace_back(instance_id);
        start_delivery_locked();
    }
    wake_.notify_all();
}

void SimAudioNotifications::settle() {
    std::unique_lock lock(mutex_);
    start_delivery_locked();
    // If four rounds were asked for, the target is 5. A round already reading the model noted 4 at
    // its start and finishes as 4, so the wait goes on until a later round has noted 5. Calling
    // this from a callback would block the very thread it waits for.
    const std::uint64_t target = ++rounds_asked_;
    wake_.notify_all();
    wake_.wait(lock, [&] { return rounds_done_ >= target || stopping_; });
}

SimAudioNotifications::Registrations SimAudioNotifications::registrations() const {
    const std::lock_guard lock(mutex_);
    Registrations out;
    out.endpoint_clients = clients_.size();
    for (const auto& [id, list] : notifiers_) out.session_notifiers += list.size();
    for (const auto& [id, list] : sinks_) out.session_sinks += list.size();
    out.session_registrations_ever = registrations_ever_;
    return out;
}

// Runs with mutex_ held, since it reads the registrations and empties the raise queues. It only
// collects calls; their order here is the order in which deliver makes them.
SimAudioNotifications::Round SimAudioNotifications::compare(const SimRoutingView& before, const SimRoutingView& after) {
    Round round;
    auto to_clients = [&](void (EndpointNotificationClient::*method)()) {
        for (const auto& client : clients_) round.calls.emplace_back([client, method] { ((*client).*method)(); });
    };
    auto to_sinks = [&](const std::string& instance_id, void (SessionEventSink::*method)()) {
        const auto found = sinks_.find(instance_id);
        if (found == sinks_.end()) return;
        for (const auto& sink : found->second) round.calls.emplace_back([sink, method] { ((*sink).*method)(); });
    };
    using Client = EndpointNotificationClient;
    for (const auto& now : after.endpoints) {
        const auto was = std::ranges::find(before.endpoints, now.id, &SimRoutingView::Endpoint::id);
        if (was == before.endpoints.end()) {
            // A new endpoint gives two callbacks and skips the field tests below, as there is no
            // earlier reading to compare with.
            to_clients(&Client::on_device_added);
            to_clients(&Client::on_device_state_changed);
            continue;
        }
        // The two tests are independent, so an endpoint that was renamed and switched off between
        // two readings raises both callbacks.
        if (was->active != now.active) to_clients(&Client::on_device_state_changed);
        if (was->name != now.name) to_clients(&Client::on_property_value_changed);
    }
    for (const auto& was : before.endpoints) {
        if (std::ranges::find(after.endpoints, was.id, &SimRoutingView::Endpoint::id) != after.endpoints.end())
            continue;
        to_clients(&Client::on_device_removed);
        to_clients(&Client::on_device_state_changed);
    }
    // The union of the keys from both readings catches a default that was set or cleared as well
    // as one that moved.
    std::set<std::pair<DataFlow, AudioRole>> roles;
    for (const auto& [key, id] : before.defaults) roles.insert(key);
    for (const auto& [key, id] : after.defaults) roles.insert(key);
    for (const auto& key : roles) {
        const auto was = before.defaults.find(key);
        const auto now = after.defaults.find(key);
        // Equal means absent in both readings or present in both with the same id. The presence
        // test comes first, so neither end iterator is dereferenced: nothing before and an id now
        // already differs there.
        const bool same = (was == before.defaults.end()) == (now == after.defaults.end()) &&
                          (was == before.defaults.end() || was->second == now->second);
        if (!same) to_clients(&Client::on_default_device_changed);
    }
    for (const auto& session : after.sessions) {
        if (std::ranges::find(before.sessions, session.instance_id, &SimSession::instance_id) != before.sessions.end())
            continue;
        const auto found = notifiers_.find(session.endpoint_id);
        if (found == notifiers_.end()) continue;
        for (const auto& notifier : found->second) {
            // The id is copied because the readings are replaced before the call runs. The control
            // is made only when the notifier is called.
            round.calls.emplace_back(
                [this, notifier, id = session.instance_id] { notifier->on_session_created(control_of(id)); });
        }
    }
    // Sinks are filed by session id, so they can still be found after the session has left the
    // model.
    for (const auto& session : before.sessions) {
        if (std::ranges::find(after.sessions, session.instance_id, &SimSession::instance_id) == after.sessions.end())
            to_sinks(session.instance_id, &SessionEventSink::on_session_disconnected);
    }
    for (const auto& session : after.sessions) {
        const auto was = before.routes.find(session.process_id);
        const auto now = after.routes.find(session.process_id);
        // Routes belong to a process, so when a route appears for a process with two sessions, the
        // sinks of both sessions are told.
        const bool routed_before = was != before.routes.end();
        const bool routed_now = now != after.routes.end();
        if (routed_before != routed_now || (routed_now && was->second != now->second))
            to_sinks(session.instance_id, &SessionEventSink::on_state_changed);
    }
    // Taking the queue out empties it, so a raised kind is delivered in one round only. The
    // table's order is the numbering of the kinds.
    for (int kind : std::exchange(raised_kinds_, {})) {
        static constexpr void (Client::*methods[])() = {&Client::on_device_state_changed, &Client::on_device_added,
                                                        &Client::on_device_removed, &Client::on_default_device_changed,
                                                        &Client::on_property_value_changed};
        // A number outside 0 to 4 is dropped without a callback.
        if (kind >= 0 && kind < 5) to_clients(methods[kind]);
    }
    for (const auto& id : std::exchange(raised_sessions_, {})) to_sinks(id, &SessionEventSink::on_state_changed);
    return round;
}

void SimAudioNotifications::deliver() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Noted before the model is read, so a request that arrives during the reading is not
        // counted as served by it.
        const std::uint64_t asked = rounds_asked_;
        lock.unlock();
        SimRoutingView view = system_->routing_view();  // outside our lock: it may wait for the state file
        lock.lock();
        // The mutex was free during the reading, so a stop may have been requested meanwhile.
        if (stopping_) return;
        Round round;
        // Without an earlier reading there is nothing to compare; the round only stores its own as
        // the starting point.
        if (last_view_) round = compare(*last_view_, view);
        last_view_ = std::move(view);
        lock.unlock();
        // Runs without the mutex, so a callback may register, unregister or read the counts
        // without blocking itself.
        for (const auto& call_back : round.calls) call_back();
        lock.lock();
        // Raised only after the callbacks have returned, which is what settle waits for.
        rounds_done_ = std::max(rounds_done_, asked);
        wake_.notify_all();
        auto asked_for = [&] {
            return stopping_ || rounds_asked_ > rounds_done_ || !raised_kinds_.empty() || !raised_sessions_.empty();
        };
        if (clients_.empty()) {
            // Nobody listens: the next listener's first round reads the model afresh.
            last_view_.reset();
            wake_.wait(lock, [&] { return asked_for() || !clients_.empty(); });
        } else {
            // Sleeps for one interval, but a stop, a settle or a raise ends the sleep early.
            wake_.wait_for(lock, poll_interval, asked_for);
        }
        if (stopping_) return;
    }
}

}  // namespace zelvo::platform
