// The recycle worker: items go to the Trash of a user data folder made for the test, and
// trash-cli's trash-list reads them back.
#include "apps/files/recycle.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/files/plan_run.hpp"
#include "core/text.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zelvo::testing::english_key;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// A Trash that refuses with a given error, or claims success and leaves the file in place.
class FakeTrash final : public platform::Trash {
public:
    explicit FakeTrash(std::error_code error = {}) : error_(error) {}
    std::expected<platform::TrashRun, platform::TrashFailure> send(std::span<const std::filesystem::path> items,
                                                                   platform::TrashProgress& progress) override {
        // The refusal travels through progress, item by item, while the run as a whole returns
        // normally. With the default empty error the last value is true, which claims a success
        // although no file was touched.
        for (const auto& item : items) progress.item_done({item, error_, !error_});
        return platform::TrashRun{};
    }

private:
    std::error_code error_;
};

// The machine's Trash, with another file put at each item's name just before it is handed
// over: the checked file is moved aside to name.checked.
class SwappingTrash final : public platform::Trash {
public:
    std::expected<platform::TrashRun, platform::TrashFailure> send(std::span<const std::filesystem::path> items,
                                                                   platform::TrashProgress& progress) override {
        for (const auto& item : items) swap(item);
        return real_->send(items, progress);
    }
    // Both ways of sending swap the file, so the test holds whichever one the worker calls. Only
    // this one passes on what was checked, and the paths are the same before and after the swap.
    std::expected<platform::TrashRun, platform::TrashFailure> send_checked(
        std::span<const platform::CheckedTrashItem> items, platform::TrashProgress& progress) override {
        for (const auto& checked : items) swap(checked.item);
        return real_->send_checked(items, progress);
    }

private:
    static void swap(const std::filesystem::path& item) {
        // The rename has to come first: writing to the existing name would change the content of
        // the checked file instead of putting a different file in its place.
        std::filesystem::rename(item, item.string() + ".checked");
        write_text(item, "swapped in");
    }
    // Created together with the SwappingTrash, so XDG_DATA_HOME has to be set before that object
    // is made.
    std::shared_ptr<platform::Trash> real_ = platform::make_freedesktop_trash();
};

std::vector<PlanItem> recycle_items(const std::vector<std::filesystem::path>& paths) {
    std::vector<PlanItem> items;
    std::uint64_t id = 0;
    // Ids start at 1 because the counter is raised before use.
    for (const auto& path : paths) items.push_back(PlanItem::create(++id, PlanAction::Recycle, path));
    return items;
}

TEST(Recycle, SendsItemsToTheTrashOfTheUserDataFolder) {
    TempDir dir;
    // The variable stays set for the whole process and would still name an earlier test's folder,
    // so each test that uses the real Trash sets it again.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1), 0);
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directory(dir / "files");
    write_text(dir / "files/relatório.txt", "r");
    const auto trash = platform::make_freedesktop_trash();
    RecycleWorker worker(*trash, {dir.path()});
    // gone.txt is never created: a missing item is skipped and does not stop or fail the one
    // beside it.
    const auto report =
        run_items(recycle_items({dir / "files/relatório.txt", dir / "files/gone.txt"}), worker, dir / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Done, OutcomeKind::Skipped));
    EXPECT_EQ(report.items[1].message, english_key("backend.files.history.thisItemNoLonger"));
    EXPECT_FALSE(std::filesystem::exists(dir / "files/relatório.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "data/Trash/files/relatório.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "data/Trash/info/relatório.txt.trashinfo"));
    // Errors are merged into the output, so a failing or missing trash-list shows its message when
    // this check fails.
    EXPECT_THAT(command_output("XDG_DATA_HOME=" + (dir / "data").string() + " trash-list 2>&1"),
                HasSubstr((dir / "files/relatório.txt").string()));
    // The runner must leave none of its preparation files behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "staging"));
}

TEST(Recycle, AFileSwappedInAfterTheCheckStaysOutOfTheTrash) {
    TempDir dir;
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1), 0);
    std::filesystem::create_directory(dir / "files");
    write_text(dir / "files/a.txt", "checked");
    SwappingTrash trash;
    RecycleWorker worker(trash, {dir.path()});
    const auto report = run_items(recycle_items({dir / "files/a.txt"}), worker, dir / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
    EXPECT_EQ(report.items[0].message, english_key("backend.files.history.thisItemWasReplaced"));
    // The swapped-in file must survive at its place, since nobody reviewed it for deletion.
    EXPECT_EQ(read_text(dir / "files/a.txt"), "swapped in");
    EXPECT_FALSE(std::filesystem::exists(dir / "data/Trash/files/a.txt"));
}

// A name of 255 bytes, the most a folder entry holds: its place in files/ is cut short (not
// inside a character) so that its .trashinfo fits, and trash-cli reads the whole original back.
TEST(Recycle, ANameOfTheLongestLengthGoesToTheTrashWhole) {
    TempDir dir;
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1), 0);
    std::filesystem::create_directories(dir / "files");
    std::string name = "relatórios ";  // then two-byte characters, the cut falling inside one
    while (name.size() + 4 <= 251) name += "çã";
    // The start takes 12 bytes, as ó has two, and 59 additions of 4 bytes bring it to 248. Three x
    // fill it to 251, and .txt makes 255.
    name.resize(251, 'x');
    name += ".txt";
    ASSERT_EQ(name.size(), 255u);
    write_text(dir / "files" / name, "long");
    const auto trash = platform::make_freedesktop_trash();
    RecycleWorker worker(*trash, {dir.path()});
    const auto report = run_items(recycle_items({dir / "files" / name}), worker, dir / "staging");
    ASSERT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Done)) << report.items[0].message.value_or("");
    EXPECT_FALSE(std::filesystem::exists(dir / "files" / name));
    std::vector<std::string> kept;
    // The shortened name is not known beforehand, so it is read from the folder. Adding the 10
    // bytes of .trashinfo to the full name would give 265, over the limit of 255.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "data/Trash/files"))
        kept.push_back(entry.path().filename().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].ends_with(".txt")) << kept[0];
    // A cut inside a two-byte character would leave invalid UTF-8 here.
    EXPECT_TRUE(is_valid_utf8(kept[0])) << kept[0];
    EXPECT_EQ(read_text(dir / "data/Trash/files" / kept[0]), "long");
    EXPECT_TRUE(std::filesystem::exists(dir / "data/Trash/info" / (kept[0] + ".trashinfo")));
    EXPECT_THAT(command_output("XDG_DATA_HOME=" + (dir / "data").string() + " trash-list 2>&1"),
                HasSubstr((dir / "files" / name).string()));
}

// A home Trash that is a link (here to a folder on the same file system) is not followed,
// and no Trash at the file system's top stands in for it: the item stays, with a refusal.
TEST(Recycle, AHomeTrashReplacedByALinkTakesNothing) {
    TempDir dir;
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1), 0);
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "data/Trash");
    write_text(dir / "a.txt", "a");
    const auto trash = platform::make_freedesktop_trash();
    RecycleWorker worker(*trash, {dir.path()});
    const auto report = run_items(recycle_items({dir / "a.txt"}), worker, dir / "staging");
    EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
    EXPECT_EQ(report.items[0].message, english_key("backend.files.history.noTrashCanTake"));
    EXPECT_EQ(read_text(dir / "a.txt"), "a");
    // Not even the Trash's own subfolders may be created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST(Recycle, AnItemIsDoneOnlyWhenItLeftItsPlace) {
    TempDir dir;
    write_text(dir / "a.txt", "a");
    // The last case has no error at all: the Trash claims success, but the file is still there, so
    // the worker must report a failure, with "File exists" as its cause.
    const struct {
        std::error_code refusal;  // none: a success that left the file in place
        std::string message;
    } cases[] = {
        {std::make_error_code(std::errc::not_supported), english_key("backend.files.history.noTrashCanTake")},
        {std::make_error_code(std::errc::permission_denied),
         "The file could not be moved to the Trash and was not deleted: Permission denied"},
        {{}, "The file could not be moved to the Trash and was not deleted: File exists"},
    };
    // The same a.txt serves all the cases, which works only because each one has to leave it in
    // place.
    for (const auto& c : cases) {
        FakeTrash trash(c.refusal);
        RecycleWorker worker(trash, {dir.path()});
        const auto report = run_items(recycle_items({dir / "a.txt"}), worker, dir / "staging");
        EXPECT_THAT(outcome_kinds(report), ElementsAre(OutcomeKind::Failed));
        EXPECT_EQ(report.items[0].message, c.message);
        EXPECT_TRUE(std::filesystem::exists(dir / "a.txt"));
    }
}

TEST(Recycle, ThePreparationFileMustHoldTheLabel) {
    TempDir dir;
    FakeTrash trash;
    RecycleWorker worker(trash, {dir.path()});
    // a.txt is not created: staging and verifying concern only the preparation file and the label.
    PlanItem item = PlanItem::create(1, PlanAction::Recycle, dir / "a.txt");
    item.label = "ficheiro çã";
    ASSERT_TRUE(worker.stage(item, dir / "prep").has_value());
    EXPECT_TRUE(worker.verify(item, dir / "prep").has_value());
    // Readable text that differs from the label, so the comparison itself fails.
    write_text(dir / "prep", "other");
    EXPECT_EQ(failure_of(worker.verify(item, dir / "prep")),
              english_key("backend.files.history.deletionPreparationDoesNot"));
    // The byte ff never occurs in valid UTF-8, so this fails while reading, with a different
    // message from a mismatch.
    write_text(dir / "prep", "\xff");
    EXPECT_THAT(failure_of(worker.verify(item, dir / "prep")), HasSubstr("reread"));
    // The parent folder does not exist, so the preparation file cannot be written.
    EXPECT_THAT(failure_of(worker.stage(item, dir / "missing/prep")), HasSubstr("prepare the deletion"));
    // A default PlanItem was given no path, and commit must refuse it before it reaches the Trash,
    // which here would claim success.
    EXPECT_EQ(failure_of(worker.commit(PlanItem{}, dir / "prep")), english_key("backend.files.history.thisItemHasNo"));
}

}  // namespace
}  // namespace zelvo::apps::files
