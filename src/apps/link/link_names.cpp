#include "apps/link/link_names.hpp"

#include <array>

#include "core/text.hpp"

namespace zelvo::apps::link {
namespace {

constexpr std::size_t max_stem_characters = 120;
constexpr std::size_t max_extension_characters = 16;

constexpr std::string_view forbidden_chars = "<>:\"/\\|?*";

bool is_device_name(std::string_view stem) {
    const std::string lower = ascii_lowercase(stem);
    constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    for (const std::string_view name : plain)
        if (lower == name) return true;
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
           lower[3] <= '9';
}

std::string_view without_trailing_dots_and_spaces(std::string_view text) {
    while (text.ends_with('.') || text.ends_with(' ')) text.remove_suffix(1);
    return text;
}

LinkResult<std::string> refused() { return std::unexpected(LinkError::of(LinkError::Code::BadReceivedName)); }

}  // namespace

std::string strip_file_name_chars(std::string_view text) {
    std::string kept;
    // The nine are ASCII, so they never stand inside a multi-byte character.
    for (const char c : remove_control_characters(text))
        if (forbidden_chars.find(c) == std::string_view::npos) kept += c;
    return kept;
}

LinkResult<std::string> sanitize_received_name(std::string_view raw) {
    if (const auto slash = raw.find_last_of("/\\"); slash != std::string_view::npos) raw.remove_prefix(slash + 1);
    if (raw.empty() || raw == "." || raw == "..") return refused();
    const std::string stripped = strip_file_name_chars(raw);
    const std::string_view name =
        trim_unicode_whitespace(without_trailing_dots_and_spaces(trim_unicode_whitespace(stripped)));
    if (name.empty()) return refused();
    std::string_view stem = name;
    std::string_view extension;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    if (is_device_name(stem)) return refused();
    std::string safe(truncate_to_characters(stem, max_stem_characters));
    if (!extension.empty()) safe += "." + std::string(truncate_to_characters(extension, max_extension_characters));
    return safe;
}

}  // namespace zelvo::apps::link
