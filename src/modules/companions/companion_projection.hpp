#pragma once
// A companion creature as the companion game describes it (a projection), its JSON form, and
// the checks a projection passes before the hub stores it: the protocol pre-check, the parse
// step with its size limit and the field-by-field validation, reported as issues with a
// path and a code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::companions {

inline constexpr std::string_view projection_protocol = "zelvo-companions-projection/1";
// The largest projection document, and the largest compact form of an accepted record.
inline constexpr std::size_t max_projection_bytes = 65536;

// How every companion text is parsed: nesting up to 128 levels, and repeated keys kept for
// the record readers, which refuse them (a creature map takes the later one).
inline constexpr json::ParseLimits companion_parse_limits{.max_depth = 128, .keep_repeated_keys = true};

struct VisualSlots {
    std::string palette;
    std::string pattern;
    std::string ear_or_antenna;
    std::string tail_or_accessory;
    std::string base_expression;
    friend bool operator==(const VisualSlots&, const VisualSlots&) = default;
};

constexpr auto json_record(json::For<VisualSlots>) {
    using json::field;
    using V = VisualSlots;
    return json::record("VisualSlots", field("palette", &V::palette), field("pattern", &V::pattern),
                        field("earOrAntenna", &V::ear_or_antenna), field("tailOrAccessory", &V::tail_or_accessory),
                        field("baseExpression", &V::base_expression))
        .with(json::ArrayForm::Accept);
}

struct CompanionProjection {
    std::string protocol;
    std::string profile_id;
    std::string creature_id;
    std::uint64_t revision = 0;
    std::string name;
    std::string body_family;
    std::string stage;
    std::uint64_t level = 0;
    VisualSlots visual;
    std::vector<std::string> personality;
    std::string help_style_hint;
    std::vector<std::string> traits_and_milestones;
    std::vector<std::string> art_refs;
    friend bool operator==(const CompanionProjection&, const CompanionProjection&) = default;
};

constexpr auto json_record(json::For<CompanionProjection>) {
    using json::field;
    using P = CompanionProjection;
    return json::record("CompanionProjection", field("protocol", &P::protocol), field("profileId", &P::profile_id),
                        field("creatureId", &P::creature_id), field("revision", &P::revision), field("name", &P::name),
                        field("bodyFamily", &P::body_family), field("stage", &P::stage), field("level", &P::level),
                        field("visual", &P::visual), field("personality", &P::personality),
                        field("helpStyleHint", &P::help_style_hint),
                        field("traitsAndMilestones", &P::traits_and_milestones), field("artRefs", &P::art_refs))
        .with(json::ArrayForm::Accept);
}

enum class IssueCode : std::uint8_t {
    NotAnObject,
    Missing,
    WrongType,
    UnknownField,
    ProtocolMismatch,
    NotAnIdentifier,
    NotANonNegativeInteger,
    Empty,
    TooLong,
    TooMany,
    WrongLength,
    NotNormalised,
    HiddenCharacter,
    DuplicateEntry,
    NotInEnumeration,
    NotAnArtReference,
    OutOfRange,
    TooLarge,
    NotJson,
};

constexpr auto json_enum(json::For<IssueCode>) {
    using enum IssueCode;
    return json::enum_names<IssueCode>({
        {NotAnObject, "notAnObject"},
        {Missing, "missing"},
        {WrongType, "wrongType"},
        {UnknownField, "unknownField"},
        {ProtocolMismatch, "protocolMismatch"},
        {NotAnIdentifier, "notAnIdentifier"},
        {NotANonNegativeInteger, "notANonNegativeInteger"},
        {Empty, "empty"},
        {TooLong, "tooLong"},
        {TooMany, "tooMany"},
        {WrongLength, "wrongLength"},
        {NotNormalised, "notNormalised"},
        {HiddenCharacter, "hiddenCharacter"},
        {DuplicateEntry, "duplicateEntry"},
        {NotInEnumeration, "notInEnumeration"},
        {NotAnArtReference, "notAnArtReference"},
        {OutOfRange, "outOfRange"},
        {TooLarge, "tooLarge"},
        {NotJson, "notJson"},
    });
}

// One finding: the key ("visual.pattern", "artRefs[3]"), or "" for the whole document.
struct ValidationIssue {
    std::string path;
    IssueCode code = IssueCode::NotJson;
    friend bool operator==(const ValidationIssue&, const ValidationIssue&) = default;
};

constexpr auto json_record(json::For<ValidationIssue>) {
    return json::record("ValidationIssue", json::field("path", &ValidationIssue::path),
                        json::field("code", &ValidationIssue::code));
}

// A document written for a newer protocol: the protocol text as found.
struct NewerProtocol {
    std::string protocol;
    friend bool operator==(const NewerProtocol&, const NewerProtocol&) = default;
};

// Newer protocol when the text's "protocol" is "zelvo-companions-projection/" with a version
// of 2 or more (digits, one leading "+" allowed, fitting in 32 bits); nothing otherwise, and
// for text that does not parse.
[[nodiscard]] std::optional<NewerProtocol> check_projection_protocol(std::string_view text);

// The projection, or the issues in the order found (never empty). Run only after
// check_projection_protocol found no newer protocol.
[[nodiscard]] std::variant<CompanionProjection, std::vector<ValidationIssue>> parse_and_validate_projection(
    std::string_view text);

// The issues of a record that read; empty when it is acceptable.
[[nodiscard]] std::vector<ValidationIssue> validate_projection(const CompanionProjection& projection);

// 26 characters of the Crockford base-32 alphabet, upper case.
[[nodiscard]] bool is_valid_creature_id(std::string_view text);

}  // namespace zelvo::companions
