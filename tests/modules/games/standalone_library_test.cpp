/*
 * Checks the library that verifies, starts and tracks standalone games and opens their web pages.
 * LibraryBench lays out a fake installation, and its library() builds the library from the bench's
 * fields, so a test sets launcher, descriptors or released ids before calling it. Games run as
 * real processes through the Linux launcher, and the "ran" file left by the mines script tells
 * which program ran and under which pid. Successful statuses pass through noted(), which collects
 * pids for StartedGames to kill when the bench goes. The end of a process is noticed with a delay,
 * so tests wait for it with eventually().
 */
#include "modules/games/standalone_library.hpp"

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
// This glibc's header lacks the extern "C" guard.
extern "C" {
#include <sys/pidfd.h>
}

#include "modules/games/standalone_fixtures.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/fake_process_launcher.hpp"
#include "support/forwarding_launcher.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

using namespace games::testing;
using modules::StandaloneGameState;
using modules::StandaloneGameStatus;
using zelvo::testing::eventually;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// The two ids stand for the two ways to be installed: mines is checked against a build descriptor,
// and Copperlane is found through its managed record.
constexpr std::string_view mines_id = "com.zelvo.classics.mines";
constexpr std::string_view copperlane_id = "com.zelvo.copperlane";

bool library_pid_alive(pid_t pid) {
    // Fails when no process has this pid, which counts as not alive.
    const UniqueFd process(::pidfd_open(pid, 0));
    if (!process.valid()) return false;
    pollfd watched{process.get(), POLLIN, 0};
    // A pidfd becomes readable when its process ends, even before it is reaped. With a zero
    // timeout poll() returns at once, and 0, nothing ready, means the process still runs.
    return ::poll(&watched, 1, 0) == 0;
}

// Kills what a test started, whatever the test's outcome.
struct StartedGames {
    // May hold one pid several times, since each status of a running game adds it.
    std::vector<pid_t> pids;
    ~StartedGames() {
        // The result is dropped because a game may have ended before the test did.
        for (const pid_t pid : pids) (void)::kill(pid, SIGKILL);
    }
};

// For tests in which no installation is under way: it answers false for any id.
const InstallInFlight no_install = [](std::string_view) { return false; };

// A launcher that does what a rival would between the check and the start: it moves the
// checked executable away and puts another program under its name.
class SwappingLauncher final : public zelvo::testing::ForwardingLauncher {
public:
    explicit SwappingLauncher(std::filesystem::path program) : program_(std::move(program)) {}
    std::expected<platform::StandaloneChild, platform::LaunchError> start_standalone(
        const platform::StandaloneLaunchRequest& request) override {
        // A rename keeps the inode, so a descriptor opened on the checked file still refers to it
        // under the ".old" name.
        std::filesystem::rename(program_, program_.string() + ".old");
        // Creates a different file under the old name. It writes "replaced" where the real game
        // writes its pid, so the content of "ran" tells which one was started.
        write_text(program_, game_script("echo replaced > ran"));
        (void)::chmod(program_.c_str(), 0755);
        // The request goes on unchanged, so what runs depends on how it identifies the program: by
        // open file or by name.
        return inner_.start_standalone(request);
    }

private:
    std::filesystem::path program_;
};

// A hub's library over a temporary local folder holding the classic game "mines", whose
// program writes its pid into "ran" beside it and sleeps.
struct LibraryBench {
    // Declared first because the environment and the mines build take their paths from it while
    // the later fields are initialised.
    TempDir temp;
    std::shared_ptr<platform::FakeEnvironment> environment = std::make_shared<platform::FakeEnvironment>(
        std::initializer_list<std::pair<const std::string, std::string>>{{"LOCALAPPDATA", (temp / "local").string()}});
    // Held through the base type so that a test can put in another launcher before it calls
    // library().
    std::shared_ptr<platform::ProcessLauncher> launcher = std::make_shared<platform::LinuxProcessLauncher>();
    // $$ is the shell's pid, and exec turns that same process into sleep. The pid in "ran" is thus
    // the game's own, and killing it leaves no child behind.
    FakeBuild mines = write_classic_build(temp / "local/Programs/ZelvoClassicos/mines", "mines",
                                          game_script("echo $$ > ran; exec sleep 1000"));
    std::vector<StandaloneApp> apps = with_series();
    // Goes to the library by address, so the bench has to outlive any library made from it.
    PayloadDescriptors descriptors{.classics = {mines.descriptor}};
    // Ids missing here are answered with a coming-soon text, even when their files are installed.
    std::vector<std::string> released{std::string(mines_id), std::string(copperlane_id)};
    // Declared last and so destroyed first: the games are killed before the temporary folder they
    // run in is cleaned up.
    StartedGames started;

    static std::vector<StandaloneApp> with_series() {
        std::vector<StandaloneApp> rows(standalone_apps().begin(), standalone_apps().end());
        // Adds a series row to a copy of the table, which leaves the shared table as it was.
        rows.push_back(series_game("lumen", "Lúmen"));
        return rows;
    }
    // Makes a new library on each call, from the fields as they are at that moment.
    [[nodiscard]] std::unique_ptr<StandaloneGameLibrary> library() {
        // Reads the same fake environment as the library, so removing LOCALAPPDATA there affects
        // both sources of the local folder.
        auto folders = std::make_shared<platform::XdgKnownFolders>(*environment);
        return std::make_unique<StandaloneGameLibrary>(LibraryParts{.launcher = launcher,
                                                                    .environment = environment,
                                                                    .folders = folders,
                                                                    .apps = apps,
                                                                    .descriptors = &descriptors,
                                                                    .released = released,
                                                                    .games_domain = "zelvo.test"});
    }
    // The script writes to a relative path, so finding the file here also shows that the game was
    // started in its own folder.
    [[nodiscard]] std::filesystem::path ran() const { return mines.executable.parent_path() / "ran"; }
    // The status, recording the pid of a running game so it is killed at the end.
    StandaloneGameStatus noted(std::expected<StandaloneGameStatus, std::string> status) {
        // The text after << is evaluated only when the check fails, so error() is not called on a
        // status that has a value.
        EXPECT_TRUE(status.has_value()) << status.error();
        // Returns an empty status so that the test goes on to report its own failures instead of
        // dereferencing an error.
        if (!status) return {};
        if (status->process_id) started.pids.push_back(static_cast<pid_t>(*status->process_id));
        return *status;
    }
    // A managed game's record and program under the local folder's games.
    void install_copperlane(std::string_view trust) {
        const auto game = temp / "local/Zelvo/games" / copperlane_id;
        std::filesystem::create_directories(game / "versions/1.0.0-aaaaaaaaaaaaaaaa");
        // Sleeps without writing "ran", unlike the mines script.
        write_text(game / "versions/1.0.0-aaaaaaaaaaaaaaaa/Copperlane.exe", game_script("exec sleep 1000"));
        (void)::chmod((game / "versions/1.0.0-aaaaaaaaaaaaaaaa/Copperlane.exe").c_str(), 0755);
        // A well-formed record in which only the trust value varies between tests.
        const json::Value record = {{"schemaVersion", 1},
                                    {"gameId", copperlane_id},
                                    {"active",
                                     {{"version", "1.0.0"},
                                      {"releaseDirName", "1.0.0-aaaaaaaaaaaaaaaa"},
                                      {"payloadSha256", std::string(64, 'a')},
                                      {"entrypoint", "Copperlane.exe"},
                                      {"trust", trust}}}};
        write_text(game / "current.json", record.dump());
    }
};

TEST(StandaloneLibrary, LaunchesAVerifiedGameOnceAndTracksItUntilItEnds) {
    LibraryBench bench;
    auto library = bench.library();
    EXPECT_EQ(bench.noted(library->status(mines_id)).state, StandaloneGameState::Installed);
    EXPECT_FALSE(library->is_game_running(mines_id));

    const StandaloneGameStatus first = bench.noted(library->launch(mines_id, no_install));
    EXPECT_EQ(first.state, StandaloneGameState::Running);
    EXPECT_TRUE(first.installed && first.launchable && first.started_by_zelvo && first.local_provider);
    // Has to stop the test on failure, since the pid is dereferenced below.
    ASSERT_TRUE(first.process_id.has_value());
    EXPECT_EQ(first.message, "backend.standaloneGames.isRunningInStandalone");
    // The shell creates "ran" before it writes to it, so existence alone could lead to reading an
    // empty file.
    ASSERT_TRUE(eventually(
        [&] { return std::filesystem::exists(bench.ran()) && std::filesystem::file_size(bench.ran()) > 0; }));
    // stoul stops at the newline that echo adds, so "1234\n" reads as 1234.
    EXPECT_EQ(std::stoul(zelvo::testing::read_text(bench.ran())), *first.process_id);

    // A second launch starts nothing: it reports the copy that runs.
    std::filesystem::remove(bench.ran());
    // "ran" has just been removed, so a second copy would give itself away by creating it again.
    // Equality with the first status covers the pid too.
    EXPECT_EQ(bench.noted(library->launch(mines_id, no_install)), first);
    EXPECT_EQ(bench.noted(library->status(mines_id)), first);
    EXPECT_TRUE(library->is_game_running(mines_id));

    // Ends the game from outside, so the library has to notice by itself.
    ASSERT_EQ(::kill(static_cast<pid_t>(*first.process_id), SIGKILL), 0);
    EXPECT_TRUE(eventually([&] { return !library->is_game_running(mines_id); }));
    const StandaloneGameStatus after = bench.noted(library->status(mines_id));
    EXPECT_EQ(after.state, StandaloneGameState::Installed);
    EXPECT_EQ(after.process_id, std::nullopt);
    // Checked at the end, which gives a wrongly started second copy time to write the file.
    EXPECT_FALSE(std::filesystem::exists(bench.ran()));
}

TEST(StandaloneLibrary, AGameThatEndsAtOnceIsReportedInstalledOnceSeenEnded) {
    LibraryBench bench;
    // Another program means other digests, so the descriptor on the next line must be replaced as
    // well, before the library is made. Otherwise the launch would be refused at the check.
    bench.mines = write_classic_build(bench.mines.executable.parent_path(), "mines", game_script("exit 0"));
    bench.descriptors.classics = {bench.mines.descriptor};
    auto library = bench.library();
    // Running is what launch() reports after a successful start, even if the script has exited by
    // then.
    EXPECT_EQ(bench.noted(library->launch(mines_id, no_install)).state, StandaloneGameState::Running);
    EXPECT_TRUE(
        eventually([&] { return bench.noted(library->status(mines_id)).state == StandaloneGameState::Installed; }));
}

TEST(StandaloneLibrary, AFailedStartIsReportedUntilAStartSucceeds) {
    LibraryBench bench;
    (void)::chmod(bench.mines.executable.c_str(), 0644);
    // The permission change above leaves the bytes alone, so the content check still passes and it
    // is the start itself that fails.
    auto library = bench.library();
    const StandaloneGameStatus failed = bench.noted(library->launch(mines_id, no_install));
    EXPECT_EQ(failed.state, StandaloneGameState::LaunchFailed);
    // A failed start does not cast doubt on the installation: the game stays launchable, so it can
    // be tried again.
    EXPECT_TRUE(failed.installed && failed.launchable);
    EXPECT_FALSE(failed.started_by_zelvo);
    EXPECT_EQ(failed.message, "backend.standaloneGames.windowsFoundAppBut");
    // The failure is remembered, and a plain status query repeats it in full.
    EXPECT_EQ(bench.noted(library->status(mines_id)), failed);

    (void)::chmod(bench.mines.executable.c_str(), 0755);
    const StandaloneGameStatus running = bench.noted(library->launch(mines_id, no_install));
    ASSERT_EQ(running.state, StandaloneGameState::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(*running.process_id), SIGKILL), 0);
    EXPECT_TRUE(eventually([&] { return !library->is_game_running(mines_id); }));
    // The successful start wiped the old failure. Once the game ends the state is Installed and
    // not LaunchFailed.
    EXPECT_EQ(bench.noted(library->status(mines_id)).state, StandaloneGameState::Installed);
}

TEST(StandaloneLibrary, TheFileCheckedIsTheFileStartedEvenWhenItsNameIsTakenOver) {
    LibraryBench bench;
    // Must be set before library() is called, as that is when the launcher is handed over.
    bench.launcher = std::make_shared<SwappingLauncher>(bench.mines.executable);
    auto library = bench.library();
    const StandaloneGameStatus running = bench.noted(library->launch(mines_id, no_install));
    ASSERT_EQ(running.state, StandaloneGameState::Running);
    ASSERT_TRUE(eventually(
        [&] { return std::filesystem::exists(bench.ran()) && std::filesystem::file_size(bench.ran()) > 0; }));
    // The pid shows that the checked program ran. The program that took over its name would have
    // left "replaced" here.
    EXPECT_EQ(zelvo::testing::read_text(bench.ran()), std::to_string(*running.process_id) + "\n");
}

TEST(StandaloneLibrary, NothingStartsWhileTheGameIsBeingInstalled) {
    LibraryBench bench;
    bench.install_copperlane("verified-release");
    auto library = bench.library();
    // Reports an installation in progress for Copperlane and for no other id.
    const InstallInFlight installing = [](std::string_view id) { return id == copperlane_id; };
    const StandaloneGameStatus busy = bench.noted(library->launch(copperlane_id, installing));
    EXPECT_EQ(busy.state, StandaloneGameState::LaunchFailed);
    // The files are on disk, yet with no running copy the busy answer claims nothing about them.
    EXPECT_FALSE(busy.installed || busy.launchable || busy.started_by_zelvo);
    EXPECT_EQ(busy.process_id, std::nullopt);
    EXPECT_EQ(busy.message, "O jogo está a ser instalado ou atualizado; tente novamente quando terminar.");
    // The busy test is only for the games the hub installs.
    EXPECT_EQ(bench.noted(library->launch(mines_id, installing)).state, StandaloneGameState::Running);

    const StandaloneGameStatus running = bench.noted(library->launch(copperlane_id, no_install));
    ASSERT_EQ(running.state, StandaloneGameState::Running);
    // An update may begin while a copy runs. The launch is still refused, but the status keeps
    // what is known of that copy, its pid included.
    const StandaloneGameStatus still = bench.noted(library->launch(copperlane_id, installing));
    EXPECT_EQ(still.state, StandaloneGameState::LaunchFailed);
    EXPECT_TRUE(still.installed && still.started_by_zelvo);
    EXPECT_FALSE(still.launchable);
    EXPECT_EQ(still.process_id, running.process_id);
}

TEST(StandaloneLibrary, AnUnsignedDevelopmentReleaseIsRefusedAtLaunch) {
    LibraryBench bench;
    bench.install_copperlane("dev-unsigned");
    auto library = bench.library();
    // A plain status shows such a release as installed. The refusal comes only when a launch is
    // asked for.
    EXPECT_EQ(bench.noted(library->status(copperlane_id)).state, StandaloneGameState::Installed);
    // The refusal is an error and not a status, so it is compared directly and does not pass
    // through noted().
    EXPECT_EQ(library->launch(copperlane_id, no_install), std::unexpected(std::string("dev-unsigned-refused")));
    EXPECT_FALSE(library->is_game_running(copperlane_id));
}

TEST(StandaloneLibrary, AHashFailureStaysReportedUntilTheFolderChanges) {
    LibraryBench bench;
    auto library = bench.library();
    // "pack dat!" has nine characters, like the "pack data" it replaces. The size still matches,
    // and only hashing can find the difference.
    write_text(bench.mines.resource, "pack dat!");
    // Status does not hash the content, so the altered resource goes unnoticed here.
    EXPECT_EQ(bench.noted(library->status(mines_id)).state, StandaloneGameState::Installed);

    // Launch does hash, and it refuses before anything is started.
    const StandaloneGameStatus refused = bench.noted(library->launch(mines_id, no_install));
    EXPECT_EQ(refused.state, StandaloneGameState::NotAvailable);
    EXPECT_TRUE(refused.installed);
    EXPECT_FALSE(refused.launchable);
    EXPECT_EQ(refused.message, "Hash Zelvo Classics não corresponde ao manifesto.");
    EXPECT_FALSE(std::filesystem::exists(bench.ran()));
    // The quick check passes, yet the failure found by hashing stands.
    EXPECT_EQ(bench.noted(library->status(mines_id)), refused);

    // Any change in the folder drops the remembered failure. The resource still holds the altered
    // bytes, but the quick check does not see that, so the state goes back to Installed.
    write_text(bench.mines.executable.parent_path() / "notes.txt", "changed");
    EXPECT_EQ(bench.noted(library->status(mines_id)).state, StandaloneGameState::Installed);
}

TEST(StandaloneLibrary, StatusSaysWhyAGameCannotBeOpened) {
    LibraryBench bench;
    auto library = bench.library();
    const StandaloneGameStatus missing = bench.noted(library->status("com.zelvo.karaoke"));
    EXPECT_EQ(missing.state, StandaloneGameState::NotInstalled);
    EXPECT_EQ(missing.display_name, "Zelvo Karaoke");
    EXPECT_THAT(missing.message, ::testing::StartsWith("Ainda não existe uma app standalone instalada"));
    // A missing file is noticed without hashing, so status alone reports it. The game still counts
    // as installed, just not launchable.
    std::filesystem::remove(bench.mines.resource);
    const StandaloneGameStatus broken = bench.noted(library->status(mines_id));
    EXPECT_EQ(broken.state, StandaloneGameState::NotAvailable);
    EXPECT_TRUE(broken.installed);
    EXPECT_FALSE(broken.launchable);
    EXPECT_EQ(broken.message, "Instalação Zelvo Classics incompleta.");
    // An id without a row gives an error, whereas a known game that is absent gives a status.
    EXPECT_EQ(library->status("com.zelvo.unknown"),
              std::unexpected(std::string("Jogo standalone Zelvo desconhecido.")));

    // The library shares this environment object, so it sees the change without being built again.
    bench.environment->unset("LOCALAPPDATA");
    const StandaloneGameStatus no_folders = bench.noted(library->status(mines_id));
    EXPECT_EQ(no_folders.state, StandaloneGameState::NotAvailable);
    // The files are still there, but with no known folder the library cannot look, so it does not
    // call the game installed.
    EXPECT_FALSE(no_folders.installed);
    EXPECT_THAT(no_folders.message, ::testing::StartsWith("O sistema não disponibilizou as pastas conhecidas"));
}

TEST(StandaloneLibrary, WhatIsNotReleasedCannotBeStarted) {
    LibraryBench bench;
    const FakeBuild lumen = write_game_build(bench.temp / "local/Programs/ZelvoVellmoor/lumen/Zelvo-lumen.exe",
                                             "com.zelvo.corvex.lumen", "Zelvo Lúmen", "Zelvo-lumen.pck", series_label);
    // With the descriptor known, the build passes its check, and the release list is all that
    // holds the game back.
    bench.descriptors.series_games = {lumen.descriptor};
    auto library = bench.library();
    const StandaloneGameStatus soon = bench.noted(library->status("com.zelvo.corvex.lumen"));
    EXPECT_EQ(soon.state, StandaloneGameState::Installed);
    EXPECT_FALSE(soon.launchable);
    EXPECT_EQ(soon.message, "backend.standaloneGames.comingSoon");
    EXPECT_EQ(library->launch("com.zelvo.corvex.lumen", no_install),
              std::unexpected(std::string("backend.standaloneGames.comingSoon")));
    // Nothing is installed for this id, yet the text is the same as for the installed game above,
    // so being unreleased outweighs being absent.
    EXPECT_EQ(library->launch("com.zelvo.classics.chess", no_install),
              std::unexpected(std::string("backend.standaloneGames.comingSoon")));
    // These two get a different coming-soon text from the games.
    for (const std::string_view tool : {"com.zelvo.eye-tracker", "com.zelvo.stream"})
        EXPECT_EQ(library->launch(tool, no_install), std::unexpected(std::string("backend.moduleManager.comingSoon")));

    // The new id is given to a second library, built on the next line. The files stay the same,
    // and launchable turns true through the list alone.
    bench.released.emplace_back("com.zelvo.corvex.lumen");
    EXPECT_TRUE(bench.noted(bench.library()->status("com.zelvo.corvex.lumen")).launchable);
}

TEST(StandaloneLibrary, APoisonedStateFailsTheCommandsAndCountsAsRunning) {
    LibraryBench bench;
    auto library = bench.library();
    library->poison_for_test();
    const auto unresponsive = std::unexpected(std::string("backend.standaloneGames.gameLauncherStateDid"));
    EXPECT_EQ(library->status(mines_id), unresponsive);
    // A launch in this state starts nothing, so there is no pid to record.
    EXPECT_EQ(library->launch(mines_id, no_install), unresponsive);
    // This query returns a bare bool and cannot report an error. True is the cautious answer,
    // because a caller then does not take the game for stopped.
    EXPECT_TRUE(library->is_game_running(mines_id));
}

TEST(StandaloneLibrary, AGameRunsOnWhenTheLibraryGoes) {
    LibraryBench bench;
    // The library is a temporary, destroyed at the end of this statement, so the check below runs
    // after it has gone. noted() has kept the pid, and the game is still killed at the end.
    const StandaloneGameStatus running = bench.noted(bench.library()->launch(mines_id, no_install));
    ASSERT_EQ(running.state, StandaloneGameState::Running);
    EXPECT_TRUE(library_pid_alive(static_cast<pid_t>(*running.process_id)));
}

TEST(StandaloneGamePage, OpensTheGamesOwnHostInTheBrowser) {
    LibraryBench bench;
    // Kept under its own type, so the test can script results and read the recorded commands. No
    // browser is opened.
    auto pages = std::make_shared<platform::FakeProcessLauncher>();
    bench.launcher = pages;
    auto library = bench.library();
    EXPECT_TRUE(library->open_page(mines_id).has_value());
    // This game is not in the released list, and its page opens all the same.
    EXPECT_TRUE(library->open_page("com.zelvo.corvex.lumen").has_value());
    // The host is the row's page slug and not the end of its id: mines gives "campo-minado",
    // followed by the domain set in library().
    EXPECT_EQ(pages->detached(), (std::vector<std::vector<std::string>>{
                                     {"xdg-open", "https://campo-minado.zelvo.test/"},
                                     {"xdg-open", "https://lumen.zelvo.test/"},
                                 }));
    for (const std::string_view none : {"com.zelvo.karaoke", "com.zelvo.quillbright", "com.zelvo.copperlane",
                                        "com.zelvo.eye-tracker", "com.zelvo.unknown"}) {
        SCOPED_TRACE(none);
        // An unknown id gets the same answer as a known game without a page.
        EXPECT_EQ(library->open_page(none), std::unexpected(std::string("backend.standaloneGames.noGamePage")));
    }
    // A desktop without its opener is said in the hub's words; any other failure is the system's.
    pages->script_detached(std::unexpected(platform::LaunchError::ProgramNotFound));
    EXPECT_EQ(library->open_page(mines_id), std::unexpected(std::string("backend.standaloneGames.noPageOpener")));
    pages->script_detached(std::unexpected(platform::LaunchError::PermissionDenied));
    EXPECT_EQ(library->open_page(mines_id),
              std::unexpected(std::string(platform::describe(platform::LaunchError::PermissionDenied))));
    // Two pages opened and two scripted failures make four. The five ids without a page never
    // reached the launcher.
    EXPECT_EQ(pages->detached().size(), 4U);
}

TEST(StandaloneGamePage, AddressesOnlyPlainSlugs) {
    StandaloneApp app = series_game("lumen", "Lúmen");
    EXPECT_EQ(game_page_address(app, "zelvo.example"), "https://lumen.zelvo.example/");
    // An empty slug, upper case, an underscore, a dot and an accented letter are each refused.
    // With the dot let through, "lu.men" would give lu.men.zelvo.example, a host one level deeper.
    for (const std::string_view slug : {"", "Lumen", "lu_men", "lu.men", "lúmen"}) {
        SCOPED_TRACE(slug);
        app.page_slug = std::string(slug);
        EXPECT_EQ(game_page_address(app, "zelvo.example"), std::nullopt);
    }
}

}  // namespace
}  // namespace zelvo::games
