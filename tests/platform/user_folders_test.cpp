// The user's folders: the forms of user-dirs.dirs as xdg-user-dir reads them, and the order of
// the environment, the file (under XDG_CONFIG_HOME or ~/.config) and the English name.
#include "platform/user_folders.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/sim/fake_environment.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

// One text of the file and the Downloads folder it should name; nullopt where it names none.
struct EntryCase {
    const char* text;
    std::optional<std::string> named;
};

TEST(UserDirsEntry, ReadsTheFormsOfTheFile) {
    // The last usable entry wins: "Segunda" replaces "Primeira", but the relative path after
    // "Válida" is passed over and leaves the earlier one standing. $HOMEX is not $HOME with
    // something after it, and a quote left open spoils the entry.
    const EntryCase cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\n", "/home/ana/Transferências"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Ambiente de trabalho\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\nXDG_MUSIC_DIR=\"$HOME/Música\"\n",
         "/home/ana/Transferências"},
        {"XDG_DOWNLOAD_DIR=\"/srv/partilha/downloads\"", "/srv/partilha/downloads"},
        {"  \tXDG_DOWNLOAD_DIR = \"${HOME}/As minhas transferências/\"  # a comment",
         "/home/ana/As minhas transferências/"},
        {"XDG_DOWNLOAD_DIR=$HOME/Transferências # unquoted", "/home/ana/Transferências"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Aspas \\\"e\\\" barra \\\\\"", "/home/ana/Aspas \"e\" barra \\"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/ana"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Primeira\"\nXDG_DOWNLOAD_DIR=\"$HOME/Segunda\"\n", "/home/ana/Segunda"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Válida\"\nXDG_DOWNLOAD_DIR=\"relativa\"\n", "/home/ana/Válida"},
        {"XDG_DOWNLOAD_DIR=\"Transferências\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOMEX/Transferências\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/sem fim", std::nullopt},
        {"XDG_DOWNLOAD_DIRX=\"$HOME/Outra\"", std::nullopt},
        {"# XDG_DOWNLOAD_DIR=\"$HOME/Comentada\"", std::nullopt},
        {"XDG_MUSIC_DIR=\"$HOME/Música\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const EntryCase& each : cases) {
        const auto named = user_dirs_entry(each.text, UserFolder::Downloads, "/home/ana");
        // Compared as text so that the spelling counts: paths compare part by part, and a doubled
        // slash would go unnoticed.
        const std::optional<std::string> got = named ? std::optional(named->string()) : std::nullopt;
        EXPECT_EQ(got, each.named) << each.text;
    }
    // The same line named nothing for Downloads above; asked for Music, it gives its folder.
    EXPECT_EQ(user_dirs_entry("XDG_MUSIC_DIR=\"$HOME/Música\"", UserFolder::Music, "/home/ana"),
              std::filesystem::path("/home/ana/Música"));
    // With an empty home, $HOME has nothing to stand for, and the entry must not turn into "/T".
    EXPECT_EQ(user_dirs_entry("XDG_DOWNLOAD_DIR=\"$HOME/T\"", UserFolder::Downloads, ""), std::nullopt);
}

// GoogleTest builds the fixture anew for each test, so each starts with an empty home folder and
// an environment where HOME is not yet set.
class UserFolderTest : public ::testing::Test {
protected:
    void write_dirs(const std::filesystem::path& folder, std::string_view text) {
        std::filesystem::create_directories(folder);
        // Replaces an earlier file. The stream is a temporary, closed at the end of the statement,
        // so the text can be read by the next call.
        std::ofstream(folder / "user-dirs.dirs") << text;
    }

    zelvo::testing::TempDir home;
    FakeEnvironment environment;
};

TEST_F(UserFolderTest, TheEnvironmentThenTheFileThenTheEnglishName) {
    environment.set("HOME", home.path().string());
    // No file exists yet, so the English names under HOME are what remains.
    EXPECT_EQ(user_folder(environment, UserFolder::Downloads), home.path() / "Downloads");
    EXPECT_EQ(user_folder(environment, UserFolder::Videos), home.path() / "Videos");

    write_dirs(home.path() / ".config",
               "XDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\nXDG_PICTURES_DIR=\"$HOME/Imagens\"\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
    EXPECT_EQ(user_folder(environment, UserFolder::Downloads), home.path() / "Transferências");
    EXPECT_EQ(user_folder(environment, UserFolder::Pictures), home.path() / "Imagens");
    EXPECT_EQ(user_folder(environment, UserFolder::Documents), home.path() / "Documentos");
    // The file has no entry for Music, so this one folder falls back to its English name while the
    // others follow the file.
    EXPECT_EQ(user_folder(environment, UserFolder::Music), home.path() / "Music");

    // The file there takes the place of the one in .config and is not merged with it: Pictures
    // goes back to "Pictures", though .config still says "Imagens".
    environment.set("XDG_CONFIG_HOME", (home.path() / "elsewhere").string());
    write_dirs(home.path() / "elsewhere", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
    EXPECT_EQ(user_folder(environment, UserFolder::Downloads), home.path() / "Descargas");
    EXPECT_EQ(user_folder(environment, UserFolder::Pictures), home.path() / "Pictures");

    // The variable named after the folder goes before the file, which still says "Descargas".
    environment.set("XDG_DOWNLOAD_DIR", "/media/ana/transferências");
    EXPECT_EQ(user_folder(environment, UserFolder::Downloads), std::filesystem::path("/media/ana/transferências"));
}

TEST_F(UserFolderTest, ARelativeConfigHomeIsPassedOverAndNoHomeNamesNothing) {
    environment.set("HOME", home.path().string());
    // The XDG rules count a relative path here as invalid, so the file under ~/.config is read
    // instead.
    environment.set("XDG_CONFIG_HOME", "relative/config");
    write_dirs(home.path() / ".config", "XDG_MUSIC_DIR=\"$HOME/Música\"\n");
    EXPECT_EQ(user_folder(environment, UserFolder::Music), home.path() / "Música");

    FakeEnvironment bare;
    // Without HOME there is no place to put the English name under, so the answer is nullopt and
    // not a relative "Downloads".
    EXPECT_EQ(user_folder(bare, UserFolder::Downloads), std::nullopt);
    // An absolute entry needs no HOME: the file is found through XDG_CONFIG_HOME, here the folder
    // itself, and its path is taken as written.
    bare.set("XDG_CONFIG_HOME", home.path().string());
    write_dirs(home.path(), "XDG_DOWNLOAD_DIR=\"/srv/transferências\"\n");
    EXPECT_EQ(user_folder(bare, UserFolder::Downloads), std::filesystem::path("/srv/transferências"));
}

}  // namespace
}  // namespace zelvo::platform
