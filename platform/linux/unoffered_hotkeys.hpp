#pragma once
// The global hotkeys of a desktop session that lets no program take a key combination for
// itself (a Wayland session without the desktop's shortcut portal): the thread queues work
// as anywhere, and every registration fails with hotkeys_not_offered. The session's name
// (empty for a compositor the hub does not know) says where, so the person is sent to the
// desktop's own keyboard settings instead of shown shortcuts that never fire.
#include <string>

#include "platform/global_hotkeys.hpp"
#include "platform/thread_message_queues.hpp"

namespace zelvo::platform {

class UnofferedHotkeys final : public QueuedHotkeys {
public:
    explicit UnofferedHotkeys(std::string session) : session_(std::move(session)) {}

    [[nodiscard]] std::optional<std::string> session_without_hotkeys() const override { return session_; }
    [[nodiscard]] std::uint32_t register_hotkey(std::uint32_t, std::int32_t, std::uint32_t, std::uint32_t) override {
        return hotkeys_not_offered;
    }
    [[nodiscard]] std::uint32_t unregister_hotkey(std::uint32_t, std::int32_t) override {
        return hotkey_not_registered;
    }

private:
    std::string session_;
};

}  // namespace zelvo::platform
