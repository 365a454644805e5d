// The one judge of names inside archives: each test of the whole name and of a segment, the
// three ways of cutting a name into segments, both length units, both sets of device names,
// and the order of the rules deciding which refusal a name gets.
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "services/zip/zip_entry_names.hpp"

namespace zelvo::apps {
namespace {

using Problem = EntryNameProblem;
using Kept = std::vector<std::string>;

// Every test of the whole name but the resolving ones; the segments refuse only empty and ".".
constexpr std::array whole_tests{NameTest::NotEmpty,
                                 NameTest::Length,
                                 NameTest::NoLeadingSeparator,
                                 NameTest::NoLeadingDrive,
                                 NameTest::NoColon,
                                 NameTest::NoForbiddenCharacter,
                                 NameTest::NoControlCharacter,
                                 NameTest::NoBackslash,
                                 NameTest::NoDoubleDot,
                                 NameTest::Segments};
constexpr std::array only_empty_segments{SegmentTest::NotEmptyOrDot};
constexpr EntryNameRules whole_name{.tests = whole_tests,
                                    .segment_tests = only_empty_segments,
                                    .backslash_separates = false,
                                    .max_length = 12,
                                    .forbidden = "*?"};

constexpr std::array length_only{NameTest::Length};
constexpr EntryNameRules twelve_bytes{.tests = length_only, .length_unit = LengthUnit::Bytes, .max_length = 12};
constexpr EntryNameRules twelve_characters{
    .tests = length_only, .length_unit = LengthUnit::Characters, .max_length = 12};

// Every segment test, colon before drive; each segment as the name gives it.
constexpr std::array segments_only{NameTest::Segments};
constexpr std::array every_segment_test{SegmentTest::NotEmptyOrDot,
                                        SegmentTest::NotParent,
                                        SegmentTest::NoControlCharacter,
                                        SegmentTest::Length,
                                        SegmentTest::NoColon,
                                        SegmentTest::NoLeadingDrive,
                                        SegmentTest::NoTrailingDotOrSpace,
                                        SegmentTest::NotReserved};
constexpr EntryNameRules dos_segments{
    .tests = segments_only, .segment_tests = every_segment_test, .max_segment_characters = 8};
constexpr EntryNameRules windows_segments{.tests = segments_only,
                                          .segment_tests = every_segment_test,
                                          .max_segment_characters = 8,
                                          .reserved = ReservedNames::Windows};
constexpr std::array drive_before_colon{SegmentTest::NoLeadingDrive, SegmentTest::NoColon};
constexpr EntryNameRules drive_first{.tests = segments_only, .segment_tests = drive_before_colon};
constexpr std::array parent_only{SegmentTest::NotParent};
constexpr EntryNameRules skipping_dots{.tests = segments_only, .segment_tests = parent_only, .dots = DotSegments::Skip};

// Resolved as a path: prefixes dropped, ".." taking back, then depth, emptiness and length.
constexpr std::array resolving_tests{NameTest::Segments, NameTest::Depth, NameTest::ResolvedNotEmpty,
                                     NameTest::ResolvedLength};
constexpr EntryNameRules resolving{
    .tests = resolving_tests, .dots = DotSegments::Resolve, .max_depth = 3, .max_resolved_bytes = 9};

using Outcome = std::expected<Kept, EntryNameRefusal>;

// A segment is named when a segment test refused it; the whole name's refusals name none.
Outcome refused(Problem problem, std::string segment = {}) {
    return std::unexpected(EntryNameRefusal{problem, std::move(segment)});
}

std::string text_of(const Outcome& outcome) {
    if (!outcome)
        return "refused " + std::to_string(static_cast<int>(outcome.error().problem)) + " at \"" +
               outcome.error().segment + "\"";
    std::string text = "kept";
    for (const auto& segment : *outcome) text += " \"" + segment + "\"";
    return text;
}

struct NameCase {
    std::string_view label;
    const EntryNameRules& rules;
    std::string name;
    Outcome expected;
};

const std::vector<NameCase>& name_cases() {
    using namespace std::string_literals;
    static const std::vector<NameCase> cases{
        {"a plain name is kept segment by segment", whole_name, "docs/a.txt", Kept{"docs", "a.txt"}},
        {"a folder entry's final slash is dropped", whole_name, "docs/", Kept{"docs"}},
        {"nothing at all", whole_name, "", refused(Problem::Empty)},
        {"one byte past the length", whole_name, "abcdefghijklm", refused(Problem::TooLong)},
        {"a leading slash", whole_name, "/etc/passwd", refused(Problem::Absolute)},
        {"a leading drive letter", whole_name, "C:win.ini", refused(Problem::Drive)},
        {"a colon inside: an alternate data stream", whole_name, "a.txt:x", refused(Problem::Colon)},
        {"a forbidden character", whole_name, "a?.txt", refused(Problem::ForbiddenCharacter)},
        {"a NUL byte", whole_name, "a\0.txt"s, refused(Problem::ControlCharacter)},
        {"a line break", whole_name, "a\n.txt", refused(Problem::ControlCharacter)},
        {"DEL", whole_name, "a\x7f.txt", refused(Problem::ControlCharacter)},
        {"a C1 control (NEL)", whole_name, "a\u0085.txt", refused(Problem::ControlCharacter)},
        {"a backslash where only slash separates", whole_name, "a\\b", refused(Problem::Backslash)},
        {"a climbing segment", whole_name, "a/../b", refused(Problem::ParentFolder)},
        {"two dots even inside a segment", whole_name, "a..b", refused(Problem::ParentFolder)},
        {"an empty segment", whole_name, "a//b", refused(Problem::EmptySegment)},
        {"a dot segment", whole_name, "a/./b", refused(Problem::EmptySegment, ".")},
        {"the length test runs before the leading slash", whole_name, "/abcdefghijkl", refused(Problem::TooLong)},

        {"twelve bytes fit", twelve_bytes, "abcdefghijkl", Kept{}},
        {"six two-byte characters are twelve bytes", twelve_bytes, "éééééé", Kept{}},
        {"seven two-byte characters are too many bytes", twelve_bytes, "ééééééé", refused(Problem::TooLong)},
        {"seven two-byte characters fit in characters", twelve_characters, "ééééééé", Kept{}},
        {"thirteen characters do not", twelve_characters, "ééééééééééééé", refused(Problem::TooLong)},

        {"an empty segment reaches the segment tests", dos_segments, "a//b", refused(Problem::EmptySegment)},
        {"a climbing segment", dos_segments, "a/../b", refused(Problem::ParentFolder, "..")},
        {"backslash separates and climbs too", dos_segments, "a\\..\\b", refused(Problem::ParentFolder, "..")},
        {"a control character in a segment", dos_segments, "a/b\x01", refused(Problem::ControlCharacter, "b\x01")},
        {"eight characters fit a segment", dos_segments, "a/éééééééé", Kept{"a", "éééééééé"}},
        {"nine do not", dos_segments, "a/ééééééééé", refused(Problem::SegmentTooLong, "ééééééééé")},
        {"a colon in a segment", dos_segments, "a/b:c", refused(Problem::Colon, "b:c")},
        {"a trailing dot", dos_segments, "a/b.", refused(Problem::TrailingDotOrSpace, "b.")},
        {"a trailing space", dos_segments, "a/b ", refused(Problem::TrailingDotOrSpace, "b ")},
        {"a device name with an extension", dos_segments, "a/CON.txt", refused(Problem::ReservedName, "CON.txt")},
        {"a numbered device name", dos_segments, "Lpt9", refused(Problem::ReservedName, "Lpt9")},
        {"a word that begins as a device name", dos_segments, "console/aux1", Kept{"console", "aux1"}},
        {"COM0 is not a DOS device", dos_segments, "com0", Kept{"com0"}},
        {"COM0 is a Windows device", windows_segments, "com0", refused(Problem::ReservedName, "com0")},
        {"COM with a superscript is not a DOS device", dos_segments, "COM\u00b9", Kept{"COM\u00b9"}},
        {"COM with a superscript is a Windows device", windows_segments, "COM\u00b9",
         refused(Problem::ReservedName, "COM\u00b9")},
        {"spaces before the extension count for DOS", dos_segments, "nul .txt", Kept{"nul .txt"}},
        {"Windows ignores them", windows_segments, "nul .txt", refused(Problem::ReservedName, "nul .txt")},
        {"colon before drive: the colon decides", dos_segments, "a/c:", refused(Problem::Colon, "c:")},
        {"drive before colon: the drive decides", drive_first, "a/c:", refused(Problem::Drive, "c:")},

        {"empty and dot segments are skipped", skipping_dots, "a//./b/", Kept{"a", "b"}},
        {"a climbing segment still reaches the tests", skipping_dots, "a/../b", refused(Problem::ParentFolder, "..")},

        {"climbing takes back the segment before", resolving, "a/x/../b", Kept{"a", "b"}},
        {"climbing with nothing before", resolving, "../a", refused(Problem::Outside)},
        {"climbing past the first segment", resolving, "a/../../b", refused(Problem::Outside)},
        {"a root is dropped", resolving, "/a/b", Kept{"a", "b"}},
        {"a drive is dropped", resolving, "C:\\a\\b", Kept{"a", "b"}},
        {"a share is dropped", resolving, "\\\\server\\share\\a", Kept{"a"}},
        {"empty and dot segments are dropped", resolving, "a//./b", Kept{"a", "b"}},
        {"more segments than the depth", resolving, "a/b/c/d", refused(Problem::TooDeep)},
        {"depth counts what is kept", resolving, "a/b/c/../d", Kept{"a", "b", "d"}},
        {"nothing left once resolved", resolving, "a/..", refused(Problem::Empty)},
        {"only a dot", resolving, "./", refused(Problem::Empty)},
        {"the resolved path fits", resolving, "abcd/efgh", Kept{"abcd", "efgh"}},
        {"the resolved path is a byte too long", resolving, "abcd/efghi", refused(Problem::TooLong)},
        {"the resolved length, not the name's", resolving, "abcd/x/../efgh", Kept{"abcd", "efgh"}},
    };
    return cases;
}

TEST(EntryNames, EachRuleKeepsOrRefusesItsNames) {
    for (const NameCase& row : name_cases()) {
        SCOPED_TRACE(std::string(row.label) + ": \"" + row.name + "\"");
        EXPECT_EQ(text_of(check_entry_name(row.name, row.rules)), text_of(row.expected));
    }
}

}  // namespace
}  // namespace zelvo::apps
