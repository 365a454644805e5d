// Global shortcuts on their way to the main thread: dropped before the set-up step stored
// the application handle, at most one in flight.
#include "apps/desktop/shortcut_dispatch.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "shell/headless_host.hpp"

namespace zelvo::shell {
namespace {

using desktop::ShortcutCallback;
using desktop::ShortcutDispatchSlot;
using desktop::ShortcutReceiver;
using namespace std::chrono_literals;

class Receiver final : public ShortcutReceiver {
public:
    void deliver_shortcut(const hub::AppHandle&, std::string_view shortcut_id) override {
        std::scoped_lock lock(mutex_);
        ids_.emplace_back(shortcut_id);
    }
    std::vector<std::string> ids() {
        std::scoped_lock lock(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> ids_;
};

// A hub's registry and handle on a headless host whose loop the test starts when it wants
// the posted shortcuts delivered.
class Dispatch : public ::testing::Test {
protected:
    ~Dispatch() override {
        host.request_exit(0);
        if (loop.joinable()) loop.join();
    }
    void start_loop() {
        loop = std::thread([this] { (void)host.run({}); });
    }
    // Waits until everything posted before has run on the loop.
    void drain() {
        std::promise<void> done;
        host.run_on_main([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    }

    hub::StateRegistry states;
    hub::Runtime runtime{1, 1};
    HeadlessHost host;
    hub::AppHandle app{states, runtime, host, host};
    std::shared_ptr<ShortcutDispatchSlot> slot = std::make_shared<ShortcutDispatchSlot>();
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    ShortcutCallback callback = make_shortcut_callback(slot);
    std::thread loop;
};

TEST_F(Dispatch, AShortcutBeforeTheSetUpStepIsDropped) {
    states.manage<ShortcutReceiver>(receiver);
    callback("zones.left");
    EXPECT_FALSE(slot->dispatch_pending());
    start_loop();
    drain();
    EXPECT_TRUE(receiver->ids().empty());
}

TEST_F(Dispatch, OneShortcutIsOnItsWayAtATime) {
    states.manage<ShortcutReceiver>(receiver);
    store_setup_app_handle(*slot, app);
    callback("first");
    EXPECT_TRUE(slot->dispatch_pending());
    callback("second");  // the first has not reached the main thread yet
    start_loop();
    drain();
    EXPECT_FALSE(slot->dispatch_pending());
    callback("third");
    drain();
    EXPECT_EQ(receiver->ids(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(Dispatch, WithoutAReceiverTheShortcutIsDroppedAndThePendingFlagCleared) {
    store_setup_app_handle(*slot, app);
    start_loop();
    callback("first");
    drain();
    EXPECT_FALSE(slot->dispatch_pending());
}

TEST_F(Dispatch, APoisonedSlotReadsAsEmptyButStillTakesTheHandle) {
    states.manage<ShortcutReceiver>(receiver);
    slot->poison_for_test();
    store_setup_app_handle(*slot, app);
    EXPECT_TRUE(slot->holds_handle());
    callback("first");
    EXPECT_FALSE(slot->dispatch_pending());
    slot->release();
    EXPECT_FALSE(slot->holds_handle());
    start_loop();
    drain();
    EXPECT_TRUE(receiver->ids().empty());
}

TEST_F(Dispatch, AShortcutAfterTheSlotIsGoneIsDropped) {
    states.manage<ShortcutReceiver>(receiver);
    store_setup_app_handle(*slot, app);
    slot.reset();
    callback("first");
    start_loop();
    drain();
    EXPECT_TRUE(receiver->ids().empty());
}

}  // namespace
}  // namespace zelvo::shell
