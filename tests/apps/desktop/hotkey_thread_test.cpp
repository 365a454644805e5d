// The hotkey thread over the simulated machine's global hotkeys.
#include "apps/desktop/hotkey_thread.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/sim_hotkeys.hpp"

namespace zelvo::desktop {
namespace {

using platform::HotkeyCombination;

// Each combination appears twice: as the adapter takes it, and below as the machine holds it, with
// a modifier mask and a key code. The two forms have to be changed together.
const Combination ctrl_alt_f5{{Modifier::Control, Modifier::Alt}, ShortcutKey::F5};
const Combination shift_home{{Modifier::Shift}, ShortcutKey::Home};
const HotkeyCombination system_ctrl_alt_f5{2 | 1, 0x74};
const HotkeyCombination system_shift_home{4, 0x24};

// The ids the fire callback received, waited for.
class Fired {
public:
    // The closure keeps a pointer to this object, which must therefore outlive the adapter that
    // calls it.
    FireCallback callback() {
        return [this](std::string id) {
            std::scoped_lock lock(mutex_);
            ids_.push_back(std::move(id));
            arrived_.notify_all();
        };
    }
    // Returns whatever has arrived after at most five seconds. A lost press therefore shows up as
    // a shorter list in the caller's comparison, not as a hang.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return ids_.size() >= count; });
        return ids_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> ids_;
};

struct HotkeyRig {
    std::shared_ptr<platform::SimHotkeys> machine = std::make_shared<platform::SimHotkeys>();
    // Declared before the adapter, so it exists when the adapter takes its callback and is
    // destroyed only after the adapter is gone.
    Fired fired;
    WindowsShortcutAdapter adapter{machine, fired.callback()};
};

TEST(HotkeyThread, TheFirstRegistrationStartsTheThreadAndTheLastReleaseEndsIt) {
    HotkeyRig rig;
    ASSERT_TRUE(rig.adapter.unregister_shortcut("a"));  // nothing to release: no thread
    EXPECT_FALSE(rig.adapter.thread_started());
    // An empty combination is rejected before a thread is started for it.
    EXPECT_EQ(rig.adapter.register_shortcut("a", {}).error().kind, ShortcutError::Kind::ModifierRequired);
    EXPECT_FALSE(rig.adapter.thread_started());

    ASSERT_TRUE(rig.adapter.register_shortcut("a", ctrl_alt_f5));
    EXPECT_TRUE(rig.adapter.thread_started());
    EXPECT_EQ(rig.adapter.describe(), "WindowsShortcutAdapter { thread_started: true }");
    ASSERT_TRUE(rig.adapter.register_shortcut("a", ctrl_alt_f5));  // the same again: one hotkey
    EXPECT_EQ(rig.machine->held_here(), std::vector<HotkeyCombination>{system_ctrl_alt_f5});

    ASSERT_TRUE(rig.adapter.register_shortcut("a", shift_home));  // moved: the old one is given back
    EXPECT_EQ(rig.machine->held_here(), std::vector<HotkeyCombination>{system_shift_home});

    ASSERT_TRUE(rig.adapter.unregister_shortcut("a"));
    // The thread counts as ended as soon as the last release returns; no waiting is needed.
    EXPECT_FALSE(rig.adapter.thread_started());
    EXPECT_TRUE(rig.machine->held_here().empty());
}

TEST(HotkeyThread, ACombinationAnotherProgramHoldsIsRefusedWithItsLabel) {
    HotkeyRig rig;
    rig.machine->hold_elsewhere(system_ctrl_alt_f5);
    const auto refused = rig.adapter.register_shortcut("a", ctrl_alt_f5);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (ShortcutError{.kind = ShortcutError::Kind::RegisteredElsewhere, .label = "Ctrl + Alt + F5"}));
    EXPECT_FALSE(rig.adapter.thread_started());  // it was the only registration

    ASSERT_TRUE(rig.adapter.register_shortcut("b", shift_home));  // a fresh thread
    // A failed move must not cost the registration that already works, so Shift + Home stays held
    // and the thread goes on.
    ASSERT_FALSE(rig.adapter.register_shortcut("b", ctrl_alt_f5));
    EXPECT_TRUE(rig.adapter.thread_started());
    EXPECT_EQ(rig.machine->held_here(), std::vector<HotkeyCombination>{system_shift_home});  // the old one stays
}

TEST(HotkeyThread, APressReachesTheCallbackAndStoppingReleasesEveryGrab) {
    HotkeyRig rig;
    ASSERT_TRUE(rig.adapter.register_shortcut("a", ctrl_alt_f5));
    ASSERT_TRUE(rig.adapter.register_shortcut("b", shift_home));
    EXPECT_TRUE(rig.machine->press(system_shift_home));
    EXPECT_TRUE(rig.machine->press(system_ctrl_alt_f5));
    // Pressed in the reverse of the registration order, so the ids must follow the presses: "b"
    // first, then "a".
    EXPECT_EQ(rig.fired.wait_for(2), (std::vector<std::string>{"b", "a"}));

    rig.adapter.stop();
    EXPECT_FALSE(rig.adapter.thread_started());
    EXPECT_TRUE(rig.machine->held_here().empty());
    // press answers whether somebody here holds the combination, so it turns false once the grabs
    // are released.
    EXPECT_FALSE(rig.machine->press(system_shift_home));
    rig.adapter.stop();  // nothing left to stop
}

TEST(HotkeyThread, AThreadWithoutItsTimerDoesNotStart) {
    HotkeyRig rig;
    // The refusal covers one timer only. The second registration succeeds, which shows that the
    // failed start left nothing behind to block it.
    rig.machine->refuse_next_timer();
    EXPECT_EQ(rig.adapter.register_shortcut("a", ctrl_alt_f5).error().kind, ShortcutError::Kind::InternalState);
    EXPECT_FALSE(rig.adapter.thread_started());
    ASSERT_TRUE(rig.adapter.register_shortcut("a", ctrl_alt_f5));
}

TEST(HotkeyQueue, HoldsAtMost32CommandsAndAnswersThoseLeftWhenDrained) {
    HotkeyQueue queue;
    std::vector<std::future<HotkeyReply>> replies;
    // The future is stored before the promise moves into the command, so `replies` is indexed by
    // creation order: 0 to 31 are queued, 32 is refused as the queue is full, and 33 is the one
    // taken back.
    auto command = [&] {
        std::promise<HotkeyReply> reply;
        replies.push_back(reply.get_future());
        return HotkeyCommand{UnregisterHotkey{"a"}, std::move(reply)};
    };
    for (std::size_t at = 0; at < hotkey_queue_capacity; ++at)
        ASSERT_EQ(queue.submit(command(), [] { return true; }), HotkeyQueue::Submitted::Queued);
    EXPECT_EQ(queue.submit(command(), [] { return true; }), HotkeyQueue::Submitted::Refused);

    // Frees a slot, so the next submit gets as far as posting instead of being refused as full.
    // The removed command is destroyed with its promise unanswered, which is why the loop below
    // starts at 1.
    ASSERT_TRUE(queue.take_front());  // the first one, answered by nobody
    EXPECT_EQ(queue.submit(command(), [] { return false; }), HotkeyQueue::Submitted::NotPosted);  // taken back
    // The argument comes back as `stopping` in each reply.
    queue.drain(true);
    EXPECT_FALSE(queue.take_front());
    for (std::size_t at = 1; at < hotkey_queue_capacity; ++at) {
        // A wait of zero seconds: drain must have answered before it returned.
        ASSERT_EQ(replies[at].wait_for(std::chrono::seconds(0)), std::future_status::ready) << at;
        const HotkeyReply got = replies[at].get();
        EXPECT_EQ(got.result.error().kind, ShortcutError::Kind::InternalState);
        EXPECT_TRUE(got.stopping);
    }
}

}  // namespace
}  // namespace zelvo::desktop
