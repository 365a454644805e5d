#pragma once
// Machine-wide global hotkeys, in the terms of the system's thread message queues: a thread
// opens its queue, registers hotkeys under numbers of its own, and waits for messages (a
// pressed hotkey's number, a wake posted by another thread, its periodic timer). A
// combination is one owner's at a time across the machine.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zelvo::platform {

// The system's code for a combination another registration already holds.
inline constexpr std::uint32_t hotkey_already_registered = 1409;
// The system's code for unregistering a number that holds no hotkey.
inline constexpr std::uint32_t hotkey_not_registered = 1419;
// The code for a key the keyboard cannot type or a combination with no known key.
inline constexpr std::uint32_t hotkey_invalid_key = 87;
// The code of a binding the person (or the desktop asking them) declined.
inline constexpr std::uint32_t hotkey_declined = 1223;
// The code of a session that lets no program take a combination for itself.
inline constexpr std::uint32_t hotkeys_not_offered = 50;

struct ThreadMessage {
    enum class Kind : std::uint8_t {
        Hotkey,  // `number`: the pressed hotkey's number
        Wake,    // the private wake message another thread posted
        Timer,   // the thread's timer
        Quit,    // the queue was closed: the thread must end
    };
    Kind kind = Kind::Timer;
    std::int32_t number = 0;
};

class GlobalHotkeys {
public:
    virtual ~GlobalHotkeys() = default;

    // The name of a session that lets no program have global hotkeys (empty when the session
    // is not known by name); none where registrations are offered.
    [[nodiscard]] virtual std::optional<std::string> session_without_hotkeys() const { return std::nullopt; }

    // Gives the calling thread a message queue and answers its id (never 0).
    [[nodiscard]] virtual std::uint32_t open_thread_queue() = 0;
    // Forgets the queue; later posts to it fail. Hotkeys it still holds stay held.
    virtual void close_thread_queue(std::uint32_t thread) = 0;
    // A timer message every `period` while no other message comes; false when it cannot start.
    [[nodiscard]] virtual bool start_timer(std::uint32_t thread, std::chrono::milliseconds period) = 0;
    virtual void stop_timer(std::uint32_t thread) = 0;
    // False when the thread has no queue.
    [[nodiscard]] virtual bool post_wake(std::uint32_t thread) = 0;
    // Waits for the thread's next message.
    [[nodiscard]] virtual ThreadMessage next_message(std::uint32_t thread) = 0;
    // 0, or the system's error code (hotkey_already_registered when the combination is held).
    [[nodiscard]] virtual std::uint32_t register_hotkey(std::uint32_t thread, std::int32_t number,
                                                        std::uint32_t modifier_flags, std::uint32_t virtual_key) = 0;
    [[nodiscard]] virtual std::uint32_t unregister_hotkey(std::uint32_t thread, std::int32_t number) = 0;
    // How the desktop shows the combination it bound for the number, where the desktop binds
    // shortcuts itself (the portal's trigger description); none elsewhere.
    [[nodiscard]] virtual std::optional<std::string> bound_trigger(std::uint32_t, std::int32_t) const {
        return std::nullopt;
    }
};

}  // namespace zelvo::platform
