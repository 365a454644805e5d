// Bookmarks, history and settings through the runtime, with their files.
#include <cerrno>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "browser_fixture.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;
namespace event = platform::browser_event;
using testing::read_text;
using testing::write_text;

using BrowserUserDataTest = BrowserFixture;

// A bookmarks file of `count` bookmarks, the first titled "t"; with `short_of_cap`, the last
// title is padded until the file is that many bytes short of its cap.
void plant_bookmarks(const fs::path& folder, std::size_t count, std::optional<std::size_t> short_of_cap = {}) {
    // Builds the whole file text with a last title of the given length. The other titles stay one
    // letter long, so the size of the text depends on that length alone. Doubled braces in the
    // pattern are fmt's way to write a single one.
    const auto text_with = [count](std::size_t last_title) {
        std::string text = R"({"schemaVersion":1,"bookmarks":[)";
        for (std::size_t i = 0; i < count; ++i)
            text += fmt::format(
                R"({}{{"id":"bm-{}","title":"{}","url":"https://b{}.example/","displayUrl":"b{}.example","folder":null,"createdAtUnixMs":1}})",
                i == 0 ? "" : ",", i, std::string(i + 1 == count ? last_title : 1, 't'), i, i);
        return text + "]}";
    };
    std::string text = text_with(1);
    if (short_of_cap) {
        const std::size_t wanted = limits_of(BrowserFile::Bookmarks).max_bytes - *short_of_cap;
        // Each added letter is one byte, so the growth needed is the wanted size less the size
        // with one letter. If that text has 1200 bytes and 5000 are wanted, the title gets 1 +
        // 5000 - 1200 = 3801 letters. The subtraction is unsigned, so the text with one letter
        // must not be longer than the wanted size.
        text = text_with(1 + wanted - text.size());
    }
    // The tests plant this file before build(), so the folder may not exist yet.
    fs::create_directories(folder);
    write_text(folder / "bookmarks-v1.json", text);
}

TEST_F(BrowserUserDataTest, AddsABookmarkOnceAndWritesIt) {
    build();
    // The title loses its outer blanks and newline, and a folder of blanks counts as none. In the
    // address the host becomes lower case and the default port 443 goes; the user and password
    // stay in the stored address but are left out of the displayed one.
    const auto added = runtime->add_bookmark("  Exemplo\n ", "https://user:pw@Example.com:443/a", "   ");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->id.text().substr(0, 3), "bm-");
    EXPECT_EQ(added->title, "Exemplo");
    EXPECT_EQ(added->url, "https://user:pw@example.com/a");
    EXPECT_EQ(added->display_url, "https://example.com/a");
    EXPECT_EQ(added->folder, std::nullopt);
    EXPECT_EQ(added->created_at_unix_ms, 1'700'000'000'000);
    EXPECT_EQ(store->load_bookmarks(), std::vector<Bookmark>{*added});

    const std::uint64_t before = revision();
    // With the file gone, a write by the next call would show as a new file. Its absence
    // afterwards proves that the duplicate was not saved again.
    fs::remove(folder / "bookmarks-v1.json");
    // Duplicates are found by the cleaned address: this is the form the first one was stored in.
    // The existing bookmark comes back unchanged, and the new title and folder are ignored.
    const auto again = runtime->add_bookmark("Other title", "https://user:pw@example.com/a", "Pasta");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *added);
    EXPECT_EQ(revision(), before);
    EXPECT_FALSE(fs::exists(folder / "bookmarks-v1.json"));

    EXPECT_TRUE(holds<BrowserRuntimeError::Address>(runtime->add_bookmark("t", "ftp://a.example/", std::nullopt)));
}

TEST_F(BrowserUserDataTest, RefusesThe2001stBookmark) {
    plant_bookmarks(folder, 2000);
    build();
    // The address is not among the planted ones, so the call cannot end early as a duplicate and
    // has to meet the limit.
    const auto refused = runtime->add_bookmark("t", "https://new.example/", std::nullopt);
    ASSERT_TRUE(holds<BrowserRuntimeError::BookmarkLimit>(refused));
    EXPECT_EQ(refused.error().to_message(), "You already have 2000 bookmarks saved. Delete one before adding another.");
}

TEST_F(BrowserUserDataTest, TakesBackABookmarkChangeTheFileCannotHold) {
    plant_bookmarks(folder, 10, 100);
    build();
    // Confirms that the planted file was accepted with its very long last title; otherwise the
    // refusals below would prove nothing about the size cap.
    ASSERT_EQ(runtime->bookmarks()->size(), 10U);
    const std::uint64_t before = revision();
    // The file has 100 bytes to spare and this title alone needs 512, so the new text goes over
    // the cap and the write is refused.
    const auto refused = runtime->add_bookmark(std::string(512, 'x'), "https://new.example/", std::nullopt);
    ASSERT_TRUE(holds<BrowserRuntimeError::Storage>(refused));
    EXPECT_EQ(runtime->bookmarks()->size(), 10U);
    EXPECT_EQ(revision(), before + 2);  // the change, and its undoing

    const BookmarkId first = runtime->bookmarks()->front().id;
    // An update is taken back as a whole: both the title and the folder return to what they were.
    ASSERT_TRUE(holds<BrowserRuntimeError::Storage>(runtime->update_bookmark(first, std::string(600, 'y'), "F")));
    EXPECT_EQ(runtime->bookmarks()->front().title, "t");
    EXPECT_EQ(runtime->bookmarks()->front().folder, std::nullopt);
    // File and memory still agree, so a refused write leaves the earlier file in place.
    EXPECT_EQ(store->load_bookmarks(), runtime->bookmarks().value());
}

TEST_F(BrowserUserDataTest, UpdatesAndDeletesBookmarks) {
    build();
    const Bookmark added = runtime->add_bookmark("A", "https://a.example/", "Folder").value();
    // Giving no folder clears the old one and does not mean "leave as it is". The address cannot
    // be changed this way.
    ASSERT_TRUE(runtime->update_bookmark(added.id, "B", std::nullopt));
    const Bookmark updated = runtime->bookmarks()->at(0);
    EXPECT_EQ(updated.title, "B");
    EXPECT_EQ(updated.folder, std::nullopt);
    EXPECT_EQ(updated.url, added.url);
    EXPECT_EQ(store->load_bookmarks(), std::vector<Bookmark>{updated});
    EXPECT_TRUE(holds<BrowserRuntimeError::BookmarkNotFound>(
        runtime->update_bookmark(BookmarkId::made("bm-0"), "x", std::nullopt)));

    const std::uint64_t before = revision();
    // Deleting an unknown bookmark succeeds without a revision step, while updating one is an
    // error.
    ASSERT_TRUE(runtime->delete_bookmark(BookmarkId::made("bm-0")));
    EXPECT_EQ(revision(), before);
    ASSERT_TRUE(runtime->delete_bookmark(added.id));
    EXPECT_EQ(revision(), before + 1);
    EXPECT_TRUE(store->load_bookmarks().empty());
}

TEST_F(BrowserUserDataTest, QueriesClearsAndDeletesHistory) {
    // Saved before build(), so that the runtime starts with these entries, newest first.
    ASSERT_TRUE(store->save_history({{{HistoryId::made("hs-3"), "Receitas de Bolo", "https://c/", "c/", 3},
                                      {HistoryId::made("hs-2"), "Notícias", "https://b/", "bolo.example/", 2},
                                      {HistoryId::made("hs-1"), "Mapa", "https://a/", "a/", 1}},
                                     1}));
    build();
    const auto ids = [](const std::vector<HistoryEntry>& entries) {
        std::vector<std::string> texts;
        for (const HistoryEntry& entry : entries) texts.push_back(entry.id.text());
        return texts;
    };
    // The search text is trimmed and compared without regard to case. The first entry matches by
    // its title, the second by its displayed address "bolo.example/", as its title and address
    // lack the word.
    EXPECT_EQ(ids(runtime->query_history("  BOLO ", 10).value()), (std::vector<std::string>{"hs-3", "hs-2"}));
    // An empty search matches every entry, and the limit then keeps the first two of three. A
    // limit far above the number of entries is accepted too.
    EXPECT_EQ(ids(runtime->query_history("", 2).value()), (std::vector<std::string>{"hs-3", "hs-2"}));
    EXPECT_EQ(runtime->query_history("", 50000)->size(), 3U);

    const std::uint64_t before = revision();
    // Unlike an unknown bookmark, an unknown history entry still moves the revision by one when
    // deleted.
    ASSERT_TRUE(runtime->delete_history_entry(HistoryId::made("hs-9")));
    EXPECT_EQ(revision(), before + 1);
    ASSERT_TRUE(runtime->delete_history_entry(HistoryId::made("hs-2")));
    EXPECT_EQ(ids(store->load_history()), (std::vector<std::string>{"hs-3", "hs-1"}));

    EXPECT_TRUE(holds<BrowserRuntimeError::StaleRevision>(runtime->clear_history(revision() - 1)));
    ASSERT_TRUE(runtime->clear_history(revision()));
    EXPECT_TRUE(store->load_history().empty());
}

TEST_F(BrowserUserDataTest, SavesSettingsByTheirRules) {
    // The download folder is not part of the preferences saved below, so it has to survive that
    // save. The reset at the end clears it.
    ASSERT_TRUE(store->save_settings({BrowserSettings{.download_directory = "/srv/down"}, 1}));
    build();
    // Opens a web view, as a change of tracking prevention is sent to it and could not be observed
    // otherwise.
    const TabId tab = live_tab(show_workspace());
    (void)tab;
    const std::string label = surface->creations().at(0).surface_id;

    // A template is given although the provider is not Custom; the save succeeds and drops it.
    BrowserPreferences google{.search_provider = SearchProvider::Google,
                              .custom_search_template = "https://s.example/?q={query}",
                              .tracking_prevention = TrackingPrevention::Balanced,
                              .bookmark_bar_visible = true};
    // Clears what was recorded while the tab was set up, because the whole list of tracking calls
    // is compared below.
    surface->clear_calls();
    ASSERT_TRUE(runtime->save_settings(google, std::nullopt));
    BrowserSettings saved = runtime->settings().value();
    EXPECT_EQ(saved.custom_search_template, std::nullopt);
    EXPECT_EQ(saved.download_directory, "/srv/down");
    EXPECT_TRUE(saved.bookmark_bar_visible);
    EXPECT_TRUE(surface->calls_of("set_tracking_prevention").empty());
    EXPECT_EQ(store->load_settings(), saved);

    BrowserPreferences custom = google;
    custom.search_provider = SearchProvider::Custom;
    // Apart from its scheme this template equals the one above, so http in place of https is what
    // gets it refused.
    custom.custom_search_template = "http://s.example/?q={query}";
    const std::uint64_t before = revision();
    EXPECT_TRUE(holds<BrowserRuntimeError::SearchTemplate>(runtime->save_settings(custom, std::nullopt)));
    EXPECT_EQ(revision(), before);
    EXPECT_TRUE(holds<BrowserRuntimeError::StaleRevision>(runtime->save_settings(google, before - 1)));

    google.tracking_prevention = TrackingPrevention::Strict;
    // The number read before the two refusals is still current, which shows again that they
    // changed nothing. Going from Balanced to Strict sends one call to the open web view, whereas
    // saving Balanced sent none.
    ASSERT_TRUE(runtime->save_settings(google, before));
    EXPECT_EQ(surface->calls_of("set_tracking_prevention"),
              (std::vector<platform::SurfaceCall>{{"set_tracking_prevention", label, "strict"}}));

    ASSERT_TRUE(runtime->reset_settings());
    EXPECT_EQ(runtime->settings().value(), BrowserSettings{});
    EXPECT_EQ(store->load_settings(), BrowserSettings{});
}

TEST_F(BrowserUserDataTest, AFailedWriteKeepsTheChangeInMemory) {
    build();
    // Armed after build(), so that the reset is the next rename to meet it. It works once, and the
    // second reset gets through.
    faults::fail_next(faults::FsOp::Rename, ENOSPC);
    const auto refused = runtime->reset_settings();
    ASSERT_TRUE(holds<BrowserRuntimeError::Storage>(refused));
    EXPECT_EQ(refused.error().to_message(), "Could not save the browser data.");
    // An absolute number, so it also counts what build() leaves behind; a further revision step
    // there would change it.
    EXPECT_EQ(revision(), 2U);
    // The file gets its final name by the rename, so a failed one leaves nothing under that name.
    EXPECT_FALSE(fs::exists(folder / "settings-v1.json"));
    ASSERT_TRUE(runtime->reset_settings());
    EXPECT_TRUE(fs::exists(folder / "settings-v1.json"));
}

}  // namespace
}  // namespace zelvo::browser
