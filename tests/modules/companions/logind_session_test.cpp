// The session events of logind over the system bus, against python-dbusmock's logind on a
// bus of the test's own: the session's lock and unlock and the manager's sleep signal reach
// the watch, and a stop ends its loop.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/logind_session_events.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

// Points the process at a bus through DBUS_SYSTEM_BUS_ADDRESS before opening the events, once at a
// fake logind and once at a socket that does not exist. The loop blocks the thread that runs it,
// so the first test gives it a thread of its own and keeps a shared handle to stop it from
// outside.
TEST(LogindSessionEvents, DeliversLockUnlockSuspendAndResumeUntilStopped) {
    zelvo::testing::TempDir folder;
    zelvo::testing::InvokeSession logind(folder.path(), {}, ZELVO_FAKE_LOGIND);
    const std::string ready = logind.next_reply();
    ASSERT_TRUE(ready.starts_with("ready ")) << ready;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ready.substr(6).c_str(), 1);

    LogindSessionEvents events("c1");
    std::mutex mutex;
    std::vector<SessionEvent> seen;
    // Hands the loop to the test thread. The failure path sets it too, with nullptr, or get()
    // below would wait forever.
    std::promise<std::shared_ptr<SessionEventLoop>> opened;
    std::jthread watch([&] {
        auto loop = events.open();
        if (!loop) {
            ADD_FAILURE() << loop.error();
            opened.set_value(nullptr);
            return;
        }
        std::shared_ptr<SessionEventLoop> shared = std::move(*loop);
        // Must come before run(), which does not return until the loop is stopped.
        opened.set_value(shared);
        shared->run([&](SessionEvent event) {
            std::lock_guard lock(mutex);
            seen.push_back(event);
        });
    });
    const auto loop = opened.get_future().get();
    ASSERT_TRUE(loop);
    for (const char* command : {"lock", "unlock", "suspend", "resume"}) EXPECT_EQ(logind.ask(command), "done");
    const std::vector<SessionEvent> expected{SessionEvent::Locked, SessionEvent::Unlocked, SessionEvent::Suspending,
                                             SessionEvent::Resumed};
    // The signals arrive on the watch thread some time after the command is answered, hence the
    // polling under the lock. Comparing whole vectors checks the order and rules out extras.
    EXPECT_TRUE(zelvo::testing::eventually([&] {
        std::lock_guard lock(mutex);
        return seen == expected;
    }));
    loop->stop();
    // Returns only if stop() really ended run().
    watch.join();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(LogindSessionEvents, OpeningFailsWithTheBusText) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const auto opened = LogindSessionEvents("c1").open();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace zelvo::platform
