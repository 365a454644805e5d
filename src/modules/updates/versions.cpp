#include "modules/updates/versions.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace zelvo::updates {
namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::expected<std::uint64_t, std::string> version_number(std::string_view text, std::string_view what) {
    if (!all_digits(text)) return std::unexpected(std::string(what) + " is not a number");
    if (text.size() > 1 && text.front() == '0') return std::unexpected(std::string(what) + " has a leading zero");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::unexpected(std::string(what) + " is out of range");
    return value;
}

std::expected<std::vector<std::string>, std::string> identifiers(std::string_view text, std::string_view what,
                                                                 bool numeric_without_leading_zero) {
    std::vector<std::string> out;
    for (;;) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty()) return std::unexpected(std::string("empty ") + std::string(what) + " identifier");
        if (!std::ranges::all_of(part, identifier_character))
            return std::unexpected(std::string("invalid character in ") + std::string(what));
        if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part.front() == '0')
            return std::unexpected(std::string(what) + " identifier has a leading zero");
        out.emplace_back(part);
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

// Digit strings by numeric value, however long.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    const auto significant = [](std::string_view text) {
        const auto first = text.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : text.substr(first);
    };
    const std::string_view x = significant(a);
    const std::string_view y = significant(b);
    if (x.size() != y.size()) return x.size() <=> y.size();
    return x.compare(y) <=> 0;
}

std::strong_ordering compare_pre_release_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) return compare_numeric(a, b);
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        if (auto by_value = compare_numeric(a, b); by_value != 0) return by_value;
        return a.size() <=> b.size();  // more leading zeros later
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

template <class Compare>
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   Compare compare) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto order = compare(a[i], b[i]); order != 0) return order;
    return a.size() <=> b.size();
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    const auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), "build metadata", false);
        if (!build) return std::unexpected(std::move(build).error());
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    const auto hyphen = text.find('-');
    if (hyphen != std::string_view::npos) {
        auto pre = identifiers(text.substr(hyphen + 1), "pre-release", true);
        if (!pre) return std::unexpected(std::move(pre).error());
        version.pre_release = std::move(*pre);
        text = text.substr(0, hyphen);
    }
    const auto first_dot = text.find('.');
    const auto second_dot = first_dot == std::string_view::npos ? first_dot : text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || text.find('.', second_dot + 1) != std::string_view::npos)
        return std::unexpected(std::string("expected MAJOR.MINOR.PATCH"));
    auto major = version_number(text.substr(0, first_dot), "major");
    if (!major) return std::unexpected(std::move(major).error());
    auto minor = version_number(text.substr(first_dot + 1, second_dot - first_dot - 1), "minor");
    if (!minor) return std::unexpected(std::move(minor).error());
    auto patch = version_number(text.substr(second_dot + 1), "patch");
    if (!patch) return std::unexpected(std::move(patch).error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto order = compare_lists(a.pre_release, b.pre_release, compare_pre_release_identifier); order != 0)
        return order;
    return compare_lists(a.build, b.build, compare_build_identifier);
}

}  // namespace zelvo::updates
