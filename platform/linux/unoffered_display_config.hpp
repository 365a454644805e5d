#pragma once
// The displays of a desktop session the hub has no interface to (a Wayland compositor whose
// display settings it does not speak): nothing is read and nothing changes, and the session's
// name (empty for a compositor the hub does not know) says where, so the person is told why.
#include "platform/display_config.hpp"

namespace zelvo::platform {

class UnofferedDisplayConfig final : public DisplayConfig {
public:
    explicit UnofferedDisplayConfig(std::string session) : session_(std::move(session)) {}

    [[nodiscard]] std::string describe() const override {
        return "UnofferedDisplayConfig { session: \"" + session_ + "\" }";
    }
    [[nodiscard]] std::optional<std::string> session_without_displays() const override { return session_; }
    [[nodiscard]] bool remote_session() override { return false; }
    [[nodiscard]] DisplayRestoreTarget restore_target() const override { return {}; }
    [[nodiscard]] std::expected<std::vector<DisplayPath>, std::uint32_t> active_paths() override {
        return std::unexpected(not_offered_code);
    }
    [[nodiscard]] std::optional<std::string> primary_monitor() override { return std::nullopt; }
    [[nodiscard]] std::vector<MonitorMode> offered_modes(std::string_view, std::size_t) override { return {}; }
    [[nodiscard]] std::optional<MonitorMode> current_mode(std::string_view) override { return std::nullopt; }
    [[nodiscard]] std::optional<MonitorMode> stored_mode(std::string_view) override { return std::nullopt; }
    [[nodiscard]] std::int32_t change_mode(std::string_view, const MonitorMode&) override { return refused; }
    [[nodiscard]] std::int32_t set_primary(std::string_view) override { return refused; }
    [[nodiscard]] std::int32_t validate_topology(DisplayTopology) override { return refused; }
    [[nodiscard]] std::int32_t apply_topology(DisplayTopology) override { return refused; }

private:
    // The system's "not supported", as an answer code and as a signed result.
    static constexpr std::uint32_t not_offered_code = 50;
    static constexpr std::int32_t refused = -50;
    std::string session_;
};

}  // namespace zelvo::platform
