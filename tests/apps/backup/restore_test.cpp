// Restores of a version the test writes: the three conflict policies, what an item refuses
// (a changed stored file, links on either side), what a failing or racing final move leaves,
// a restore onto another volume, and the preview's and run's refusals.
#include "apps/backup/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/backup/backup_state.hpp"
#include "apps/backup/version_writer.hpp"
#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "core/file_ops.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;
using Files = std::map<std::string, std::string>;
using zelvo::testing::HoldsError;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// Expected in two situations: with Skipped when the run's look finds the file already there, and
// with Failed when the file turns up just before the final move.
const std::string already_there = "A file with this name already exists in the destination.";
const std::string changed_in_version =
    "The stored file no longer matches this version's manifest and was not restored. Verify the version.";

// Every regular file below the folder by its relative path, with its content.
Files files_below(const fs::path& folder) {
    Files found;
    // A folder that does not exist counts as one with no files, so a case where nothing was
    // restored can expect an empty map whether or not the target was created.
    if (!fs::exists(folder)) return found;
    // The iterator does not descend into linked folders, and `is_regular_file` follows a link to
    // its target, hence the separate symlink test. What lies behind a link is therefore not
    // counted as being in the folder.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            found[fs::relative(entry.path(), folder).generic_string()] = read_text(entry.path());
    return found;
}

// Gives each test a saved plan with one stored version of two files and a state that reads both.
// Tests go through a preview from `plan_restore`, then a run that must name that preview.
class RestoreTest : public ::testing::Test {
protected:
    // The body runs after `state` has been constructed, so the tests rely on plans being read at
    // first use and not in the constructor. A test that stores other plans has to do so before its
    // first call on the state.
    RestoreTest() {
        testing::store_plans(data.path(), {testing::saved_plan("plano", destination.path().string())});
        write_stored_version("v000001", {{"docs/a.txt", "alfa nova"}, {"b.txt", "bravo"}});
    }
    fs::path versions() const { return destination / "zelvo-salvaguarda" / "plano" / "versions"; }
    // The stored copy of a file, which tests change, remove or replace with a link to make the
    // version disagree with its manifest.
    fs::path stored(const std::string& relative) const { return versions() / "v000001" / "files" / relative; }

    // A complete version of these files, with their true sizes and digests, each recorded as
    // last modified at `modified_ms` (none recorded when 0).
    void write_stored_version(const std::string& id, const Files& files, std::uint64_t modified_ms = 0) const {
        // Starts with no entries; each file adds its own below. Calling this again with the same
        // id replaces the manifest, and a file missing from the new list stays on disk without an
        // entry.
        VersionManifest manifest = testing::manifest_of(id, {});
        for (const auto& [relative, content] : files) {
            const fs::path file = versions() / id / "files" / relative;
            write_text(file, content);
            // The digest is taken from the file as it lies on disk, so it has to be written first.
            // A test that later changes the file leaves this digest behind as the mismatch to be
            // found.
            const auto opened = file_ops::open_regular(AT_FDCWD, file, O_NOFOLLOW);
            // `Files` is a sorted map, so the entries stand in byte order of their paths. The
            // expectations on item order depend on it.
            manifest.entries.push_back({.relative_path = relative,
                                        .bytes = content.size(),
                                        .sha256 = digest_of_descriptor(opened->fd.get())->sha256,
                                        .modified_ms = modified_ms});
        }
        testing::write_version(versions(), manifest);
    }
    // Returns void because a gtest ASSERT can leave only a void function.
    void pick(const fs::path& folder) { ASSERT_TRUE(state.set_picked_restore_destination(folder).has_value()); }
    // Names the preview by its id and revision and restores into the picked folder. The policy is
    // passed separately so that a test can run a preview under another policy than its own.
    BackupResult<PlanRunReport> run(const Plan& plan, ConflictPolicy policy) {
        return state.run_restore("plano", "v000001", plan.id, plan.revision, policy);
    }
    // The outcome and message of each item, in plan order.
    static std::vector<std::pair<OutcomeKind, std::optional<std::string>>> outcomes(const PlanRunReport& report) {
        std::vector<std::pair<OutcomeKind, std::optional<std::string>>> found;
        for (const auto& item : report.items) found.emplace_back(item.outcome, item.message);
        return found;
    }

    // The folders are declared before `target` and `state` because those are initialised from
    // them. Members are destroyed in reverse order, so the state goes before the folders it works
    // in.
    TempDir data;
    TempDir destination;
    TempDir picked;
    // Not created here: a test starts without this folder unless it writes something into it.
    fs::path target = picked / "alvo";
    // Shared with the state, so a test can read how much work was begun and how much is still open
    // after a run.
    std::shared_ptr<testing::CountingWork> work = std::make_shared<testing::CountingWork>();
    BackupState state{data.path(), work, std::make_shared<ManualClock>(1000)};
    // Declared last and so destroyed first, ahead of the state and the folders.
    faults::Scope faults;
};

// Runs the three policies over a free and an occupied place. The preview's action is checked as
// well as the result: replacing a file is planned as a Move, the other cases as a Restore.
TEST_F(RestoreTest, EachPolicyKeepsOrReplacesWhatIsThere) {
    using enum ConflictPolicy;
    // The aside names are numbered from 1 and a taken number is passed over. With
    // `docs/a.txt.substituido-1` already there, the replaced file becomes `-2` and the earlier one
    // keeps its content.
    const struct {
        std::string name;
        ConflictPolicy policy;
        Files before;
        PlanAction action;
        Files after;
    } cases[] = {
        {"new folder", NewFolderOnly, {}, PlanAction::Restore, {{"docs/a.txt", "alfa nova"}}},
        {"aside, nothing there", KeepReplacedAside, {}, PlanAction::Restore, {{"docs/a.txt", "alfa nova"}}},
        {"aside, the first aside name taken",
         KeepReplacedAside,
         {{"docs/a.txt", "alfa velha"}, {"docs/a.txt.substituido-1", "mais velha"}},
         PlanAction::Restore,
         {{"docs/a.txt", "alfa nova"},
          {"docs/a.txt.substituido-1", "mais velha"},
          {"docs/a.txt.substituido-2", "alfa velha"}}},
        {"overwrite, nothing there", Overwrite, {}, PlanAction::Restore, {{"docs/a.txt", "alfa nova"}}},
        {"overwrite", Overwrite, {{"docs/a.txt", "alfa velha"}}, PlanAction::Move, {{"docs/a.txt", "alfa nova"}}},
    };
    for (const auto& c : cases) {
        // The target goes first, since one case's files would otherwise change what the next
        // preview finds.
        fs::remove_all(target);
        for (const auto& [relative, content] : c.before) write_text(target / relative, content);
        pick(target);
        // Names one of the two stored files, which is why `b.txt` appears in none of the expected
        // results.
        const auto plan = state.plan_restore("plano", "v000001", {"docs/a.txt"}, c.policy);
        ASSERT_TRUE(plan.has_value()) << c.name;
        ASSERT_EQ(plan->items.size(), 1U) << c.name;
        EXPECT_EQ(plan->items[0].action, c.action) << c.name;
        // The size comes from the stored file, not the one in the way: `alfa nova` has 9 bytes and
        // `alfa velha` 10.
        EXPECT_EQ(plan->items[0].bytes, 9U) << c.name;
        const auto report = run(*plan, c.policy);
        ASSERT_TRUE(report.has_value()) << c.name;
        EXPECT_EQ(outcomes(*report), (decltype(outcomes(*report)){{OutcomeKind::Done, std::nullopt}})) << c.name;
        EXPECT_EQ(files_below(target), c.after) << c.name;
    }
    // After five runs nothing may be left open, and the staging folder may hold no copy.
    EXPECT_EQ(work->open, 0U);
    EXPECT_TRUE(files_below(data / "apps" / "backup" / "staging").empty());
}

// A restored file carries the modification date its version recorded, to the millisecond,
// whichever way it is put in place; one without a recorded date keeps the time of the restore.
TEST_F(RestoreTest, EachRestoredFileTakesTheModificationDateItsVersionRecorded) {
    using enum ConflictPolicy;
    // The trailing 123 ms matter: a restore that rounded the date to whole seconds would fail.
    constexpr std::uint64_t recorded_ms = 1'600'000'000'123;
    // Replaces the undated version from the constructor with the same files, now dated.
    write_stored_version("v000001", {{"docs/a.txt", "alfa nova"}, {"b.txt", "bravo"}}, recorded_ms);
    // Uses `stat` to get the time since 1970 in milliseconds. A nanosecond part of 123,000,000
    // divided by 1,000,000 gives the 123 that is added to the seconds times 1000.
    const auto modified_ms = [](const fs::path& file) {
        struct stat facts {};
        EXPECT_EQ(::stat(file.c_str(), &facts), 0) << file;
        return static_cast<std::uint64_t>(facts.st_mtim.tv_sec) * 1000 +
               static_cast<std::uint64_t>(facts.st_mtim.tv_nsec / 1'000'000);
    };
    const struct {
        std::string name;
        ConflictPolicy policy;
        Files before;
    } cases[] = {
        {"new folder", NewFolderOnly, {}},
        {"aside", KeepReplacedAside, {{"docs/a.txt", "alfa de hoje"}}},
        {"overwrite", Overwrite, {{"docs/a.txt", "alfa de hoje"}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(target);
        for (const auto& [relative, content] : c.before) write_text(target / relative, content);
        pick(target);
        // An empty selection stands for every file in the version, so both files are restored and
        // checked.
        const auto plan = state.plan_restore("plano", "v000001", {}, c.policy);
        ASSERT_TRUE(plan.has_value()) << c.name;
        ASSERT_TRUE(run(*plan, c.policy).has_value()) << c.name;
        EXPECT_EQ(read_text(target / "docs" / "a.txt"), "alfa nova") << c.name;
        EXPECT_EQ(modified_ms(target / "docs" / "a.txt"), recorded_ms) << c.name;
        EXPECT_EQ(modified_ms(target / "b.txt"), recorded_ms) << c.name;
    }

    // With no date given, the manifest records 0, which means no date and not the epoch. It now
    // lists `b.txt` alone.
    write_stored_version("v000001", {{"b.txt", "bravo"}});
    fs::remove_all(target);
    pick(target);
    const auto undated = state.plan_restore("plano", "v000001", {}, NewFolderOnly);
    ASSERT_TRUE(undated.has_value());
    ASSERT_TRUE(run(*undated, NewFolderOnly).has_value());
    // The time compared comes from the file system and not from the manual clock, which stands at
    // 1000, so it lies well after the recorded date in 2020.
    EXPECT_GT(modified_ms(target / "b.txt"), recorded_ms) << "a file with no recorded date is not dated 1970";
}

// Each case previews a restore that is in order, then disturbs the version, the destination or a
// system call, and runs the preview. The item's outcome, its message and the files left behind are
// compared together.
TEST_F(RestoreTest, AnItemThatCannotBeProvedOrPlacedSafelyLeavesTheDestinationAlone) {
    // Links in the cases point here. A file that turns up in it would mean the restore wrote
    // through a link.
    TempDir outside;
    const struct {
        std::string name;
        ConflictPolicy policy;
        Files before;
        // Runs between the preview and the run. Some cases change files at once; others arm a
        // fault or a hook that acts later, inside the run.
        std::function<void()> after_preview;
        OutcomeKind outcome;
        std::optional<std::string> message;  // none for an item done
        Files after;
    } cases[] = {
        {"a stored file changed with the same size",
         ConflictPolicy::Overwrite,
         {{"docs/a.txt", "alfa velha"}},
         [&] { write_text(stored("docs/a.txt"), "alfa NOVA"); },
         OutcomeKind::Skipped,
         changed_in_version,
         {{"docs/a.txt", "alfa velha"}}},
        {"a stored file changed with another size",
         ConflictPolicy::Overwrite,
         {{"docs/a.txt", "alfa velha"}},
         [&] { write_text(stored("docs/a.txt"), "alfa muito mais nova"); },
         OutcomeKind::Skipped,
         changed_in_version,
         {{"docs/a.txt", "alfa velha"}}},
        {"a stored file gone",
         ConflictPolicy::Overwrite,
         {{"docs/a.txt", "alfa velha"}},
         [&] { fs::remove(stored("docs/a.txt")); },
         OutcomeKind::Skipped,
         "The file saved in this version is no longer in the archive.",
         {{"docs/a.txt", "alfa velha"}}},
        {"a stored file changed is named before a file in the way",
         ConflictPolicy::NewFolderOnly,
         {},
         [&] {
             // Two obstacles at once: the stored content is wrong and the place is taken. The
             // expected message names the stored file, which fixes the order of the checks. `alfa
             // NOVA` has the same 9 bytes as `alfa nova`, so the size cannot tell them apart and
             // only the digest does.
             write_text(stored("docs/a.txt"), "alfa NOVA");
             write_text(target / "docs" / "a.txt", "de outro");
         },
         OutcomeKind::Skipped,
         changed_in_version,
         {{"docs/a.txt", "de outro"}}},
        {"the copy fails while the stored file matches",
         ConflictPolicy::Overwrite,
         {{"docs/a.txt", "alfa velha"}},
         [] { faults::fail_next(faults::FsOp::Copy, EIO); },
         OutcomeKind::Failed,
         "Could not read the file saved in this version.",
         {{"docs/a.txt", "alfa velha"}}},
        {"a link on the version's side",
         ConflictPolicy::Overwrite,
         {},
         [&] {
             // The file behind the link has the very content the manifest records. Size and digest
             // would both match, so the refusal has to come from noticing the link.
             write_text(outside / "docs" / "a.txt", "alfa nova");
             fs::remove_all(stored("docs"));
             fs::create_directory_symlink(outside / "docs", stored("docs"));
         },
         OutcomeKind::Skipped,
         "The source of this item goes through a symbolic link and was not restored, so that nothing is read from "
         "outside the backup.",
         {}},
        {"a link on the destination's side",
         ConflictPolicy::Overwrite,
         {},
         [&] {
             // The target is made first because this case starts with no files and a link needs a
             // parent folder.
             fs::create_directories(target);
             fs::create_directory_symlink(outside.path(), target / "docs");
         },
         OutcomeKind::Skipped,
         "The destination of this item goes through a symbolic link and was not restored, so that nothing is written "
         "outside the chosen folder.",
         {}},
        {"a file appearing before a new-folder run",
         ConflictPolicy::NewFolderOnly,
         {},
         [&] { write_text(target / "docs" / "a.txt", "de outro"); },
         OutcomeKind::Skipped,
         already_there,
         {{"docs/a.txt", "de outro"}}},
        {"a file appearing between the look and the move",
         ConflictPolicy::KeepReplacedAside,
         {},
         [&] {
             // The hook runs just before the first rename, when the look has already found the
             // place free. The move then meets the file and the item is Failed, not Skipped as
             // when the file appears before the run. It is not set aside either, although the
             // policy would do so for a file seen in time.
             faults::run_before_call(faults::point_of(faults::FsOp::Rename), 1,
                                     [&] { write_text(target / "docs" / "a.txt", "de outro"); });
         },
         OutcomeKind::Failed,
         already_there,
         {{"docs/a.txt", "de outro"}}},
        {"a link swapped in between the check and the move",
         ConflictPolicy::Overwrite,
         {{"docs/a.txt", "alfa velha"}},
         [&] {
             // The folder checked is already open: the move lands in it, wherever it went.
             faults::run_before_call(faults::point_of(faults::FsOp::Rename), 1, [&] {
                 // The folder is renamed and a link takes its name. The restored file is expected
                 // under `antes`, and `docs`, now a link, adds nothing to the files found.
                 fs::rename(target / "docs", target / "antes");
                 fs::create_directory_symlink(outside.path(), target / "docs");
             });
         },
         OutcomeKind::Done,
         std::nullopt,
         {{"antes/a.txt", "alfa nova"}}},
        {"the replacing move fails",
         ConflictPolicy::Overwrite,
         {{"docs/a.txt", "alfa velha"}},
         [] { faults::fail_next(faults::FsOp::Rename, EIO); },
         OutcomeKind::Failed,
         "Could not replace the existing file.",
         {{"docs/a.txt", "alfa velha"}}},
    };
    for (const auto& c : cases) {
        // Cases damage the version and leave links behind, so everything is rebuilt each time.
        // `remove_all` removes a link itself and not what it points to, which is why the outside
        // folder is cleared separately.
        fs::remove_all(versions());
        fs::remove_all(target);
        fs::remove_all(outside / "docs");
        write_stored_version("v000001", {{"docs/a.txt", "alfa nova"}});
        for (const auto& [relative, content] : c.before) write_text(target / relative, content);
        pick(target);
        const auto plan = state.plan_restore("plano", "v000001", {}, c.policy);
        ASSERT_TRUE(plan.has_value()) << c.name;
        // Has to come after the preview: the change is then for the run to find, and the preview
        // is still accepted.
        c.after_preview();
        const auto report = run(*plan, c.policy);
        // An item that fails or is skipped does not fail the run. The report is returned and
        // carries the outcome.
        ASSERT_TRUE(report.has_value()) << c.name;
        EXPECT_EQ(outcomes(*report), (decltype(outcomes(*report)){{c.outcome, c.message}})) << c.name;
        EXPECT_EQ(files_below(target), c.after) << c.name;
        // The link case on the version's side puts its own file into the outside folder, so it is
        // exempt.
        EXPECT_TRUE(files_below(outside.path()).empty() || c.name == "a link on the version's side") << c.name;
        // Holds for the failed and skipped items too, including those stopped after a copy was
        // made.
        EXPECT_TRUE(files_below(data / "apps" / "backup" / "staging").empty()) << c.name;
    }
}

// A rename cannot cross file systems and fails with EXDEV, so the restore has to put the new
// content in place another way. The result must still be the new file alone, with nothing left
// beside it.
TEST_F(RestoreTest, OverwritesOnAnotherVolume) {
    // /dev/shm lies on another file system when the machine has it; otherwise the move is told so.
    TempDir local;
    const bool shm_elsewhere = testing::shm_is_another_device(data.path());
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const fs::path other =
        shm_elsewhere ? fs::path("/dev/shm") / ("zelvo-restore-" + std::to_string(::getpid())) : local / "alvo";
    // Without a second volume, the next rename is made to report the error a real one would give.
    if (!shm_elsewhere) faults::fail_next(faults::FsOp::Rename, EXDEV);
    fs::remove_all(other);
    write_text(other / "docs" / "a.txt", "alfa velha");
    // Set as picked without the picker's rules, which keep system folders such as /dev out.
    (*state.lock_runs())->picked_restore_destination = other;
    const auto plan = state.plan_restore("plano", "v000001", {"docs/a.txt"}, ConflictPolicy::Overwrite);
    ASSERT_TRUE(plan.has_value());
    const auto report = run(*plan, ConflictPolicy::Overwrite);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->items[0].outcome, OutcomeKind::Done) << report->items[0].message.value_or("");
    EXPECT_EQ(files_below(other), (Files{{"docs/a.txt", "alfa nova"}}));
    // In `/dev/shm` this folder lies outside the temporary folders of the fixture, so the test
    // removes it itself.
    fs::remove_all(other);
}

// The refusals build on one another: each step changes the picked folder or the preview by as
// little as is needed for the next one.
TEST_F(RestoreTest, PreviewAndRunRefuse) {
    // Has to come before the first `pick`, since the refusal is for having no folder at all.
    EXPECT_THAT(state.plan_restore("plano", "v000001", {}, ConflictPolicy::Overwrite),
                HoldsError(BackupError::of(Code::NoFoldersPicked)));
    pick(target);
    write_stored_version("v000002", {{"Foto.jpg", "1"}, {"foto.jpg", "2"}});
    // Names that differ in case are two files where the file system tells case apart.
    EXPECT_EQ(state.plan_restore("plano", "v000002", {}, ConflictPolicy::Overwrite).value().items.size(), 2U);
    EXPECT_TRUE(state.plan_restore("plano", "v000002", {"foto.jpg"}, ConflictPolicy::Overwrite).has_value());
    // A selected path must match exactly: `B.txt` does not select the stored `b.txt`, so nothing
    // is left to restore.
    EXPECT_THAT(state.plan_restore("plano", "v000001", {"B.txt"}, ConflictPolicy::Overwrite),
                HoldsError(BackupError::of(Code::NothingToRestore)));
    // One empty hidden file is enough for the new-folder policy to count the destination as not
    // empty. It stays there and shows up in the final listing.
    write_text(target / ".oculto", "");
    EXPECT_THAT(state.plan_restore("plano", "v000001", {}, ConflictPolicy::NewFolderOnly),
                HoldsError(BackupError::of(Code::RestoreDestinationNotEmpty)));

    // The aside policy accepts the folder that was just refused, and this preview serves all the
    // runs below.
    const auto plan = state.plan_restore("plano", "v000001", {}, ConflictPolicy::KeepReplacedAside);
    ASSERT_TRUE(plan.has_value());
    // The id and revision fit, but the policy is not the one previewed.
    EXPECT_THAT(run(*plan, ConflictPolicy::Overwrite), HoldsError(BackupError::of(Code::RestorePreviewChanged)));
    // The preview stands at revision 1, so a run that names revision 2 is refused with both
    // numbers.
    EXPECT_THAT(state.run_restore("plano", "v000001", plan->id, 2, ConflictPolicy::KeepReplacedAside),
                HoldsError(BackupError::from(
                    PlanError{.code = PlanError::Code::SetChanged, .plan_id = 0, .expected = 2, .actual = 1})));
    // The destination belongs to the preview as well, so picking another folder makes it unusable
    // until the first is picked again.
    pick(picked / "outra");
    EXPECT_THAT(run(*plan, ConflictPolicy::KeepReplacedAside),
                HoldsError(BackupError::of(Code::RestorePreviewChanged)));
    // Each refusal above came before any work was begun.
    EXPECT_EQ(work->begun, 0U);

    // The same folder picked again passes; a second run sets the first one's files aside.
    pick(target);
    // The preview outlives both the refusals and its first run. Round one fills the free places;
    // round two finds those files, moves them to `-1` and writes the same content again.
    for (int round = 0; round < 2; ++round) ASSERT_TRUE(run(*plan, ConflictPolicy::KeepReplacedAside).has_value());
    EXPECT_EQ(files_below(target), (Files{{".oculto", ""},
                                          {"b.txt", "bravo"},
                                          {"b.txt.substituido-1", "bravo"},
                                          {"docs/a.txt", "alfa nova"},
                                          {"docs/a.txt.substituido-1", "alfa nova"}}));
}

// Each file goes back below the plan's source folder its stored path begins with, and the plan
// says so; a path no source holds is blocked, and a file already there is kept under
// new_folder_only while the others are restored beside it.
TEST_F(RestoreTest, PutsEachFileBackWhereItWas) {
    TempDir sources;
    PlanRecord plan = testing::saved_plan("plano", destination.path().string());
    // The order of the roots counts: a stored path begins with the two-digit index of its source
    // and that source's label, here `00-Fotos` and `01-Notas`.
    plan.source_roots = {(sources / "Fotos").string(), (sources / "Notas").string()};
    plan.plan.source_labels = {"Fotos", "Notas"};
    testing::store_plans(data.path(), {plan});
    // The last two paths belong to no source. `02-Outra` has an index beyond the two sources, and
    // `01-Fotos` joins the index of one source to the label of the other, so index and label must
    // both fit.
    write_stored_version("v000003", {{"00-Fotos/praia/mar.jpg", "mar"},
                                     {"01-Notas/Olá mundo ✓.txt", "olá"},
                                     {"01-Notas/lista.txt", "nova"},
                                     {"02-Outra/c.txt", "c"},
                                     {"01-Fotos/d.txt", "d"}});
    // Occupies the place of one stored file, so that a blocked item and restored ones meet in the
    // same folder.
    write_text(sources / "Notas" / "lista.txt", "a de agora");

    // No folder has been picked at this point: a restore to the original places does not need one.
    const auto preview =
        state.plan_restore("plano", "v000003", {}, ConflictPolicy::NewFolderOnly, RestoreInto::WhereTheyWere);
    ASSERT_TRUE(preview.has_value()) << render(preview.error().message());
    std::vector<std::pair<std::optional<std::string>, bool>> shown;
    for (const PlanItem& item : preview->items)
        shown.emplace_back(item.destination_label, item.blocked_reason.has_value());
    using Shown = decltype(shown);
    // In byte order of the stored paths, `01-Fotos/d.txt` comes second and `02-Outra/c.txt` last.
    // Those two are blocked and have no destination to show. `lista.txt` is blocked as well but
    // keeps its label, because its place is known and merely taken.
    EXPECT_EQ(shown, (Shown{{"Fotos/praia/mar.jpg", false},
                            {std::nullopt, true},
                            {"Notas/Olá mundo ✓.txt", false},
                            {"Notas/lista.txt", true},
                            {std::nullopt, true}}));
    // A folder is picked now so that the refusal is about the preview and not about a missing
    // folder.
    pick(target);
    EXPECT_THAT(run(*preview, ConflictPolicy::NewFolderOnly), HoldsError(BackupError::of(Code::RestorePreviewChanged)))
        << "a run into the picked folder is not the preview's";
    const auto report = state.run_restore("plano", "v000003", preview->id, preview->revision,
                                          ConflictPolicy::NewFolderOnly, RestoreInto::WhereTheyWere);
    ASSERT_TRUE(report.has_value());
    // Two of the five items are done; the other three were blocked in the preview.
    EXPECT_EQ(std::ranges::count(report->items, OutcomeKind::Done, &ItemOutcome::outcome), 2);
    EXPECT_EQ(
        files_below(sources.path()),
        (Files{{"Fotos/praia/mar.jpg", "mar"}, {"Notas/Olá mundo ✓.txt", "olá"}, {"Notas/lista.txt", "a de agora"}}));
}

// The copies and their names reach the disk by one flush of the file system per batch; a
// flush that fails reports every file of its batch failed, none restored.
TEST_F(RestoreTest, AFileCountsRestoredOnlyOnceItsBatchIsFlushed) {
    pick(target);
    const auto plan = state.plan_restore("plano", "v000001", {}, ConflictPolicy::NewFolderOnly);
    ASSERT_TRUE(plan.has_value());
    // Both files fall into one batch, so this single failed flush has to bring both down.
    faults::fail_next(faults::FsOp::Fsync, EIO);
    const auto report = run(*plan, ConflictPolicy::NewFolderOnly);
    // A failed flush is reported through the items; the run itself still returns its report.
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(std::ranges::count(report->items, OutcomeKind::Failed, &ItemOutcome::outcome), 2);
    EXPECT_TRUE(files_below(target).empty()) << "nothing was put in place before its bytes were flushed";
    EXPECT_TRUE(files_below(data / "apps" / "backup" / "staging").empty());
}

}  // namespace
}  // namespace zelvo::apps::backup
