#pragma once
// The machine's global hotkeys, simulated: Linux has no machine-wide hotkey table for the hub,
// so one model in memory stands for the machine, shared by everything in the process. Its test
// face lets another program hold a combination and presses a combination as a user would.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/global_hotkeys.hpp"
#include "platform/thread_message_queues.hpp"

namespace zelvo::platform {

// A combination as the system names it: the modifier flags and the virtual key.
struct HotkeyCombination {
    std::uint32_t modifier_flags = 0;
    std::uint32_t virtual_key = 0;
    friend auto operator<=>(const HotkeyCombination&, const HotkeyCombination&) = default;
};

class SimHotkeys final : public GlobalHotkeys {
public:
    // The one model of this process's machine.
    [[nodiscard]] static std::shared_ptr<SimHotkeys> machine();

    [[nodiscard]] std::uint32_t open_thread_queue() override;
    void close_thread_queue(std::uint32_t thread) override;
    [[nodiscard]] bool start_timer(std::uint32_t thread, std::chrono::milliseconds period) override;
    void stop_timer(std::uint32_t thread) override;
    [[nodiscard]] bool post_wake(std::uint32_t thread) override;
    [[nodiscard]] ThreadMessage next_message(std::uint32_t thread) override;
    [[nodiscard]] std::uint32_t register_hotkey(std::uint32_t thread, std::int32_t number, std::uint32_t modifier_flags,
                                                std::uint32_t virtual_key) override;
    [[nodiscard]] std::uint32_t unregister_hotkey(std::uint32_t thread, std::int32_t number) override;

    // Test face. Another program takes or gives back a combination.
    void hold_elsewhere(HotkeyCombination combination);
    void release_elsewhere(HotkeyCombination combination);
    // A user presses the combination: its owner's queue gets the hotkey message. False when
    // no thread of this process holds it.
    bool press(HotkeyCombination combination);
    // The combinations threads of this process hold, in order.
    [[nodiscard]] std::vector<HotkeyCombination> held_here();
    // The next timer start fails.
    void refuse_next_timer();

private:
    struct Owner {
        std::uint32_t thread = 0;  // 0: another program
        std::int32_t number = 0;
    };

    ThreadMessageQueues queues_;
    std::mutex mutex_;
    std::map<HotkeyCombination, Owner> owners_;
    bool refuse_timer_ = false;
};

}  // namespace zelvo::platform
