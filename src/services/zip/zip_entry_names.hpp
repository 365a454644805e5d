#pragma once
// The one judge of a ZIP entry's name before anything is written for it. Every reader of
// archives in the hub (the files app's extraction, feature packs, game payloads, the
// editor's container) names its rules as data: which tests run, in which order, and the
// limits they use. The first test that fails decides, and the reader turns the problem into
// its own message. The check reads only the name; what lies on the disk is the caller's.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::apps {

enum class EntryNameProblem : std::uint8_t {
    Empty,               // no name, or nothing left of it once resolved
    TooLong,             // the name (or what is left of it) is longer than the rules allow
    Absolute,            // it begins with a separator
    Drive,               // it (or a segment) begins with an ASCII letter and ":"
    Colon,               // ":" in the name or the segment: a drive or an alternate data stream
    ForbiddenCharacter,  // one of the rules' forbidden characters
    ControlCharacter,    // C0 (NUL included), DEL or C1
    Backslash,           // "\" where only "/" separates
    ParentFolder,        // a ".." segment, or ".." anywhere where the rules refuse it so
    Outside,             // a ".." with no segment before it to take back
    EmptySegment,        // an empty or "." segment where those are refused
    ReservedName,        // a device name of the rules' set
    TrailingDotOrSpace,  // Windows would drop it and fold the name onto another
    SegmentTooLong,      // a segment longer than the rules allow
    TooDeep,             // more segments than the rules allow
};

struct EntryNameRefusal {
    EntryNameProblem problem;
    std::string segment;  // the segment a segment test refused; empty for a test of the whole name
    friend bool operator==(const EntryNameRefusal&, const EntryNameRefusal&) = default;
};

// Tests of the whole name, run in the order the rules list them.
enum class NameTest : std::uint8_t {
    NotEmpty,              // Empty
    Length,                // TooLong: more than max_length in length_unit
    NoLeadingSeparator,    // Absolute
    NoLeadingDrive,        // Drive
    NoColon,               // Colon
    NoForbiddenCharacter,  // ForbiddenCharacter: any of `forbidden`
    NoControlCharacter,    // ControlCharacter
    NoBackslash,           // Backslash
    NoDoubleDot,           // ParentFolder: ".." anywhere, even inside a segment
    Segments,              // each segment through segment_tests, in their order
    Depth,                 // TooDeep: more than max_depth segments kept
    ResolvedNotEmpty,      // Empty: no segment kept
    ResolvedLength,        // TooLong: the kept segments joined by "/" exceed max_resolved_bytes
};

// Tests of one segment, run in the order the rules list them.
enum class SegmentTest : std::uint8_t {
    NotEmptyOrDot,         // EmptySegment
    NotParent,             // ParentFolder
    NoControlCharacter,    // ControlCharacter
    Length,                // SegmentTooLong: more than max_segment_characters characters
    NoColon,               // Colon
    NoLeadingDrive,        // Drive
    NoTrailingDotOrSpace,  // TrailingDotOrSpace
    NotReserved,           // ReservedName, from `reserved`
};

// How the name is cut into segments. One final separator (a folder entry's) is dropped first.
enum class DotSegments : std::uint8_t {
    Test,     // empty and "." segments reach the segment tests; ".." too
    Skip,     // empty and "." segments are dropped; ".." reaches the segment tests
    Resolve,  // a leading drive, share or root is dropped, empty and "." segments too, and ".."
              // takes back the segment before it (Outside when there is none)
};

enum class LengthUnit : std::uint8_t { Bytes, Characters };

enum class ReservedNames : std::uint8_t {
    // CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9: the part before the first ".", ASCII case ignored
    Dos,
    // those, COM0 and LPT0, and COM and LPT with ¹ ² ³, spaces before the extension ignored
    Windows,
};

struct EntryNameRules {
    std::span<const NameTest> tests{};
    std::span<const SegmentTest> segment_tests{};
    bool backslash_separates = true;  // "\" separates as "/" does
    DotSegments dots = DotSegments::Test;
    LengthUnit length_unit = LengthUnit::Bytes;
    std::size_t max_length = 0;
    std::string_view forbidden{};
    std::size_t max_segment_characters = 0;
    ReservedNames reserved = ReservedNames::Dos;
    std::size_t max_depth = 0;
    std::size_t max_resolved_bytes = 0;
};

// The segments the name leaves under the rules (empty and "." ones dropped or resolved as the
// rules say), or the first refusal.
[[nodiscard]] std::expected<std::vector<std::string>, EntryNameRefusal> check_entry_name(std::string_view name,
                                                                                         const EntryNameRules& rules);

}  // namespace zelvo::apps
