/*
 * Runs the notification worker on a real thread against a simulated machine, while the test moves
 * the worker's clock. CountingPort wraps the enumerator it opens, so the worker's endpoint counts
 * go through pass_begins, where a pass can be held. RunningWorker::start creates the channels,
 * signal and thread that the other methods use, so it must come first; settle_into_debounce and
 * finish_debounce then carry a change through to the monitor.
 */
#include "worker_fixture.hpp"
#include "support/test_support.hpp"

#include <thread>

namespace zelvo::audio_reconciliation::testing {
namespace {

// Real time, not the test's clock: it bounds waits on another thread, so a stuck worker fails the
// test instead of hanging it.
constexpr auto patience = std::chrono::seconds(10);

class CountingEnumerator final : public platform::AudioNotificationEnumerator {
public:
    CountingEnumerator(CountingPort& port, std::unique_ptr<platform::AudioNotificationEnumerator> inner)
        : port_(port), inner_(std::move(inner)) {}
    std::expected<void, platform::AudioCallError> register_endpoint_callback(
        std::shared_ptr<platform::EndpointNotificationClient> client) override {
        return inner_->register_endpoint_callback(std::move(client));
    }
    std::expected<void, platform::AudioCallError> unregister_endpoint_callback(
        const std::shared_ptr<platform::EndpointNotificationClient>& client) override {
        return inner_->unregister_endpoint_callback(client);
    }
    std::expected<std::size_t, platform::AudioCallError> count_render_endpoints() override {
        // Runs before the inner call and may block, so a held pass has not yet counted the
        // endpoints and will see changes made while it waits.
        port_.pass_begins();
        return inner_->count_render_endpoints();
    }
    std::expected<std::string, platform::AudioCallError> render_endpoint_id(std::size_t index) override {
        return inner_->render_endpoint_id(index);
    }
    std::expected<std::shared_ptr<platform::AudioSessionManager>, platform::AudioCallError> activate_session_manager(
        std::string_view endpoint_id) override {
        return inner_->activate_session_manager(endpoint_id);
    }

private:
    // A plain reference, so the port must outlive the enumerator.
    CountingPort& port_;
    std::unique_ptr<platform::AudioNotificationEnumerator> inner_;
};

}  // namespace

std::expected<std::unique_ptr<platform::AudioNotificationEnumerator>, platform::AudioCallError> CountingPort::open() {
    auto inner = inner_->open();
    if (!inner) return std::unexpected(inner.error());
    return std::make_unique<CountingEnumerator>(*this, std::move(*inner));
}

bool CountingPort::wait_until_held() {
    std::unique_lock lock(mutex_);
    // The predicate is tested first, so a pass already held returns true at once; false means none
    // was held within the patience.
    return changed_.wait_for(lock, patience, [&] { return held_; });
}

platform::SimEndpoint render_endpoint(std::string id) {
    platform::SimEndpoint endpoint;
    // Built before the id is moved from on the next line.
    endpoint.name = "Speakers " + id;
    endpoint.id = std::move(id);
    endpoint.kind = platform::DeviceKind::Speaker;
    endpoint.flow = platform::DataFlow::Render;
    return endpoint;
}

platform::SimSession session_on(std::string endpoint_id, std::string instance_id, std::uint32_t process_id) {
    platform::SimSession session;
    session.endpoint_id = std::move(endpoint_id);
    session.session_id = "session-" + instance_id;
    session.instance_id = std::move(instance_id);
    session.process_id = process_id;
    return session;
}

RunningWorker::RunningWorker(Machine& machine_)
    : machine(machine_), port(std::make_shared<CountingPort>(machine_.notifications)) {}

RunningWorker::~RunningWorker() {
    // Set only between a successful start and stop, so a worker already joined is not joined
    // again.
    if (thread_) (void)stop();
}

WorkerStartReport RunningWorker::start() {
    auto [wake_sender, wake_receiver] = make_channel<Wake>(1);
    auto [monitor_sender, monitor_receiver] = make_channel<Wake>(1);
    auto [report_sender, report_receiver] = make_channel<WorkerStartReport>(1);
    // Must come before wake_sender is moved into the fixture, since the signal needs a usable
    // sender too.
    signal = std::make_shared<AudioChangeSignal>(wake_sender, std::move(monitor_sender));
    wake.emplace(std::move(wake_sender));
    monitor.emplace(std::move(monitor_receiver));
    auto thread = start_reporting_thread(
        "core-audio", "notifications",
        [in = NotificationWorkerInputs{stop_flag, std::move(wake_receiver), std::move(report_sender), signal, port,
                                       clock}]() mutable { return run_audio_notification_worker(std::move(in)); });
    EXPECT_TRUE(thread.has_value());
    thread_.emplace(std::move(*thread));
    auto report = report_receiver.receive();
    if (!report) return std::unexpected(AudioWorkerError{"test", "no start report"});
    if (!*report) {
        (void)thread_->join();
        // Cleared after a failed start so the destructor does not call stop.
        thread_.reset();
    }
    return *report;
}

std::expected<void, AudioWorkerError> RunningWorker::stop() {
    // The flag goes first: a worker woken before it was set could see false and wait again.
    stop_flag->store(true);
    (void)wake->try_send(Wake{});
    auto joined = thread_->join();
    thread_.reset();
    if (!joined) return std::unexpected(AudioWorkerError{"test", joined.error().description});
    return *joined;
}

void RunningWorker::settle_into_debounce() {
    // Read before settle, or a clock reading made during it would be missed and the wait below
    // could time out.
    const std::uint64_t before = clock->reads();
    machine.notifications->settle();
    ASSERT_TRUE(zelvo::testing::eventually([&] { return clock->reads() > before; }, patience))
        << "the worker never began its quiet period";
}

std::optional<std::uint32_t> RunningWorker::finish_debounce() {
    clock->advance_ms(debounce_ms);
    // The monitor wait needs a real clock, because the manual one stands still and its deadline
    // would never pass.
    MonotonicClock real;
    if (!monitor->receive_until(real, real.now_ms() + 10000)) return std::nullopt;
    // Taking the kinds also clears them, so the next call reports only newer ones. No wake gives
    // nullopt, which differs from 0.
    return signal->accumulated_kinds.exchange(0);
}

bool RunningWorker::monitor_woken_soon() {
    MonotonicClock real;
    // A true result has also consumed the wake.
    return monitor->receive_until(real, real.now_ms() + 100).has_value();
}

}  // namespace zelvo::audio_reconciliation::testing
