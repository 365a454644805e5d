// Stored rule and tag records, and the tag status check on real files.
#include "apps/files/files_records.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using json::Value;

// A value the writer refuses becomes a visible marker text, so the comparison fails with a
// readable difference instead of reading an empty result.
std::string compact(const Value& value) { return json::write_compact(value).value_or("<not writable>"); }

// A failed ASSERT inside this helper returns from the helper alone. The calling test runs on, so
// its later status checks may fail as well.
void set_modified(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time, which UTIME_OMIT leaves as it is, and the second is the
    // write time. Nanoseconds count forward from the second even before 1970.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(TagStatus, FollowsTheTaggedFileThroughRewriteTouchAndRemoval) {
    testing::TempDir folder;
    const auto file = folder / "notes.txt";
    testing::write_text(file, "hello");
    set_modified(file, 1'700'000'000, 123'456'789);
    // The record matches the file as set up: 5 bytes for "hello", and 1'700'000'000 s plus
    // 123'456'789 ns cut to 1'700'000'000'123 ms.
    const TagRecord tagged{7, "work", file.string(), "notes.txt", 5, 1'700'000'000'123, 1'700'000'100'000};
    const TagStatus current{7, "work", "notes.txt", TagState::Current, std::nullopt};
    const TagStatus stale{7, "work", "notes.txt", TagState::Stale, std::string(stale_tag_note)};

    EXPECT_EQ(tag_statuses({tagged}), std::vector{current});
    testing::write_text(file, "HELLO");  // same size, new write time
    EXPECT_EQ(tag_statuses({tagged}), std::vector{stale});
    // 123'999'999 ns is cut to 123 ms too, so the stored time matches again. The file still holds
    // "HELLO", which shows that size and time decide the status and the content does not.
    set_modified(file, 1'700'000'000, 123'999'999);  // the same millisecond again
    EXPECT_EQ(tag_statuses({tagged}), std::vector{current});
    // A file that is gone still gets its row, marked stale with the same note, rather than an
    // error or a gap.
    std::filesystem::remove(file);
    EXPECT_EQ(tag_statuses({tagged}), std::vector{stale});
}

TEST(TagStatus, ASizeOrAKnownTimeThatDiffersIsStale) {
    testing::TempDir folder;
    const auto file = folder / "a.bin";
    testing::write_text(file, "abc");
    set_modified(file, -2, 500'000'000);  // 1969: -1500 ms
    const TagRecord right{1, "t", file.string(), "a.bin", 3, -1500, 0};
    TagRecord other_size = right;
    other_size.bytes = 4;
    // A record stored without a write time is stale even though its size matches, because the
    // file's own time is known.
    TagRecord without_time = right;
    without_time.modified_ms.reset();
    const auto rows = tag_statuses({right, other_size, without_time});
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].status, TagState::Current);
    EXPECT_EQ(rows[1].status, TagState::Stale);
    EXPECT_EQ(rows[2].status, TagState::Stale);
}

TEST(TagStatus, RowsAreWrittenFieldByFieldInTheirOrder) {
    const std::vector<TagStatus> rows{{1, "a", "x.txt", TagState::Current, std::nullopt},
                                      {2, "b", "y.txt", TagState::Stale, std::string(stale_tag_note)}};
    // The absent note is written as null instead of being left out, so each row has the same five
    // keys.
    EXPECT_EQ(compact(json::to_value(rows)), R"([{"id":1,"tag":"a","label":"x.txt","status":"current","note":null},)"
                                             R"({"id":2,"tag":"b","label":"y.txt","status":"stale","note":")" +
                                                 std::string(stale_tag_note) + R"("}])");
}

// Seconds and nanoseconds as a file time gives them, with the nanoseconds added forward. An empty
// `ms` means that the result does not fit in 64 bits.
struct FileTimeCase {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::optional<std::int64_t> ms;
};

// The largest value ends in 807, so max / 1000 seconds plus 807 ms lands on it exactly and one
// more whole second overflows. On the negative side min / 1000 is itself cut toward zero, so that
// many seconds still fit and one second less does not.
TEST(FileTimes, MillisecondsAreCutTowardZeroAndMustFit) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const FileTimeCase cases[] = {
        {0, 0, 0},
        {1, 999'999'999, 1999},
        {-1, 0, -1000},
        {-1, 999'999'999, 0},  // 1 ns before 1970
        {-2, 500'000'000, -1500},
        {max / 1000, 807'000'000, max},
        {max / 1000 + 1, 0, std::nullopt},
        {min / 1000, 0, min / 1000 * 1000},
        {min / 1000 - 1, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unix_ms_of_file_time(c.seconds, c.nanoseconds), c.ms) << c.seconds << " s " << c.nanoseconds << " ns";
}

TEST(TagRecords, ReadFromEitherFormWrittenInDeclaredOrder) {
    const TagRecord expected{3, "x", "/d/a.txt", "a.txt", 10, std::nullopt, 99};
    // The keys stand in alphabetical order here, so the fields are matched by name. The object
    // leaves out `modifiedMs`, which reads as no time.
    const auto from_object = json::read<TagRecord>(
        Value::parse(R"({"atMs":99,"bytes":10,"id":3,"label":"a.txt","path":"/d/a.txt","tag":"x"})"));
    EXPECT_EQ(from_object, expected);
    EXPECT_EQ(json::read<TagRecord>(Value::parse(R"([3,"x","/d/a.txt","a.txt",10,null,99])")), expected);
    EXPECT_EQ(compact(write_tag_records({expected})[0]),
              R"({"id":3,"tag":"x","path":"/d/a.txt","label":"a.txt","bytes":10,"modifiedMs":null,"atMs":99})");

    // The array form has no names to show which field is absent, so all seven places are needed,
    // with null standing for an unknown time.
    const auto short_array = json::read<TagRecord>(Value::parse(R"([3,"x","/d/a.txt","a.txt",10,null])"));
    ASSERT_FALSE(short_array.has_value());
    EXPECT_EQ(short_array.error().text(), "invalid length 6, expected struct TagRecord with 7 elements");
    const auto extra = json::read<TagRecord>(Value::parse(R"([3,"x","/d/a.txt","a.txt",10,null,99,1])"));
    EXPECT_FALSE(extra.has_value());
    // The object also lacks every real field, yet the unknown key is what gets reported.
    const auto unknown = json::read<TagRecord>(Value::parse(R"({"colour":"red"})"));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().text(),
              "unknown field `colour`, expected one of `id`, `tag`, `path`, `label`, `bytes`, `modifiedMs`, `atMs`");
}

// Two of the four entries are dropped, an object whose id is negative and a plain string. The
// others keep their order, so the last stored record becomes the second tag.
TEST(TagRecords, UnreadableRecordsAreLeftOut) {
    const std::vector<Value> stored{Value::parse(R"([1,"a","/p","p",1,5,2])"), Value::parse(R"({"id":-1})"),
                                    Value("text"), Value::parse(R"([2,"b","/q","q",2,null,3])")};
    const auto tags = read_tag_records(stored);
    ASSERT_EQ(tags.size(), 2U);
    EXPECT_EQ(tags[0].id, 1U);
    EXPECT_EQ(tags[0].modified_ms, 5);
    EXPECT_EQ(tags[1].id, 2U);
}

TEST(OrganiseRules, ConditionsReadAnywayRoundTripAndAreWrittenKindFirst) {
    const auto kind_first = json::read<RuleCondition>(Value::parse(R"({"kind":"largerThan","bytes":1048576})"));
    const auto bytes_first = json::read<RuleCondition>(Value::parse(R"({"bytes":1048576,"kind":{"largerThan":null}})"));
    // Without this check two failed reads with the same error would compare equal below and pass.
    ASSERT_TRUE(kind_first.has_value());
    EXPECT_EQ(kind_first, bytes_first);
    EXPECT_EQ(json::read<RuleCondition>(Value::parse(R"(["nameContains","été"])")),
              (RuleCondition{NameContains{"été"}}));

    const std::vector<OrganiseRule> rules{
        {1, "photos", {ExtensionIs{{"jpg", ".PNG"}}}, "Photos", true},
        {2, "old", {ModifiedBefore{-5}}, "Old", false},
    };
    const auto records = serialize_organise_rules(rules);
    ASSERT_EQ(records.size(), 2U);
    // Extensions are stored as given: the leading dot and the capitals of ".PNG" come back
    // unchanged.
    EXPECT_EQ(compact(records[0]),
              R"({"id":1,"name":"photos","condition":{"kind":"extensionIs","extensions":["jpg",".PNG"]},)"
              R"("destinationFolder":"Photos","enabled":true})");
    // Reading each record back must give the rule at the same index, which also covers the
    // disabled rule and its negative time.
    for (std::size_t i = 0; i < rules.size(); ++i) EXPECT_EQ(json::read<OrganiseRule>(records[i]), rules[i]);
}

}  // namespace
}  // namespace zelvo::apps::files
