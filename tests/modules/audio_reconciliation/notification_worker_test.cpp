// The notification worker on the simulated machine, its quiet period on a clock the test moves.
#include "modules/audio_reconciliation/notification_worker.hpp"

#include <gtest/gtest.h>

#include "worker_fixture.hpp"

namespace zelvo::audio_reconciliation {
namespace {

using testing::Machine;
using testing::render_endpoint;
using testing::RunningWorker;
using testing::session_on;

// Builds the mask in which the worker collects changes: a kind with the numeric value 3 sets bit
// 3, which is 8. Kinds are joined with OR, so naming one twice changes nothing. The values must
// stay below 32 to fit the shift.
std::uint32_t bits(std::initializer_list<AudioChangeKind> kinds) {
    std::uint32_t mask = 0;
    for (auto kind : kinds) mask |= std::uint32_t{1} << static_cast<unsigned>(kind);
    return mask;
}

using K = AudioChangeKind;

TEST(NotificationWorker, ABurstOfChangesGivesOnePassWithEveryKind) {
    Machine machine;
    machine.audio->add(render_endpoint("speakers"));
    machine.audio->add_session(session_on("speakers", "game"));
    RunningWorker worker(machine);
    ASSERT_TRUE(worker.start().has_value());
    // A successful start has already made one pass, so the pass counts in these tests begin at 1.
    EXPECT_EQ(worker.port->passes(), 1);  // the initial pass

    // A device arriving raises several kinds; a second one of the same kind adds nothing.
    machine.audio->add(render_endpoint("headset"));
    // The number picks the kind of callback. In these tests 0 arrives as a state change, 1 as a
    // device added, 2 as a device removed, 3 as a change of default device and 4 as a changed
    // property.
    machine.notifications->raise_endpoint_notification(3);
    machine.notifications->raise_endpoint_notification(3);
    machine.notifications->raise_session_state_change("game");
    worker.settle_into_debounce();
    // finish_debounce returns the kinds handed to the pass. Adding the headset accounts for the
    // state change and the added device, the two equal notifications for one default-device bit,
    // and the game for the session bit.
    EXPECT_EQ(worker.finish_debounce(),
              bits({K::DeviceStateChanged, K::DeviceAdded, K::DefaultDeviceChanged, K::SessionChanged}));
    EXPECT_EQ(worker.port->passes(), 2);
    // No wake is left over from the burst, so the pass count stays at 2.
    EXPECT_FALSE(worker.monitor_woken_soon());
    EXPECT_EQ(worker.port->passes(), 2);
    // The new endpoint's sessions are watched from that pass on.
    EXPECT_EQ(machine.notifications->registrations().session_notifiers, 2u);
    EXPECT_TRUE(worker.stop().has_value());
    EXPECT_EQ(machine.notifications->registrations().endpoint_clients, 0u);
    EXPECT_EQ(machine.notifications->registrations().session_notifiers, 0u);
    EXPECT_EQ(machine.notifications->registrations().session_sinks, 0u);
}

TEST(NotificationWorker, AWakeDuringTheQuietPeriodJoinsThePass) {
    Machine machine;
    machine.audio->add(render_endpoint("speakers"));
    RunningWorker worker(machine);
    ASSERT_TRUE(worker.start().has_value());
    machine.notifications->raise_endpoint_notification(0);
    worker.settle_into_debounce();
    // The second notification arrives 100 ms after the first. With the 149 ms that follow, 249 ms
    // have gone by and the monitor has still not been woken.
    worker.clock->advance_ms(100);
    machine.notifications->raise_endpoint_notification(4);
    machine.notifications->settle();
    worker.clock->advance_ms(149);
    EXPECT_FALSE(worker.monitor_woken_soon());
    // Both kinds reach the same pass, which makes two passes in total with the initial one.
    EXPECT_EQ(worker.finish_debounce(), bits({K::DeviceStateChanged, K::PropertyValueChanged}));
    EXPECT_EQ(worker.port->passes(), 2);
    EXPECT_FALSE(worker.monitor_woken_soon());
}

TEST(NotificationWorker, AChangeDuringAPassStartsAnotherAndAStopEndsAfterThePass) {
    Machine machine;
    machine.audio->add(render_endpoint("speakers"));
    RunningWorker worker(machine);
    ASSERT_TRUE(worker.start().has_value());

    // The next pass will stop inside the port until release() is called, which opens a window for
    // changes that arrive in the middle of a pass.
    worker.port->hold_passes();
    machine.notifications->raise_endpoint_notification(1);
    worker.settle_into_debounce();
    // The clock is moved directly here because finish_debounce is used after the release, to
    // collect the kinds of the held pass.
    worker.clock->advance_ms(debounce_ms);
    // Without this wait the next notification could still fall into the quiet period and join the
    // pass instead of arriving during it.
    ASSERT_TRUE(worker.port->wait_until_held());
    machine.notifications->raise_endpoint_notification(2);
    machine.notifications->settle();
    worker.port->release();
    // The kinds are taken when the pass begins, so the removal raised while it was held is not
    // among them. It stays pending and gets a pass of its own.
    EXPECT_EQ(worker.finish_debounce(), bits({K::DeviceAdded}));
    worker.settle_into_debounce();  // the change seen during the pass
    EXPECT_EQ(worker.finish_debounce(), bits({K::DeviceRemoved}));
    // The initial pass, the one for the added device and the one for the removed device make
    // three.
    EXPECT_EQ(worker.port->passes(), 3);

    // Stopped while a pass runs: it ends after that pass, without another.
    worker.port->hold_passes();
    machine.notifications->raise_endpoint_notification(0);
    worker.settle_into_debounce();
    worker.clock->advance_ms(debounce_ms);
    ASSERT_TRUE(worker.port->wait_until_held());
    // This change is pending when the pass ends and would normally lead to another one; the stop
    // has to win over it.
    machine.notifications->raise_endpoint_notification(0);
    machine.notifications->settle();
    // The flag is set before the wake is sent, so a worker roused by that wake already finds it.
    // Both happen before the release, while the pass is still held.
    worker.stop_flag->store(true);
    (void)worker.wake->try_send(Wake{});
    worker.port->release();
    EXPECT_TRUE(worker.stop().has_value());
    // Three passes from before plus the held one. The pending change gets no fifth.
    EXPECT_EQ(worker.port->passes(), 4);
}

TEST(NotificationWorker, CallbacksAfterTeardownChangeNothing) {
    Machine machine;
    machine.audio->add(render_endpoint("speakers"));
    machine.audio->add_session(session_on("speakers", "player"));
    RunningWorker worker(machine);
    ASSERT_TRUE(worker.start().has_value());
    EXPECT_TRUE(worker.stop().has_value());
    // The stop switches the signal off, and callbacks test that flag before they record.
    EXPECT_FALSE(worker.signal->active);

    // A client that the system still calls after its unregistration records nothing.
    auto [sender, receiver] = make_channel<Wake>(1);
    // A signal starts out inactive. Here one is built without a worker, so that the effect of the
    // flag on the mask and on the channel can be seen directly.
    auto signal = std::make_shared<AudioChangeSignal>(sender, std::nullopt);
    record_audio_change(signal, K::DeviceAdded);
    EXPECT_EQ(signal->pending_kinds, 0u);
    // An ignored change must leave no wake either, or a worker would be roused to find an empty
    // mask.
    EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveError::Empty));
    // With the flag on, the same call sets the bit and sends a wake.
    signal->active = true;
    record_audio_change(signal, K::SessionChanged);
    EXPECT_EQ(signal->pending_kinds, bits({K::SessionChanged}));
    EXPECT_TRUE(receiver.try_receive().has_value());
    // A callback reaches the signal through a weak pointer and so cannot keep it alive. The reset
    // below drops the last strong reference, and the pointer then expires.
    std::weak_ptr<AudioChangeSignal> gone = signal;
    signal.reset();
    record_audio_change(gone, K::DeviceAdded);  // the signal is gone: nothing happens
    // The test still holds its own sender, so the channel remains open and simply has nothing in
    // it.
    EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveError::Empty));
}

TEST(NotificationWorker, TheFixedLimitsRefuseTheStartOrDegradeTheCoverage) {
    // Both cases go one past a limit: 33 endpoints against 32, and 257 sessions on a single
    // endpoint against 256. The other count stays small, so just one limit is hit at a time.
    const struct {
        std::string_view name;
        std::size_t endpoints;
        std::size_t sessions_on_first;
        AudioWorkerError error;
    } cases[] = {
        {"33 endpoints",
         33,
         0,
         {"bound render endpoints for session events", "the endpoint count 33 exceeded the fixed 32 limit"}},
        {"257 sessions",
         1,
         257,
         {"bound existing audio sessions", "the session count 257 exceeded the fixed 256 limit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // At start: the worker does not start and leaves nothing registered.
        {
            Machine machine;
            for (std::size_t i = 0; i < c.endpoints; ++i) machine.audio->add(render_endpoint("e" + std::to_string(i)));
            for (std::size_t i = 0; i < c.sessions_on_first; ++i)
                machine.audio->add_session(session_on("e0", "s" + std::to_string(i)));
            RunningWorker worker(machine);
            // At the start a crossed limit is an error that names the step and the count, and the
            // checks below find the signal off and no registrations left.
            EXPECT_EQ(worker.start(), std::unexpected(c.error));
            EXPECT_FALSE(worker.signal->active);
            EXPECT_EQ(machine.notifications->registrations().endpoint_clients, 0u);
            EXPECT_EQ(machine.notifications->registrations().session_sinks, 0u);
        }
        // While running: the pass fails, the coverage is degraded and the worker goes on.
        Machine machine;
        // The running half begins with e0 alone, within both limits. The loop from 1 then adds the
        // other 32 endpoints, or the sessions are added to e0, to reach the same totals as above.
        machine.audio->add(render_endpoint("e0"));
        RunningWorker worker(machine);
        ASSERT_TRUE(worker.start().has_value());
        for (std::size_t i = 1; i < c.endpoints; ++i) machine.audio->add(render_endpoint("e" + std::to_string(i)));
        for (std::size_t i = 0; i < c.sessions_on_first; ++i)
            machine.audio->add_session(session_on("e0", "s" + std::to_string(i)));
        worker.settle_into_debounce();
        // A value here means that the pass still took place, although watching everything on the
        // machine was no longer possible.
        EXPECT_TRUE(worker.finish_debounce().has_value());
        EXPECT_TRUE(worker.signal->coverage_degraded);
        // Crossing a limit while running is reported through the degraded coverage and not as an
        // error of the worker, so the stop succeeds.
        EXPECT_TRUE(worker.stop().has_value());
    }
}

TEST(NotificationWorker, AFullHandOffIsCaughtUpByEnumerationAndEachSessionIsRegisteredOnce) {
    Machine machine;
    machine.audio->add(render_endpoint("speakers"));
    RunningWorker worker(machine);
    ASSERT_TRUE(worker.start().has_value());
    // The sessions arrive one after another while the test's clock stands still, so no pass
    // empties the hand-off between them. It has room for 32.
    for (int i = 0; i < 33; ++i) machine.audio->add_session(session_on("speakers", "s" + std::to_string(i)));
    worker.settle_into_debounce();
    EXPECT_TRUE(worker.signal->coverage_degraded);  // the 33rd did not fit in the hand-off
    EXPECT_TRUE(worker.finish_debounce().has_value());
    // The pass lists the sessions of the endpoint as well as taking those handed over. The 32
    // found both ways are registered once, and the one that did not fit is picked up: 33 in total.
    EXPECT_EQ(machine.notifications->registrations().session_sinks, 33u);
    // Later passes skip the sessions they already watch; an ended session is unregistered.
    machine.audio->remove_session("s0");
    worker.settle_into_debounce();
    EXPECT_EQ(worker.finish_debounce(), bits({K::SessionChanged}));
    EXPECT_EQ(machine.notifications->registrations().session_sinks, 32u);
    // The total ever made is still 33 after another pass over the 32 remaining sessions, so none
    // was registered a second time.
    EXPECT_EQ(machine.notifications->registrations().session_registrations_ever, 33u);
    // A removed endpoint loses its registrations in the next pass.
    machine.audio->remove("speakers");
    // The endpoint goes while 32 sessions are still registered on it; the pass has to drop those
    // sinks along with the notifier.
    worker.settle_into_debounce();
    EXPECT_EQ(worker.finish_debounce(), bits({K::DeviceStateChanged, K::DeviceRemoved}));
    EXPECT_EQ(machine.notifications->registrations().session_notifiers, 0u);
    EXPECT_EQ(machine.notifications->registrations().session_sinks, 0u);
}

TEST(NotificationWorker, TeardownGoesOnAfterAFailedUnregistrationAndKeepsTheFirstError) {
    // The expected errors follow the order of the teardown: session event callbacks first, then
    // session-created callbacks, then the endpoint callback. When several fail, the earliest in
    // that order is returned.
    const struct {
        std::vector<std::string_view> failing;
        std::expected<void, AudioWorkerError> ended;
    } cases[] = {
        {{}, {}},
        {{"unregister the endpoint notification callback"},
         std::unexpected(AudioWorkerError{"unregister the endpoint notification callback", "refused 0"})},
        {{"unregister an audio-session event callback", "unregister a session-created callback",
          "unregister the endpoint notification callback"},
         std::unexpected(AudioWorkerError{"unregister an audio-session event callback", "refused 0"})},
        {{"unregister a session-created callback", "unregister the endpoint notification callback"},
         std::unexpected(AudioWorkerError{"unregister a session-created callback", "refused 0"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing.size());
        Machine machine;
        machine.audio->add(render_endpoint("speakers"));
        machine.audio->add_session(session_on("speakers", "a"));
        machine.audio->add_session(session_on("speakers", "b"));
        RunningWorker worker(machine);
        ASSERT_TRUE(worker.start().has_value());
        // The failures are armed after the start, so they meet the teardown. Their texts are
        // numbered to tell which one was kept.
        for (std::size_t i = 0; i < c.failing.size(); ++i)
            machine.audio->fail_next_call({std::string(c.failing[i]), "refused " + std::to_string(i), 0x80004005});
        EXPECT_EQ(worker.stop(), c.ended);
        // Everything that could be removed was removed.
        const auto left = machine.notifications->registrations();
        // Two session sinks, one notifier and one endpoint client make four registrations. Each
        // armed failure leaves one in place: with three failures one sink, the notifier and the
        // client remain, and the second sink is gone.
        EXPECT_EQ(left.session_sinks + left.session_notifiers + left.endpoint_clients, c.failing.size());
    }
}

TEST(NotificationWorker, AFailedStepOfTheStartIsReportedUnderItsLabel) {
    const std::string_view labels[] = {"initialize COM",
                                       "create the MMDevice enumerator",
                                       "register the endpoint notification callback",
                                       "activate a render session manager",
                                       "register a session-created callback",
                                       "register an audio-session event callback"};
    for (std::string_view label : labels) {
        SCOPED_TRACE(label);
        Machine machine;
        machine.audio->add(render_endpoint("speakers"));
        machine.audio->add_session(session_on("speakers", "a"));
        // The failure is armed before the worker starts and meets the first call with that label.
        // The error that comes back carries the label and the text, without the numeric code.
        machine.audio->fail_next_call({std::string(label), "Element not found.", 0x80070490});
        RunningWorker worker(machine);
        EXPECT_EQ(worker.start(), std::unexpected(AudioWorkerError{std::string(label), "Element not found."}));
        const auto left = machine.notifications->registrations();
        // Registrations made before the failing step have to be taken back, since a worker that
        // did not start will not run a teardown later.
        EXPECT_EQ(left.session_sinks + left.session_notifiers + left.endpoint_clients, 0u);
    }
}

}  // namespace
}  // namespace zelvo::audio_reconciliation
