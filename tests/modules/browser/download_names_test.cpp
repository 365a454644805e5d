// Download names: sanitising, extensions, the program test, the numbered candidates and the
// names held for downloads still running.
#include <set>

#include <gtest/gtest.h>

#include "modules/browser/download_names.hpp"
#include "support/test_support.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;

// Checks how a suggested name becomes a path that a download may write to. choose() cleans the
// suggestion, then tries the plain name and numbered ones in the given folder, passing over names
// that exist on disk or are held. The holds live in the DownloadNameReservations object, and
// release() gives one back. A file should therefore be on disk before its hold is released, or the
// name is free again. The helpers for cleaning, splitting and identifiers are tested on their own
// first.
TEST(DownloadNames, SanitisesSuggestedNames) {
    // Both slashes separate folders, and the last part is taken before a colon cuts the rest:
    // "C:\x\report.pdf" would otherwise end as "C". Device names are matched without regard to
    // case against the part before the last dot, so "CON.txt" gets an underscore and "CON.tar.gz",
    // with "CON.tar" there, does not. Marks that change the reading direction are removed, as they
    // can make ".exe" appear elsewhere in the name. Long names keep their extension: 116 letters
    // and ".pdf" make 120.
    const struct {
        std::string suggested;
        std::string name;
    } cases[] = {
        {"..\\..\\evil.exe", "evil.exe"},
        {"C:\\x\\report.pdf", "report.pdf"},
        {"/tmp/a/b.txt", "b.txt"},
        {"file.txt:stream", "file.txt"},
        {"a:b.exe", "a"},
        {"CON.txt", "_CON.txt"},
        {"con", "_con"},
        {"Lpt9.log", "_Lpt9.log"},
        {"CON.tar.gz", "CON.tar.gz"},
        {"\x01\x02", "download"},
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u2066\u202A\u2069", "download"},
        {"invoice\u200F\u061C\u200Efdp.exe", "invoicefdp.exe"},
        {"\"\"", "download"},
        {"...", "download"},
        {"  name. . ", "name"},
        {"a<b>c?d*e|f.txt", "abcdef.txt"},
        {std::string(300, 'x') + ".pdf", std::string(116, 'x') + ".pdf"},
        {std::string(300, 'x'), std::string(120, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_download_file_name(c.suggested), c.name) << c.suggested;
    // Characters, not bytes: 116 two-byte letters stay.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xc3\xa9";
    EXPECT_EQ(sanitize_download_file_name(accented + ".pdf").size(), 116U * 2 + 4);
}

TEST(DownloadNames, SplitsExtensionsAndFindsPrograms) {
    // A leading dot alone starts no extension, and neither does a final one. Hyphens rule an
    // extension out, as do the 17 letters tried here, while accented letters are fine. The program
    // test ignores case and compares the whole extension, so "shtml" does not count as "sh".
    const struct {
        std::string name;
        std::string stem;
        std::optional<std::string> extension;
        bool executable;
    } cases[] = {
        {".profile", ".profile", std::nullopt, false},
        {"archive.", "archive.", std::nullopt, false},
        {"report.draft-2", "report.draft-2", std::nullopt, false},
        {"archive.tar.gz", "archive.tar", "gz", false},
        {"photo.jpeg", "photo", "jpeg", false},
        {"setup.EXE", "setup", "EXE", true},
        {"script.PS1", "script", "PS1", true},
        {"x.Gadget", "x", "Gadget", true},
        {"a.abcdefghijklmnopq", "a.abcdefghijklmnopq", std::nullopt, false},
        {"a.\xc3\xa9t\xc3\xa9", "a", "\xc3\xa9t\xc3\xa9", false},
        {"tool.appref-ms", "tool.appref-ms", std::nullopt, false},
        {"launcher.desktop", "launcher", "desktop", true},
        {"install.sh", "install", "sh", true},
        {"driver-setup.run", "driver-setup", "run", true},
        {"Editor-x86_64.AppImage", "Editor-x86_64", "AppImage", true},
        {"firmware.bin", "firmware", "bin", true},
        {"tool.py", "tool", "py", true},
        {"report.PL", "report", "PL", true},
        {"notes.shtml", "notes", "shtml", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_file_extension(c.name), (SplitName{c.stem, c.extension})) << c.name;
        EXPECT_EQ(is_executable_file_name(c.name), c.executable) << c.name;
    }
}

TEST(DownloadNames, IdentifiersAreNewAndWellFormed) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = new_download_id();
        // Three characters of prefix and sixteen more make 19. The insert below reports false for
        // an id already seen.
        EXPECT_EQ(id.size(), 19U);
        EXPECT_EQ(id.substr(0, 3), "dl-");
        EXPECT_TRUE(seen.insert(id).second);
    }
    // A network path gets its two leading backslashes back, a drive path just loses the prefix,
    // and other paths pass unchanged.
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\server\\share"), "\\\\server\\share");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\x"), "C:\\x");
    EXPECT_EQ(strip_verbatim_prefix("/home/a"), "/home/a");
}

TEST(DownloadNames, NumbersTakenNamesUpTo999) {
    testing::TempDir dir;
    // The paths are compared for equality, so links in the temporary folder are resolved first.
    // The two inner folders do not exist yet when choose() is called.
    const fs::path folder = fs::canonical(dir.path()) / "new" / "folder";
    DownloadNameReservations names;
    const auto first = names.choose(folder, "../report.pdf");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, folder / "report.pdf");
    testing::write_text(*first, "x");
    testing::write_text(folder / "report (1).pdf", "x");
    // The file was written before the release, so the name stays taken. With "(1)" on disk as
    // well, the next one is "(2)".
    names.release(*first);
    EXPECT_EQ(names.choose(folder, "report.pdf"), folder / "report (2).pdf");

    testing::write_text(folder / "notes", "x");
    for (int n = 1; n <= 998; ++n) testing::write_text(folder / ("notes (" + std::to_string(n) + ")"), "x");
    // The plain name and numbers 1 to 998 are on disk, which leaves 999. No file is written for
    // it, so the refusal that follows comes from the hold.
    const auto last = names.choose(folder, "notes");
    EXPECT_EQ(last, folder / "notes (999)");
    EXPECT_EQ(names.choose(folder, "notes"), std::nullopt);  // every candidate taken or held
}

TEST(DownloadNames, TwoDownloadsStartingTogetherNeverShareAName) {
    testing::TempDir dir;
    const fs::path folder = fs::canonical(dir.path());
    DownloadNameReservations names;
    const auto a = names.choose(folder, "same.zip");
    // Nothing is on disk here, so the hold from the first call is what pushes this one to "(1)".
    const auto b = names.choose(folder, "same.zip");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, folder / "same.zip");
    EXPECT_EQ(*b, folder / "same (1).zip");
    names.release(*a);
    EXPECT_EQ(names.choose(folder, "same.zip"), folder / "same.zip");  // its file never came
}

}  // namespace
}  // namespace zelvo::browser
