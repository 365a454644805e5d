#pragma once
// The windows of a desktop session that lets no program list or move another's windows
// (GNOME's Wayland session, and any compositor the hub has no interface for): every request
// fails with not_offered, and the session's name (empty for a compositor the hub does not
// know) says where, so the person is told why instead of shown an empty desktop. The screens
// come from the session's display configuration where the hub reads it (GNOME's).
#include <functional>

#include "platform/window_system.hpp"

namespace zelvo::platform {

class UnofferedWindowSystem final : public WindowSystem {
public:
    using Monitors = std::function<std::expected<std::vector<SystemMonitor>, std::uint32_t>()>;

    explicit UnofferedWindowSystem(std::string session, Monitors monitors = {})
        : session_(std::move(session)), monitors_(std::move(monitors)) {}

    [[nodiscard]] std::string describe() const override {
        return "UnofferedWindowSystem { session: \"" + session_ + "\" }";
    }
    [[nodiscard]] std::optional<std::string> session_without_windows() const override { return session_; }
    [[nodiscard]] bool remote_session() override { return false; }
    [[nodiscard]] std::expected<std::vector<SystemMonitor>, std::uint32_t> monitors() override {
        if (monitors_) return monitors_();
        return std::unexpected(not_offered);
    }
    [[nodiscard]] std::expected<std::vector<SystemWindow>, std::uint32_t> top_level_windows() override {
        return std::unexpected(not_offered);
    }
    [[nodiscard]] std::map<std::uint32_t, std::string> process_names() override { return {}; }
    [[nodiscard]] bool can_open_process(std::uint32_t) override { return false; }
    [[nodiscard]] std::optional<SystemWindow> foreground_window() override { return std::nullopt; }
    [[nodiscard]] std::expected<void, std::uint32_t> set_window_pos(std::uint64_t, const ScreenRect&) override {
        return std::unexpected(not_offered);
    }
    [[nodiscard]] std::expected<ScreenRect, std::uint32_t> window_rect(std::uint64_t) override {
        return std::unexpected(not_offered);
    }
    [[nodiscard]] std::expected<void, std::uint32_t> set_topmost(std::uint64_t, bool) override {
        return std::unexpected(not_offered);
    }

private:
    std::string session_;
    Monitors monitors_;
};

}  // namespace zelvo::platform
