// The X11 hotkeys against a real X server: a grabbed combination fired by keys pressed through
// XTest whatever the lock keys, and combinations another client (or thread) already holds.
#include "platform/linux/x11_hotkeys.hpp"

#include <gtest/gtest.h>

#include "platform/linux/x11_connection.hpp"

#include "platform/x11_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using namespace std::chrono_literals;
using zelvo::testing::X11Session;

// Control+Shift: the server itself takes Control+Alt+F-keys to switch consoles.
constexpr std::uint32_t control_shift = 2 | 4;
constexpr std::uint32_t f5 = 0x74;
using zelvo::testing::caps_lock;
using zelvo::testing::control_l;
using zelvo::testing::f5_keysym;
using zelvo::testing::num_lock;
using zelvo::testing::shift_l;

class X11HotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto session = X11Session::shared();
        ASSERT_TRUE(session) << session.error();
        display_ = (*session)->display();
    }

    [[nodiscard]] std::unique_ptr<X11Hotkeys> hotkeys() const {
        return std::make_unique<X11Hotkeys>(X11Connection::open(display_));
    }

    void press(std::initializer_list<std::uint32_t> keysyms) const {
        zelvo::testing::TestClient(display_).press(keysyms);
    }

    // The number of the next hotkey message, skipping timer ticks; none within five seconds.
    static std::optional<std::int32_t> next_hotkey(X11Hotkeys& hotkeys, std::uint32_t thread) {
        const ThreadMessage message = zelvo::testing::read_until(
            [&] { return hotkeys.next_message(thread); },
            [](const ThreadMessage& read) { return read.kind == ThreadMessage::Kind::Hotkey; }, 5s, 0ms);
        if (message.kind == ThreadMessage::Kind::Hotkey) return message.number;
        return std::nullopt;
    }

    std::string display_;
};

TEST_F(X11HotkeysTest, APressedCombinationReachesItsThreadWhateverTheLockKeys) {
    const auto keys = hotkeys();
    const std::uint32_t thread = keys->open_thread_queue();
    ASSERT_TRUE(keys->start_timer(thread, 20ms));
    ASSERT_EQ(keys->register_hotkey(thread, 7, control_shift, f5), 0U);

    press({control_l, shift_l, f5_keysym});
    EXPECT_EQ(next_hotkey(*keys, thread), 7);
    // With Num Lock and Caps Lock on, the same combination still fires.
    press({num_lock});
    press({caps_lock});
    press({control_l, shift_l, f5_keysym});
    press({num_lock});
    press({caps_lock});
    EXPECT_EQ(next_hotkey(*keys, thread), 7);

    EXPECT_EQ(keys->unregister_hotkey(thread, 7), 0U);
    EXPECT_EQ(keys->unregister_hotkey(thread, 7), hotkey_not_registered);
    EXPECT_EQ(keys->register_hotkey(thread, 8, control_shift, 0x07), hotkey_invalid_key);
    keys->close_thread_queue(thread);
}

TEST_F(X11HotkeysTest, ACombinationHeldElsewhereIsAlreadyRegistered) {
    const auto holder = hotkeys();
    const auto other_client = hotkeys();
    const std::uint32_t holding = holder->open_thread_queue();
    const std::uint32_t second_thread = holder->open_thread_queue();
    const std::uint32_t asking = other_client->open_thread_queue();
    ASSERT_EQ(holder->register_hotkey(holding, 1, control_shift, 0x75), 0U);

    EXPECT_EQ(other_client->register_hotkey(asking, 1, control_shift, 0x75), hotkey_already_registered);
    EXPECT_EQ(holder->register_hotkey(second_thread, 1, control_shift, 0x75), hotkey_already_registered);
    EXPECT_EQ(holder->register_hotkey(holding, 1, control_shift, 0x76), hotkey_already_registered)
        << "the number is taken";

    // Once the holder lets go of all its grabs, the other client takes the combination.
    ASSERT_EQ(holder->unregister_hotkey(holding, 1), 0U);
    EXPECT_EQ(other_client->register_hotkey(asking, 1, control_shift, 0x75), 0U);
    EXPECT_EQ(holder->register_hotkey(holding, 2, control_shift, 0x75), hotkey_already_registered);
}

}  // namespace
}  // namespace zelvo::platform
