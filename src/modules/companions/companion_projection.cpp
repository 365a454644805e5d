/*
 * Decides whether a companion text may be stored. A text is first asked for a newer protocol, then
 * parsed within size and depth limits, read into a record and checked field by field. The small
 * helpers each answer one problem code or nothing, and the validation gathers their answers, with
 * paths, into one list. The two checks that need a sound record, the id against the name and the
 * compact size, run only while that list is empty. Nothing is kept between calls.
 */
#include "modules/companions/companion_projection.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::companions {
namespace {

constexpr std::string_view protocol_prefix = "zelvo-companions-projection/";
// Inclusive: 1000000000 itself passes, 1000000001 is out of range.
constexpr std::uint64_t max_revision_or_level = 1000000000;
constexpr std::size_t identifier_length = 26;
// Counted in Unicode scalars, not bytes, so forty "é" pass although they take 80 bytes.
constexpr std::size_t max_name_characters = 40;
constexpr std::size_t max_art_reference_length = 64;
constexpr std::size_t max_traits = 12;
constexpr std::size_t max_art_refs = 24;
// A folded name shorter than this is not compared with the creature id, because so few characters
// can match by chance.
constexpr std::size_t folded_name_minimum = 4;

constexpr std::array<std::string_view, 5> body_families = {"echo", "nimbus", "mimo", "tinker", "lume"};
constexpr std::array<std::string_view, 5> stages = {"arrival", "baby", "young", "adult", "mentor"};
constexpr std::array<std::string_view, 3> help_styles = {"direct", "explanatory", "discreet"};

// Both ends belong to the range.
struct Range {
    char32_t first;
    char32_t last;
};

// Controls, the soft hyphen, zero-width and direction marks and the like, which a reader of the
// name would not see. A line break or tab in a name is caught here too.
constexpr Range hidden_characters[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};
// An "e" followed by U+0301 is refused through this table, while the single character U+00E9
// passes.
constexpr Range combining_marks[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20F0}, {0xFE20, 0xFE2F},
};

bool in_ranges(char32_t c, std::span<const Range> ranges) {
    return std::ranges::any_of(ranges, [c](const Range& range) { return c >= range.first && c <= range.last; });
}

// The Unicode scalar values of valid UTF-8 text (the JSON reader refuses any other).
std::u32string scalars_of(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte alone gives the length, which holds only for valid UTF-8. The bytes C3 A9
        // give length 2, start as 0xC3 & 0x1F = 3, and become (3 << 6) | 0x29 = 0xE9.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The second condition keeps a sequence cut off by the end of the text from being read
        // past it.
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
            value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        out.push_back(value);
        at += length;
    }
    return out;
}

bool is_one_of(std::string_view value, std::span<const std::string_view> names) {
    return std::ranges::find(names, value) != names.end();
}

class Findings {
public:
    void add(std::string path, IssueCode code) { issues_.push_back({std::move(path), code}); }
    [[nodiscard]] bool empty() const { return issues_.empty(); }
    [[nodiscard]] std::size_t size() const { return issues_.size(); }
    // Moves the list out, so this is the last use of a Findings object.
    std::vector<ValidationIssue> take() { return std::move(issues_); }

private:
    std::vector<ValidationIssue> issues_;
};

std::optional<IssueCode> identifier_problem(std::string_view text) {
    // Length is judged before the alphabet: 25 characters give WrongLength whatever they are, and
    // 26 with one lower-case letter give NotAnIdentifier.
    if (text.size() != identifier_length) return IssueCode::WrongLength;
    const auto crockford = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U');
    };
    if (!std::ranges::all_of(text, crockford)) return IssueCode::NotAnIdentifier;
    return std::nullopt;
}

std::optional<IssueCode> label_problem(std::string_view name) {
    if (name.empty()) return IssueCode::Empty;
    const std::u32string scalars = scalars_of(name);
    // Only the first problem is answered, in the order hidden character, combining mark, length. A
    // name of 50 characters with a zero-width space is therefore reported as HiddenCharacter, not
    // TooLong.
    if (std::ranges::any_of(scalars, [](char32_t c) { return in_ranges(c, hidden_characters); }))
        return IssueCode::HiddenCharacter;
    if (std::ranges::any_of(scalars, [](char32_t c) { return in_ranges(c, combining_marks); }))
        return IssueCode::NotNormalised;
    if (scalars.size() > max_name_characters) return IssueCode::TooLong;
    return std::nullopt;
}

// Runs of a-z and 0-9 joined by single "-" or "/", 1 to 64 characters.
std::optional<IssueCode> art_reference_problem(std::string_view text) {
    if (text.empty()) return IssueCode::Empty;
    if (text.size() > max_art_reference_length) return IssueCode::NotAnArtReference;
    bool after_separator = true;  // the start counts as one: no separator may begin the text
    for (const char c : text) {
        const bool separator = c == '-' || c == '/';
        if (separator) {
            // Two separators in a row end here, as in "a//b" or "a-/b".
            if (after_separator) return IssueCode::NotAnArtReference;
        } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return IssueCode::NotAnArtReference;
        }
        after_separator = separator;
    }
    // The flag is still set when the text ends in a separator, as in "lume/".
    if (after_separator) return IssueCode::NotAnArtReference;
    return std::nullopt;
}

// Whether every entry was an art reference.
bool check_art_references(Findings& findings, std::string_view key, std::span<const std::string> entries) {
    // The loop goes on after a failure, so each bad entry gets its own issue, with a path such as
    // "artRefs[3]".
    bool all_passed = true;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (auto problem = art_reference_problem(entries[index])) {
            findings.add(std::string(key) + "[" + std::to_string(index) + "]", *problem);
            all_passed = false;
        }
    }
    return all_passed;
}

void check_list(Findings& findings, std::string_view key, std::span<const std::string> entries, std::size_t limit) {
    // An oversized list gets this one issue and its entries are not looked at.
    if (entries.size() > limit) return findings.add(std::string(key), IssueCode::TooMany);
    if (!check_art_references(findings, key, entries)) return;
    // Each entry is searched for among those before it; a result other than the end of that
    // stretch is a repeat. The first repeat ends the search, so a list has at most one
    // DuplicateEntry. The cost is quadratic, but the limit above keeps lists short.
    for (std::size_t index = 1; index < entries.size(); ++index) {
        if (std::find(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(index), entries[index]) !=
            entries.begin() + static_cast<std::ptrdiff_t>(index))
            return findings.add(std::string(key), IssueCode::DuplicateEntry);
    }
}

// The name's ASCII letters and digits, letters upper-cased.
std::string folded_name(std::string_view name) {
    std::string out;
    // Bytes of non-ASCII characters fall in none of the ranges and drop out: "Zoé-7" becomes
    // "ZO7".
    for (const char c : name) {
        if (c >= 'a' && c <= 'z') out.push_back(static_cast<char>(c - 'a' + 'A'));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
    }
    return out;
}

// The issue code of a reader's refusal, by the kind of fault its message names.
IssueCode code_of_reader_fault(std::string_view message) {
    // The kind of fault is told from the message's wording alone, so a change of wording in the
    // reader changes the code answered here. A message that matches none of these counts as
    // WrongType.
    if (message.find("unknown field") != std::string_view::npos) return IssueCode::UnknownField;
    if (message.find("missing field") != std::string_view::npos) return IssueCode::Missing;
    if (message.starts_with("trailing characters")) return IssueCode::NotJson;
    return IssueCode::WrongType;
}

}  // namespace

std::optional<NewerProtocol> check_projection_protocol(std::string_view text) {
    const auto document = json::parse(text, json::ParseLimits{.max_depth = companion_parse_limits.max_depth});
    if (!document || !document->value().is_object()) return std::nullopt;
    const auto found = document->value().find("protocol");
    if (found == document->value().end() || !found->is_string()) return std::nullopt;
    const auto& protocol = found->get_ref<const std::string&>();
    // The current protocol and a foreign one both give nothing here; the foreign one is later
    // reported by validate_projection as ProtocolMismatch.
    if (protocol == projection_protocol || !protocol.starts_with(protocol_prefix)) return std::nullopt;
    std::string_view version = std::string_view(protocol).substr(protocol_prefix.size());
    if (version.starts_with('+')) version.remove_prefix(1);
    // Also refuses a second sign, so "+2" goes on and "++2" does not.
    if (version.empty() || !std::ranges::all_of(version, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), number);
    // "1" and "01" are not newer, "02" is, and "4294967296" overflows the 32-bit number and gives
    // nothing.
    if (error != std::errc() || end != version.data() + version.size() || number < 2) return std::nullopt;
    return NewerProtocol{protocol};
}

std::vector<ValidationIssue> validate_projection(const CompanionProjection& projection) {
    // Field checks do not stop at the first problem, so one answer can name several fields.
    Findings findings;
    if (projection.protocol != projection_protocol) findings.add("protocol", IssueCode::ProtocolMismatch);
    if (auto problem = identifier_problem(projection.profile_id)) findings.add("profileId", *problem);
    if (auto problem = identifier_problem(projection.creature_id)) findings.add("creatureId", *problem);
    if (projection.revision > max_revision_or_level) findings.add("revision", IssueCode::OutOfRange);
    if (projection.level > max_revision_or_level) findings.add("level", IssueCode::OutOfRange);
    if (auto problem = label_problem(projection.name)) findings.add("name", *problem);
    if (!is_one_of(projection.body_family, body_families)) findings.add("bodyFamily", IssueCode::NotInEnumeration);
    if (!is_one_of(projection.stage, stages)) findings.add("stage", IssueCode::NotInEnumeration);
    // The paths use the JSON names, not the member names.
    const std::pair<std::string_view, const std::string*> slots[] = {
        {"palette", &projection.visual.palette},
        {"pattern", &projection.visual.pattern},
        {"earOrAntenna", &projection.visual.ear_or_antenna},
        {"tailOrAccessory", &projection.visual.tail_or_accessory},
        {"baseExpression", &projection.visual.base_expression},
    };
    for (const auto& [slot, value] : slots) {
        if (auto problem = art_reference_problem(*value)) findings.add("visual." + std::string(slot), *problem);
    }
    // Exactly two entries are required, and they are compared only when both are art references.
    if (projection.personality.size() != 2) {
        findings.add("personality", IssueCode::WrongLength);
    } else if (check_art_references(findings, "personality", projection.personality) &&
               projection.personality[0] == projection.personality[1]) {
        findings.add("personality", IssueCode::DuplicateEntry);
    }
    if (!is_one_of(projection.help_style_hint, help_styles)) findings.add("helpStyleHint", IssueCode::NotInEnumeration);
    check_list(findings, "traitsAndMilestones", projection.traits_and_milestones, max_traits);
    check_list(findings, "artRefs", projection.art_refs, max_art_refs);
    // The remaining checks assume valid fields, so they wait for a record without issues.
    if (!findings.empty()) return findings.take();
    const std::string folded = folded_name(projection.name);
    // The name "Zephyr" folds to "ZEPHYR", so an id that begins with ZEPHYR is refused even though
    // its length and alphabet are right.
    if (folded.size() >= folded_name_minimum && projection.creature_id.starts_with(folded)) {
        findings.add("creatureId", IssueCode::NotAnIdentifier);
        return findings.take();
    }
    // Measures the record as it would be written, not the text received. A record that cannot be
    // written is reported as too large as well.
    const auto compact = json::write_compact(json::to_value(projection));
    if (!compact || compact->size() > max_projection_bytes) findings.add("", IssueCode::TooLarge);
    return findings.take();
}

std::variant<CompanionProjection, std::vector<ValidationIssue>> parse_and_validate_projection(std::string_view text) {
    using Issues = std::vector<ValidationIssue>;
    // Checked before parsing, so an oversized text costs no parse; exactly 65536 bytes still pass.
    if (text.size() > max_projection_bytes) return Issues{{"", IssueCode::TooLarge}};
    const auto document = json::parse(text, companion_parse_limits);
    if (!document) return Issues{{"", IssueCode::NotJson}};
    auto projection = json::read<CompanionProjection>(*document);
    // The reader stops with a single fault, reported for the whole document with an empty path.
    if (!projection) return Issues{{"", code_of_reader_fault(projection.error().message)}};
    Issues issues = validate_projection(*projection);
    if (!issues.empty()) return issues;
    return std::move(*projection);
}

bool is_valid_creature_id(std::string_view text) { return !identifier_problem(text).has_value(); }

}  // namespace zelvo::companions
