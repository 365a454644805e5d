/*
 * Checks the table of standalone games and the lookup that turns one row, plus the machine's
 * install roots, into a probe result. Tests lay out real files under a temporary folder, run the
 * lookup and compare its result as the single line that described() makes of it. Games checked
 * against a build are written by the fixture functions, and the matching descriptor has to be
 * handed to the lookup before that build is recognised. Managed games are reached through a
 * current.json record instead, which ManagedInstall keeps in memory and writes out just before
 * probing. Expected paths are canonical, so a program must exist on disk before its expected path
 * is computed.
 */
#include "modules/games/standalone_apps.hpp"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/games/game_install_controller.hpp"
#include "modules/games/standalone_fixtures.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/modules/module_catalogue.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

using namespace games::testing;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// The first star unwraps the lookup's result and the second follows what it points to, so the
// reference names the row rather than a temporary. The id must be in the table, because nothing is
// tested before the dereference.
const StandaloneApp& app_named(std::string_view id) { return **find_standalone_app(standalone_apps(), id); }

// What a probe says, in one line for comparisons.
std::string described(const InstallProbe& probe) {
    // The suffix makes the flag part of the compared text, so a test expecting a plain "found
    // <path>" also fails when a release is unexpectedly marked dev-unsigned.
    if (const auto* found = std::get_if<InstallFound>(&probe))
        return "found " + found->executable.string() + (found->dev_unsigned ? " (dev-unsigned)" : "");
    if (std::holds_alternative<KnownFoldersUnavailable>(probe)) return "known folders unavailable";
    if (std::holds_alternative<NotInstalled>(probe)) return "not installed";
    // Reached by elimination. std::get throws if the variant holds something else, so a new kind
    // of probe would need its own branch above this line.
    return "failed: " + std::get<InstallFailed>(probe).text;
}

// An executable where an installer would put it (no payload check applies to these apps).
std::filesystem::path place_program(const std::filesystem::path& path) {
    // Accepts folders that already exist, so two programs can be placed under one root.
    std::filesystem::create_directories(path.parent_path());
    write_text(path, game_script("exit 0"));
    // Must follow the write, since canonical() throws for a path that does not exist. It also
    // resolves links in the temporary folder's own path, which would otherwise make equal files
    // compare unequal.
    return std::filesystem::canonical(path);
}

TEST(StandaloneAppTable, ItsManagedRowsAreTheInstallersGamesAndItsIdsAreUnique) {
    // Whole sets are compared, so a managed row missing from managed_game_ids fails just as an id
    // there without a row does, while the order of either list does not matter.
    std::set<std::string_view> managed;
    std::set<std::string_view> ids;
    for (const StandaloneApp& app : standalone_apps()) {
        // insert() returns false in second for an id already present, which is how a duplicate row
        // shows up.
        EXPECT_TRUE(ids.insert(app.id).second) << app.id;
        if (app.managed) managed.insert(app.id);
    }
    EXPECT_EQ(managed, std::set<std::string_view>(managed_game_ids.begin(), managed_game_ids.end()));
    // Ids match by exact case: "Mines" is unknown although the table has "mines".
    EXPECT_EQ(find_standalone_app(standalone_apps(), "com.zelvo.classics.Mines").error(),
              "Jogo standalone Zelvo desconhecido.");
    EXPECT_EQ(app_named("com.zelvo.classics.tic-tac-toe").locations[0].segments,
              (std::vector<std::string>{"Programs", "ZelvoClassicos", "tic-tac-toe", "Zelvo-tic-tac-toe.exe"}));
}

TEST(StandaloneAppTable, HoldsEveryStandaloneGameOfTheModuleRegistry) {
    std::size_t main_rows = 0;
    // Rows marked lookup_only are left out of this count. The totals below, 98 and 96, therefore
    // mean two such rows, and adding a row to the table changes one or both numbers.
    for (const StandaloneApp& app : standalone_apps()) main_rows += app.lookup_only ? 0 : 1;
    EXPECT_EQ(standalone_apps().size(), 98U);
    EXPECT_EQ(main_rows, 96U);
    const auto& registry = modules::load_module_registry();
    // Stops the test here on a registry that failed to load, because the loop below dereferences
    // it.
    ASSERT_TRUE(registry.has_value());
    for (const modules::ModuleDefinition& module : registry->modules) {
        if (module.runtime_kind == modules::RuntimeKind::StandaloneGame) {
            // The check runs one way: a standalone module without a row fails, but a row without a
            // module in the registry passes.
            EXPECT_TRUE(find_standalone_app(standalone_apps(), module.id).has_value()) << module.id;
        }
    }
    // Id, file name and page slug are separate data: the folder is "compass", the program
    // "ZelvoBussola.exe" without the accent, and the page "bussola".
    const StandaloneApp& compass = app_named("com.zelvo.compass");
    EXPECT_EQ(compass.display_name, "Zelvo Bússola");
    EXPECT_EQ(compass.locations[0].segments,
              (std::vector<std::string>{"Programs", "ZelvoGames", "compass", "ZelvoBussola.exe"}));
    EXPECT_EQ(compass.page_slug, "bussola");
    // A row may have no compiled location and still have a page, so locations[0] can be read only
    // for rows known to have one.
    EXPECT_TRUE(app_named("com.zelvo.riverlight").locations.empty());
    EXPECT_EQ(app_named("com.zelvo.riverlight").page_slug, "riverlight");
    // In a series row the last part of the id appears twice in the path, as the folder and inside
    // the file name.
    const StandaloneApp& series = app_named("com.zelvo.corvex.mare-negra");
    EXPECT_EQ(series.locations[0].segments,
              (std::vector<std::string>{"Programs", "ZelvoVellmoor", "mare-negra", "Zelvo-mare-negra.exe"}));
    EXPECT_EQ(series.family, PayloadFamily::SeriesGame);
    EXPECT_EQ(app_named("com.zelvo.osprey-2d").display_name, "Osprey 2D");
}

TEST(InstallRootsReading, TheEnvironmentGoesBeforeTheKnownFolder) {
    platform::FakeEnvironment environment{{"XDG_DATA_HOME", "/home/u/.local/share"}};
    const platform::XdgKnownFolders folders(environment);
    InstallRoots roots = read_install_roots(environment, folders);
    EXPECT_EQ(roots.local_app_data, std::filesystem::path("/home/u/.local/share"));
    // The known folders supply just the local root here. Program Files stays empty until its
    // variable is set.
    EXPECT_EQ(roots.program_files, std::nullopt);
    // XDG_DATA_HOME stays set, so the second reading shows that LOCALAPPDATA wins over a known
    // folder that is still available, not that it merely fills a gap.
    environment.set("LOCALAPPDATA", "/data/local");
    environment.set("ProgramFiles", "/data/programs");
    roots = read_install_roots(environment, folders);
    EXPECT_EQ(roots.local_app_data, std::filesystem::path("/data/local"));
    EXPECT_EQ(roots.program_files, std::filesystem::path("/data/programs"));
}

TEST(LocateInstallation, TriesTheLocationsInOrderAndSaysWhyNoneWasTried) {
    TempDir temp;
    const InstallRoots roots{.program_files = temp / "pf", .local_app_data = temp / "local"};
    const StandaloneApp& karaoke = app_named("com.zelvo.karaoke");
    const StandaloneApp& eye_tracker = app_named("com.zelvo.eye-tracker");
    // With no root at all, no location can be tried, and that is told apart from the next case,
    // where the roots are known and the files are absent.
    EXPECT_EQ(described(locate_installation(karaoke, {}, HashContent::No)), "known folders unavailable");
    EXPECT_EQ(described(locate_installation(karaoke, roots, HashContent::No)), "not installed");

    const auto local = place_program(temp / "local/Programs/Zelvo Games/Zelvo Karaoke/ZelvoKaraoke.exe");
    EXPECT_EQ(described(locate_installation(karaoke, roots, HashContent::No)), "found " + local.string());
    // The local copy is left in place, so the changed answer can come only from the order of the
    // row's locations, Program Files first.
    const auto program_files = place_program(temp / "pf/Zelvo Games/Zelvo Karaoke/ZelvoKaraoke.exe");
    EXPECT_EQ(described(locate_installation(karaoke, roots, HashContent::No)), "found " + program_files.string());
    // Only the local root is known: Program Files is not looked at.
    EXPECT_EQ(described(locate_installation(karaoke, {.local_app_data = roots.local_app_data}, HashContent::No)),
              "found " + local.string());

    // The eye tracker looks in the local folder first.
    place_program(temp / "pf/Zelvo Eye Tracker/ZelvoOcellan.exe");
    // Both copies exist once this one is written, so the result below depends on order alone.
    const auto tracker = place_program(temp / "local/Programs/Zelvo Eye Tracker/ZelvoOcellan.exe");
    EXPECT_EQ(described(locate_installation(eye_tracker, roots, HashContent::No)), "found " + tracker.string());
}

TEST(LocateInstallation, RefusesLinksAndFoldersOnTheWay) {
    TempDir temp;
    const InstallRoots roots{.local_app_data = temp / "local"};
    const StandaloneApp& velumar = app_named("com.zelvo.companions-game");
    // The target is a real program that could be found in its own right. What gets refused below
    // is the way to it, not the file.
    const auto elsewhere = place_program(temp / "elsewhere/VELUMAR.exe");
    std::filesystem::create_directories(temp / "local/VELUMAR");
    std::filesystem::create_symlink(elsewhere, temp / "local/VELUMAR/VELUMAR.exe");
    EXPECT_EQ(described(locate_installation(velumar, roots, HashContent::No)),
              "failed: backend.standaloneGames.allowListedStandaloneEntry");

    // remove_all deletes a link itself and not its target, so the program in "elsewhere" survives
    // for the next case.
    std::filesystem::remove_all(temp / "local/VELUMAR");
    // Now the file is a plain one and its parent folder is the link. The path resolves outside the
    // install root, which gives a different failure from a linked file.
    std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "local/VELUMAR");
    EXPECT_EQ(described(locate_installation(velumar, roots, HashContent::No)),
              "failed: backend.standaloneGames.standaloneInstallationMovedOutside");

    // Plain remove() takes away the link alone, which frees the name for a real folder.
    std::filesystem::remove(temp / "local/VELUMAR");
    // A folder that bears the executable's name is refused with the same text as a linked
    // executable, rather than reported as not installed.
    std::filesystem::create_directories(temp / "local/VELUMAR/VELUMAR.exe");
    EXPECT_EQ(described(locate_installation(velumar, roots, HashContent::No)),
              "failed: backend.standaloneGames.allowListedStandaloneEntry");
}

TEST(LocateInstallation, AClassicGameIsCheckedAgainstItsBuild) {
    TempDir temp;
    const InstallRoots roots{.local_app_data = temp / "local"};
    const FakeBuild build = write_classic_build(temp / "local/Programs/ZelvoClassicos/mines", "mines");
    const StandaloneApp& mines = app_named("com.zelvo.classics.mines");
    // No descriptors are passed, so the fixture's build is not a known one. The files are present,
    // and the answer is therefore a failure and not "not installed".
    EXPECT_EQ(described(locate_installation(mines, roots, HashContent::Yes)),
              "failed: Esta versão do Zelvo ainda não reconhece a instalação deste jogo.");
    // The fixture computed this descriptor's digests and sizes from the same bytes it wrote, so
    // the same lookup now succeeds.
    const PayloadDescriptors known{.classics = {build.descriptor}};
    EXPECT_EQ(described(locate_installation(mines, roots, HashContent::Yes, known)),
              "found " + std::filesystem::canonical(build.executable).string());
}

// A managed game's record under <local>/Zelvo/games/<id>, and its release's executable.
struct ManagedInstall {
    // The fields are initialised in the order written, and later ones read earlier ones: roots and
    // game need temp, game needs id, and record needs id and active. Keep that order when adding a
    // field.
    TempDir temp;
    InstallRoots roots{.local_app_data = temp / "local"};
    std::string id = "com.zelvo.copperlane";
    // Computed once from the first id. A test that changes id has to set this path again.
    std::filesystem::path game = temp / "local/Zelvo/games" / id;
    json::Value active = {{"version", "1.0.0"},
                          {"releaseDirName", "1.0.0-aaaaaaaaaaaaaaaa"},
                          {"payloadSha256", std::string(64, 'a')},
                          {"entrypoint", "bin/Copperlane.exe"},
                          {"trust", "verified-release"}};
    // Holds its own copy of active, so a test must change record["active"]. Changing the active
    // field after construction has no effect on what is written.
    json::Value record = {{"schemaVersion", 1}, {"gameId", id}, {"active", active}};

    // Places the program only. There is no current.json until probe() or the test itself writes
    // one.
    ManagedInstall() { place_program(game / "versions/1.0.0-aaaaaaaaaaaaaaaa/bin/Copperlane.exe"); }
    // Writes the record as it stands now and then reads it back, so a test can alter record and
    // probe repeatedly. It is const because only the disk changes.
    [[nodiscard]] std::string probe() const {
        write_text(game / "current.json", record.dump());
        return described(read_managed_installation(id, roots));
    }
};

TEST(ReadManagedInstallation, FindsTheActiveRelease) {
    ManagedInstall install;
    const std::string program =
        std::filesystem::canonical(install.game / "versions/1.0.0-aaaaaaaaaaaaaaaa/bin/Copperlane.exe").string();
    EXPECT_EQ(install.probe(), "found " + program);
    // The C++ literal holds a single backslash, bin\Copperlane.exe, and must lead to the same file
    // as the forward slash did.
    install.record["active"]["entrypoint"] = "bin\\Copperlane.exe";
    EXPECT_EQ(install.probe(), "found " + program);
    install.record["active"]["trust"] = "dev-unsigned";
    EXPECT_EQ(install.probe(), "found " + program + " (dev-unsigned)");
    // Found through the app's own lookup too, as it has no compiled location.
    EXPECT_EQ(described(locate_installation(app_named(install.id), install.roots, HashContent::Yes)),
              "found " + program + " (dev-unsigned)");
    // The record is still on disk, but without a local root there is nowhere to look for it.
    EXPECT_EQ(described(read_managed_installation(install.id, {})), "known folders unavailable");
}

TEST(ReadManagedInstallation, RefusesARecordThatDoesNotLeadToAValidRelease) {
    // Each case names one change to a good install and the exact line expected from described().
    // An erased "active" means not installed, while an "active" that is null is a failure. The
    // upper-case digest has valid hex digits and is refused for its case.
    const struct {
        std::string_view name;
        std::function<void(ManagedInstall&)> change;
        std::string_view outcome;
    } cases[] = {
        {"no active", [](ManagedInstall& m) { m.record.erase("active"); }, "not installed"},
        {"active null", [](ManagedInstall& m) { m.record["active"] = nullptr; },
         "failed: backend.standaloneGames.managedInstallationRecordDoes2"},
        {"upper-case digest", [](ManagedInstall& m) { m.record["active"]["payloadSha256"] = std::string(64, 'A'); },
         "failed: backend.standaloneGames.managedInstallationRecordDoes2"},
        {"another game", [](ManagedInstall& m) { m.record["gameId"] = "com.zelvo.saltmarsh"; },
         "failed: backend.standaloneGames.managedInstallationRecordDoes"},
        {"schema 2", [](ManagedInstall& m) { m.record["schemaVersion"] = 2; },
         "failed: backend.standaloneGames.managedInstallationRecordDoes"},
        {"folder a/b", [](ManagedInstall& m) { m.record["active"]["releaseDirName"] = "a/b"; },
         "failed: backend.standaloneGames.managedInstallationRecordIs4"},
        {"folder a\\b", [](ManagedInstall& m) { m.record["active"]["releaseDirName"] = "a\\b"; },
         "failed: backend.standaloneGames.managedInstallationRecordIs4"},
        {"folder c:", [](ManagedInstall& m) { m.record["active"]["releaseDirName"] = "c:"; },
         "failed: backend.standaloneGames.managedInstallationRecordIs4"},
        {"entrypoint climbs", [](ManagedInstall& m) { m.record["active"]["entrypoint"] = "../x/Game.exe"; },
         "failed: backend.standaloneGames.managedInstallationRecordIs4"},
        {"executable missing", [](ManagedInstall& m) { m.record["active"]["entrypoint"] = "bin/Other.exe"; },
         "not installed"},
        {"release folder a link",
         [](ManagedInstall& m) {
             // The folder moves out and a link takes its name, so the record still leads to a real
             // program. That leaves the link as the sole reason for refusal.
             const auto release = m.game / "versions/1.0.0-aaaaaaaaaaaaaaaa";
             // Has to come before the link is made, since creating a link fails while the name is
             // taken.
             std::filesystem::rename(release, m.temp / "moved");
             std::filesystem::create_directory_symlink(m.temp / "moved", release);
         },
         "failed: backend.standaloneGames.managedExecutableContainsReparse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh install for each case keeps an edited record or a moved release folder from
        // reaching the next one.
        ManagedInstall install;
        // Must run before probe(), which writes the record to disk.
        c.change(install);
        EXPECT_EQ(install.probe(), c.outcome);
    }
}

TEST(ReadManagedInstallation, ReadsARecordOfAtMost128KiBThatIsAPlainFile) {
    ManagedInstall install;
    const std::string text = install.record.dump();
    // Trailing spaces are valid around JSON, so the padding changes the size and nothing else. 128
    // × 1024 = 131072 bytes is accepted and one byte more is refused. The text must be shorter
    // than the limit, or the unsigned subtraction would wrap.
    write_text(install.game / "current.json", text + std::string(131072 - text.size(), ' '));
    EXPECT_THAT(described(read_managed_installation(install.id, install.roots)), ::testing::StartsWith("found "));
    write_text(install.game / "current.json", text + std::string(131073 - text.size(), ' '));
    EXPECT_EQ(described(read_managed_installation(install.id, install.roots)),
              "failed: backend.standaloneGames.managedInstallationRecordIs2");
    // Well within the size limit but never closed, so this one fails at parsing and gives its own
    // text.
    write_text(install.game / "current.json", "{");
    EXPECT_EQ(described(read_managed_installation(install.id, install.roots)),
              "failed: backend.standaloneGames.managedInstallationRecordIs3");
    write_text(install.temp / "record.json", text);
    // The name has to be free before the link is created. The linked text is the good record, so
    // only the link can cause the failure.
    std::filesystem::remove(install.game / "current.json");
    std::filesystem::create_symlink(install.temp / "record.json", install.game / "current.json");
    EXPECT_EQ(described(read_managed_installation(install.id, install.roots)),
              "failed: backend.standaloneGames.managedInstallationRecordIs");
}

TEST(LocateInstallation, AManagedGameWithACompiledLocationIsLookedForThereFirst) {
    ManagedInstall install;
    install.id = "com.zelvo.quillbright";
    // Follows the new id by hand, as does the record's gameId below. The program the constructor
    // placed stays under the first id's folder and plays no part here.
    install.game = install.temp / "local/Zelvo/games" / install.id;
    install.record["gameId"] = install.id;
    install.record["active"]["entrypoint"] = "Quillbright.exe";
    const auto managed = place_program(install.game / "versions/1.0.0-aaaaaaaaaaaaaaaa/Quillbright.exe");
    write_text(install.game / "current.json", install.record.dump());
    const StandaloneApp& quillbright = app_named(install.id);
    // Nothing is at the compiled location yet, so the lookup goes on to the managed record.
    EXPECT_EQ(described(locate_installation(quillbright, install.roots, HashContent::Yes)),
              "found " + managed.string());

    const FakeBuild compiled =
        write_game_build(install.temp / "local/Programs/ZelvoOriginais/quillbright/Quillbright.exe", install.id,
                         quillbright.display_name, "Quillbright.pck", game_label);
    // An unrecognised build at the compiled location ends the search with a failure. The managed
    // copy is still valid, but it is not used as a fallback.
    EXPECT_EQ(described(locate_installation(quillbright, install.roots, HashContent::Yes)),
              "failed: Esta versão do Zelvo ainda não reconhece a instalação deste jogo.");
    const PayloadDescriptors known{.pack_games = {compiled.descriptor}};
    EXPECT_EQ(described(locate_installation(quillbright, install.roots, HashContent::Yes, known)),
              "found " + std::filesystem::canonical(compiled.executable).string());
}

TEST(LocateInstallation, SeriesAndFamilyGamesFollowTheirPatterns) {
    TempDir temp;
    const InstallRoots roots{.local_app_data = temp / "local"};
    const StandaloneApp series = series_game("lumen", "Lúmen");
    EXPECT_EQ(series.id, "com.zelvo.corvex.lumen");
    const FakeBuild built = write_game_build(temp / "local/Programs/ZelvoVellmoor/lumen/Zelvo-lumen.exe", series.id,
                                             "Zelvo Lúmen", "Zelvo-lumen.pck", series_label);
    // Each family has its own list in PayloadDescriptors, and a series build goes in this one.
    const PayloadDescriptors known{.series_games = {built.descriptor}};
    EXPECT_EQ(described(locate_installation(series, roots, HashContent::Yes, known)),
              "found " + std::filesystem::canonical(built.executable).string());

    const StandaloneApp family = family_game("lighthouse", "Farol", "Farol");
    // The folder keeps "lighthouse" while the file name uses "Farol", and the page slug is that
    // name in lower case.
    EXPECT_EQ(family.locations[0].segments,
              (std::vector<std::string>{"Programs", "ZelvoGames", "lighthouse", "ZelvoFarol.exe"}));
    EXPECT_EQ(family.page_slug, "farol");
}

TEST(StampInstallFolder, ChangesWhenTheFolderDoes) {
    TempDir temp;
    const InstallRoots roots{.local_app_data = temp / "local"};
    const StandaloneApp& mines = app_named("com.zelvo.classics.mines");
    // No folder exists yet, so there is no stamp, which differs from a stamp with no entries.
    EXPECT_EQ(stamp_install_folder(mines, roots), std::nullopt);
    EXPECT_EQ(stamp_install_folder(app_named("com.zelvo.copperlane"), roots), std::nullopt);
    const FakeBuild build = write_classic_build(temp / "local/Programs/ZelvoClassicos/mines", "mines");
    std::filesystem::create_directory(build.executable.parent_path() / "saves");
    const auto first = stamp_install_folder(mines, roots);
    ASSERT_TRUE(first.has_value());
    // The three files; the folder inside is left out.
    ASSERT_EQ(first->size(), 3U);
    // Expects a settled order, whatever order the directory is listed in. By bytes,
    // "Zelvo-mines.exe" comes before "Zelvo-mines.pck" and "manifest.json", as 'Z' sorts before
    // 'm'.
    EXPECT_EQ((*first)[0].name, "Zelvo-mines.exe");
    EXPECT_EQ(stamp_install_folder(mines, roots), first);

    // The changes run in this order and build up in the same folder, so none of them starts from
    // the original install.
    const struct {
        std::string_view name;
        std::function<void()> change;
    } changes[] = {
        {"a file added", [&] { write_text(build.executable.parent_path() / "notes.txt", "x"); }},
        {"a file resized", [&] { write_text(build.resource, "pack data, longer"); }},
        {"a file rewritten",
         [&] {
             const auto earlier = std::filesystem::last_write_time(build.manifest_path);
             // Writes the same text the fixture wrote, so name and size stay equal and only the
             // modification time can tell.
             write_text(build.manifest_path, build.manifest.dump());
             // Sets the time five seconds on, because a quick rewrite could otherwise land on the
             // same timestamp.
             std::filesystem::last_write_time(build.manifest_path, earlier + std::chrono::seconds(5));
         }},
    };
    auto before = first;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change();
        const auto after = stamp_install_folder(mines, roots);
        EXPECT_NE(after, before);
        // Moves the baseline along. Compared with the first stamp, the later changes would pass
        // just because "notes.txt" had been added.
        before = after;
    }
}

}  // namespace
}  // namespace zelvo::games
