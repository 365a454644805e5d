// The one judge of names inside archives: each test of the whole name and of a segment, the
// three ways of cutting a name into segments, both length units, both sets of device names,
// and the order of the rules deciding which refusal a name gets.
#include <array>
#include <string>
#include <string_view>
#include <variant>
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

struct Refused {
    Problem problem;
    std::string segment;  // empty when the whole name is refused
};

struct NameCase {
    std::string_view label;
    const EntryNameRules& rules;
    std::string name;
    std::variant<Kept, Refused> expected;
};

const std::vector<NameCase>& name_cases() {
    using namespace std::string_literals;
    static const std::vector<NameCase> cases{
        {"a plain name is kept segment by segment", whole_name, "docs/a.txt", Kept{"docs", "a.txt"}},
        {"a folder entry's final slash is dropped", whole_name, "docs/", Kept{"docs"}},
        {"nothing at all", whole_name, "", Refused{Problem::Empty, ""}},
        {"one byte past the length", whole_name, "abcdefghijklm", Refused{Problem::TooLong, ""}},
        {"a leading slash", whole_name, "/etc/passwd", Refused{Problem::Absolute, ""}},
        {"a leading drive letter", whole_name, "C:win.ini", Refused{Problem::Drive, ""}},
        {"a colon inside: an alternate data stream", whole_name, "a.txt:x", Refused{Problem::Colon, ""}},
        {"a forbidden character", whole_name, "a?.txt", Refused{Problem::ForbiddenCharacter, ""}},
        {"a NUL byte", whole_name, "a\0.txt"s, Refused{Problem::ControlCharacter, ""}},
        {"a line break", whole_name, "a\n.txt", Refused{Problem::ControlCharacter, ""}},
        {"DEL", whole_name, "a\x7f.txt", Refused{Problem::ControlCharacter, ""}},
        {"a C1 control (NEL)", whole_name, "a\u0085.txt", Refused{Problem::ControlCharacter, ""}},
        {"a backslash where only slash separates", whole_name, "a\\b", Refused{Problem::Backslash, ""}},
        {"a climbing segment", whole_name, "a/../b", Refused{Problem::ParentFolder, ""}},
        {"two dots even inside a segment", whole_name, "a..b", Refused{Problem::ParentFolder, ""}},
        {"an empty segment", whole_name, "a//b", Refused{Problem::EmptySegment, ""}},
        {"a dot segment", whole_name, "a/./b", Refused{Problem::EmptySegment, "."}},
        {"the length test runs before the leading slash", whole_name, "/abcdefghijkl", Refused{Problem::TooLong, ""}},

        {"twelve bytes fit", twelve_bytes, "abcdefghijkl", Kept{}},
        {"six two-byte characters are twelve bytes", twelve_bytes, "éééééé", Kept{}},
        {"seven two-byte characters are too many bytes", twelve_bytes, "ééééééé", Refused{Problem::TooLong, ""}},
        {"seven two-byte characters fit in characters", twelve_characters, "ééééééé", Kept{}},
        {"thirteen characters do not", twelve_characters, "ééééééééééééé", Refused{Problem::TooLong, ""}},

        {"an empty segment reaches the segment tests", dos_segments, "a//b", Refused{Problem::EmptySegment, ""}},
        {"a climbing segment", dos_segments, "a/../b", Refused{Problem::ParentFolder, ".."}},
        {"backslash separates and climbs too", dos_segments, "a\\..\\b", Refused{Problem::ParentFolder, ".."}},
        {"a control character in a segment", dos_segments, "a/b\x01", Refused{Problem::ControlCharacter, "b\x01"}},
        {"eight characters fit a segment", dos_segments, "a/éééééééé", Kept{"a", "éééééééé"}},
        {"nine do not", dos_segments, "a/ééééééééé", Refused{Problem::SegmentTooLong, "ééééééééé"}},
        {"a colon in a segment", dos_segments, "a/b:c", Refused{Problem::Colon, "b:c"}},
        {"a trailing dot", dos_segments, "a/b.", Refused{Problem::TrailingDotOrSpace, "b."}},
        {"a trailing space", dos_segments, "a/b ", Refused{Problem::TrailingDotOrSpace, "b "}},
        {"a device name with an extension", dos_segments, "a/CON.txt", Refused{Problem::ReservedName, "CON.txt"}},
        {"a numbered device name", dos_segments, "Lpt9", Refused{Problem::ReservedName, "Lpt9"}},
        {"a word that begins as a device name", dos_segments, "console/aux1", Kept{"console", "aux1"}},
        {"COM0 is not a DOS device", dos_segments, "com0", Kept{"com0"}},
        {"COM0 is a Windows device", windows_segments, "com0", Refused{Problem::ReservedName, "com0"}},
        {"COM with a superscript is not a DOS device", dos_segments, "COM\u00b9", Kept{"COM\u00b9"}},
        {"COM with a superscript is a Windows device", windows_segments, "COM\u00b9",
         Refused{Problem::ReservedName, "COM\u00b9"}},
        {"spaces before the extension count for DOS", dos_segments, "nul .txt", Kept{"nul .txt"}},
        {"Windows ignores them", windows_segments, "nul .txt", Refused{Problem::ReservedName, "nul .txt"}},
        {"colon before drive: the colon decides", dos_segments, "a/c:", Refused{Problem::Colon, "c:"}},
        {"drive before colon: the drive decides", drive_first, "a/c:", Refused{Problem::Drive, "c:"}},

        {"empty and dot segments are skipped", skipping_dots, "a//./b/", Kept{"a", "b"}},
        {"a climbing segment still reaches the tests", skipping_dots, "a/../b", Refused{Problem::ParentFolder, ".."}},

        {"climbing takes back the segment before", resolving, "a/x/../b", Kept{"a", "b"}},
        {"climbing with nothing before", resolving, "../a", Refused{Problem::Outside, ""}},
        {"climbing past the first segment", resolving, "a/../../b", Refused{Problem::Outside, ""}},
        {"a root is dropped", resolving, "/a/b", Kept{"a", "b"}},
        {"a drive is dropped", resolving, "C:\\a\\b", Kept{"a", "b"}},
        {"a share is dropped", resolving, "\\\\server\\share\\a", Kept{"a"}},
        {"empty and dot segments are dropped", resolving, "a//./b", Kept{"a", "b"}},
        {"more segments than the depth", resolving, "a/b/c/d", Refused{Problem::TooDeep, ""}},
        {"depth counts what is kept", resolving, "a/b/c/../d", Kept{"a", "b", "d"}},
        {"nothing left once resolved", resolving, "a/..", Refused{Problem::Empty, ""}},
        {"only a dot", resolving, "./", Refused{Problem::Empty, ""}},
        {"the resolved path fits", resolving, "abcd/efgh", Kept{"abcd", "efgh"}},
        {"the resolved path is a byte too long", resolving, "abcd/efghi", Refused{Problem::TooLong, ""}},
        {"the resolved length, not the name's", resolving, "abcd/x/../efgh", Kept{"abcd", "efgh"}},
    };
    return cases;
}

TEST(EntryNames, EachRuleKeepsOrRefusesItsNames) {
    for (const NameCase& row : name_cases()) {
        SCOPED_TRACE(std::string(row.label) + ": \"" + row.name + "\"");
        const auto checked = check_entry_name(row.name, row.rules);
        if (const auto* kept = std::get_if<Kept>(&row.expected)) {
            if (checked) EXPECT_EQ(*checked, *kept);
            else ADD_FAILURE() << "refused as problem " << static_cast<int>(checked.error().problem);
        } else {
            const auto& refused = std::get<Refused>(row.expected);
            if (checked) ADD_FAILURE() << "kept " << checked->size() << " segments";
            else EXPECT_EQ(checked.error(), (EntryNameRefusal{refused.problem, refused.segment}));
        }
    }
}

}  // namespace
}  // namespace zelvo::apps
