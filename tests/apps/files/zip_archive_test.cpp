// ZIP archives: the verdicts of an inspection, extraction and creation through the runner.
#include "apps/files/zip_archive.hpp"
#include "support/hand_zip.hpp"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>
#include <nlohmann/json.hpp>

#include "apps/files/plan_run.hpp"
#include "core/faults.hpp"
#include "core/json_write.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using testing::HandEntry;
using testing::put16;
using testing::put32;
using testing::write_hand_zip;

using ::testing::ElementsAre;
using zelvo::testing::english_key;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// Largest size the default limits accept for one entry: the Sizes cases take exactly this many
// bytes and refuse one more. It still fits in 32 bits, but twice it, 4294967296, does not, so sums
// of it have to be held in 64 bits.
constexpr std::uint32_t two_gib = 2147483648u;
constexpr std::string_view exists_text = "A file with this name already exists in the destination.";

// The single entry of a one-entry archive, judged against an empty destination.
std::optional<EntryRefusal> verdict_of(const HandEntry& entry) {
    TempDir dir;
    // Inspection refuses a destination that is missing, so the folder has to exist before the
    // call. Being empty, it cannot cause a DestinationExists verdict, and the result depends on
    // the entry alone.
    std::filesystem::create_directory(dir / "out");
    write_hand_zip(dir / "a.zip", {entry});
    auto listing = inspect_zip_archive(dir / "a.zip", dir / "out", InspectionLimits{}, false);
    EXPECT_TRUE(listing.has_value());
    // EXPECT_TRUE records a failure but does not stop the function, so a failed inspection still
    // has to return something. It returns the same empty value that means "accepted"; the recorded
    // failure is what tells the two apart.
    return listing ? listing->entries.at(0).verdict : std::nullopt;
}

// One entry and the verdict it should get. An empty expected value means the entry is accepted.
struct VerdictCase {
    HandEntry entry;
    std::optional<EntryRefusal> expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints it with the parameter.
// The cut at 40 characters keeps the names of several hundred characters out of the test output.
void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.entry.name.substr(0, 40); }

class EntryVerdicts : public ::testing::TestWithParam<VerdictCase> {};

// The expected values also pin the order of the rules. A 513-character name starting with a slash
// is NameTooLong, so length is judged before AbsolutePath; "/../x" is AbsolutePath, so that comes
// before the parts. Parts are then judged from left to right: "../CON" is ParentTraversal, while
// "CON/../x" is ReservedName. The colon in "a:b/" is reported ahead of the excessive depth.
TEST_P(EntryVerdicts, FirstFailingTestDecides) { EXPECT_EQ(verdict_of(GetParam().entry), GetParam().expected); }

// Builds a path of count parts, the file itself included: levels(3) gives "d/d/f.txt". A count of
// 1 or less gives just "f.txt".
std::string levels(int count) {
    std::string name;
    for (int i = 1; i < count; ++i) name += "d/";
    return name + "f.txt";
}

using enum EntryRefusal;
// The boundary cases come in pairs. 32 parts pass and 33 are TooDeep, and a single part of 256
// characters is refused although a whole name of that length is far below the 513 tested beside
// it. Empty and "." parts are dropped and a backslash separates like a slash, so "./a//b\c.txt" is
// an ordinary file two levels down. The last case is a symbolic link by its Unix mode, not by its
// name.
INSTANTIATE_TEST_SUITE_P(
    Names, EntryVerdicts,
    ::testing::Values(VerdictCase{{"../x.txt"}, ParentTraversal}, VerdictCase{{"a/../../x.txt"}, ParentTraversal},
                      VerdictCase{{"C:/x.txt"}, DriveLetter}, VerdictCase{{"/x.txt"}, AbsolutePath},
                      VerdictCase{{"\\x.txt"}, AbsolutePath}, VerdictCase{{"a/CON.txt"}, ReservedName},
                      VerdictCase{{"a./b"}, TrailingDotOrSpace}, VerdictCase{{std::string(513, 'a')}, NameTooLong},
                      VerdictCase{{std::string(256, 'a')}, NameTooLong}, VerdictCase{{levels(32)}, std::nullopt},
                      VerdictCase{{levels(33)}, TooDeep}, VerdictCase{{"./a//b\\c.txt"}, std::nullopt},
                      VerdictCase{{"."}, std::nullopt}, VerdictCase{{"link", "target", {}, {}, {}, 0120777}, Symlink}));
// Names built to get past a check: a drive or stream, the device names Windows keeps, a
// control character, and names that break several rules, where the earliest rule decides.
INSTANTIATE_TEST_SUITE_P(
    HostileNames, EntryVerdicts,
    ::testing::Values(VerdictCase{{"C:\\x.txt"}, DriveLetter}, VerdictCase{{"a:b"}, DriveLetter},
                      VerdictCase{{"d/COM0.txt"}, ReservedName}, VerdictCase{{"lpt\u00B9"}, ReservedName},
                      VerdictCase{{"nul .txt"}, ReservedName}, VerdictCase{{"a/b /c"}, TrailingDotOrSpace},
                      VerdictCase{{"a\tb"}, ParentTraversal}, VerdictCase{{"/" + std::string(512, 'a')}, NameTooLong},
                      VerdictCase{{"/../x"}, AbsolutePath}, VerdictCase{{"../CON"}, ParentTraversal},
                      VerdictCase{{"CON/../x"}, ReservedName}, VerdictCase{{"a:b/" + levels(33)}, DriveLetter},
                      VerdictCase{{".//./" + levels(32)}, std::nullopt}));
// The numbers are the stored compressed size, then the declared uncompressed size. Expansion is
// not judged up to 1048576 bytes, so even 1 byte growing to that passes. One byte above it the
// whole-number ratio counts: 1048577 / 5217 is 200 and passes, 1048577 / 5216 is 201 and is
// refused. A compressed size of 0 offers no ratio to take, and that entry passes as well.
INSTANTIATE_TEST_SUITE_P(Sizes, EntryVerdicts,
                         ::testing::Values(VerdictCase{{"big", "", two_gib, two_gib}, std::nullopt},
                                           VerdictCase{{"big", "", two_gib, two_gib + 1}, EntryTooLarge},
                                           VerdictCase{{"bomb", "", 1, 1048576}, std::nullopt},
                                           VerdictCase{{"bomb", "", 5217, 1048577}, std::nullopt},
                                           VerdictCase{{"bomb", "", 5216, 1048577}, SuspiciousExpansion},
                                           VerdictCase{{"bomb", "", 0, 1048577}, std::nullopt}));

TEST(ZipInspection, KeepsARunningTotalOfAcceptedEntries) {
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    // 2 GiB + 2 GiB reach the ceiling exactly; one more byte does not fit, an empty entry
    // does; an entry refused before the total is never counted.
    write_hand_zip(dir / "a.zip", {{"a", "", two_gib, two_gib},
                                   {"../b", "", two_gib, two_gib},
                                   {"c", "", two_gib, two_gib},
                                   {"d", "x"},
                                   {"e", ""},
                                   {"f", "", two_gib, two_gib + 1}});
    // Verdicts depend on the order of the entries, because each accepted one uses up part of the
    // total. "a" brings it to 2 GiB and "c" to 4 GiB, which leaves no room for the single byte of
    // "d". Had the refused "../b" been counted, "c" would already have been too much.
    const auto listing = inspect_zip_archive(dir / "a.zip", dir / "out", InspectionLimits{}, false);
    ASSERT_TRUE(listing.has_value());
    std::vector<std::optional<EntryRefusal>> verdicts;
    for (const auto& entry : listing->entries) verdicts.push_back(entry.verdict);
    EXPECT_THAT(verdicts,
                ElementsAre(std::nullopt, ParentTraversal, std::nullopt, ArchiveTooLarge, std::nullopt, EntryTooLarge));
    // The total is that of "a", "c" and the empty "e" only. The three refused entries add nothing
    // to it, whichever rule refused them.
    EXPECT_EQ(listing->total_uncompressed_bytes, 4294967296u);
    EXPECT_EQ(listing->refused, 3u);
    EXPECT_EQ(listing->extractable, 3u);
}

// Reads four bytes starting at the given offset, lowest byte first: 78 56 34 12 gives 0x12345678.
// The caller must make sure that all four lie inside the string, since the indexing is unchecked.
std::uint32_t little_endian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The index runs 3, 2, 1, 0, so the highest byte is shifted in first. Without the cast to
    // unsigned char, a byte of 0x80 or more would be sign-extended where char is signed and would
    // overwrite the bits already gathered.
    for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Makes the archive's end record declare `count` entries (beyond 65534 through a zip64 end
// record), as an archive of that many entries would, without writing them.
void declare_entries(const std::filesystem::path& archive, std::uint64_t count) {
    std::string bytes = read_text(archive);
    // Relies on the end record being the last 22 bytes of the file, which holds only for an
    // archive without a trailing comment. It is cut off here so that zip64 records can be put in
    // front of it.
    std::string end = bytes.substr(bytes.size() - 22);
    bytes.resize(bytes.size() - 22);
    // 0xFFFF in a 16-bit count means that the real number is in the zip64 record, so 65534 is the
    // largest count that can be written directly.
    if (count < 0xFFFF) {
        std::string counts;
        put16(counts, static_cast<std::uint32_t>(count));
        put16(counts, static_cast<std::uint32_t>(count));
        // Bytes 8 to 11 hold two counts, the entries on this disk and the entries in all. Both get
        // the same value, as in any archive kept in a single file.
        end.replace(8, 4, counts);
        write_text(archive, bytes + end);
        return;
    }
    // Writes the low half first, which together with put32 gives the little-endian order that ZIP
    // uses throughout.
    const auto put64 = [](std::string& out, std::uint64_t value) {
        put32(out, static_cast<std::uint32_t>(value));
        put32(out, static_cast<std::uint32_t>(value >> 32));
    };
    // Taken after the old end record was removed and before anything is appended, so it is the
    // offset at which the zip64 end record starts. The locator written further down has to point
    // there.
    const std::uint64_t record_at = bytes.size();
    put32(bytes, 0x06064b50);
    // The length of what follows this field in the record: two 16-bit, two 32-bit and four 64-bit
    // values, 4 + 8 + 32 = 44 bytes. A field added or removed below would change it.
    put64(bytes, 44);
    put16(bytes, 45);
    put16(bytes, 45);
    put32(bytes, 0);
    put32(bytes, 0);
    put64(bytes, count);
    put64(bytes, count);
    // Size and offset of the central directory are copied from the old end record. They stay true
    // because the new records go behind the directory and move nothing in front of them.
    put64(bytes, little_endian32(end, 12));
    put64(bytes, little_endian32(end, 16));
    // The locator stands between the zip64 record and the ordinary end record. A reader starts
    // from the end of the file, finds the locator just before the end record and follows its
    // offset to the zip64 record.
    put32(bytes, 0x07064b50);
    put32(bytes, 0);
    put64(bytes, record_at);
    put32(bytes, 1);
    // Sets both 16-bit counts to 0xFFFF, which sends the reader to the zip64 record for the real
    // ones. The size and offset in this record are left as they were.
    end[8] = end[9] = end[10] = end[11] = '\xFF';
    write_text(archive, bytes + end);
}

TEST(ZipInspection, AnArchiveBeyondALimitIsRefusedAsAWholeSayingTheLimit) {
    using Code = ArchiveOpenError::Code;
    // Gives entries without data named f0, f1 and so on. Only their number matters for these
    // limits, so even 5001 of them are cheap to write.
    const auto files = [](int count, std::string prefix = "f") {
        std::vector<HandEntry> entries;
        for (int i = 0; i < count; ++i) entries.push_back({prefix + std::to_string(i)});
        return entries;
    };
    // The limits not named here keep their default values. The two numbers differ so that the
    // reported maximum shows which limit was hit.
    const InspectionLimits small{.max_entries = 10, .max_files = 3};
    // An empty declared count leaves the end record as it was written, and an empty refused code
    // means the archive is to be accepted.
    struct Case {
        std::string what;
        std::vector<HandEntry> entries;
        std::optional<std::uint64_t> declared;  // entries the end record claims
        InspectionLimits limits;
        std::optional<Code> refused;
        std::uint64_t maximum = 0;
    };
    std::vector<HandEntry> mixed = files(3);
    // Three files and seven folders make ten entries, which meets both small limits exactly. The
    // case would fail if folders counted as files or if a limit refused its own value.
    for (const auto& folder : files(7, "d")) mixed.push_back({folder.name + "/"});
    // Eleven files break both small limits, and the entry limit is the one reported. The cases
    // with a declared count hold just two real entries, so only the end record can cause their
    // refusal. A million also goes through the zip64 branch of declare_entries. The 5001 files
    // stay well below the default of 20000 entries, which leaves the file limit as the reason.
    const std::vector<Case> cases{
        {"one entry too many", files(11), {}, small, Code::TooManyEntries, 10},
        {"the end record's count, before the directory", files(2), 11, small, Code::TooManyEntries, 10},
        {"a zip64 count of a million", files(2), 1'000'000, InspectionLimits{}, Code::TooManyEntries, 20000},
        {"one file too many", files(4), {}, small, Code::TooManyFiles, 3},
        {"folders are no files", mixed, {}, small, {}, 0},
        {"more files than a plan takes", files(5001), {}, InspectionLimits{}, Code::TooManyFiles, 5000},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        write_hand_zip(dir / "a.zip", c.entries);
        if (c.declared) declare_entries(dir / "a.zip", *c.declared);
        const auto listing = inspect_zip_archive(dir / "a.zip", dir / "out", c.limits, false);
        if (!c.refused) {
            EXPECT_TRUE(listing.has_value()) << c.what;
            continue;
        }
        // ASSERT is needed because error() is read next; a failure here ends the test and the
        // remaining cases do not run.
        ASSERT_FALSE(listing.has_value()) << c.what;
        EXPECT_EQ(listing.error().code, *c.refused) << c.what;
        EXPECT_EQ(listing.error().maximum, c.maximum) << c.what;
    }
    EXPECT_EQ(
        zelvo::testing::english(ArchiveOpenError{.code = Code::TooManyFiles, .detail = {}, .maximum = 5000}.message()),
        "This archive has more than 5000 files, more than Zelvo extracts at a time. Nothing further was read.");
    EXPECT_EQ(zelvo::testing::english(
                  ArchiveOpenError{.code = Code::TooManyEntries, .detail = {}, .maximum = 20000}.message()),
              "This archive has more than 20000 entries, more than Zelvo extracts. Nothing further was read.");
}

TEST(ZipInspection, JudgesTargetsOnDisk) {
    TempDir dir;
    TempDir outside;
    std::filesystem::create_directories(dir / "out/folder");
    write_text(dir / "out/taken.txt", "old");
    // The link lies inside the destination but leads out of it, so "link/x.txt" looks harmless by
    // its name and can be refused only by looking at the disk.
    std::filesystem::create_directory_symlink(outside.path(), dir / "out/link");
    write_hand_zip(dir / "a.zip", {{"taken.txt", "new"}, {"folder/"}, {"link/x.txt", "x"}, {"sub\\new.txt", "n"}});

    const auto kept = inspect_zip_archive(dir / "a.zip", dir / "out", InspectionLimits{}, false);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->entries[0].verdict, DestinationExists);
    EXPECT_EQ(kept->entries[1].verdict, std::nullopt);  // a folder that exists is fine
    EXPECT_TRUE(kept->entries[1].is_directory);
    EXPECT_EQ(kept->entries[2].verdict, EscapesDestination);
    // The cleaned path is kept for an entry refused because of the disk. An entry refused for its
    // name, such as "../b.txt" in the listing test below, has none.
    EXPECT_EQ(kept->entries[2].relative_path, "link/x.txt");
    EXPECT_EQ(kept->entries[3].target, dir / "out/sub/new.txt");

    // With overwrite, an existing file no longer counts against the entry.
    const auto replaced = inspect_zip_archive(dir / "a.zip", dir / "out", InspectionLimits{}, true);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->entries[0].verdict, std::nullopt);

    // The path resolves to the same folder as before, yet a destination containing ".." gets its
    // entries refused. Overwrite is on, so the existing taken.txt cannot be the cause. The refusal
    // is made entry by entry, and the inspection itself succeeds.
    const auto climbing = inspect_zip_archive(dir / "a.zip", dir / "out/folder/..", InspectionLimits{}, true);
    ASSERT_TRUE(climbing.has_value());
    EXPECT_EQ(climbing->entries[0].verdict, EscapesDestination);
}

TEST(ZipInspection, FailsAsAWholeOnABadDestinationOrArchive) {
    TempDir dir;
    write_text(dir / "file", "x");
    write_text(dir / "bad.zip", "not an archive");
    write_hand_zip(dir / "a.zip", {{"a"}});
    // Turns the outcome into an optional code, where empty means that the inspection succeeded.
    const auto code = [&](const std::filesystem::path& archive, const std::filesystem::path& destination) {
        auto listing = inspect_zip_archive(archive, destination, InspectionLimits{}, false);
        return listing ? std::optional<ArchiveOpenError::Code>() : listing.error().code;
    };
    EXPECT_EQ(code(dir / "a.zip", dir / "file"), ArchiveOpenError::Code::DestinationNotFolder);
    EXPECT_EQ(code(dir / "a.zip", dir / "missing"), ArchiveOpenError::Code::DestinationNotFolder);
    EXPECT_EQ(code(dir / "bad.zip", dir.path()), ArchiveOpenError::Code::CouldNotOpen);
    EXPECT_EQ(code(dir / "none.zip", dir.path()), ArchiveOpenError::Code::CouldNotOpen);
    EXPECT_EQ(code(dir / "a.zip", dir.path()), std::nullopt);
    // The error carries a detail, but the message has to equal the catalogue text exactly, so the
    // detail must not show up in what the user reads.
    EXPECT_EQ(zelvo::testing::english(ArchiveOpenError{ArchiveOpenError::Code::CouldNotOpen, "secret"}.message()),
              english_key("backend.files.archive.zelvoCouldNotOpen"));
}

TEST(ZipInspection, ListingAndPlanItems) {
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    write_hand_zip(dir / "a.zip", {{"docs/"}, {"docs/a.txt", "abc"}, {"../b.txt", "b"}});
    const auto listing = inspect_zip_archive(dir / "a.zip", dir / "out", InspectionLimits{}, false);
    ASSERT_TRUE(listing.has_value());
    // Compares the whole text, so the order of the keys, the ids counted from 1 and the spelling
    // of the verdict are all fixed here. If writing fails, the empty fallback makes the comparison
    // fail too.
    EXPECT_EQ(json::write_compact(json::to_value(*listing)).value_or(""),
              R"({"entries":[{"id":1,"storedName":"docs/","relativePath":"docs","isDirectory":true,)"
              R"("compressedBytes":0,"uncompressedBytes":0,"verdict":null},)"
              R"({"id":2,"storedName":"docs/a.txt","relativePath":"docs/a.txt","isDirectory":false,)"
              R"("compressedBytes":3,"uncompressedBytes":3,"verdict":null},)"
              R"({"id":3,"storedName":"../b.txt","relativePath":null,"isDirectory":false,)"
              R"("compressedBytes":1,"uncompressedBytes":1,"verdict":"parent_traversal"}],)"
              R"("totalUncompressedBytes":3,"refused":1,"extractable":2})");

    // The folder entry's item comes after the files, which may land in it.
    const auto items = extraction_plan_items(*listing, dir / "a.zip");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, 2u);
    EXPECT_EQ(items[0].label, "docs/a.txt");
    EXPECT_EQ(items[0].destination, dir / "out/docs/a.txt");
    EXPECT_EQ(items[0].bytes, 3u);
    EXPECT_EQ(items[0].blocked_reason, std::nullopt);
    // A refused entry stays in the plan with its id, without a destination and with the reason it
    // is blocked. That is how the run can report it as skipped instead of leaving it out.
    EXPECT_EQ(items[1].id, 3u);
    EXPECT_EQ(items[1].destination, std::nullopt);
    EXPECT_EQ(items[1].blocked_reason, "This entry tries to leave the destination folder.");
    EXPECT_EQ(items[2].id, 1u);
    EXPECT_EQ(items[2].destination, dir / "out/docs");
    EXPECT_EQ(items[2].bytes, 0u);
}

TEST(ZipPaths, AreJudgedByTheirExtension) {
    EXPECT_TRUE(is_zip_path("/a/b.zip"));
    EXPECT_TRUE(is_zip_path("/a/B.ZIP"));
    EXPECT_FALSE(is_zip_path("/a/b.zip.bak"));
    // In std::filesystem a file name whose only dot is its first character has no extension, so
    // ".zip" is a hidden file and not an archive.
    EXPECT_FALSE(is_zip_path("/a/.zip"));
    EXPECT_FALSE(is_zip_path("/a/zip"));
}

// ---- extraction ----

struct Extraction {
    TempDir dir;
    std::filesystem::path archive = dir / "a.zip";
    std::filesystem::path out = dir / "out";

    // Goes the whole way from a fresh inspection through the plan to the run. The same overwrite
    // choice is given to the inspection and to the worker, since both judge existing files.
    PlanRunReport run(bool overwrite) {
        const auto listing = inspect_zip_archive(archive, out, InspectionLimits{}, overwrite);
        EXPECT_TRUE(listing.has_value());
        // An empty report has no items, so the caller's comparison of outcomes fails as well
        // instead of reading a listing that is not there.
        if (!listing) return {};
        ExtractWorker worker(archive, listing->entries, overwrite);
        return run_items(extraction_plan_items(*listing, archive), worker, dir / "staging");
    }
};

std::vector<std::optional<std::string>> messages(const PlanRunReport& report) {
    std::vector<std::optional<std::string>> out;
    for (const auto& item : report.items) out.push_back(item.message);
    return out;
}

// A deflated archive made by libzip.
void write_libzip_archive(const std::filesystem::path& path,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    int error = 0;
    // Truncating discards an archive already at this path, so nothing from an earlier one is mixed
    // in.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, data] : files) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it. The strings therefore have to live until zip_close, which is when the data is read
        // and compressed.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    // The archive file is written here, so a failure to read or write shows up in this result.
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(zip_close(archive), 0);
}

TEST(ZipExtraction, ExtractsFilesAndCreatesTheirFolders) {
    Extraction x;
    std::filesystem::create_directory(x.out);
    // One repeated byte compresses far beyond the accepted ratio, but 300000 bytes are below the
    // 1048576 from which expansion is judged.
    const std::string big(300000, 'z');
    write_libzip_archive(x.archive, {{"deep/er/a.txt", "alpha"}, {"big.bin", big}, {"../evil.txt", "no"}});
    const auto report = x.run(false);
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Done, OutcomeKind::Done, OutcomeKind::Skipped));
    EXPECT_EQ(read_text(x.out / "deep/er/a.txt"), "alpha");
    EXPECT_EQ(read_text(x.out / "big.bin"), big);
    EXPECT_FALSE(std::filesystem::exists(x.dir / "evil.txt"));
    // The staging folder itself may remain, but each temporary file must have been moved to its
    // destination or removed.
    EXPECT_TRUE(std::filesystem::is_empty(x.dir / "staging"));
}

TEST(ZipExtraction, ReplacesOnlyWithOverwriteAndKeepsTheOldFileWhenTheMoveFails) {
    Extraction x;
    std::filesystem::create_directory(x.out);
    write_libzip_archive(x.archive, {{"a.txt", "new"}});
    write_text(x.out / "a.txt", "old");

    // Without overwrite the entry is refused at preview; a file appearing later is skipped.
    const auto listing = inspect_zip_archive(x.archive, x.out, InspectionLimits{}, false);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->entries[0].verdict, EntryRefusal::DestinationExists);
    {
        // The file is taken away for the inspection, which therefore accepts the entry, and put
        // back before the run. The listing is now out of date, so the worker has to notice the
        // file by itself.
        std::filesystem::remove(x.out / "a.txt");
        const auto fresh = inspect_zip_archive(x.archive, x.out, InspectionLimits{}, false);
        write_text(x.out / "a.txt", "old");
        ExtractWorker worker(x.archive, fresh->entries, false);
        const auto report = run_items(extraction_plan_items(*fresh, x.archive), worker, x.dir / "staging");
        EXPECT_THAT(messages(report), ElementsAre(std::string(exists_text)));
        EXPECT_EQ(read_text(x.out / "a.txt"), "old");
    }
    {
        faults::Scope planted;
        // Makes the next rename fail with an I/O error, at the point where the finished temporary
        // file would take the place of the old one. The old content must still be there
        // afterwards, and the same run without the fault succeeds below.
        faults::fail_next(faults::FsOp::Rename, EIO);
        const auto report = x.run(true);
        EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
        EXPECT_EQ(read_text(x.out / "a.txt"), "old");
    }
    EXPECT_THAT(outcome_kinds(x.run(true)), ElementsAre(OutcomeKind::Done));
    EXPECT_EQ(read_text(x.out / "a.txt"), "new");
}

// Builds an entry whose declared size or checksum can be false. Leaving one empty keeps the true
// value, which is why the "honest" entry extracts.
HandEntry deflated(std::string name, std::string data, std::optional<std::uint32_t> declared_size,
                   std::optional<std::uint32_t> crc = {}) {
    HandEntry entry(std::move(name), std::move(data), {}, declared_size, crc);
    entry.deflated = true;
    return entry;
}

TEST(ZipExtraction, GuardsAgainstLyingSizesAndBadChecksums) {
    Extraction x;
    std::filesystem::create_directory(x.out);
    // 2048 is the declared 1024 plus the allowance of 1024, so "exact" sits right on the guard,
    // and "grows" with its 2049 bytes is the first to pass it. "honest" carries the same data with
    // its true size, which shows that the guard follows the declared size.
    const std::string data(2048, 'q');
    // Data of exactly the declared size + 1024 is written whole and then refused by the size
    // check; one byte more stops the read at the guard.
    write_hand_zip(x.archive, {deflated("exact", data, 1024), deflated("grows", data + "!", 1024),
                               deflated("crc", "payload", {}, 12345), deflated("honest", data, {})});
    const auto report = x.run(false);
    EXPECT_THAT(outcome_kinds(report),
                ElementsAre(OutcomeKind::Failed, OutcomeKind::Failed, OutcomeKind::Failed, OutcomeKind::Done));
    const auto said = messages(report);
    EXPECT_EQ(said[0], english_key("backend.files.archive.extractedEntryDoesNot"));
    EXPECT_EQ(said[1], "This entry grows too much when decompressed and will not be extracted.");
    EXPECT_THAT(said[2].value_or(""), ::testing::StartsWith("Could not extract this entry"));
    EXPECT_FALSE(std::filesystem::exists(x.out / "exact"));
    EXPECT_FALSE(std::filesystem::exists(x.out / "grows"));
    EXPECT_EQ(read_text(x.out / "honest"), data);
}

TEST(ZipExtraction, NeverWritesThroughALinkPlantedAfterThePreview) {
    Extraction x;
    TempDir outside;
    std::filesystem::create_directory(x.out);
    write_libzip_archive(x.archive, {{"sub/a.txt", "alpha"}});
    const auto listing = inspect_zip_archive(x.archive, x.out, InspectionLimits{}, false);
    ASSERT_TRUE(listing.has_value());
    // "sub" did not exist during the inspection, so the entry was accepted. Creating the link only
    // now means that the worker must refuse it while making the folders, and the empty outside
    // folder proves that nothing went through.
    std::filesystem::create_directory_symlink(outside.path(), x.out / "sub");
    ExtractWorker worker(x.archive, listing->entries, false);
    const auto report = run_items(extraction_plan_items(*listing, x.archive), worker, x.dir / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
    EXPECT_THAT(report.items[0].message.value_or(""), ::testing::StartsWith("Could not create the destination"));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST(ZipExtraction, AnEntryThatWouldReplaceTheArchiveItselfIsBlockedInThePreview) {
    TempDir dir;
    const auto archive = dir / "a.zip";
    write_libzip_archive(archive, {{"a.zip", "not the archive"}, {"b.txt", "bee"}});
    const std::string original = read_text(archive);
    // The destination is the archive's own folder and overwrite is on, so an ordinary existing
    // file would be replaced. Only the rule about the archive itself can block "a.zip", and
    // "b.txt" still has to be readable from it afterwards.
    const auto listing = inspect_zip_archive(archive, dir.path(), InspectionLimits{}, true);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->entries[0].verdict, ReplacesArchive);
    EXPECT_EQ(listing->entries[1].verdict, std::nullopt);
    ExtractWorker worker(archive, listing->entries, true);
    const auto report = run_items(extraction_plan_items(*listing, archive), worker, dir / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Skipped, OutcomeKind::Done));
    EXPECT_EQ(report.items[0].message, "This entry would replace the very archive being extracted.");
    EXPECT_EQ(read_text(archive), original);
    EXPECT_EQ(read_text(dir / "b.txt"), "bee");
}

// A big entry counts its bytes as they are written, and a stop breaks it off inside: nothing
// lands at its destination and the partial file goes with the run's temporary one.
TEST(ZipExtraction, CountsTheBytesOfAnEntryAndBreaksItOffWhenStopped) {
    // Bytes that hardly compress, so the review takes the entry for what it is.
    std::string big(std::size_t{4} << 20, '\0');
    std::uint32_t state = 12345;
    // A linear congruential generator in unsigned arithmetic, which wraps at 32 bits by
    // definition. The top byte is used because the low bits of such a generator repeat quickly. At
    // 4 MiB the entry is large enough for its expansion to be judged, and the fixed seed gives the
    // same bytes on each run.
    for (char& byte : big) byte = static_cast<char>((state = state * 1103515245U + 12345U) >> 24);
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "running");
        Extraction x;
        std::filesystem::create_directory(x.out);
        write_libzip_archive(x.archive, {{"big.bin", big}});
        const auto listing = inspect_zip_archive(x.archive, x.out, InspectionLimits{}, false);
        ASSERT_TRUE(listing.has_value());
        // The flag is set before the run begins, so the stopped round must end before a single
        // byte is counted. The flag and the counter are declared ahead of the worker and so
        // outlive it.
        const std::atomic<bool> stop{stopped};
        std::atomic<std::uint64_t> bytes{0};
        ExtractWorker worker(x.archive, listing->entries, false, {}, RunWatch{RunStop(stop), &bytes});
        const auto report = run_items(extraction_plan_items(*listing, x.archive), worker, x.dir / "staging");
        EXPECT_THAT(outcome_kinds(report), ElementsAre(stopped ? OutcomeKind::Failed : OutcomeKind::Done));
        EXPECT_EQ(bytes.load(), stopped ? 0 : big.size());
        EXPECT_EQ(std::filesystem::exists(x.out / "big.bin"), !stopped);
        EXPECT_TRUE(!std::filesystem::exists(x.dir / "staging") || std::filesystem::is_empty(x.dir / "staging"));
    }
}

TEST(ZipExtraction, EveryEntryIsReadFromTheArchiveOpenedForTheRun) {
    Extraction x;
    std::filesystem::create_directory(x.out);
    write_libzip_archive(x.archive, {{"a.txt", "first"}, {"b.txt", "second"}});
    const auto listing = inspect_zip_archive(x.archive, x.out, InspectionLimits{}, false);
    ASSERT_TRUE(listing.has_value());
    const auto items = extraction_plan_items(*listing, x.archive);
    ExtractWorker worker(x.archive, listing->entries, false);
    // Calls stage directly, which gives the test a moment between two entries to swap the archive.
    // The temporary file is created empty beforehand, and failure_of gives an empty text when
    // staging succeeded.
    const auto staged = [&](const PlanItem& item) {
        const auto temp = x.dir / ("temp-" + std::to_string(item.id));
        write_text(temp, "");
        EXPECT_EQ(failure_of(worker.stage(item, temp)), "") << item.id;
        return read_text(temp);
    };
    EXPECT_EQ(staged(items[0]), "first");
    // Another archive put in its place after the first entry is never read.
    write_libzip_archive(x.dir / "other.zip", {{"a.txt", "other"}, {"b.txt", "swapped"}});
    // The rename gives the path to another file, while the one already open keeps its content. Had
    // the worker opened the path again for the second entry, it would have read "swapped".
    std::filesystem::rename(x.dir / "other.zip", x.archive);
    EXPECT_EQ(staged(items[1]), "second");
}

TEST(ZipExtraction, TheArchiveIsOpenedFromItsBaseFolderWithNoLinkOnTheWay) {
    Extraction x;
    TempDir outside;
    std::filesystem::create_directory(x.out);
    std::filesystem::create_directory(x.dir / "archives");
    const auto archive = x.dir / "archives/a.zip";
    write_libzip_archive(archive, {{"a.txt", "inside"}});
    const auto listing = inspect_zip_archive(archive, x.out, InspectionLimits{}, false);
    ASSERT_TRUE(listing.has_value());
    // After the review the archive's folder becomes a link to another archive of that name.
    write_libzip_archive(outside / "a.zip", {{"a.txt", "extern"}});
    // The real folder has to move away so that a link can take its name. The archive behind the
    // link has an entry of the same name, so following the link would produce an a.txt, and the
    // check at the end would notice it.
    std::filesystem::rename(x.dir / "archives", x.dir / "archives.reviewed");
    std::filesystem::create_directory_symlink(outside.path(), x.dir / "archives");
    // The last argument is the base folder from which the archive is opened. The link lies below
    // it, at "archives", so opening fails instead of following it.
    ExtractWorker worker(archive, listing->entries, false, {x.dir.path()});
    const auto report = run_items(extraction_plan_items(*listing, archive), worker, x.dir / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
    EXPECT_FALSE(std::filesystem::exists(x.out / "a.txt"));
}

TEST(ZipExtraction, ItemsTheReviewDoesNotKnow) {
    TempDir dir;
    // No archive exists at this path and no entry was reviewed, so the answers below have to come
    // from the item alone.
    ExtractWorker worker(dir / "a.zip", ExtractWorker::ReviewedEntries{}, false);
    PlanItem unknown = PlanItem::create(7, PlanAction::Extract, dir / "a.zip", dir / "x");
    EXPECT_EQ(failure_of(worker.check(unknown)), english_key("backend.files.archive.thisEntryIsNo"));
    PlanItem nowhere = PlanItem::create(7, PlanAction::Extract, dir / "a.zip");
    EXPECT_TRUE(worker.check(nowhere).has_value());
    // Commit is called here without a check that passed, so it has to turn away an item without a
    // destination by itself.
    EXPECT_EQ(failure_of(worker.commit(nowhere, dir / "t")), english_key("backend.files.archive.thisEntryHasNo"));
}

// ---- creation ----

struct Compression {
    TempDir dir;
    std::filesystem::path base = dir / "src";
    std::filesystem::path archive = dir / "out/made.zip";

    Compression() {
        std::filesystem::create_directories(base / "sub");
        std::filesystem::create_directory(dir / "out");
    }
    PlanRunReport run(std::vector<std::filesystem::path> sources) {
        CompressWorker worker(sources, base);
        return run_items(compress_plan_item(archive, sources, 0), worker, dir / "staging");
    }
};

TEST(ZipCreation, WritesADatedDeflatedArchiveThatUnzipAccepts) {
    Compression c;
    write_text(c.base / "a.txt", std::string(10000, 'a'));
    write_text(c.base / "sub/b.txt", "bee");
    const auto report = c.run({c.base / "a.txt", c.base / "sub/b.txt"});
    ASSERT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Done));
    // This test and the round trip below need the unzip and zipinfo programs on the machine. They
    // judge the archive independently of the code that wrote it.
    EXPECT_THAT(command_output("unzip -t " + c.archive.string()), ::testing::HasSubstr("No errors detected"));
    const std::string info = command_output("zipinfo " + c.archive.string());
    // The source files were written a moment ago, yet the entry shows 1 January 1980, the earliest
    // date the format can hold, so file times do not get into the archive. "defN" means deflated,
    // which also holds for the three bytes of "bee".
    EXPECT_THAT(info, ::testing::ContainsRegex("-rw-r--r-- .* defN 80-Jan-01 00:00 a.txt"));
    EXPECT_THAT(info, ::testing::ContainsRegex("-rw-r--r-- .* defN 80-Jan-01 00:00 sub/b.txt"));
    EXPECT_EQ(command_output("unzip -p " + c.archive.string() + " sub/b.txt"), "bee");
}

TEST(ZipCreation, AStopBreaksOffTheArchiveWhileItIsWrittenAndLeavesNone) {
    Compression c;
    write_text(c.base / "a.txt", std::string(std::size_t{4} << 20, 'a'));
    const std::vector<std::filesystem::path> sources{c.base / "a.txt"};
    // Set before the run begins, so the worker has to break off during the first file and the item
    // counts as failed, not skipped.
    const std::atomic<bool> stop{true};
    CompressWorker worker(sources, c.base, RunWatch{RunStop(stop)});
    const auto report = run_items(compress_plan_item(c.archive, sources, 0), worker, c.dir / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
    EXPECT_FALSE(std::filesystem::exists(c.archive));
    // The partial copy went with the run's temporary file.
    EXPECT_TRUE(!std::filesystem::exists(c.dir / "staging") || std::filesystem::is_empty(c.dir / "staging"));
}

TEST(ZipCreation, CountsEveryByteItReadsIntoTheArchive) {
    Compression c;
    write_text(c.base / "a.txt", std::string(std::size_t{3} << 20, 'a'));
    write_text(c.base / "sub/b.txt", "bee");
    const std::vector<std::filesystem::path> sources{c.base / "a.txt", c.base / "sub/b.txt"};
    std::atomic<std::uint64_t> bytes{0};
    CompressWorker worker(sources, c.base, RunWatch{RunStop(), &bytes});
    const auto report = run_items(compress_plan_item(c.archive, sources, 0), worker, c.dir / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Done));
    // 3145728 + 3 = 3145731, the size of the sources. The repeated bytes shrink to very little in
    // the archive, so a count of the bytes written would be far smaller.
    EXPECT_EQ(bytes.load(), (std::uint64_t{3} << 20) + 3);
}

TEST(ZipCreation, NamesEntriesBelowTheSourcesCommonFolderAndExtractsThemBack) {
    Compression c;
    write_text(c.base / "a/x.txt", "ex");
    write_text(c.base / "b/deep/y.txt", "why");
    const std::vector<std::filesystem::path> sources{c.base / "a/x.txt", c.base / "b/deep/y.txt"};
    // The sources lie in "a" and "b/deep", so the deepest folder they share is the base, and the
    // fallback given here is not used.
    const auto base = compress_base_folder(sources, c.dir / "out");
    EXPECT_EQ(base, c.base);
    CompressWorker worker(sources, base);
    ASSERT_THAT(outcome_kinds(run_items(compress_plan_item(c.archive, sources, 0), worker, c.dir / "staging")),
                ElementsAre(OutcomeKind::Done));
    // The whole output is compared, so the archive must hold these two names in the order of the
    // sources and no entries for the folders.
    EXPECT_THAT(command_output("zipinfo -1 " + c.archive.string()), ::testing::Eq("a/x.txt\nb/deep/y.txt\n"));

    // Our own extractor takes every entry the app wrote.
    const auto out = c.dir / "extracted";
    std::filesystem::create_directory(out);
    const auto listing = inspect_zip_archive(c.archive, out, InspectionLimits{}, false);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->refused, 0U);
    ExtractWorker extract(c.archive, listing->entries, false);
    EXPECT_THAT(outcome_kinds(run_items(extraction_plan_items(*listing, c.archive), extract, c.dir / "staging")),
                ElementsAre(OutcomeKind::Done, OutcomeKind::Done));
    EXPECT_EQ(read_text(out / "a/x.txt"), "ex");
    EXPECT_EQ(read_text(out / "b/deep/y.txt"), "why");

    // One source: its own folder. None: the fallback. Nothing shared but "/": the root.
    const std::vector<std::filesystem::path> one{c.base / "a/x.txt"};
    EXPECT_EQ(compress_base_folder(one, "/fallback"), c.base / "a");
    EXPECT_EQ(compress_base_folder({}, "/fallback"), "/fallback");
    const std::vector<std::filesystem::path> apart{"/srv/a.txt", "/home/b.txt"};
    EXPECT_EQ(compress_base_folder(apart, "/fallback"), "/");
}

// Sources that must make the whole item fail, with the beginning of the message expected for it.
struct CompressFailure {
    std::string_view name;
    std::vector<std::string> sources;  // below the base; "" is the base itself
    std::string_view expected_prefix;
};
void PrintTo(const CompressFailure& c, std::ostream* out) { *out << c.name; }

class CompressFailures : public ::testing::TestWithParam<CompressFailure> {};

TEST_P(CompressFailures, FailTheItemAndLeaveNoArchive) {
    Compression c;
    write_text(c.base / "a.txt", "a");
    write_text(c.base / "sub/a.txt", "a");
    // The link points to a regular file that exists, so the failure comes from its being a link
    // and not from a missing target.
    std::filesystem::create_symlink(c.base / "a.txt", c.base / "link.txt");
    std::vector<std::filesystem::path> sources;
    for (const auto& source : GetParam().sources) sources.push_back(source.empty() ? c.base : c.base / source);
    const auto report = c.run(sources);
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
    EXPECT_THAT(report.items.at(0).message.value_or(""), ::testing::StartsWith(GetParam().expected_prefix));
    EXPECT_FALSE(std::filesystem::exists(c.archive));
    // The partial copy went with the run's temporary file.
    EXPECT_TRUE(!std::filesystem::exists(c.dir / "staging") || std::filesystem::is_empty(c.dir / "staging"));
}

// In the "folder" case the first source is fine, which shows that one bad source fails the whole
// archive. "repeated" would give two entries the same name. "base" is a folder too, but it is
// turned down with a message about the created archive and not about reading a file.
INSTANTIATE_TEST_SUITE_P(
    Sources, CompressFailures,
    ::testing::Values(CompressFailure{"repeated", {"a.txt", "a.txt"}, "Could not add a file to the archive"},
                      CompressFailure{"folder", {"a.txt", "sub"}, "Could not read one of the files"},
                      CompressFailure{"link", {"link.txt"}, "Could not read one of the files"},
                      CompressFailure{"base", {"", "a.txt"}, "The created archive does not hold"}));

TEST(ZipCreation, NeverReplacesAnExistingArchive) {
    Compression c;
    write_text(c.base / "a.txt", "a");
    write_text(c.archive, "keep");
    const auto report = c.run({c.base / "a.txt"});
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Skipped));
    EXPECT_EQ(report.items[0].message, english_key("backend.files.archive.fileWithThisName"));
    EXPECT_EQ(read_text(c.archive), "keep");

    // The run above skips the item because the file is already there. Calling commit directly
    // stands for an archive that appears after that check: the last step must refuse to replace it
    // too.
    CompressWorker worker({c.base / "a.txt"}, c.base);
    const auto item = compress_plan_item(c.archive, std::vector<std::filesystem::path>{c.base / "a.txt"}, 1)[0];
    write_text(c.dir / "temp.zip", "x");
    EXPECT_EQ(failure_of(worker.commit(item, c.dir / "temp.zip")),
              english_key("backend.files.archive.fileWithThisName"));
    EXPECT_EQ(read_text(c.archive), "keep");
}

}  // namespace
}  // namespace zelvo::apps::files
