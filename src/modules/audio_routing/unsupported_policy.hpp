#pragma once
// The policy of a system without an audio policy layer: nothing is available and every
// operation fails as "not running on Windows".
#include "modules/audio_routing/routing_helper.hpp"

namespace zelvo::audio_routing {

class UnsupportedPolicy final : public RoutingPolicy {
public:
    [[nodiscard]] PolicyCapabilities probe_capabilities() override {
        return {{false, true, "default_output_policy_unavailable"},
                {false, true, "application_output_policy_unavailable"}};
    }
    [[nodiscard]] std::expected<void, platform::WindowsAudioFailure> set_default_output(
        std::string_view, std::span<const DefaultRole>) override {
        return std::unexpected(not_windows());
    }
    [[nodiscard]] std::expected<std::optional<std::string>, platform::WindowsAudioFailure> read_application_output(
        std::uint32_t) override {
        return std::unexpected(not_windows());
    }
    [[nodiscard]] std::expected<std::optional<std::string>, platform::WindowsAudioFailure> set_application_output(
        std::uint32_t, const std::optional<std::string>&) override {
        return std::unexpected(not_windows());
    }

private:
    static platform::WindowsAudioFailure not_windows() { return {platform::AudioFailureKind::NotWindows, {}, {}}; }
};

}  // namespace zelvo::audio_routing
