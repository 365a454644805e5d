// Recovery copies on a real editor folder with a scripted clock: their names, what a write
// leaves, the listing's order, reading and discarding, and the pruning by age, by revision
// and by document.
#include <limits>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json_write.hpp"
#include "editor_fixtures.hpp"
#include "modules/editor/editor_documents.hpp"
#include "modules/editor/recovery_copies.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

using std::chrono::system_clock;
using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;

const system_clock::time_point start = std::chrono::sys_days(std::chrono::year(2026) / 12 / 19);
const EditorFileError copy_missing(FileRefusal::RecoveryCopyMissing);

// An authority on a temporary editor folder whose clock the test moves.
struct RecoveryFixture {
    TempDir data;
    system_clock::time_point now = start;
    EditorFileAuthority authority{data / "editor", "0.4.0", system_random(), [this] { return now; }};

    std::string open_session(EditorKind kind = EditorKind::Document) {
        return authority.insert_session({.document_id = std::string(64, 'c'), .kind = kind})->token;
    }
    std::filesystem::path recovery() const { return data / "editor" / "recovery"; }
    std::vector<std::string> copies() const { return zelvo::testing::names_in(recovery()); }
    // A copy written by hand for document `id` at `revision`, saved `age` ago.
    void plant(const std::string& id, std::uint64_t revision, system_clock::duration age) {
        plant_saved_at(id, revision, rfc3339_utc(now - age));
    }
    void plant_saved_at(const std::string& id, std::uint64_t revision, const std::string& saved_at) {
        std::filesystem::create_directories(recovery());
        const RecoveryEnvelope envelope{1,        id,           EditorKind::Document, revision,
                                        saved_at, std::nullopt, sha256_hex("c"),      "c"};
        zelvo::testing::write_text(recovery() / recovery_file_name(id, revision),
                                   *json::write_compact(json::to_value(envelope)));
    }
};

TEST(RecoveryCopies, TheCopyNameRule) {
    const std::string id(64, 'a');
    EXPECT_EQ(recovery_file_name(id, 7), id + "-00000000000000000007.json");
    EXPECT_EQ(parse_recovery_file_name(id + "-18446744073709551615.json"),
              std::pair(id, std::numeric_limits<std::uint64_t>::max()));
    for (const std::string& name :
         {std::string(63, 'a') + "A-00000000000000000001.json", id + "-0000000000000000001.json",
          id + "-000000000000000000001.json", id + "-18446744073709551616.json", id + "-00000000000000000001.JSON",
          "x" + id + "-00000000000000000001.json", id + "-0000000000000000000x.json"})
        EXPECT_EQ(parse_recovery_file_name(name), std::nullopt) << name;
}

TEST(RecoveryCopies, AWriteLeavesOneCopyPerRevisionThatReadsBack) {
    RecoveryFixture f;
    const std::string token = f.open_session(EditorKind::Sheet);
    EXPECT_THAT(write_recovery_copy(f.authority, token, EditorKind::Sheet, 1, "x"),
                HoldsError(EditorFileError(EditorSessionError{EditorSessionError::Code::StaleRevision, 1, 0})));
    EXPECT_FALSE(std::filesystem::exists(f.recovery()));
    ASSERT_TRUE(write_recovery_copy(f.authority, token, EditorKind::Sheet, 0, "first"));
    f.now += std::chrono::milliseconds(500);
    const auto view = write_recovery_copy(f.authority, token, EditorKind::Sheet, 0, "second");
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->last_autosave_revision, 0u);
    const std::string id = std::string(64, 'c') + "-00000000000000000000";
    EXPECT_EQ(f.copies(), std::vector<std::string>{id + ".json"});
    EXPECT_EQ(zelvo::testing::read_text(f.data / "editor" / "sessions" / (std::string(64, 'c') + ".json")),
              R"({"schemaVersion":1,"documentId":")" + std::string(64, 'c') +
                  R"(","kind":"sheet","latestRevision":0,"updatedAtUtc":"2026-12-19T00:00:00.5Z"})");

    const auto snapshot = read_recovery_snapshot(f.authority, "folder/" + id);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->content, "second");
    EXPECT_EQ(snapshot->entry, (RecoveryEntry{id, EditorKind::Sheet, 0, "2026-12-19T00:00:00.5Z", std::nullopt, 6}));
    EXPECT_TRUE(discard_recovery_copy(f.authority, id).has_value());
    EXPECT_THAT(discard_recovery_copy(f.authority, id), HoldsError(copy_missing));
    EXPECT_THAT(read_recovery_snapshot(f.authority, id), HoldsError(copy_missing));
    EXPECT_TRUE(std::filesystem::exists(f.data / "editor" / "sessions" / (std::string(64, 'c') + ".json")));
}

TEST(RecoveryCopies, ListsTheNewestFirstAndLeavesDamagedCopiesOut) {
    RecoveryFixture f;
    const std::string a(64, 'a'), b(64, 'b');
    f.plant(a, 1, std::chrono::hours(2));
    f.plant(a, 2, std::chrono::hours(1));
    f.plant(b, 9, std::chrono::hours(1));
    zelvo::testing::write_text(f.recovery() / recovery_file_name(b, 3), R"({"schemaVersion":2})");
    zelvo::testing::write_text(f.recovery() / "notes.json", "{}");
    const auto listed = list_recovery_copies(f.authority);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].revision, 9u);  // same time, higher revision first
    EXPECT_EQ((*listed)[1].revision, 2u);
    EXPECT_EQ((*listed)[2].revision, 1u);
    EXPECT_THAT(read_recovery_snapshot(f.authority, b + "-00000000000000000003"),
                HoldsError(EditorFileError(FileRefusal::LocalDataDamaged)));

    TempDir empty;
    EditorFileAuthority bare(empty / "editor", "0.4.0");
    EXPECT_EQ(list_recovery_copies(bare)->size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(empty / "editor"));
}

TEST(RecoveryCopies, PruningKeepsThreeRevisionsFourteenDaysAndTwentyFourDocuments) {
    RecoveryFixture f;
    const std::string a(64, 'a'), d(64, 'd'), e(64, 'e');
    for (std::uint64_t revision = 1; revision <= 5; ++revision) f.plant(a, revision, std::chrono::minutes(1));
    f.plant(d, 1, std::chrono::days(14));
    f.plant(d, 2, std::chrono::days(14) + std::chrono::nanoseconds(1));
    // A damaged copy never ages out, but counts among its document's three.
    zelvo::testing::write_text(f.recovery() / recovery_file_name(e, 9), "damaged");
    for (std::uint64_t revision = 1; revision <= 3; ++revision) f.plant(e, revision, std::chrono::days(30));
    ASSERT_TRUE(prune_recovery_copies(f.authority, f.now).has_value());
    EXPECT_EQ(f.copies(),
              (std::vector<std::string>{recovery_file_name(a, 3), recovery_file_name(a, 4), recovery_file_name(a, 5),
                                        recovery_file_name(d, 1), recovery_file_name(e, 9)}));

    // 25 documents: the one whose newest copy is oldest goes, with its index.
    RecoveryFixture many;
    std::filesystem::create_directories(many.data / "editor" / "sessions");
    for (int i = 0; i < 25; ++i) {
        const std::string id = std::string(62, 'a') + fmt::format("{:02x}", i);
        many.plant(id, 1, std::chrono::minutes(i == 7 ? 60 : 1));
        zelvo::testing::write_text(many.data / "editor" / "sessions" / (id + ".json"), "{}");
    }
    ASSERT_TRUE(prune_recovery_copies(many.authority, many.now).has_value());
    const std::string gone = std::string(62, 'a') + "07";
    EXPECT_EQ(many.copies().size(), 24u);
    EXPECT_FALSE(std::filesystem::exists(many.recovery() / recovery_file_name(gone, 1)));
    EXPECT_FALSE(std::filesystem::exists(many.data / "editor" / "sessions" / (gone + ".json")));
}

TEST(RecoveryCopies, ACopyWhoseSavedTimeTheClockCannotHoldNeverAgesOut) {
    RecoveryFixture f;
    // Years the system clock cannot hold, and times a month back with a field out of range.
    const std::string times[] = {"0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2026-11-01T00:00:-1Z",
                                 "2026-11-01T-1:00:00Z", "2026-11-01T00:00:60Z", "2026-11-01T00:00:00+99:00"};
    for (std::size_t i = 0; i < std::size(times); ++i)
        f.plant_saved_at(std::string(64, static_cast<char>('a' + i)), 1, times[i]);
    ASSERT_TRUE(prune_recovery_copies(f.authority, f.now).has_value());
    EXPECT_EQ(f.copies().size(), std::size(times));
}

TEST(RecoveryCopies, NeverWritesACopyItsReaderRefuses) {
    RecoveryFixture f;
    const std::string token = f.open_session();
    ASSERT_TRUE(write_recovery_copy(f.authority, token, EditorKind::Document, 0, ""));
    const auto overhead = std::filesystem::file_size(f.recovery() / f.copies().at(0));
    // Each quotation mark is written as two bytes: an envelope of exactly the cap, then one byte over.
    const std::size_t quotes = max_recovery_file_bytes - overhead - max_content_bytes;
    std::string content(max_content_bytes, '"');
    std::fill(content.begin() + static_cast<std::ptrdiff_t>(quotes), content.end(), 'a');
    ASSERT_TRUE(write_recovery_copy(f.authority, token, EditorKind::Document, 0, content));
    EXPECT_TRUE(read_recovery_snapshot(f.authority, std::string(64, 'c') + "-00000000000000000000").has_value());
    (void)f.authority.mark_session_edited(token, EditorKind::Document);
    content[quotes] = '"';
    EXPECT_THAT(write_recovery_copy(f.authority, token, EditorKind::Document, 1, content),
                HoldsError(EditorFileError(NativeFormatError{NativeFormatError::Code::ContentTooLarge})));
    EXPECT_EQ(f.copies().size(), 1u);
    EXPECT_THAT(write_recovery_copy(f.authority, token, EditorKind::Document, 1, content + "x"),
                HoldsError(EditorFileError(NativeFormatError{NativeFormatError::Code::ContentTooLarge})));
}

TEST(OpenEditorFile, AFailedRecordingLeavesNoSessionOpen) {
    RecoveryFixture f;
    zelvo::testing::write_text(f.data / "notes.txt", "text");
    std::filesystem::create_directories(f.data / "editor");
    zelvo::testing::write_text(f.data / "editor" / "recent.json", "damaged");
    EXPECT_THAT(open_editor_file(f.authority, f.data / "notes.txt"),
                HoldsError(EditorFileError(FileRefusal::LocalDataDamaged)));
    EXPECT_EQ(f.authority.open_session_count(), 0u);
    EXPECT_EQ(zelvo::testing::read_text(f.data / "editor" / "recent.json"), "damaged");
}

TEST(RecoveryCopies, AnOpenedFileCannotSteerWhereItsCopyGoes) {
    RecoveryFixture f;
    NativeDocument document = testing::sample_document();
    document.document_id = "../../x";
    zelvo::testing::write_text(f.data / "crafted.zdoc", *write_native_container(document, "0.4.0"));
    const auto opened = open_editor_file(f.authority, f.data / "crafted.zdoc");
    ASSERT_TRUE(opened.has_value()) << testing::text_of(opened.error());
    const std::string token = (*opened)["session"]["token"].get<std::string>();
    EXPECT_THAT(write_recovery_copy(f.authority, token, EditorKind::Document, 0, "x"),
                HoldsError(EditorFileError(FileRefusal::InvalidContent)));
    EXPECT_FALSE(std::filesystem::exists(f.data / "x-00000000000000000000.json"));
    EXPECT_FALSE(std::filesystem::exists(f.data / "x.json"));
    EXPECT_FALSE(std::filesystem::exists(f.recovery()));
}

}  // namespace
}  // namespace zelvo::editor
