/*
 * Turns a batch's rename rules into one new name per item and reads those rules from JSON. The
 * entry point takes the path's last component as well-formed UTF-8 and folds the rules over it, so
 * each rule splits and rewrites the text left by the one before. Helpers take the name as stem and
 * extension views and build a new string. The only facts about an item beyond its name are its
 * batch position and modification time, and no state is kept between calls.
 */
#include "apps/files/rename_rules.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

#include "apps/files/tagged_variant.hpp"
#include "core/civil_time.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::apps::files {
namespace {

// Same order as the alternatives of RenameRule::value, from AddPrefix to ChangeCase; keep the two
// in step when adding a rule.
constexpr std::array<std::string_view, 7> rename_kinds = {"addPrefix", "addSuffix",          "replace",   "sequence",
                                                          "normalise", "insertModifiedDate", "changeCase"};

// Shared reader for both enums: an integer picks a table entry by position, anything else is read
// as a name.
template <class E>
std::expected<E, json::ReadError> read_name_or_index(const json::Node& node) {
    const auto& table = json::detail::names_of<E>;
    if (node.kind() == json::Kind::Unsigned || node.kind() == json::Kind::Signed) {
        const auto index = node.value().template get<std::int64_t>();
        // The sign is tested first because a negative index cast to unsigned would become huge.
        // With three styles, 0 to 2 pass and 3 is refused.
        if (index < 0 || static_cast<std::uint64_t>(index) >= table.size())
            return std::unexpected(node.invalid_value(fmt::format("variant index 0 <= i < {}", table.size())));
        return table[static_cast<std::size_t>(index)].value;
    }
    std::array<std::string_view, std::tuple_size_v<std::remove_cvref_t<decltype(table)>>> names{};
    std::ranges::transform(table, names.begin(), [](const auto& entry) { return entry.name; });
    auto index = json::read_variant(node, names);
    if (!index) return std::unexpected(std::move(index).error());
    return table[*index].value;
}

struct NameParts {
    std::string_view stem;
    std::string_view extension;  // from the last "." on, or empty
};

// The parts are views into the caller's text, which must outlive them, and stem followed by
// extension always gives back the whole name.
NameParts split_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// Scans the original text only, so inserted text is never searched again and matches do not
// overlap: "aaa" with "aa" replaced by "b" gives "ba". The early return matters because an empty
// needle is found at every position and the loop would never advance.
std::string replace_occurrences(std::string_view text, std::string_view from, std::string_view to, bool all) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t at = 0;
    for (auto found = text.find(from); found != std::string_view::npos; found = text.find(from, at)) {
        out.append(text.substr(at, found - at)).append(to);
        at = found + from.size();
        if (!all) break;
    }
    return out.append(text.substr(at));
}

// The code points of well-formed UTF-8 (names are made well-formed before any rule runs).
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        // U8_NEXT moves the offset past the sequence itself and yields a negative value for an
        // ill-formed one, hence the test below.
        U8_NEXT(bytes, at, length, c);
        visit(c < 0 ? static_cast<char32_t>(replacement_character) : static_cast<char32_t>(c));
    }
}

void append_code_point(std::string& out, char32_t c) {
    std::array<std::uint8_t, U8_MAX_LENGTH> buffer{};
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer.data(), length, static_cast<UChar32>(c));
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

std::string sequence_name(const Sequence& rule, std::size_t position, NameParts parts) {
    // Saturates, so a start near the 64-bit maximum repeats that maximum instead of wrapping round
    // to small numbers.
    const std::uint64_t number = saturating_add(rule.start, static_cast<std::uint64_t>(position));
    // Limits the padding, not the number: start 8 at position 2 with width 3 gives "010", while a
    // longer number is written in full.
    const auto width = static_cast<std::size_t>(std::min<std::uint64_t>(rule.width, 12));
    std::string text = replace_occurrences(rule.pattern, "{n}", fmt::format("{:0{}}", number, width), true);
    text = replace_occurrences(text, "{name}", parts.stem, true);
    return replace_occurrences(text, "{ext}", parts.extension, true);
}

bool is_forbidden_in_stem(char32_t c) {
    return std::u32string_view(U"\"*/:<>?\\|").contains(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Forbidden characters become spaces, then the white space is trimmed and every run of it
// becomes one space.
std::string normalise_stem(std::string_view stem) {
    std::string out;
    bool in_space = false;
    for_each_code_point(stem, [&](char32_t c) {
        if (is_forbidden_in_stem(c) || is_unicode_whitespace(c)) {
            in_space = true;
            return;
        }
        // A space is written only once a kept character follows, which drops white space at both
        // ends: " a:?b " becomes "a b". A stem with nothing to keep comes out empty.
        if (in_space && !out.empty()) out += ' ';
        in_space = false;
        append_code_point(out, c);
    });
    return out;
}

// The UTC calendar day of Unix milliseconds; no local time zone.
std::string modified_date_text(std::int64_t unix_ms) { return date_text(civil_from_days(day_of_unix_ms(unix_ms))); }

std::string date_name(DatePosition position, std::optional<std::int64_t> modified_ms, NameParts parts) {
    // Tests presence, not value: a time of 0 is a real time and gives the epoch's day.
    const std::string date = modified_ms ? modified_date_text(*modified_ms) : std::string("sem-data");
    if (position == DatePosition::Prefix) return fmt::format("{} {}{}", date, parts.stem, parts.extension);
    return fmt::format("{} {}{}", parts.stem, date, parts.extension);
}

bool is_letter_or_digit(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
           type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Each letter or digit upper-cased when it starts a word, lower-cased otherwise (full
// mapping of that character alone); anything else is kept and starts a new word.
std::string title_case(std::string_view text) {
    std::string out;
    bool word_start = true;
    for_each_code_point(text, [&](char32_t c) {
        if (!is_letter_or_digit(c)) {
            append_code_point(out, c);
            word_start = true;
            return;
        }
        std::string single;
        append_code_point(single, c);
        out += word_start ? unicode_upper(single) : unicode_lower(single);
        word_start = false;
    });
    return out;
}

std::string case_name(CaseStyle style, NameParts parts) {
    switch (style) {
        case CaseStyle::Lower: return unicode_lower(parts.stem) + std::string(parts.extension);
        case CaseStyle::Upper: return unicode_upper(parts.stem) + std::string(parts.extension);
        case CaseStyle::Title: return title_case(parts.stem) + std::string(parts.extension);
    }
    // Reached only by a value outside the enumerators; the name is then unchanged.
    return std::string(parts.stem) + std::string(parts.extension);
}

struct RuleContext {
    std::size_t position;
    std::optional<std::int64_t> modified_ms;
};

std::string apply_rule(const RenameRule& rule, const std::string& name, const RuleContext& item) {
    // These views point into the name passed in, so each branch must return a string of its own;
    // the caller overwrites that name only after the result is built.
    const NameParts parts = split_name(name);
    const auto join = [](std::string_view a, std::string_view b, std::string_view c) {
        return std::string(a).append(b).append(c);
    };
    return std::visit(
        [&]<class Rule>(const Rule& r) -> std::string {
            // Prefix and replacement work on the whole name and can therefore move or change the
            // extension that the next rule sees. Each alternative of the variant needs a branch in
            // this chain, since nothing is returned after it.
            if constexpr (std::is_same_v<Rule, AddPrefix>) return r.text + name;
            if constexpr (std::is_same_v<Rule, AddSuffix>) return join(parts.stem, r.text, parts.extension);
            if constexpr (std::is_same_v<Rule, Replace>) return replace_occurrences(name, r.from, r.to, r.all);
            if constexpr (std::is_same_v<Rule, Sequence>) return sequence_name(r, item.position, parts);
            if constexpr (std::is_same_v<Rule, Normalise>)
                return normalise_stem(parts.stem) + std::string(parts.extension);
            if constexpr (std::is_same_v<Rule, InsertModifiedDate>)
                return date_name(r.position, item.modified_ms, parts);
            if constexpr (std::is_same_v<Rule, ChangeCase>) return case_name(r.style, parts);
        },
        rule.value);
}

}  // namespace

std::expected<CaseStyle, json::ReadError> json_read(json::For<CaseStyle>, const json::Node& node) {
    return read_name_or_index<CaseStyle>(node);
}

std::expected<DatePosition, json::ReadError> json_read(json::For<DatePosition>, const json::Node& node) {
    return read_name_or_index<DatePosition>(node);
}

std::expected<RenameRule, json::ReadError> json_read(json::For<RenameRule>, const json::Node& node) {
    auto value = read_tagged<decltype(RenameRule::value)>(node, "RenameRule", rename_kinds);
    if (!value) return std::unexpected(std::move(value).error());
    return RenameRule{std::move(*value)};
}

std::optional<std::string> compute_new_name(std::span<const RenameRule> rules, std::size_t position,
                                            const std::filesystem::path& path,
                                            std::optional<std::int64_t> modified_ms) {
    const std::filesystem::path final_component = path.filename();
    // A path ending in a slash has an empty last component. An empty name produced by the rules is
    // different: it is returned as a value.
    if (final_component.empty()) return std::nullopt;
    std::string name = utf8_lossy(final_component.native());
    const RuleContext item{position, modified_ms};
    // Order matters because every rule splits afresh: prefix "x." turns "readme" into "x.readme",
    // and a following suffix "_1" gives "x_1.readme".
    for (const RenameRule& rule : rules) name = apply_rule(rule, name, item);
    return name;
}

}  // namespace zelvo::apps::files
