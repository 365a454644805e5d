// The safe-name rule for names from outside: one plain name, never a path, never a device
// name, cut in characters; and the free name a received file is saved under.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/link/link_names.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::link {
namespace {

// Repeats a whole piece of text, which the count constructor of std::string cannot do for é or ã:
// each takes two bytes in UTF-8.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t index = 0; index < times; ++index) text += piece;
    return text;
}

TEST(LinkNames, ASafeNameIsOnePlainNameCutInCharacters) {
    // Stands in the table for a refused name, so that one column can hold both outcomes.
    constexpr std::string_view refused = "(refused)";
    struct Case {
        std::string raw;
        std::string safe;
    };
    // Either slash ends a folder part, so only the last part counts, and nothing is left of
    // "fotos/". The stem is cut to 120 characters and the extension to 16, counted in characters:
    // 130 é become 120 é, which are 240 bytes. The reserved names match in any case, but only as
    // the whole stem: "con.txt" is refused while "con.tar.gz" passes.
    const std::vector<Case> cases = {
        {R"(..\..\Windows\win.ini)", "win.ini"},
        {"../../etc/passwd", "passwd"},
        {"report?.pdf", "report.pdf"},
        {"a<b>c:d\"e|f*g.txt", "abcdefg.txt"},
        {"\x01tab\tname\u0085.txt", "tabname.txt"},
        {"photo\u202Egpj.exe", "photogpj.exe"},
        {"\u2066\u202Dnotes\u2069.txt", "notes.txt"},
        {" ficheiro.pdf\u00a0", "ficheiro.pdf"},
        {"notes.txt. . .", "notes.txt"},
        {".bashrc", ".bashrc"},
        {"archive.", "archive"},
        {"con.txt", std::string(refused)},
        {"CON", std::string(refused)},
        {"Lpt9.log", std::string(refused)},
        {"com0.txt", "com0.txt"},
        {"con.tar.gz", "con.tar.gz"},
        {".", std::string(refused)},
        {"..", std::string(refused)},
        {"fotos/", std::string(refused)},
        {"...", std::string(refused)},
        {" \t ", std::string(refused)},
        {"??", std::string(refused)},
        {std::string(200, 's') + ".txt", std::string(120, 's') + ".txt"},
        {"a." + std::string(20, 'e'), "a." + std::string(16, 'e')},
        {repeated("é", 130) + "." + repeated("ã", 20), repeated("é", 120) + "." + repeated("ã", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto safe = sanitize_received_name(c.raw);
        if (c.safe == refused) {
            // The name is streamed only when the check fails, which is exactly when there is one
            // to read.
            ASSERT_FALSE(safe.has_value()) << *safe;
            EXPECT_EQ(safe.error(), LinkError::of(LinkError::Code::BadReceivedName));
        } else {
            EXPECT_EQ(safe.value_or(std::string(refused)), c.safe);
        }
    }
}

TEST(LinkNames, AFreeNameIsNumberedFromTwoThenTakesTheProcessId) {
    zelvo::testing::TempDir folder;
    for (const std::string name : {"photo.jpg", "photo (2).jpg", "notes", ".profile", "a.tar.gz", "full.txt"})
        zelvo::testing::write_text(folder / name, "x");
    // Takes every number from 2 to 999, so that "full.txt" has no numbered name left and must fall
    // back to the process id.
    for (int number = 2; number <= 999; ++number)
        zelvo::testing::write_text(folder / ("full (" + std::to_string(number) + ").txt"), "x");
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling.txt");
    struct Case {
        std::string name;
        std::string free;
    };
    // The number goes before the last extension, and a leading dot does not start one. With
    // "photo.jpg" and "photo (2).jpg" taken, 3 is the first free number. The process id form drops
    // the extension.
    const std::vector<Case> cases = {
        {"new.txt", "new.txt"},
        {"photo.jpg", "photo (3).jpg"},
        {"notes", "notes (2)"},
        {".profile", ".profile (2)"},
        {"a.tar.gz", "a.tar (2).gz"},
        // A link counts as taken even when it leads nowhere.
        {"dangling.txt", "dangling (2).txt"},
        {"full.txt", "full-" + std::to_string(::getpid())},
    };
    for (const Case& c : cases) EXPECT_EQ(free_name_in_folder(folder.path(), c.name), c.free) << c.name;

    // What a phone names is saved under its safe form, directly in the folder.
    EXPECT_EQ(free_path_in_folder(folder.path(), "../../photo.jpg").value_or(""), folder / "photo (3).jpg");
    // The backslash separates folders here too, although on this platform it could be part of a
    // file name.
    EXPECT_EQ(free_path_in_folder(folder.path(), "..\\x\\y.pdf").value_or(""), folder / "y.pdf");
    EXPECT_EQ(free_path_in_folder(folder.path(), "con.txt"),
              std::unexpected(LinkError::of(LinkError::Code::BadReceivedName)));
}

}  // namespace
}  // namespace zelvo::apps::link
