#include "core/channel.hpp"
#include "support/test_support.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using Unit = std::monostate;
constexpr auto patience = std::chrono::seconds(10);

TEST(Channel, NonBlockingSendsStopAtTheCapacityAndWhenTheReceiverIsGone) {
    const struct {
        std::size_t capacity;
        std::size_t accepted;
    } cases[] = {{0, 0}, {1, 1}, {32, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        auto [sender, receiver] = make_channel<int>(c.capacity);
        for (std::size_t i = 0; i < c.accepted; ++i) EXPECT_TRUE(sender.try_send(static_cast<int>(i)).has_value());
        EXPECT_EQ(sender.try_send(-1), std::unexpected(SendError::Full));
        for (std::size_t i = 0; i < c.accepted; ++i) EXPECT_EQ(receiver.try_receive(), static_cast<int>(i));
        EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveError::Empty));
        receiver.reset();
        EXPECT_EQ(sender.try_send(1), std::unexpected(SendError::Disconnected));
    }
}

TEST(Channel, TheReceiverSeesQueuedMessagesBeforeLearningThatEverySenderIsGone) {
    auto [sender, receiver] = make_channel<int>(4);
    Sender<int> copy = sender;
    ASSERT_TRUE(copy.try_send(1).has_value());
    sender.reset();
    EXPECT_EQ(receiver.try_receive(), 1);
    EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveError::Empty));  // the copy still lives
    copy.reset();
    EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveError::Disconnected));
    EXPECT_EQ(receiver.receive(), std::unexpected(ReceiveError::Disconnected));
    ManualClock clock;
    EXPECT_EQ(receiver.receive_until(clock, 1000), std::unexpected(ReceiveError::Disconnected));
}

TEST(Channel, ARendezvousSendCompletesOnlyWhenTheMessageIsTaken) {
    auto [sender, receiver] = make_channel<bool>(0);
    std::atomic<bool> sent = false;
    auto sending = std::async(std::launch::async, [&, s = std::move(sender)]() mutable {
        auto result = s.send(true);
        sent = true;
        return result;
    });
    // The sender waits for the receiver; a blocked receive then takes the message.
    EXPECT_EQ(sending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(sent);
    EXPECT_EQ(receiver.receive(), true);
    ASSERT_EQ(sending.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(sending.get().has_value());
}

TEST(Channel, ARendezvousSendFailsWhenTheReceiverGivesUp) {
    auto [sender, receiver] = make_channel<Unit>(0);
    auto sending = std::async(std::launch::async, [s = std::move(sender)]() mutable { return s.send(Unit{}); });
    EXPECT_EQ(sending.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    receiver.reset();
    ASSERT_EQ(sending.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(sending.get(), std::unexpected(SendError::Disconnected));
}

TEST(Channel, ARendezvousTakesANonBlockingSendOnlyWhileTheReceiverWaits) {
    ManualClock clock;
    auto [sender, receiver] = make_channel<int>(0);
    EXPECT_EQ(sender.try_send(1), std::unexpected(SendError::Full));
    auto receiving = std::async(std::launch::async,
                                [&clock, r = std::move(receiver)]() mutable { return r.receive_until(clock, 1000); });
    (void)zelvo::testing::eventually([&] { return sender.try_send(2).has_value(); }, patience);
    ASSERT_EQ(receiving.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(receiving.get(), 2);
}

TEST(Channel, AReceiveWithADeadlineFollowsTheClock) {
    ManualClock clock(5000);
    auto [sender, receiver] = make_channel<int>(1);
    // A deadline already reached polls once.
    EXPECT_EQ(receiver.receive_until(clock, 5000), std::unexpected(ReceiveError::Timeout));
    ASSERT_TRUE(sender.try_send(9).has_value());
    EXPECT_EQ(receiver.receive_until(clock, 0), 9);

    auto waiting = std::async(std::launch::async, [&clock, &receiver] { return receiver.receive_until(clock, 5250); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    clock.advance_ms(249);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    clock.advance_ms(1);
    ASSERT_EQ(waiting.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::unexpected(ReceiveError::Timeout));

    // A message that arrives before the deadline ends the wait.
    auto woken = std::async(std::launch::async, [&clock, &receiver] { return receiver.receive_until(clock, 9000); });
    ASSERT_TRUE(sender.send(4).has_value());
    ASSERT_EQ(woken.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(woken.get(), 4);
}

}  // namespace
}  // namespace zelvo
