// The clipboard state on the in-memory clipboard: the collecting machine with its one work
// ticket, the failures of a start, one listener at a time, the operations on the history, the
// clock under other time zones, and nothing written to the data folder.
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "clipboard_fixture.hpp"
#include "core/result.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::clipboard {
namespace {

using testing::ClipboardStateTest;
using testing::refusal;
using testing::text;
using testing::ZoneGuard;
using zelvo::testing::english_key;

// Whether a thread of this process sleeps (state S in its stat line), as one waiting on a lock.
bool is_asleep(pid_t thread) {
    // The kernel lists each thread of the process under its own id here. If the thread has ended
    // the file cannot be read, the line stays empty and the answer is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line looks like "12 (name) S 1 ...". The name may itself hold spaces and brackets, so
    // the state is looked for after the last closing bracket.
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && line.compare(name_end, 3, ") S") == 0;
}

// ---- the collecting machine ----

enum class Op { Start, Stop, Pause, Resume };

// A sequence of operations on a fresh state, and what must be true once the last one has ended.
struct MachineCase {
    std::string name;
    std::vector<Op> ops;
    CollectingState state;
    // Separate from the state, since Paused occurs both with a listener and without one.
    bool listening;
    std::uint64_t starts;  // listener starts the clipboard saw
};

class MachineTest : public ClipboardStateTest, public ::testing::WithParamInterface<MachineCase> {};

// Follows the operations through the status each one returns, then compares the last status with
// the work ledger, the work port and the clipboard's own count.
TEST_P(MachineTest, EndsInThisStateWithOneTicketPerRunningListener) {
    const MachineCase& machine = GetParam();
    ClipboardState state(data.path(), work, platform::clipboard_ports(sim), local_clock());
    // Read before the loop so that the "fresh" case, which has no operations, also has a status to
    // check.
    ClipboardResult<ClipboardStatus> status = state.status();
    for (const Op op : machine.ops) {
        switch (op) {
            case Op::Start: status = state.start_collecting(); break;
            case Op::Stop: status = state.stop_collecting(); break;
            case Op::Pause: status = state.pause_collecting(); break;
            case Op::Resume: status = state.resume_collecting(); break;
        }
        // Operations that change nothing, such as stopping while off, must also succeed rather
        // than answer an error.
        ASSERT_TRUE(status.has_value()) << refusal(status);
    }
    EXPECT_EQ(status->state, machine.state);
    EXPECT_EQ(status->listener_registered, machine.listening);
    // The ticket belongs to the listener, not to the state: a pause after a start keeps both, a
    // pause while off has neither.
    EXPECT_EQ(ledger_entries(), machine.listening ? 1U : 0U);
    EXPECT_EQ(work->open_count(), machine.listening ? 1U : 0U);
    EXPECT_EQ(sim->starts(), machine.starts);
    // Asking again must give the same answer as the last operation, so an operation may not return
    // a status that differs from the real one.
    EXPECT_EQ(state.status(), status);
}

// Pausing keeps the listener running, so start, pause, resume counts one start. Stopping ends it,
// so start, stop, start counts two. Resume from Off acts as a start, and pause from Off only marks
// the state.
INSTANTIATE_TEST_SUITE_P(
    Machine, MachineTest,
    ::testing::Values(
        MachineCase{"fresh", {}, CollectingState::Off, false, 0},
        MachineCase{"start", {Op::Start}, CollectingState::Collecting, true, 1},
        MachineCase{"start_twice", {Op::Start, Op::Start}, CollectingState::Collecting, true, 1},
        MachineCase{"resume_starts", {Op::Resume}, CollectingState::Collecting, true, 1},
        MachineCase{"pause_while_off", {Op::Pause}, CollectingState::Paused, false, 0},
        MachineCase{"pause_then_resume", {Op::Pause, Op::Resume}, CollectingState::Collecting, true, 1},
        MachineCase{"start_pause", {Op::Start, Op::Pause}, CollectingState::Paused, true, 1},
        MachineCase{"start_pause_resume", {Op::Start, Op::Pause, Op::Resume}, CollectingState::Collecting, true, 1},
        MachineCase{"start_pause_start", {Op::Start, Op::Pause, Op::Start}, CollectingState::Collecting, true, 1},
        MachineCase{"stop_while_off", {Op::Stop}, CollectingState::Off, false, 0},
        MachineCase{"start_stop", {Op::Start, Op::Stop}, CollectingState::Off, false, 1},
        MachineCase{"start_pause_stop", {Op::Start, Op::Pause, Op::Stop}, CollectingState::Off, false, 1},
        MachineCase{"start_stop_start", {Op::Start, Op::Stop, Op::Start}, CollectingState::Collecting, true, 2}),
    [](const auto& test) { return test.param.name; });

TEST_F(ClipboardStateTest, CollectsWhileCollectingAndCountsTheRestAsIgnored) {
    ClipboardState state(data.path(), work, platform::clipboard_ports(sim), local_clock());
    ASSERT_TRUE(state.start_collecting().has_value());
    // The second copy of the same text must not make a second entry; it is the first of the three
    // changes counted as ignored.
    copy(text("first"));
    copy(text("first"));
    sim->fire_change(false);  // a repeated notification
    // The change has to be handled before the pause below, or it would be ignored for being paused
    // and not for being a repeat.
    ASSERT_TRUE(sim->wait_until_handled());
    ASSERT_TRUE(state.pause_collecting().has_value());
    copy(text("while paused"));
    ASSERT_TRUE(state.resume_collecting().has_value());
    copy(text("second"));

    const auto status = state.status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->entries, 2U);
    // The second "first", the repeated notification and the copy made while paused.
    EXPECT_EQ(status->ignored, 3U);
    // Stopping keeps the entries.
    ASSERT_TRUE(state.stop_collecting().has_value());
    // Nothing listens any more, so this copy must leave the two entries as they are.
    copy(text("after stop"));
    const auto entries = state.entries("");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2U);
    // The newest entry comes first.
    EXPECT_EQ((*entries)[0].text, "second");
    EXPECT_EQ((*entries)[1].text, "first");
    // Nothing of the history is written anywhere.
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

TEST_F(ClipboardStateTest, StopIfActiveStopsOnlyARunningListener) {
    ClipboardState state(data.path(), work, platform::clipboard_ports(sim), local_clock());
    // Pausing while off gives Paused without a listener, the case in which there is nothing to
    // stop.
    ASSERT_TRUE(state.pause_collecting().has_value());
    EXPECT_EQ(state.stop_collecting_if_active(), false);
    // The call must also leave the state alone when it answers false: Paused may not turn into
    // Off.
    EXPECT_EQ(state.status()->state, CollectingState::Paused);

    ASSERT_TRUE(state.start_collecting().has_value());
    EXPECT_EQ(state.stop_collecting_if_active(), true);
    EXPECT_EQ(state.status()->state, CollectingState::Off);
    EXPECT_EQ(ledger_entries(), 0U);
    // After the real stop, a second call finds no listener and says so.
    EXPECT_EQ(state.stop_collecting_if_active(), false);
}

// ---- failures of a start ----

// A watcher over the in-memory one that runs `before` first and tells which handles it gave
// were stopped.
class WatchedWatcher final : public platform::ClipboardWatcher {
public:
    explicit WatchedWatcher(std::shared_ptr<platform::SimClipboard> sim) : sim_(std::move(sim)) {}
    // Runs inside start, on the thread that called it and before the inner listener exists. Tests
    // use it to hold a start open or to break the state halfway through.
    std::function<void()> before = [] {};
    // Atomic because a test reads it while another thread is inside start.
    std::atomic<int> starts = 0;
    // Shared with every handle given out, so a handle can still count its stop after the watcher
    // is gone.
    std::shared_ptr<std::atomic<int>> stopped = std::make_shared<std::atomic<int>>(0);
    bool own_window_only = false;

    [[nodiscard]] std::string describe() const override { return "WatchedWatcher"; }
    [[nodiscard]] bool hears_only_own_window() const override { return own_window_only; }
    [[nodiscard]] std::expected<std::unique_ptr<platform::ClipboardWatchHandle>, platform::ClipboardFault> start(
        platform::ClipboardChangeHandler handler) override {
        // Counted before the hook runs, so a start blocked in the hook can already be seen from
        // outside.
        ++starts;
        before();
        // When the in-memory clipboard refuses, the fault goes back to the caller and no handle is
        // made.
        auto handle = TRY(sim_->start(std::move(handler)));
        return std::make_unique<Handle>(std::move(handle), stopped);
    }

private:
    // Passes everything on to the real handle and adds only the count of stops.
    struct Handle final : platform::ClipboardWatchHandle {
        Handle(std::unique_ptr<platform::ClipboardWatchHandle> watched, std::shared_ptr<std::atomic<int>> count)
            : inner(std::move(watched)), stopped(std::move(count)) {}
        [[nodiscard]] std::string describe() const override { return "Handle"; }
        void stop() override {
            // Counts calls, not handles: stopping one handle twice would give 2.
            ++*stopped;
            inner->stop();
        }
        [[nodiscard]] bool is_running() const override { return inner->is_running(); }
        std::unique_ptr<platform::ClipboardWatchHandle> inner;
        std::shared_ptr<std::atomic<int>> stopped;
    };
    std::shared_ptr<platform::SimClipboard> sim_;
};

class StartFailureTest : public ClipboardStateTest {
protected:
    // Declared before the state because members are built in this order, and the ports below need
    // the watcher.
    std::shared_ptr<WatchedWatcher> watcher = std::make_shared<WatchedWatcher>(sim);
    // Only the watcher is replaced; reading, writing and targets go to the in-memory clipboard
    // directly.
    ClipboardState state{data.path(), work,
                         platform::ClipboardPorts{
                             .reader = sim, .writer = sim, .watcher = watcher, .targets = sim, .wayland_session = {}},
                         local_clock()};

    // What a failed start has to leave behind: Off, no listener, and no ticket open in the ledger.
    void expect_nothing_changed() {
        const auto status = state.status();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->state, CollectingState::Off);
        EXPECT_FALSE(status->listener_registered);
        EXPECT_EQ(ledger_entries(), 0U);
    }
};

// A session where the listener hears only copies made while the hub has the focus says so
// while the listener runs, and only then.
TEST_F(StartFailureTest, AListenerThatHearsOnlyTheHubsWindowIsSaidSoWhileItRuns) {
    // Both rounds use the same state, which works because each ends with a stop.
    for (const bool own_window_only : {false, true}) {
        watcher->own_window_only = own_window_only;
        // Before the start the answer is false even in the round where the watcher says it hears
        // only its own window.
        EXPECT_FALSE(state.status()->own_window_only);
        EXPECT_EQ(state.start_collecting()->own_window_only, own_window_only);
        // A pause keeps the listener, so the notice stays until the stop.
        EXPECT_EQ(state.pause_collecting()->own_window_only, own_window_only);
        EXPECT_FALSE(state.stop_collecting()->own_window_only);
    }
}

TEST_F(StartFailureTest, AListenerTheSystemRefusesFinishesTheTicket) {
    // The system's own words are part of the message, so the user sees the cause.
    sim->fail_next_start({.kind = platform::ClipboardFault::Kind::ListenerRefused, .system_text = "no XFIXES (3)"});
    EXPECT_EQ(refusal(state.start_collecting()), "The system refused to register clipboard monitoring: no XFIXES (3)");
    expect_nothing_changed();
}

TEST_F(StartFailureTest, AWorkPortThatRefusesStartsNoListener) {
    work->poison_for_test();
    // Called through resume, which from Off takes the same way as a start and must fail alike.
    EXPECT_EQ(refusal(state.resume_collecting()), "Zelvo's work log became unavailable.");
    // The ticket is asked for before the listener is started; in the other order a listener would
    // have to be taken down again here.
    EXPECT_EQ(watcher->starts, 0);
}

TEST_F(StartFailureTest, AListenerStartedIntoAPoisonedHistoryIsStopped) {
    // Breaks the state in the middle of the start: the ticket has been taken, but the listener is
    // not yet handed over.
    watcher->before = [this] { state.poison_for_test(); };
    EXPECT_EQ(refusal(state.start_collecting()), "The internal state of Zelvo became unavailable.");
    // The listener did start, so the failing call has to stop it itself, and exactly once, or it
    // would run on with nobody holding it.
    EXPECT_EQ(*watcher->stopped, 1);
    EXPECT_EQ(ledger_entries(), 0U);
    // Once poisoned, reading and changing alike must answer this refusal instead of working on a
    // history that may be half changed.
    for (const auto& text :
         {refusal(state.status()), refusal(state.stop_collecting()), refusal(state.entries("")),
          refusal(state.pin_entry(1, true)), refusal(state.clear_history()), refusal(state.exclude_application("x"))})
        EXPECT_EQ(text, "The internal state of Zelvo became unavailable.");
    // A change the listener reports now is dropped.
    sim->put(text("dropped"));
    EXPECT_TRUE(sim->wait_until_handled());
}

TEST_F(StartFailureTest, OverlappingStartsLeaveOneListener) {
    std::promise<void> release;
    // A shared future can be copied, which the std::function holding the hook requires of what it
    // captures.
    std::shared_future<void> released = release.get_future().share();
    watcher->before = [released] { released.wait(); };
    auto first = std::async(std::launch::async, [&] { return state.start_collecting(); });
    // From here the first start is known to be inside the watcher, so the second one really
    // overlaps it.
    ASSERT_TRUE(zelvo::testing::eventually([&] { return watcher->starts == 1; }));
    // No thread has id 0, so 0 means that the second thread has not yet told its id.
    std::atomic<pid_t> second_thread{0};
    auto second = std::async(std::launch::async, [&] {
        second_thread = ::gettid();
        return state.start_collecting();
    });
    // The second start is under way: its thread sleeps, waiting for the first to end.
    ASSERT_TRUE(zelvo::testing::eventually([&] { return second_thread != 0 && is_asleep(second_thread); }));
    // Released only once the second call waits; earlier, the two starts could simply run one after
    // the other and prove nothing.
    release.set_value();
    ASSERT_TRUE(first.get().has_value());
    ASSERT_TRUE(second.get().has_value());
    // The second start found the listener already running and returned success without starting
    // another.
    EXPECT_EQ(watcher->starts, 1);
    EXPECT_EQ(ledger_entries(), 1U);

    // One listener: one change is one handler call, so no repeat is counted.
    copy(text("once"));
    const auto status = state.status();
    EXPECT_EQ(status->entries, 1U);
    // With two listeners the same change would arrive twice, and the second report would be
    // counted here.
    EXPECT_EQ(status->ignored, 0U);
}

TEST_F(ClipboardStateTest, WithoutAClipboardStartAnswersTheOpenFailure) {
    ClipboardState state(data.path(), work, platform::clipboard_ports(nullptr));
    // With no clipboard behind the ports the state can still be built; the failure appears only
    // when collecting starts.
    EXPECT_EQ(refusal(state.start_collecting()), "The system did not allow use of the clipboard.");
    EXPECT_EQ(ledger_entries(), 0U);
}

// ---- the history's operations ----

TEST_F(ClipboardStateTest, PinsRemovesClearsAndExcludes) {
    ClipboardState state(data.path(), work, platform::clipboard_ports(sim), local_clock());
    ASSERT_TRUE(state.start_collecting().has_value());
    // Entries are numbered from 1 in the order they are captured, so "one" is entry 1 and "two"
    // entry 2.
    copy(text("one"));
    copy(text("two"));

    EXPECT_EQ(refusal(state.pin_entry(1, true)), "(ok)");
    // The argument is a search text: only entries containing it come back.
    EXPECT_TRUE(state.entries("one")->front().pinned);
    EXPECT_EQ(refusal(state.pin_entry(9, true)), "This entry is no longer in the history.");
    // Answers with the number of entries left, here the pinned one.
    EXPECT_EQ(state.remove_entry(2), 1U);
    EXPECT_EQ(refusal(state.remove_entry(2)), "This entry is no longer in the history.");

    const auto cleared = state.clear_history();
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(cleared->removed, 1U);  // the pinned one too
    EXPECT_EQ(cleared->notice, english_key("backend.clipboard.status.clearedNotice"));
    // Clearing an empty history is no error; it just removes 0.
    EXPECT_EQ(state.clear_history()->removed, 0U);
    // The last sequence number is forgotten: the same change captured again.
    sim->fire_change(false);
    ASSERT_TRUE(sim->wait_until_handled());
    EXPECT_EQ(state.status()->entries, 1U);
    // The numbering goes on after a clear, so an id still held from before cannot point to a new
    // entry.
    EXPECT_EQ(state.entries("")->front().id, 3U);

    // Names are trimmed and put in lower case before they are listed, letters such as "É"
    // included. A blank name or one already listed changes nothing, and the call still answers
    // with the full list.
    EXPECT_EQ(state.exclude_application("  KeePassXC "), (std::vector<std::string>{"keepassxc"}));
    EXPECT_EQ(state.exclude_application(" \t"), (std::vector<std::string>{"keepassxc"}));
    EXPECT_EQ(state.exclude_application("Écran"), (std::vector<std::string>{"keepassxc", "écran"}));
    EXPECT_EQ(state.exclude_application("keepassxc"), (std::vector<std::string>{"keepassxc", "écran"}));
    // The source is written with capitals while the list holds "keepassxc", so the match must not
    // depend on case.
    copy({.text = "secret", .source = "KeePassXC"});
    EXPECT_EQ(state.status()->entries, 1U);
}

TEST(FaultMessages, WordEveryFault) {
    using Kind = platform::ClipboardFault::Kind;
    const struct {
        Kind kind;
        std::string text;
    } cases[] = {
        {Kind::ListenerNotStarted, english_key("backend.clipboard.listener.couldNotStartWatching")},
        {Kind::ListenerRefused, "The system refused to register clipboard monitoring: why (7)"},
        {Kind::ListenerEnded, "Clipboard monitoring failed to start."},
        {Kind::OpenRefused, "The system did not allow use of the clipboard."},
        {Kind::ClearRefused, "The system did not allow clearing the clipboard."},
        {Kind::NoMemory, "There was not enough memory to copy this text."},
        {Kind::PrepareFailed, "It was not possible to prepare the text for copying."},
        {Kind::DataRefused, "O sistema recusou copiar este texto."},
    };
    // Every fault gets the same system text, though only some messages may show it:
    // ListenerRefused ends with "why (7)", OpenRefused and NoMemory leave it out.
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(zelvo::testing::english(fault_message({.kind = kind, .system_text = "why (7)"})), text);
}

// ---- the clock ----

constexpr std::int64_t hour_ms = 3'600'000;
// 2026-03-29 and 2026-10-25, 01:00 UTC: daylight saving time begins and ends in Lisbon.
constexpr std::int64_t spring_forward_ms = 1'774'746'000'000;
// One hour before this instant Lisbon's clocks show 01:00, and at the instant itself they show
// 01:00 again.
constexpr std::int64_t fall_back_ms = 1'792'890'000'000;
// Winter time equals UTC and summer time is one hour ahead. It begins on the last Sunday of March
// at 01:00 and ends on the last Sunday of October at 02:00 summer time, the default hour when none
// is written.
constexpr const char* lisbon = "WET0WEST,M3.5.0/1,M10.5.0";

TEST(LocalClock, AddsTheOffsetInForceAtThatInstant) {
    {
        // West is positive in these strings, so -1 means one hour ahead of UTC. The inner block
        // ends this zone before the next one is set.
        const ZoneGuard zone("CET-1");
        EXPECT_EQ(local_time_ms(10 * hour_ms), 11 * hour_ms);
    }
    const ZoneGuard zone(lisbon);
    // One millisecond before each change and the change itself pin down the exact edge: the offset
    // must be that of the instant asked about, not the one in force now.
    EXPECT_EQ(local_time_ms(spring_forward_ms - 1), spring_forward_ms - 1);
    EXPECT_EQ(local_time_ms(spring_forward_ms), spring_forward_ms + hour_ms);
    EXPECT_EQ(local_time_ms(fall_back_ms - 1), fall_back_ms - 1 + hour_ms);
    EXPECT_EQ(local_time_ms(fall_back_ms), fall_back_ms);
}

TEST_F(ClipboardStateTest, CapturesCarryLocalTimeAndAgesFollowTheOffset) {
    const ZoneGuard zone(lisbon);
    ClipboardState state(data.path(), work, platform::clipboard_ports(sim), local_clock());
    ASSERT_TRUE(state.start_collecting().has_value());
    // Half an hour before the clocks go back: local time is UTC+1.
    unix_clock->set_ms(static_cast<std::uint64_t>(fall_back_ms - hour_ms / 2));
    copy(text("summer"));
    // 30 minutes before the change plus the summer hour gives 30 minutes after it.
    EXPECT_EQ(state.entries("")->front().at_ms, static_cast<std::uint64_t>(fall_back_ms + hour_ms / 2));
    // 24 h 15 min later by the Unix clock, but only 23 h 15 min by the local one: it stays.
    unix_clock->advance_ms(24 * hour_ms + hour_ms / 4);
    copy(text("winter"));
    // The age is the difference of two local times: 23 h 45 min after the change, less the 30
    // minutes of the first capture, is 23 h 15 min.
    EXPECT_EQ(state.status()->entries, 2U);
    unix_clock->advance_ms(hour_ms);
    copy(text("later"));
    // One hour more makes the age 24 h 15 min by the local clock, and the entry is gone once the
    // next copy has been captured.
    EXPECT_EQ(state.entries("summer")->size(), 0U);
}

}  // namespace
}  // namespace zelvo::apps::clipboard
