#include "core/plural_text.hpp"

#include <algorithm>

namespace zelvo {
namespace {

constexpr std::string_view spaces = " \t\r\n";
constexpr std::string_view introducer = "plural";

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_selector_char(char c) { return is_name_char(c) || c == '='; }

std::size_t skip_spaces(std::string_view text, std::size_t pos) {
    return std::min(text.find_first_not_of(spaces, pos), text.size());
}

std::size_t name_end(std::string_view text, std::size_t pos, bool (*is_char)(char)) {
    while (pos < text.size() && is_char(text[pos])) ++pos;
    return pos;
}

// One past the brace that closes the one at `at`; npos when none does.
std::size_t closing_brace(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    for (std::size_t pos = at; pos < text.size(); ++pos) {
        if (text[pos] == '{') ++depth;
        if (text[pos] == '}' && --depth == 0) return pos + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<PluralForm> parse_plural_form(std::string_view text) {
    if (text.empty() || text.front() != '{') return std::nullopt;
    PluralForm form;
    std::size_t pos = skip_spaces(text, 1);
    std::size_t end = name_end(text, pos, is_name_char);
    if (end == pos) return std::nullopt;
    form.variable = text.substr(pos, end - pos);
    pos = skip_spaces(text, end);
    if (pos >= text.size() || text[pos] != ',') return std::nullopt;
    pos = skip_spaces(text, pos + 1);
    if (!text.substr(pos).starts_with(introducer)) return std::nullopt;
    pos = skip_spaces(text, pos + introducer.size());
    if (pos >= text.size() || text[pos] != ',') return std::nullopt;
    pos = skip_spaces(text, pos + 1);
    while (pos < text.size() && text[pos] != '}') {
        end = name_end(text, pos, is_selector_char);
        if (end == pos) return std::nullopt;
        const std::string_view selector = text.substr(pos, end - pos);
        pos = skip_spaces(text, end);
        if (pos >= text.size() || text[pos] != '{') return std::nullopt;
        end = closing_brace(text, pos);
        if (end == std::string_view::npos) return std::nullopt;
        form.branches.push_back({selector, text.substr(pos + 1, end - pos - 2)});
        pos = skip_spaces(text, end);
    }
    if (pos >= text.size() || form.branches.empty()) return std::nullopt;
    form.length = pos + 1;
    return form;
}

const PluralBranch* choose_plural_branch(const PluralForm& form, std::string_view category, std::string_view value) {
    const auto with = [&](auto matches) -> const PluralBranch* {
        const auto found = std::ranges::find_if(form.branches, matches);
        return found == form.branches.end() ? nullptr : &*found;
    };
    if (const auto* exact =
            with([&](const PluralBranch& b) { return b.selector.starts_with('=') && b.selector.substr(1) == value; }))
        return exact;
    if (const auto* by_category = with([&](const PluralBranch& b) { return b.selector == category; }))
        return by_category;
    return with([](const PluralBranch& b) { return b.selector == "other"; });
}

}  // namespace zelvo
