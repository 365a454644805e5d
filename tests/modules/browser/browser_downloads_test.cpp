// The user's actions on downloads, the exit's release, and opening a finished file.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "browser_fixture.hpp"
#include "hub/command_table.hpp"
#include "modules/browser/browser_download_files.hpp"
#include "platform/sim/fake_process_launcher.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;
namespace event = platform::browser_event;
using BrowserDownloadsTest = BrowserFixture;

// Feeds the runtime the event an engine would send when a download begins. The id is copied into
// the event, so it is still whole for the return value, while the name is moved. The check is an
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
DownloadId started(BrowserRuntime& runtime, const TabId& tab, std::string id, std::string name = "a.bin") {
    EXPECT_TRUE(runtime.apply_event(event::DownloadStarting{id, tab.text(), std::move(name), 10}));
    return DownloadId::made(id);
}

// A missing id is recorded as a failure and answered with a default record, so the caller's next
// checks still run and may fail as well. The list is taken by reference but the record is copied
// out, which lets callers pass a temporary list.
DownloadRecord record_of(const std::vector<DownloadRecord>& records, const DownloadId& id) {
    for (const DownloadRecord& record : records)
        if (record.id == id) return record;
    ADD_FAILURE() << "no download " << id.text();
    return {};
}

TEST_F(BrowserDownloadsTest, PauseResumeAndCancelFollowTheRecordsState) {
    surface->set_capabilities({.download_pause_resume = true});
    build();
    const TabId tab = live_tab(show_workspace());
    const DownloadId id = started(*runtime, tab, "dl-1");
    const DownloadId done = started(*runtime, tab, "dl-2");
    ASSERT_TRUE(runtime->apply_event(event::DownloadFinished{"dl-2", true}));

    // Taken after both starts and the finish, so the comparisons below count only what the user's
    // actions change.
    std::uint64_t before = revision();
    ASSERT_TRUE(runtime->pause_download(done));  // finished: nothing changes
    EXPECT_EQ(revision(), before);
    ASSERT_TRUE(runtime->resume_download(id));  // not paused: nothing changes
    EXPECT_EQ(revision(), before);
    // The resume succeeded without reaching the engine: the state was settled from the record
    // alone.
    EXPECT_TRUE(surface->calls_of("resume_download").empty());

    ASSERT_TRUE(runtime->pause_download(id));
    // The record is already paused here, yet the call goes through like the first one: two engine
    // calls and a revision two higher.
    ASSERT_TRUE(runtime->pause_download(id));  // asks the engine again
    EXPECT_EQ(revision(), before + 2);
    EXPECT_EQ(surface->calls_of("pause_download").size(), 2U);
    EXPECT_EQ(record_of(*runtime->downloads(), id).state, DownloadState::Paused);

    // The fixture's clock stands at 1'700'000'000'000, so five milliseconds more give the
    // completion time ending in 005 that is checked below.
    clock->advance_ms(5);
    const auto cancelled = runtime->cancel_download(id);
    ASSERT_TRUE(cancelled);
    // `dl-2` had finished and `dl-1` is now cancelled, which leaves no active download.
    EXPECT_EQ(cancelled->active_download_count, 0U);
    const DownloadRecord record = record_of(*runtime->downloads(), id);
    EXPECT_EQ(record.state, DownloadState::Cancelled);
    EXPECT_EQ(record.completed_at_unix_ms, 1'700'000'000'005);
    // The same state is read back from the store, so the cancel is written through and not just
    // held in memory.
    EXPECT_EQ(record_of(store->load_downloads(), id).state, DownloadState::Cancelled);
    // An unknown id is an error, unlike an action that merely does not fit the record's state.
    EXPECT_TRUE(holds<BrowserRuntimeError::DownloadNotFound>(runtime->cancel_download(DownloadId::made("dl-x"))));

    // Both records have ended by now, one finished and one cancelled, so clearing the history
    // empties the list.
    const auto cleared = runtime->clear_download_history();
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(runtime->downloads()->empty());
}

TEST_F(BrowserDownloadsTest, AnEngineThatCannotPauseRefusesAndKeepsTheDownloadRunning) {
    surface->set_capabilities({.download_pause_resume = false});
    build();
    const TabId tab = live_tab(show_workspace());
    const DownloadId id = started(*runtime, tab, "dl-1");
    // Progress is reported first so that the download is under way when the pause is refused; the
    // last check then shows that the record was not marked as paused in advance.
    ASSERT_TRUE(runtime->apply_event(event::DownloadProgress{"dl-1", 1, std::nullopt}));
    const auto refused = runtime->pause_download(id);
    ASSERT_TRUE(holds<BrowserRuntimeError::Surface>(refused));
    EXPECT_EQ(refused.error().to_message(), "The browsing operation failed.");
    EXPECT_EQ(record_of(*runtime->downloads(), id).state, DownloadState::Running);
}

TEST_F(BrowserDownloadsTest, TheExitCancelsRunningDownloadsAndClosesEveryWebView) {
    build();
    const TabId first = live_tab(show_workspace());
    const TabId second = live_tab(runtime->create_tab(TabProfile::Normal)->first);
    // The private tab has no download, so the exit must cancel two downloads but close three
    // surfaces. This tells the two counts apart.
    const TabId third = live_tab(runtime->create_tab(TabProfile::Private)->first);
    started(*runtime, first, "dl-1");
    started(*runtime, second, "dl-2");
    ASSERT_EQ(surface->live_surfaces().size(), 3U);

    const auto released = runtime->release_all_surfaces();
    ASSERT_TRUE(released);
    EXPECT_EQ(surface->calls_of("cancel_download").size(), 2U);
    EXPECT_TRUE(surface->live_surfaces().empty());
    EXPECT_FALSE(released->workspace_active);
    EXPECT_EQ(released->active_download_count, 0U);
    // The tabs stay in the snapshot as discarded ones; releasing their surfaces does not remove
    // them from the list.
    for (const TabId& tab : {first, second, third}) EXPECT_EQ(tab_view(*released, tab).state, TabState::Discarded);
    // The stored records must be cancelled too, otherwise the next start would load downloads that
    // still look active.
    for (const DownloadRecord& record : store->load_downloads()) EXPECT_EQ(record.state, DownloadState::Cancelled);
}

TEST_F(BrowserDownloadsTest, OpenFindsFinishedFilesInTheCurrentFolderOnly) {
    build();
    const TabId tab = live_tab(show_workspace());
    const fs::path first_folder = dir / "first";
    // The folder is set before the downloads start. It must exist by the time the file is written
    // below, as `fs::canonical` throws for a missing path.
    ASSERT_TRUE(runtime->set_download_directory(first_folder));
    const DownloadId id = started(*runtime, tab, "dl-1", "report.pdf");
    const DownloadId running = started(*runtime, tab, "dl-2", "b.pdf");
    EXPECT_EQ(runtime->completed_download_path(running).error(), "This transfer has not finished yet.");
    EXPECT_EQ(runtime->completed_download_path(DownloadId::made("dl-x")).error(),
              "This transfer is no longer in the list.");
    ASSERT_TRUE(runtime->apply_event(event::DownloadFinished{"dl-1", true}));
    // A finished record is not enough: the event wrote no file, and the path is looked up on disk
    // at the moment of asking.
    EXPECT_EQ(runtime->completed_download_path(id).error(), "The file is no longer in the downloads folder.");
    // The answer is the resolved path, so the expected one goes through `fs::canonical` too; a
    // temporary folder reached through a link would not match otherwise.
    testing::write_text(fs::canonical(first_folder) / "report.pdf", "x");
    EXPECT_EQ(runtime->completed_download_path(id), fs::canonical(first_folder) / "report.pdf");

    // `report.pdf` still lies in the first folder, but the lookup goes by the folder set now and
    // not by the one the download was saved in.
    ASSERT_TRUE(runtime->set_download_directory(dir / "second"));
    EXPECT_EQ(runtime->completed_download_path(id).error(), "The file is no longer in the downloads folder.");
}

// Runs the runtime with a work ledger attached. The fixture shares the two coordinators with that
// ledger, so tests can count what the runtime holds and can take a lease as a rival owner.
class BrowserDownloadWorkTest : public BrowserFixture {
protected:
    // Used in place of `build()`, and before any call that needs `runtime`. The ledger is built
    // over the fixture's own `active_work` and `leases`; with separate instances the counts below
    // would stay at zero whatever the runtime did.
    std::shared_ptr<BrowserRuntime> build_with_ledger() {
        runtime = std::make_shared<BrowserRuntime>(BrowserRuntimeParts{
            .surface = surface,
            .sink = nullptr,
            .clock = clock,
            .store = store,
            .system_downloads = std::nullopt,
            .id_seed = 0x1234,
            .ledger = std::make_shared<BrowserWorkLedger>(active_work, leases),
        });
        return runtime;
    }
    [[nodiscard]] std::size_t work_entries() const { return active_work->snapshot()->entries.size(); }
    [[nodiscard]] std::size_t leased_folders() const { return leases->snapshot()->resources.size(); }

    std::shared_ptr<active_work::ActiveWorkLedger> active_work = active_work::ActiveWorkLedger::create();
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases = device_leases::DeviceLeaseCoordinator::create();
};

TEST_F(BrowserDownloadWorkTest, DownloadsInOneFolderShareTheLeaseUntilTheLastEnds) {
    build_with_ledger();
    const TabId tab = live_tab(show_workspace());
    // Two downloads give two work entries but one lease, because the lease belongs to the folder.
    // The counts of entries and leases then go from 2 and 1 to 1 and 1, and end at 0 and 0.
    const DownloadId a = started(*runtime, tab, "dl-1");
    started(*runtime, tab, "dl-2");
    EXPECT_EQ(work_entries(), 2U);
    EXPECT_EQ(leased_folders(), 1U);
    ASSERT_TRUE(runtime->cancel_download(a));
    EXPECT_EQ(work_entries(), 1U);
    EXPECT_EQ(leased_folders(), 1U);
    // This download ends by finishing and the other by a cancel, so both ways of ending are shown
    // to give back their work entry.
    ASSERT_TRUE(runtime->apply_event(event::DownloadFinished{"dl-2", true}));
    EXPECT_EQ(work_entries(), 0U);
    EXPECT_EQ(leased_folders(), 0U);
}

TEST_F(BrowserDownloadWorkTest, AFolderHeldByAnotherOwnerLeavesTheDownloadWithoutTicket) {
    build_with_ledger();
    const TabId tab = live_tab(show_workspace());
    const fs::path downloads = *runtime->download_directory();
    // The key has to be built just as the runtime builds its own, from the shared prefix and the
    // folder's path. With any other text the two leases would not collide and the test would show
    // nothing.
    const auto key = device_leases::ResourceKey::create(device_leases::ResourceKind::StorageIo,
                                                        std::string(download_work_key_prefix) + downloads.string());
    const auto other = device_leases::LeaseOwner::create("com.zelvo.files", "copy");
    // The exclusive hold must be in place before the download starts, since the start is when the
    // runtime asks for the folder.
    ASSERT_TRUE(leases->hold({*key, std::nullopt, 0, device_leases::LeaseMode::ExclusiveWrite}, *other));
    started(*runtime, tab, "dl-1");
    // The refused lease does not stop the download: the start was accepted and the record is
    // active, only without a work entry.
    EXPECT_EQ(work_entries(), 0U);
    EXPECT_EQ(snapshot().active_download_count, 1U);  // recorded, but owned by no tab
    // Without a ticket the download does not tie itself to the tab, so deactivating the workspace
    // does not keep that tab for its sake.
    EXPECT_TRUE(runtime->deactivate_workspace()->outcomes.front().kind != DeactivationKind::KeptForDownloads);
}

TEST_F(BrowserDownloadWorkTest, AStartIntoAFolderThatCannotBeMadeFailsAndHoldsNothing) {
    build_with_ledger();
    const TabId tab = live_tab(show_workspace());
    const fs::path target = *runtime->download_directory();
    // The folder does not exist before the first start, which leaves its name free for the file
    // that blocks it.
    ASSERT_FALSE(fs::exists(target));
    // A plain file at the folder's path makes creating the directory fail, whatever rights the
    // test runs with.
    testing::write_text(target, "a file where the folder should be");
    clock->advance_ms(7);
    // The event itself is accepted, as `started` checks; the failure shows in the record, which is
    // closed at once with the clock's time, 7 ms after the fixture's start.
    started(*runtime, tab, "dl-1");
    const DownloadRecord record = record_of(*runtime->downloads(), DownloadId::made("dl-1"));
    EXPECT_EQ(record.state, DownloadState::Failed);
    EXPECT_EQ(record.error, "The downloads folder could not be prepared.");
    EXPECT_EQ(record.completed_at_unix_ms, 1'700'000'000'007);
    EXPECT_EQ(work_entries(), 0U);
    EXPECT_EQ(leased_folders(), 0U);
    EXPECT_EQ(snapshot().active_download_count, 0U);

    // The failure is not remembered: once the name is free, a new start creates the folder and
    // takes its work entry as usual.
    fs::remove(target);  // the next start makes the folder
    started(*runtime, tab, "dl-2");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(work_entries(), 1U);
}

TEST(BrowserDownloadFiles, FilesThatCouldRunAreRevealedNeverOpened) {
    testing::TempDir dir;
    // Either the content or the execute bit is enough. `tool` has no extension and no execute bit
    // but starts like a program, while `data.bin` holds plain digits and counts because of its bit
    // alone. The literal "\x7f" stands apart from "ELF" because a hex escape takes in all hex
    // digits that follow, and E is one.
    const struct {
        std::string name;
        std::string content;
        bool execute_bit;
        bool could_run;
    } cases[] = {
        {"notes.txt", "plain words\n", false, false},
        {"photo.png", "\x89PNG\r\n\x1a\n", false, false},
        {"tool",
         "\x7f"
         "ELF\x02\x01\x01",
         false, true},
        {"run.sh", "#!/bin/sh\necho hi\n", false, true},
        {"app.desktop", "[Desktop Entry]\nType=Application\nExec=x\n", false, true},
        {"data.bin", "0000", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        testing::write_text(file, c.content);
        // Adds the owner's bit to the rights the file already has; replacing them would take away
        // the right to read it.
        if (c.execute_bit) fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
        const auto checked = check_finished_file(file);
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(could_run(*checked), c.could_run);
    }

    platform::FakeProcessLauncher launcher;
    // The launcher is given resolved paths, so the expected ones must be resolved as well.
    const fs::path real = fs::canonical(dir.path());
    ASSERT_TRUE(open_with_system(launcher, check_finished_file(dir / "notes.txt").value()));
    const CheckedFile tool = check_finished_file(dir / "tool").value();
    // The callback stands for the file manager. When it answers false, the containing folder is
    // opened through `xdg-open` instead; when it answers true, as in the next call, nothing is
    // launched. Three requests therefore leave two launches.
    ASSERT_TRUE(reveal_in_folder(
        launcher, [](const fs::path&) { return false; }, tool));
    ASSERT_TRUE(reveal_in_folder(
        launcher, [](const fs::path&) { return true; }, tool));
    EXPECT_EQ(launcher.detached(), (std::vector<std::vector<std::string>>{
                                       {"xdg-open", (real / "notes.txt").string()},
                                       {"xdg-open", real.string()},
                                   }));
}

// A file checked, then another file or a link put at its name before it is handed on: nothing
// is opened or shown, since the name no longer is the file that was checked.
TEST(BrowserDownloadFiles, ANameSwappedAfterTheCheckIsNeverHandedOn) {
    testing::TempDir dir;
    testing::write_text(dir / "secret.txt", "not a download\n");
    // Each entry acts on the name after the checked file has been removed. "nothing" leaves the
    // name empty, so plain absence is covered beside the two replacements.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> swaps = {
        {"a link", [&](const fs::path& name) { fs::create_symlink(dir / "secret.txt", name); }},
        {"another file", [](const fs::path& name) { testing::write_text(name, "#!/bin/sh\n"); }},
        {"nothing", [](const fs::path&) {}},
    };
    for (const auto& [name, swap] : swaps) {
        SCOPED_TRACE(name);
        const fs::path file = dir / "notes.txt";
        testing::write_text(file, "plain words\n");
        // The check happens while the original file is still there, so `checked` describes a file
        // that is gone by the time it is handed on.
        const CheckedFile checked = check_finished_file(file).value();
        // Removing comes first because a link cannot be created over an existing name, and writing
        // to the old file would change its content without making it another file.
        fs::remove(file);
        swap(file);
        platform::FakeProcessLauncher launcher;
        bool shown = false;
        const auto opened = open_with_system(launcher, checked);
        // The callback notes that it ran and claims success, so a reveal that got as far as the
        // file manager would show up in `shown` even with no launch.
        const auto revealed = reveal_in_folder(
            launcher, [&](const fs::path&) { return shown = true; }, checked);
        ASSERT_FALSE(opened);
        ASSERT_FALSE(revealed);
        EXPECT_EQ(opened.error().text(), "The file is no longer in the downloads folder.");
        EXPECT_EQ(revealed.error().text(), "The file is no longer in the downloads folder.");
        EXPECT_TRUE(launcher.detached().empty());
        EXPECT_FALSE(shown);
        // Clears the name for the next round. Removing a link leaves its target alone, and
        // removing a missing name is no error.
        fs::remove(file);
    }
}

// What stands at a finished download's name is handed on only as the regular file it is: a
// link put there is never followed, a folder reached through a link is the user's own.
TEST(BrowserDownloadFiles, AFinishedFileIsHandedOnAsCheckedNeverThroughALink) {
    testing::TempDir dir;
    const fs::path folder = dir / "downloads";
    fs::create_directories(folder);
    fs::create_directory_symlink(folder, dir / "linked-downloads");
    testing::write_text(folder / "notes.txt", "plain words\n");
    testing::write_text(dir / "launcher.desktop", "[Desktop Entry]\nType=Application\nExec=x\n");
    testing::write_text(dir / "secret.txt", "not a download\n");
    // The link's harmless name hides a launcher entry. Judging by the name, or following the link,
    // would hand that entry to the desktop.
    fs::create_symlink(dir / "launcher.desktop", folder / "report.txt");
    fs::create_symlink(dir / "secret.txt", folder / "letter.txt");
    // A pipe is neither a link nor a regular file. A plain blocking open for reading would wait
    // for a writer, so a check that opened it that way would hang here instead of failing.
    ASSERT_EQ(::mkfifo((folder / "pipe.txt").c_str(), 0600), 0);
    const std::string gone = "The file is no longer in the downloads folder.";
    // The file reached through `linked-downloads` is expected under this same path: links among
    // the folders are resolved, while a link at the file's own name is refused.
    const fs::path real = fs::canonical(folder);
    const struct {
        fs::path file;
        bool open;
        std::vector<std::string> launched;  // empty: refused with `gone`
    } cases[] = {
        {folder / "notes.txt", true, {"xdg-open", (real / "notes.txt").string()}},
        {dir / "linked-downloads" / "notes.txt", true, {"xdg-open", (real / "notes.txt").string()}},
        {folder / "notes.txt", false, {"xdg-open", real.string()}},
        {folder / "report.txt", true, {}},
        {folder / "letter.txt", false, {}},
        {folder / "pipe.txt", true, {}},
        {folder / "missing.txt", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string() + (c.open ? " opened" : " revealed"));
        platform::FakeProcessLauncher launcher;
        // The callback always declines, so a reveal becomes visible as `xdg-open` on the folder
        // and can be compared like an open.
        const auto handed = hand_finished_file_over(
            launcher, [](const fs::path&) { return false; }, c.file, c.open);
        if (c.launched.empty()) {
            EXPECT_EQ(handed.error().text(), gone);
            // The error alone would not do: a refusal must also have launched nothing.
            EXPECT_TRUE(launcher.detached().empty());
        } else {
            EXPECT_TRUE(handed);
            EXPECT_EQ(launcher.detached(), (std::vector<std::vector<std::string>>{c.launched}));
        }
    }
}

// Both wait on the desktop: the file manager's answer over the bus may take its whole time-out.
TEST(BrowserDownloadFiles, OpeningAndRevealingRunOffTheDispatchingThread) {
    for (const std::string_view command : {"open_browser_download", "reveal_browser_download"}) {
        SCOPED_TRACE(command);
        const auto index = hub::find_command(command);
        ASSERT_TRUE(index.has_value());
        // `find_command` gives a position in the command table, so the mode read here is the one
        // registered for that name.
        EXPECT_EQ(hub::command_table()[*index].mode, hub::CommandMode::Async);
    }
}

TEST(BrowserDownloadFiles, OnlyWebAddressesReachTheDefaultBrowser) {
    const struct {
        std::string address;
        std::string detail;  // empty: handed over as `launched`
        std::string launched;
    } cases[] = {
        {"https://example.com/a b?q=1", "", "https://example.com/a%20b?q=1"},
        {"HTTP://Example.com", "", "http://example.com/"},
        {"ftp://example.com/", "blocked scheme", ""},
        {"javascript:alert(1)", "blocked scheme", ""},
        {"file:///etc/passwd", "blocked scheme", ""},
        {"--help", "invalid url", ""},
        {"", "invalid url", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        platform::FakeProcessLauncher launcher;
        const auto opened = open_url_externally(launcher, c.address);
        // Success is turned into an empty text, so one comparison covers both outcomes and also
        // catches an address that was accepted by mistake.
        EXPECT_EQ(opened ? std::string() : opened.error().detail, c.detail);
        const auto expected = c.detail.empty() ? std::vector<std::vector<std::string>>{{"xdg-open", c.launched}}
                                               : std::vector<std::vector<std::string>>{};
        EXPECT_EQ(launcher.detached(), expected);
    }
    platform::FakeProcessLauncher failing;
    // Scripted before the call, so a valid address fails at the launch itself. The caller then
    // gets the launcher's own description as the detail, not one of the address errors above.
    failing.script_detached(std::unexpected(platform::LaunchError::ProgramNotFound));
    const auto refused = open_url_externally(failing, "https://example.com/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, platform::describe(platform::LaunchError::ProgramNotFound));
}

}  // namespace
}  // namespace zelvo::browser
