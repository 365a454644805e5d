/*
 * Stands in for the display system with a text file: querying parses its first non-blank line, and
 * applying adds a line at its end. A topology applied to an empty file is therefore the one
 * reported afterwards, while in a file that already has a line it is recorded without changing the
 * answer.
 */
#include "apps/desktop/test_display_adapter.hpp"

#include <fcntl.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/documents.hpp"
#include "core/file_ops.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

// Far more than any run of the watchdog appends.
constexpr std::uint64_t max_test_display_bytes = 16 * 1024 * 1024;

// Line feeds are not in the set because the caller has already split the text at them.
bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

DisplayError screen_not_in_configuration(std::string_view monitor) {
    return {DisplayError::Kind::CouldNotRead,
            i18n::translate_with("backend.desktop.watchdogProcess.screenIsNotIn", {{"monitor", std::string(monitor)}})};
}

DisplayError not_applied(std::string detail) {
    return {DisplayError::Kind::ConfigurationWasNotApplied, std::move(detail)};
}

}  // namespace

std::string TestFileDisplayAdapter::describe() const {
    return fmt::format("TestFileDisplayAdapter {{ path: \"{}\" }}", path_.string());
}

std::expected<Topology, DisplayError> TestFileDisplayAdapter::query_topology() {
    const Topology empty{TopologyMode::Internal, {}, std::nullopt};
    const auto text = read_limited(path_, max_test_display_bytes);
    if (!text) return empty;
    std::string_view rest = *text;
    while (!rest.empty()) {
        // A last line without a line feed gives npos; substr then takes all that is left, and the
        // rest becomes empty, which ends the loop.
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (is_blank(line)) continue;
        // The first non-blank line decides, even when it does not parse; later lines are not
        // tried.
        auto topology = json::read_text<Topology>(line);
        return topology ? *std::move(topology) : empty;
    }
    return empty;
}

std::expected<std::vector<DisplayMode>, DisplayError> TestFileDisplayAdapter::list_modes(std::string_view) {
    return std::vector<DisplayMode>{};
}

std::expected<DisplayMode, DisplayError> TestFileDisplayAdapter::current_mode(std::string_view monitor) {
    return std::unexpected(screen_not_in_configuration(monitor));
}

std::expected<DisplayMode, DisplayError> TestFileDisplayAdapter::registry_mode(std::string_view monitor) {
    return std::unexpected(screen_not_in_configuration(monitor));
}

std::expected<void, DisplayError> TestFileDisplayAdapter::validate_topology(const Topology&) { return {}; }

std::expected<void, DisplayError> TestFileDisplayAdapter::apply_topology(const Topology& topology) {
    // Serialised before the file is opened, so a failure here neither creates nor changes the
    // file.
    auto text = json::write_compact(json::to_value(topology));
    if (!text) return std::unexpected(not_applied(std::move(text).error()));
    text->push_back('\n');
    // O_APPEND puts the write at the file's current end, which keeps earlier lines; a newly
    // created file is readable and writable by its owner alone.
    auto file = file_ops::open_file(path_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (!file) return std::unexpected(not_applied(file.error().message()));
    if (auto written = file_ops::write_all(file->get(), *text); !written)
        return std::unexpected(not_applied(written.error().message()));
    // Closed explicitly because a write error can surface as late as the close.
    if (auto closed = file_ops::close_file(*file); !closed)
        return std::unexpected(not_applied(closed.error().message()));
    return {};
}

}  // namespace zelvo::desktop
