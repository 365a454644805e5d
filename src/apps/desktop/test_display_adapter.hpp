#pragma once
// The display adapter of the watchdog's test mode: a text file of Topology lines. The first
// non-blank line is the configuration reported as current; each apply appends one line.
#include <filesystem>

#include "apps/desktop/display_adapter.hpp"

namespace zelvo::desktop {

class TestFileDisplayAdapter final : public DisplayAdapter {
public:
    explicit TestFileDisplayAdapter(std::filesystem::path path) : path_(std::move(path)) {}

    [[nodiscard]] std::string describe() const override;
    // The first non-blank line; the empty configuration (internal, nothing else) when the
    // file cannot be read, has no such line or that line is no topology. Never fails.
    [[nodiscard]] std::expected<Topology, DisplayError> query_topology() override;
    // No modes. Never fails.
    [[nodiscard]] std::expected<std::vector<DisplayMode>, DisplayError> list_modes(std::string_view monitor) override;
    // Always CouldNotRead: the screen is not in the current configuration.
    [[nodiscard]] std::expected<DisplayMode, DisplayError> current_mode(std::string_view monitor) override;
    [[nodiscard]] std::expected<DisplayMode, DisplayError> registry_mode(std::string_view monitor) override;
    // Succeeds and does nothing.
    [[nodiscard]] std::expected<void, DisplayError> validate_topology(const Topology& topology) override;
    // Appends the configuration's compact JSON and a line feed, creating the file when
    // missing; a failure is ConfigurationWasNotApplied carrying its text.
    [[nodiscard]] std::expected<void, DisplayError> apply_topology(const Topology& topology) override;

private:
    std::filesystem::path path_;
};

}  // namespace zelvo::desktop
