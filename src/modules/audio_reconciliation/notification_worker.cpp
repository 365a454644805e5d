/*
 * Turns system callbacks about audio endpoints and sessions into bits of a shared signal, and on
 * one worker thread turns each burst of them into a single re-synchronisation of the session
 * registrations. A callback records a kind, hands over the new session if there is one, and queues
 * a wake; the registry is touched by the worker thread alone and so carries no lock. Start-up
 * order matters: open the port, activate the signal, register the endpoint callback, synchronise,
 * report, then wait. Teardown turns the signal off first, then releases the sessions, then the
 * endpoint callback, and answers with the first error.
 */
#include "modules/audio_reconciliation/notification_worker.hpp"

#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/result.hpp"

namespace zelvo::audio_reconciliation {
namespace {

using platform::AudioCallError;
using platform::AudioSessionControl;
using SessionHandoff = std::shared_ptr<AudioSessionControl>;

// SessionChanged, value 5, gives 0x20, so the six kinds fill the low six bits of a mask.
std::uint32_t bit(AudioChangeKind kind) { return std::uint32_t{1} << static_cast<unsigned>(kind); }

AudioWorkerError worker_error(std::string operation, const AudioCallError& error) {
    return {std::move(operation), platform::failure_text(error)};
}
// For port calls whose error label already names the step; the overload above lets the caller name
// it.
AudioWorkerError worker_error(const AudioCallError& error) { return worker_error(error.label, error); }

// Holds the signal weakly, so a callback delivered late neither keeps the signal alive nor touches
// a dead one.
class EndpointClient final : public platform::EndpointNotificationClient {
public:
    explicit EndpointClient(std::weak_ptr<AudioChangeSignal> signal) : signal_(std::move(signal)) {}
    void on_device_state_changed() override { record_audio_change(signal_, AudioChangeKind::DeviceStateChanged); }
    void on_device_added() override { record_audio_change(signal_, AudioChangeKind::DeviceAdded); }
    void on_device_removed() override { record_audio_change(signal_, AudioChangeKind::DeviceRemoved); }
    void on_default_device_changed() override { record_audio_change(signal_, AudioChangeKind::DefaultDeviceChanged); }
    void on_property_value_changed() override { record_audio_change(signal_, AudioChangeKind::PropertyValueChanged); }

private:
    std::weak_ptr<AudioChangeSignal> signal_;
};

class SessionCreatedNotifier final : public platform::SessionCreatedNotifier {
public:
    SessionCreatedNotifier(std::weak_ptr<AudioChangeSignal> signal, Sender<SessionHandoff> handoff)
        : signal_(std::move(signal)), handoff_(std::move(handoff)) {}
    void on_session_created(SessionHandoff session) override {
        // An empty session records no kind and queues no wake.
        if (!session) return;
        // A session that cannot be handed over is found by the next pass's enumeration.
        if (!handoff_.try_send(std::move(session)))
            if (auto signal = signal_.lock()) signal->coverage_degraded = true;
        // Recorded after the hand-off, so the pass this wakes finds the session already in the
        // channel. A full hand-off is recorded too, because the pass must still run to enumerate
        // the session.
        record_audio_change(signal_, AudioChangeKind::SessionChanged);
    }

private:
    std::weak_ptr<AudioChangeSignal> signal_;
    Sender<SessionHandoff> handoff_;
};

// Both events map to one kind: the pass they cause enumerates the sessions again, so it need not
// know which session changed or how.
class SessionEventSink final : public platform::SessionEventSink {
public:
    explicit SessionEventSink(std::weak_ptr<AudioChangeSignal> signal) : signal_(std::move(signal)) {}
    void on_state_changed() override { record_audio_change(signal_, AudioChangeKind::SessionChanged); }
    void on_session_disconnected() override { record_audio_change(signal_, AudioChangeKind::SessionChanged); }

private:
    std::weak_ptr<AudioChangeSignal> signal_;
};

using Result = std::expected<void, AudioWorkerError>;

// Keeps the first error of a sequence of steps that all run.
void keep_first(Result& first, Result next) {
    // A later success never clears an earlier error, and later errors are dropped.
    if (first && !next) first = std::move(next);
}

struct SessionEntry {
    std::shared_ptr<AudioSessionControl> control;
    // Kept beside the control because unregistering hands the same sink back.
    std::shared_ptr<platform::SessionEventSink> sink;
};

Result unregister_session_events(SessionEntry& entry) {
    auto done = entry.control->unregister_events(entry.sink);
    // Emptied even when the call failed, so unregistering is tried once. The caller must then drop
    // the entry, since another call would go through a null control.
    entry = {};
    if (!done) return std::unexpected(worker_error("unregister an audio-session event callback", done.error()));
    return {};
}

// The session registrations of one render endpoint. Dropping one that was not released
// releases it, ignoring failures.
class EndpointRegistration {
public:
    EndpointRegistration(std::shared_ptr<platform::AudioSessionManager> manager,
                         std::shared_ptr<platform::SessionCreatedNotifier> notifier, Receiver<SessionHandoff> handoff)
        : manager_(std::move(manager)), notifier_(std::move(notifier)), handoff_(std::move(handoff)) {}
    EndpointRegistration(const EndpointRegistration&) = delete;
    EndpointRegistration& operator=(const EndpointRegistration&) = delete;
    ~EndpointRegistration() { (void)release(); }

    // Unregisters every session's events and the session-created callback: the first error.
    Result release() {
        Result first;
        for (auto& [identity, entry] : sessions_) keep_first(first, unregister_session_events(entry));
        sessions_.clear();
        if (manager_ && notifier_) {
            if (auto done = manager_->unregister_session_notification(notifier_); !done)
                keep_first(first, std::unexpected(worker_error("unregister a session-created callback", done.error())));
        }
        // With the sessions, manager and notifier gone, a second release(), such as the
        // destructor's after an explicit one, finds nothing to undo and succeeds.
        manager_.reset();
        notifier_.reset();
        handoff_.reset();
        return first;
    }

    // Drains the hand-off, then enumerates the sessions; registers each new one once and drops
    // the ones that are gone.
    Result sync(const std::weak_ptr<AudioChangeSignal>& signal) {
        // Collects the identities met in the hand-off and in the enumeration; a registered session
        // missing from it at the end is gone.
        std::set<std::uintptr_t> seen;
        for (;;) {
            auto handed = handoff_.try_receive();
            if (!handed) {
                // Empty is the normal end of the drain. The sender lives in the notifier this
                // object holds, so a disconnect is an error and fails the pass.
                if (handed.error() == ReceiveError::Empty) break;
                return std::unexpected(AudioWorkerError{"drain newly-created audio sessions",
                                                        "the bounded session hand-off channel disconnected"});
            }
            TRY_VOID(note(std::move(*handed), seen, signal));
        }
        if (!manager_)
            return std::unexpected(
                AudioWorkerError{"enumerate existing audio sessions", "the session manager was already released"});
        auto count = manager_->session_count();
        if (!count) return std::unexpected(worker_error(count.error()));
        // Tested before the cast below, where -1 would turn into a huge unsigned number and be
        // reported as a count over the limit. A count of 256 passes and 257 fails.
        if (*count < 0)
            return std::unexpected(
                AudioWorkerError{"bound existing audio sessions", "the session manager returned a negative count"});
        if (static_cast<std::uint64_t>(*count) > max_sessions_per_endpoint)
            return std::unexpected(AudioWorkerError{
                "bound existing audio sessions",
                fmt::format("the session count {} exceeded the fixed {} limit", *count, max_sessions_per_endpoint)});
        for (std::size_t index = 0; index < static_cast<std::size_t>(*count); ++index) {
            auto control = manager_->session(index);
            if (!control) return std::unexpected(worker_error(control.error()));
            TRY_VOID(note(std::move(*control), seen, signal));
        }
        // Reached only after a complete enumeration. Each failure above returns first, because
        // with a partial `seen` live sessions would look gone and lose their registration.
        Result first;
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (seen.contains(it->first)) {
                ++it;
                continue;
            }
            keep_first(first, unregister_session_events(it->second));
            it = sessions_.erase(it);
        }
        return first;
    }

    [[nodiscard]] std::size_t session_count() const { return sessions_.size(); }

private:
    Result note(SessionHandoff control, std::set<std::uintptr_t>& seen,
                const std::weak_ptr<AudioChangeSignal>& signal) {
        auto identity = control->identity();
        if (!identity) return std::unexpected(worker_error("query an audio-session COM identity", identity.error()));
        // Marked before registering, so a session that is already registered also counts as
        // present.
        seen.insert(*identity);
        return register_session_events(*identity, std::move(control), signal);
    }

    Result register_session_events(std::uintptr_t identity, SessionHandoff control,
                                   const std::weak_ptr<AudioChangeSignal>& signal) {
        // A session both handed over and enumerated arrives twice; the second control is dropped
        // and the first one stays with its sink.
        if (sessions_.contains(identity)) return {};
        constexpr std::string_view label = "register an audio-session event callback";
        // Entries of ended sessions count as well, since sync() drops them only at its end. With
        // 200 old entries, 56 new sessions fit and the 57th meets the limit.
        if (sessions_.size() >= max_sessions_per_endpoint)
            return std::unexpected(AudioWorkerError{
                std::string(label),
                fmt::format("the fixed {} session registry limit was reached", max_sessions_per_endpoint)});
        auto sink = std::make_shared<SessionEventSink>(signal);
        if (auto done = control->register_events(sink); !done)
            return std::unexpected(worker_error(std::string(label), done.error()));
        // Stored only once registration succeeded, so each entry has a callback to unregister.
        sessions_.emplace(identity, SessionEntry{std::move(control), std::move(sink)});
        return {};
    }

    std::shared_ptr<platform::AudioSessionManager> manager_;
    std::shared_ptr<platform::SessionCreatedNotifier> notifier_;
    Receiver<SessionHandoff> handoff_;
    std::map<std::uintptr_t, SessionEntry> sessions_;
};

// Ascending endpoint id.
using Registry = std::map<std::string, std::unique_ptr<EndpointRegistration>>;

Result release_all_registrations(Registry& registry) {
    Result first;
    // A failing endpoint does not stop the loop; the remaining ones are still released before the
    // registry is emptied.
    for (auto& [id, registration] : registry) keep_first(first, registration->release());
    registry.clear();
    return first;
}

// Matches the registry to the endpoints now listed: known ones are synchronised, new ones
// subscribed, missing ones released. An error inside the listing loop returns at once, keeps what
// is registered so far and skips the removal.
Result sync_render_session_registrations(Registry& registry, platform::AudioNotificationEnumerator& enumerator,
                                         const std::weak_ptr<AudioChangeSignal>& signal) {
    auto count = enumerator.count_render_endpoints();
    if (!count) return std::unexpected(worker_error(count.error()));
    if (*count > max_render_endpoints)
        return std::unexpected(AudioWorkerError{
            "bound render endpoints for session events",
            fmt::format("the endpoint count {} exceeded the fixed {} limit", *count, max_render_endpoints)});
    std::set<std::string, std::less<>> seen;
    for (std::size_t index = 0; index < *count; ++index) {
        auto id = enumerator.render_endpoint_id(index);
        if (!id) return std::unexpected(worker_error(id.error()));
        seen.insert(*id);
        if (auto known = registry.find(*id); known != registry.end()) {
            TRY_VOID(known->second->sync(signal));
            continue;
        }
        auto manager = enumerator.activate_session_manager(*id);
        if (!manager) return std::unexpected(worker_error("activate a render session manager", manager.error()));
        // Each endpoint has its own channel, so a burst of sessions on one cannot fill another's
        // hand-off.
        auto [handoff_sender, handoff_receiver] = make_channel<SessionHandoff>(session_handoff_capacity);
        auto notifier = std::make_shared<SessionCreatedNotifier>(signal, std::move(handoff_sender));
        // Registered before the first enumeration, so a session created between the two steps
        // arrives through the hand-off instead of being missed.
        if (auto done = (*manager)->register_session_notification(notifier); !done)
            return std::unexpected(worker_error("register a session-created callback", done.error()));
        // From here the registration owns the callback, and dropping it on a failure unregisters
        // what was set up.
        auto registration = std::make_unique<EndpointRegistration>(std::move(*manager), std::move(notifier),
                                                                   std::move(handoff_receiver));
        TRY_VOID(registration->sync(signal));  // a failed first pass drops the new registration
        registry.emplace(std::move(*id), std::move(registration));
    }
    Result first;
    for (auto it = registry.begin(); it != registry.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        keep_first(first, it->second->release());
        it = registry.erase(it);
    }
    return first;
}

void deactivate(AudioChangeSignal& signal) {
    // Off before the bits are cleared. A callback that sets its bit after the clearing then sees
    // `active` false on its second check in record_audio_change and takes the bit back; in the
    // other order a bit could stay behind.
    signal.active = false;
    signal.pending_kinds = 0;
    signal.accumulated_kinds = 0;
}

// Unregisters the endpoint callback if the worker unwinds while it is still registered.
class EndpointCallbackGuard {
public:
    EndpointCallbackGuard(platform::AudioNotificationEnumerator& enumerator,
                          std::shared_ptr<platform::EndpointNotificationClient> client)
        : enumerator_(enumerator), client_(std::move(client)) {}
    EndpointCallbackGuard(const EndpointCallbackGuard&) = delete;
    EndpointCallbackGuard& operator=(const EndpointCallbackGuard&) = delete;
    ~EndpointCallbackGuard() {
        if (client_) (void)enumerator_.unregister_endpoint_callback(client_);
    }
    // Disarms the guard and unregisters under `operation`.
    Result unregister(std::string operation) {
        // Disarmed before the call, so a failed unregistration is not tried again by the
        // destructor.
        auto client = std::exchange(client_, nullptr);
        if (auto done = enumerator_.unregister_endpoint_callback(client); !done)
            return std::unexpected(worker_error(std::move(operation), done.error()));
        return {};
    }

private:
    // A reference, so the guard must be destroyed before the enumerator it points to.
    platform::AudioNotificationEnumerator& enumerator_;
    std::shared_ptr<platform::EndpointNotificationClient> client_;
};

void wait_for_audio_changes(NotificationWorkerInputs& in, Registry& registry,
                            platform::AudioNotificationEnumerator& enumerator) {
    AudioChangeSignal& signal = *in.signal;
    const std::weak_ptr<AudioChangeSignal> weak = in.signal;
    auto stopping = [&] { return in.stop->load(); };
    for (;;) {
        if (stopping()) return;
        if (!in.wake.receive()) return;  // every sender is gone
        // A stop arrives as an ordinary wake on the same channel, so only the flag tells the two
        // apart and it is read again after each wait.
        if (stopping()) return;
        // A wake can be left over from changes an earlier pass already took; without bits there is
        // nothing to synchronise.
        if (signal.pending_kinds.load() == 0) continue;
        // Quiet period: wakes within it are absorbed into this pass.
        const std::uint64_t deadline = in.clock->now_ms() + debounce_ms;
        for (;;) {
            if (stopping()) return;
            auto woken = in.wake.receive_until(*in.clock, deadline);
            if (woken) continue;
            if (woken.error() == ReceiveError::Disconnected) return;
            break;
        }
        if (stopping()) return;
        // Read and cleared in one step before synchronising, so a change that arrives during the
        // pass keeps its bit and gets a pass of its own.
        const std::uint32_t taken = signal.pending_kinds.exchange(0);
        if (taken == 0) continue;
        // Merged rather than stored, because the monitor may not have taken the previous batch:
        // 0x20 still waiting and 0x02 new give 0x22.
        signal.accumulated_kinds.fetch_or(taken);
        // Set before the monitor is woken below, so the monitor finds the flag when it handles
        // this pass. The error's text is not passed on.
        if (!sync_render_session_registrations(registry, enumerator, weak)) signal.coverage_degraded = true;
        // A full channel needs no retry: a wake is already waiting there, and the bits have been
        // merged.
        if (signal.monitor_sender) (void)signal.monitor_sender->try_send(Wake{});
    }
}

}  // namespace

void record_audio_change(const std::weak_ptr<AudioChangeSignal>& weak, AudioChangeKind kind) {
    const auto signal = weak.lock();
    if (!signal || !signal->active) return;
    signal->pending_kinds.fetch_or(bit(kind));
    // Teardown may have begun between the first check and setting the bit. Taking the bit back
    // keeps a signal that is off free of pending changes.
    if (!signal->active) {
        signal->pending_kinds.fetch_and(~bit(kind));
        return;
    }
    // Sent after the bit is set, since the worker ignores a wake that finds no bits. If the
    // channel is full, the wake already queued serves this change too.
    if (signal->wake_sender) (void)signal->wake_sender->try_send(Wake{});
}

std::expected<void, AudioWorkerError> run_audio_notification_worker(NotificationWorkerInputs in) {
    auto report = [&in](WorkerStartReport outcome) { return in.start_report.try_send(std::move(outcome)); };
    AudioChangeSignal& signal = *in.signal;
    auto opened = in.port->open();
    if (!opened) {
        AudioWorkerError error = worker_error(opened.error());
        (void)report(std::unexpected(error));
        return std::unexpected(std::move(error));
    }
    auto& enumerator = **opened;
    auto client = std::make_shared<EndpointClient>(in.signal);
    signal.pending_kinds = 0;
    signal.accumulated_kinds = 0;
    // Active before the callback is registered, because a notification may arrive during the
    // registration call and would be ignored while the signal is off.
    signal.active = true;
    if (auto registered = enumerator.register_endpoint_callback(client); !registered) {
        deactivate(signal);
        AudioWorkerError error = worker_error(registered.error());
        (void)report(std::unexpected(error));
        return std::unexpected(std::move(error));
    }
    // Declared after the enumerator and before the registry, so unwinding drops the session
    // registrations first, then the endpoint callback, then the enumerator, as the ordinary
    // teardown does.
    EndpointCallbackGuard callback(enumerator, std::move(client));

    Registry registry;
    if (auto initial = sync_render_session_registrations(registry, enumerator, in.signal); !initial) {
        // Errors of this cleanup are ignored, so the report and the result both carry the reason
        // the start failed.
        deactivate(signal);
        (void)release_all_registrations(registry);
        (void)callback.unregister("unregister the endpoint callback after session registration failed");
        (void)report(initial);
        return initial;
    }
    // Sent only after the first synchronisation, so a reported success means the sessions of the
    // listed endpoints are already registered.
    if (!report({})) {
        // The runtime no longer waits for this start.
        deactivate(signal);
        (void)release_all_registrations(registry);
        return callback.unregister("unregister an abandoned endpoint notification callback");
    }

    // Returns on a stop or when the wake channel has no senders left; both lead to the same
    // teardown.
    wait_for_audio_changes(in, registry, enumerator);

    deactivate(signal);
    Result first = release_all_registrations(registry);
    // Runs even if a session could not be released; when both fail, the session's error is the one
    // returned.
    keep_first(first, callback.unregister("unregister the endpoint notification callback"));
    return first;
}

}  // namespace zelvo::audio_reconciliation
