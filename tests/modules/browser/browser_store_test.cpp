/*
 * Checks how a BrowserStore reads and writes its JSON files in a temporary folder, and what
 * happens when a file is damaged, too big, out of date or cannot be written. Tests put bytes on
 * disk through the store's own saves or by planting raw text, then compare both the loaded value
 * and the names left in the folder. Loads return no error here: they fall back to defaults or an
 * empty list and may rename the bad file. Saves take a value with a sequence number and return a
 * result that can carry an error kind.
 */
#include "modules/browser/browser_store.hpp"

#include <cerrno>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/faults.hpp"
#include "support/test_support.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;
using faults::FsOp;
using testing::names_in;
using testing::read_text;
using testing::write_text;

// The clock is set to this and not moved in these tests, so every file set aside by one store
// carries the same time in its name.
constexpr std::uint64_t now_ms = 1'700'000'000'123;
constexpr std::string_view valid_bookmark =
    R"({"id":"bm-0000000000000001","title":"A","url":"https://a.example/","displayUrl":"a.example","folder":null,"createdAtUnixMs":5})";

// Member order matters: the folder path is built from the temporary directory and the store from
// that path, so each must be declared after the one it uses.
class BrowserStoreTest : public ::testing::Test {
protected:
    [[nodiscard]] fs::path file(BrowserFile which) const { return folder / limits_of(which).name; }
    // Writes the bytes straight to the file, past the store's own checks, so a test can present
    // content that a save would not produce. The folder is created first because the store has not
    // made it until something is saved.
    void plant(BrowserFile which, const std::string& text) {
        fs::create_directories(folder);
        write_text(file(which), text);
    }
    // For a file called x.json this gives x.json.corrupt-1700000000123. The suffix must follow the
    // store's naming exactly, since tests look the file up by this name.
    [[nodiscard]] std::string set_aside_name(BrowserFile which) const {
        return fmt::format("{}.corrupt-{}", limits_of(which).name, now_ms);
    }

    testing::TempDir dir;
    fs::path folder = dir / "browser";
    BrowserStore store{folder, std::make_shared<ManualClock>(now_ms)};
    faults::Scope faults;
};

// Identifiers are zero-padded to 16 hex digits, so entry 10 is hs-000000000000000a. The visit time
// equals the index, which makes the front entry the one with the lowest time; the cap tests
// therefore show that position in the list, not time, decides what is kept. A larger title_bytes
// makes the file grow without adding entries.
std::vector<HistoryEntry> history_of(std::size_t count, std::size_t title_bytes = 1) {
    std::vector<HistoryEntry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({HistoryId::made(fmt::format("hs-{:016x}", i)), std::string(title_bytes, 't'),
                           fmt::format("https://e.example/{}", i), fmt::format("e.example/{}", i),
                           static_cast<std::int64_t>(i)});
    return entries;
}

TEST_F(BrowserStoreTest, MissingFilesGiveTheDefaultsAndCreateNothing) {
    EXPECT_EQ(store.load_settings(), BrowserSettings{});
    EXPECT_EQ(store.load_settings().tracking_prevention, TrackingPrevention::Balanced);
    EXPECT_TRUE(store.load_bookmarks().empty());
    EXPECT_TRUE(store.load_history().empty());
    EXPECT_TRUE(store.load_downloads().empty());
    EXPECT_EQ(store.load_session(), SessionFile{});
    // Loading must not create the folder as a side effect; saves do that.
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(BrowserStoreTest, SavesCompactFilesThatLoadBack) {
    // The accented letter in the path checks that text outside ASCII is written as it is, not as
    // an escape.
    const BrowserSettings settings{.search_provider = SearchProvider::Custom,
                                   .custom_search_template = "https://s.example/?q={query}",
                                   .tracking_prevention = TrackingPrevention::Strict,
                                   .restore_previous_session = true,
                                   .download_directory = "/home/u/Transferências"};
    ASSERT_TRUE(store.save_settings({settings, 1}));
    // The whole text is compared, so key order, the lack of spaces and the lowercase words for the
    // enumerators are all part of the file format. Changing any of them breaks this line even if
    // the file would still load.
    EXPECT_EQ(read_text(file(BrowserFile::Settings)),
              R"({"schemaVersion":1,"settings":{"searchProvider":"custom","customSearchTemplate":)"
              R"("https://s.example/?q={query}","trackingPrevention":"strict","restorePreviousSession":true,)"
              R"("bookmarkBarVisible":false,"showRecentOnNewTab":false,"downloadDirectory":)"
              R"("/home/u/Transferências","askWhereToSave":false,"generalAutofill":false}})");
    EXPECT_EQ(store.load_settings(), settings);

    const SessionFile session{1, {{"A", "https://a.example/", true}, {"B", "http://b.example/", false}}};
    ASSERT_TRUE(store.save_session({session, 1}));
    EXPECT_EQ(read_text(file(BrowserFile::Session)),
              R"({"schemaVersion":1,"activeIndex":1,"tabs":[{"title":"A","url":"https://a.example/","pinned":true},)"
              R"({"title":"B","url":"http://b.example/","pinned":false}]})");
    EXPECT_EQ(store.load_session(), session);

    const auto history = history_of(3);
    ASSERT_TRUE(store.save_history({history, 1}));
    EXPECT_EQ(store.load_history(), history);
}

TEST_F(BrowserStoreTest, ReadsEachFileByItsRules) {
    const struct {
        std::string_view name;
        std::string text;
        std::size_t bookmarks;  // loaded; 0 and set aside when `aside`
        bool aside;
    } cases[] = {
        {"object form", fmt::format(R"({{"schemaVersion":1,"bookmarks":[{}]}})", valid_bookmark), 1, false},
        {"array form", fmt::format(R"([1,[{}]])", valid_bookmark), 1, false},
        {"unknown keys at every level",
         fmt::format(R"({{"x":1,"schemaVersion":1,"bookmarks":[{}],"y":[]}})",
                     std::string(valid_bookmark).insert(1, R"("extra":{"a":1},)")),
         1, false},
        {"absent folder",
         R"({"schemaVersion":1,"bookmarks":[{"id":"bm-1","title":"A","url":"u","displayUrl":"d","createdAtUnixMs":5}]})",
         1, false},
        {"trailing line break", fmt::format(R"({{"schemaVersion":1,"bookmarks":[{}]}})", valid_bookmark) + "\n", 1,
         false},
        {"schemaVersion 2", R"({"schemaVersion":2,"bookmarks":[]})", 0, true},
        {"identifier with !",
         R"({"schemaVersion":1,"bookmarks":[{"id":"bm-1!","title":"A","url":"u","displayUrl":"d","createdAtUnixMs":5}]})",
         0, true},
        {"missing title",
         R"({"schemaVersion":1,"bookmarks":[{"id":"bm-1","url":"u","displayUrl":"d","createdAtUnixMs":5}]})", 0, true},
        {"repeated key", R"({"schemaVersion":1,"schemaVersion":1,"bookmarks":[]})", 0, true},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         R"({"schemaVersion":1,"bookmarks":[]})",
         0, true},
        {"text after the value", R"({"schemaVersion":1,"bookmarks":[]} x)", 0, true},
        {"a fractional time",
         R"({"schemaVersion":1,"bookmarks":[{"id":"bm-1","title":"A","url":"u","displayUrl":"d","createdAtUnixMs":1.5}]})",
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty place. The set-aside name is the same in every round, so
        // a file left by an earlier case would make the check below pass or fail wrongly.
        fs::remove_all(folder);
        plant(BrowserFile::Bookmarks, c.text);
        EXPECT_EQ(store.load_bookmarks().size(), c.bookmarks);
        // The two checks together show a move and not a copy: a bad file exists under the
        // set-aside name and no longer under its own, and a good file the other way round.
        EXPECT_EQ(fs::exists(folder / set_aside_name(BrowserFile::Bookmarks)), c.aside);
        EXPECT_EQ(fs::exists(file(BrowserFile::Bookmarks)), !c.aside);
    }
}

TEST_F(BrowserStoreTest, AByteCapIsInclusive) {
    // The head ends inside the customSearchTemplate string and the tail closes it, so any number
    // of x characters between them still gives valid JSON. Only the length then differs between
    // the two files.
    const std::string head = R"({"schemaVersion":1,"settings":{"searchProvider":"duckduckgo","customSearchTemplate":")";
    const std::string tail =
        R"(","trackingPrevention":"off","restorePreviousSession":true,"bookmarkBarVisible":false,)"
        R"("showRecentOnNewTab":false,"downloadDirectory":null,"askWhereToSave":false,"generalAutofill":false}})";
    const std::size_t cap = limits_of(BrowserFile::Settings).max_bytes;
    // Head, padding and tail add up to exactly the cap, which must still load. The flag checked
    // next is set in the tail, so the file was read through to its end.
    plant(BrowserFile::Settings, head + std::string(cap - head.size() - tail.size(), 'x') + tail);
    EXPECT_TRUE(store.load_settings().restore_previous_session);

    // One more x makes the file cap + 1 bytes long, and that is enough to have it set aside.
    plant(BrowserFile::Settings, head + std::string(cap + 1 - head.size() - tail.size(), 'x') + tail);
    EXPECT_EQ(store.load_settings(), BrowserSettings{});
    EXPECT_TRUE(fs::exists(folder / set_aside_name(BrowserFile::Settings)));
}

TEST_F(BrowserStoreTest, ASettingsFileMissingAMemberIsSetAsideWhole) {
    plant(BrowserFile::Settings,
          R"({"schemaVersion":1,"settings":{"searchProvider":"google","restorePreviousSession":true,)"
          R"("bookmarkBarVisible":true,"showRecentOnNewTab":false,"askWhereToSave":false,"generalAutofill":false}})");
    // The planted file turns the bookmark bar on while the default is off, so this comparison
    // would fail if the members that are present were merged into the defaults.
    EXPECT_EQ(store.load_settings(), BrowserSettings{});
    EXPECT_EQ(names_in(folder), std::vector<std::string>{set_aside_name(BrowserFile::Settings)});
}

TEST_F(BrowserStoreTest, ASetAsideFileNeverReplacesAnEarlierOne) {
    plant(BrowserFile::History, "first damage");
    (void)store.load_history();
    plant(BrowserFile::History, "second damage");
    // The set-aside name is already taken, because the clock has not moved. The second file then
    // stays where it is, the load still gives an empty list, and the first damaged copy keeps its
    // content.
    EXPECT_TRUE(store.load_history().empty());
    EXPECT_EQ(read_text(folder / set_aside_name(BrowserFile::History)), "first damage");
    EXPECT_EQ(read_text(file(BrowserFile::History)), "second damage");
}

TEST_F(BrowserStoreTest, CountCapsKeepTheFirstRecords) {
    ASSERT_TRUE(store.save_history({history_of(12000), 1}));
    // The save already keeps the first 10,000; a file written by someone else with more
    // loads the first 10,000 too.
    EXPECT_EQ(store.load_history().size(), 10000U);
    std::string text = R"({"schemaVersion":1,"entries":[)";
    for (std::size_t i = 0; i < 12000; ++i)
        text += fmt::format(R"({}{{"id":"hs-{}","title":"","url":"u","displayUrl":"d","visitedAtUnixMs":{}}})",
                            i == 0 ? "" : ",", i, i);
    plant(BrowserFile::History, text + "]}");
    const auto loaded = store.load_history();
    ASSERT_EQ(loaded.size(), 10000U);
    // Entries are numbered from 0 in file order, so hs-9999 is the 10,000th and the cut removes
    // hs-10000 onwards.
    EXPECT_EQ(loaded.back().id.text(), "hs-9999");
}

TEST_F(BrowserStoreTest, CleansTheSessionAsItLoads) {
    std::string tabs;
    for (int i = 1; i <= 30; ++i) {
        const std::string url = i == 3    ? "file:///etc/passwd"
                                : i == 4  ? "HTTPS://upper.example/"
                                : i == 27 ? "https://never.example/"
                                          : fmt::format("https://t{}.example/", i);
        tabs += fmt::format(R"({}{{"title":"T\t{}\u0085","url":"{}","pinned":false}})", i == 1 ? "" : ",", i, url);
    }
    plant(BrowserFile::Session, R"({"schemaVersion":1,"activeIndex":5,"tabs":[)" + tabs + "]}");
    const SessionFile session = store.load_session();
    // The first 24 of the 30 tabs are taken, then tabs 3 and 4 are dropped for their addresses: 24
    // - 2 = 22. Filtering before the cap would leave 28 and then 24, and the count would be wrong.
    ASSERT_EQ(session.tabs.size(), 22U);
    // The title was written with an escaped tab and an escaped U+0085; both control characters are
    // removed and the rest is joined.
    EXPECT_EQ(session.tabs[0].title, "T1");
    EXPECT_EQ(session.tabs[2].url, "https://t5.example/");
    // An index below the number of tabs left (5 < 22) is kept as written and is not shifted for
    // the dropped tabs.
    EXPECT_EQ(session.active_index, 5U);

    // An index past the end becomes empty (3 with one tab), but 0 is accepted even for an empty
    // list. An absent index loads as empty without the file being set aside.
    const struct {
        std::string_view text;
        std::optional<std::uint64_t> active;
    } indexes[] = {
        {R"({"schemaVersion":1,"activeIndex":3,"tabs":[{"title":"","url":"https://a/","pinned":false}]})",
         std::nullopt},
        {R"({"schemaVersion":1,"activeIndex":0,"tabs":[]})", 0},
        {R"({"schemaVersion":1,"tabs":[]})", std::nullopt},
    };
    for (const auto& c : indexes) {
        SCOPED_TRACE(c.text);
        plant(BrowserFile::Session, std::string(c.text));
        EXPECT_EQ(store.load_session().active_index, c.active);
    }
}

TEST_F(BrowserStoreTest, CutsALongSessionTitleOnACharacterBoundary) {
    // Each é takes two bytes, so the title has 300 characters in 600 bytes and the expected 512
    // bytes hold exactly 256 whole ones.
    std::string title;
    while (title.size() < 600) title += "é";
    plant(BrowserFile::Session,
          fmt::format(R"({{"schemaVersion":1,"tabs":[{{"title":"{}","url":"https://a/","pinned":false}}]}})", title));
    const std::string loaded = store.load_session().tabs.at(0).title;
    EXPECT_EQ(loaded, title.substr(0, 512));
}

TEST_F(BrowserStoreTest, AFailedSaveLeavesTheOldFileAndNoTemporary) {
    const BrowserSettings old_settings{.bookmark_bar_visible = true};
    ASSERT_TRUE(store.save_settings({old_settings, 1}));
    const std::string old_text = read_text(file(BrowserFile::Settings));
    // One round for each file operation of a save. Clearing first keeps a fault from one round out
    // of the next.
    for (const FsOp op : {FsOp::Mkdir, FsOp::Open, FsOp::Write, FsOp::Fsync, FsOp::Rename}) {
        SCOPED_TRACE(faults::point_of(op));
        faults::clear();
        faults::fail_next(op, EIO);
        const auto saved = store.save_settings({BrowserSettings{.general_autofill = true}, 2});
        // A save with an outdated sequence returns success without writing, so this also shows
        // that sequence 2 is still attempted after earlier rounds failed with it.
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, BrowserStoreError::Kind::Io);
        EXPECT_EQ(read_text(file(BrowserFile::Settings)), old_text);
        // The exact list of names proves that no temporary file stays behind, whichever step
        // failed.
        EXPECT_EQ(names_in(folder), std::vector<std::string>{std::string(limits_of(BrowserFile::Settings).name)});
    }
}

TEST_F(BrowserStoreTest, AnOlderCopyNeverReplacesANewerOne) {
    ASSERT_TRUE(store.save_history({history_of(2), 7}));
    // Sequence 6 comes after 7 has been written: the call succeeds but leaves the file alone, so a
    // late writer gets no error for being overtaken.
    ASSERT_TRUE(store.save_history({history_of(1), 6}));
    EXPECT_EQ(store.load_history().size(), 2U);
    ASSERT_TRUE(store.save_history({history_of(3), 8}));
    EXPECT_EQ(store.load_history().size(), 3U);
    // Sequences are per file.
    ASSERT_TRUE(store.save_downloads({{}, 1}));
    EXPECT_TRUE(fs::exists(file(BrowserFile::Downloads)));
}

TEST_F(BrowserStoreTest, ListsPastTheirCapLoseTheirOldestEntriesAndBookmarksFail) {
    // 600 entries of about 8 kB pass the 4 MiB cap: the newest that fit are kept.
    const auto history = history_of(600, 8000);
    ASSERT_TRUE(store.save_history({history, 1}));
    const std::string text = read_text(file(BrowserFile::History));
    EXPECT_LE(text.size(), limits_of(BrowserFile::History).max_bytes);
    const auto kept = store.load_history();
    // 600 titles of 8000 bytes make 4.8 million bytes against 4,194,304, so somewhat over 500
    // entries fit. The bounds are loose because the other fields add to each entry.
    ASSERT_GT(kept.size(), 500U);
    ASSERT_LT(kept.size(), 600U);
    EXPECT_EQ(kept.front(), history.front());

    SessionFile session{20, {}};
    for (int i = 0; i < 24; ++i) session.tabs.push_back({std::string(20000, 's'), "https://a/", false});
    ASSERT_TRUE(store.save_session({session, 1}));
    const SessionFile saved = store.load_session();
    // Titles are measured at their full 20,000 bytes, as the 512-byte cut happens on loading.
    // Thirteen tabs fit, and the active index 20 then points past the end and is dropped.
    EXPECT_EQ(saved.tabs.size(), 13U);
    EXPECT_EQ(saved.active_index, std::nullopt);

    // About 1.2 million bytes of titles. Bookmarks are not shortened to fit as history and
    // sessions are: the save is refused and no file appears.
    std::vector<Bookmark> bookmarks(2, Bookmark{.id = BookmarkId::made("bm-1"), .title = std::string(600000, 'b')});
    const auto refused = store.save_bookmarks({bookmarks, 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, BrowserStoreError::Kind::TooLarge);
    EXPECT_FALSE(fs::exists(file(BrowserFile::Bookmarks)));
}

TEST_F(BrowserStoreTest, APoisonedStorageLockGivesDefaultsAndRefusesSaves) {
    ASSERT_TRUE(store.save_settings({BrowserSettings{.general_autofill = true}, 1}));
    store.poison_for_test();
    // The saved file is intact and has autofill on, so getting the defaults shows that the load
    // did not use it once the lock was poisoned.
    EXPECT_EQ(store.load_settings(), BrowserSettings{});
    const auto refused = store.save_settings({BrowserSettings{}, 2});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, BrowserStoreError::Kind::LockPoisoned);
}

TEST_F(BrowserStoreTest, PurgesThePrivateProfilesAndRemovesTheNormalOne) {
    fs::create_directories(store.private_profile_folder("00000000000000aa") / "Cache");
    // A plain file directly in the private folder, next to the profile folders, must go too.
    write_text(folder / "private" / "stray", "x");
    fs::create_directories(store.normal_profile_folder() / "Cookies");
    store.purge_private_profiles();
    // The private folder itself has to remain, since is_empty throws for a path that does not
    // exist.
    EXPECT_TRUE(fs::is_empty(folder / "private"));
    EXPECT_TRUE(store.remove_normal_profile());
    EXPECT_FALSE(fs::exists(store.normal_profile_folder()));
    // Removing the normal profile takes away its own folder and leaves the parent.
    EXPECT_TRUE(fs::exists(folder / "webview2"));
}

}  // namespace
}  // namespace zelvo::browser
