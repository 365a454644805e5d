// Bookmarks, history and settings: the runtime's operations on the user's kept data.
#include <algorithm>
#include <utility>

#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "modules/browser/address.hpp"
#include "modules/browser/browser_runtime.hpp"

namespace zelvo::browser {
namespace {

constexpr std::size_t max_folder_bytes = 128;

// The cleaned folder label; none when nothing is left of it.
std::optional<std::string> clean_folder(std::optional<std::string_view> folder) {
    // A label that cleans to nothing gives the same result as no label at all, so a stored
    // bookmark does not carry an empty folder name.
    if (!folder) return std::nullopt;
    std::string cleaned = clean_display_text(*folder, max_folder_bytes);
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

// The pointer leads into the state's own vector. It is good only while the caller holds the lock
// and adds or erases no bookmark, so it must not be kept past the locked block.
Bookmark* find_bookmark(BrowserState& state, const BookmarkId& id) {
    const auto found = std::ranges::find(state.bookmarks, id, &Bookmark::id);
    return found == state.bookmarks.end() ? nullptr : &*found;
}

}  // namespace

// The address is checked before the lock is taken, the list is changed and copied under it, and
// the file is written after it is released. An address already in the list is no error: the stored
// bookmark comes back as it is, and the title and folder given here are ignored.
auto BrowserRuntime::add_bookmark(std::string_view title, std::string_view url, std::optional<std::string_view> folder)
    -> Result<Bookmark> {
    const auto address = validate_navigable_url(url);
    if (!address) return std::unexpected(BrowserRuntimeError::Address{address.error()});
    Bookmark added;
    FileCopy<std::vector<Bookmark>> copy;
    {
        auto state = TRY(lock());
        if (state->bookmarks.size() >= max_bookmarks) return std::unexpected(BrowserRuntimeError::BookmarkLimit{});
        // The normalized form of the address is both looked up and stored, so two spellings that
        // normalize alike count as one bookmark.
        const std::string text = address->href();
        if (const auto existing = std::ranges::find(state->bookmarks, text, &Bookmark::url);
            existing != state->bookmarks.end())
            return *existing;
        added = Bookmark{.id = BookmarkId::made(state->ids.next(bookmark_id_prefix)),
                         .title = clean_display_text(title, max_title_bytes),
                         .url = text,
                         .display_url = address_without_credentials(*address),
                         .folder = clean_folder(folder),
                         .created_at_unix_ms = now_ms()};
        state->bookmarks.push_back(added);
        ++state->revision;
        // The copy is taken in the same locked block as the change and its revision, so it holds
        // exactly this state and the slow write needs no lock.
        copy = state->copy_bookmarks();
    }
    // The undo erases by comparing the whole bookmark. If another call has edited it since,
    // nothing matches, the count is 0 and the newer version stays.
    TRY_VOID(write_bookmarks_or_undo(copy,
                                     [&added](BrowserState& state) { return std::erase(state.bookmarks, added) > 0; }));
    return added;
}

// Only the title and the folder are replaced; passing no folder takes the bookmark out of its
// folder. The versions before and after the edit are kept so that a refused write can be taken
// back.
auto BrowserRuntime::update_bookmark(const BookmarkId& id, std::string_view title,
                                     std::optional<std::string_view> folder) -> Result<BrowserSnapshot> {
    Bookmark before;
    Bookmark after;
    FileCopy<std::vector<Bookmark>> copy;
    {
        auto state = TRY(lock());
        Bookmark* bookmark = find_bookmark(*state, id);
        if (bookmark == nullptr) return std::unexpected(BrowserRuntimeError::BookmarkNotFound{});
        before = *bookmark;
        bookmark->title = clean_display_text(title, max_title_bytes);
        bookmark->folder = clean_folder(folder);
        after = *bookmark;
        ++state->revision;
        copy = state->copy_bookmarks();
    }
    // The bookmark is looked up again by id, because the lock was released and the earlier pointer
    // may no longer be valid. The old version returns only if the entry still equals what this
    // call wrote, so a later edit or deletion is not overwritten.
    TRY_VOID(write_bookmarks_or_undo(copy, [&](BrowserState& state) {
        Bookmark* bookmark = find_bookmark(state, id);
        if (bookmark == nullptr || *bookmark != after) return false;
        *bookmark = before;
        return true;
    }));
    return snapshot();
}

auto BrowserRuntime::delete_bookmark(const BookmarkId& id) -> Result<BrowserSnapshot> {
    FileCopy<std::vector<Bookmark>> copy;
    {
        auto state = TRY(lock());
        // Deleting an unknown id succeeds without a new revision or a write. The snapshot is made
        // from the state already locked here.
        if (std::erase_if(state->bookmarks, [&id](const Bookmark& b) { return b.id == id; }) == 0)
            return snapshot_of(*state);
        ++state->revision;
        copy = state->copy_bookmarks();
    }
    // No undo goes with this write: when it fails, the caller gets the error.
    TRY_VOID(write_bookmarks(copy));
    return snapshot();
}

// The undo runs under a lock taken here, so callers leave their own locked block first. It must
// return true only if it changed the state. The caller gets the storage error whether or not the
// change was taken back; after any failure other than TooLarge the change stays in memory.
auto BrowserRuntime::write_bookmarks_or_undo(const FileCopy<std::vector<Bookmark>>& copy,
                                             const std::function<bool(BrowserState&)>& undo) -> Result<void> {
    const auto saved = store_->save_bookmarks(copy);
    if (saved) return {};
    // A change that can never be written is taken back, so that every later save of the
    // bookmarks does not fail with it.
    if (saved.error().kind == BrowserStoreError::Kind::TooLarge) {
        auto state = TRY(lock());
        // Taking a change back is itself a change, so the revision goes up again and does not
        // return to its old number.
        if (undo(*state)) ++state->revision;
    }
    return std::unexpected(BrowserRuntimeError::Storage{describe(saved.error())});
}

auto BrowserRuntime::bookmarks() -> Result<std::vector<Bookmark>> {
    auto state = TRY(lock());
    return state->bookmarks;
}

auto BrowserRuntime::downloads() -> Result<std::vector<DownloadRecord>> {
    auto state = TRY(lock());
    return std::vector<DownloadRecord>(state->downloads.begin(), state->downloads.end());
}

// Finds entries whose title or shown address contains the query, ignoring case, in the order the
// history holds them. A query that is empty or only whitespace matches every entry, so it lists
// the history up to the limit.
auto BrowserRuntime::query_history(std::string_view query, std::uint64_t limit) -> Result<std::vector<HistoryEntry>> {
    const std::string wanted = unicode_lower(trim_unicode_whitespace(query));
    const std::uint64_t most = std::min<std::uint64_t>(limit, max_history_entries);
    auto state = TRY(lock());
    std::vector<HistoryEntry> found;
    for (const HistoryEntry& entry : state->history) {
        // Tested before the entry is looked at, so a limit of 0 gives an empty list. With a limit
        // of 2, the loop stops at the first entry after the second match.
        if (found.size() >= most) break;
        if (wanted.empty() || unicode_lower(entry.title).find(wanted) != std::string::npos ||
            unicode_lower(entry.display_url).find(wanted) != std::string::npos)
            found.push_back(entry);
    }
    return found;
}

auto BrowserRuntime::clear_history(std::optional<std::uint64_t> expected_revision) -> Result<BrowserSnapshot> {
    FileCopy<std::vector<HistoryEntry>> copy;
    {
        auto state = TRY(lock());
        // A mismatch returns here, before anything is cleared, so a caller with an outdated view
        // does not wipe entries it has not seen.
        TRY_VOID(check_revision(*state, expected_revision));
        state->history.clear();
        ++state->revision;
        copy = state->copy_history();
    }
    TRY_VOID(write_history(copy));
    return snapshot();
}

// An unknown id is no error: nothing is erased, but the revision still goes up and the history is
// still written.
auto BrowserRuntime::delete_history_entry(const HistoryId& id) -> Result<BrowserSnapshot> {
    FileCopy<std::vector<HistoryEntry>> copy;
    {
        auto state = TRY(lock());
        std::erase_if(state->history, [&id](const HistoryEntry& entry) { return entry.id == id; });
        ++state->revision;
        copy = state->copy_history();
    }
    TRY_VOID(write_history(copy));
    return snapshot();
}

auto BrowserRuntime::settings() -> Result<BrowserSettings> {
    auto state = TRY(lock());
    return state->settings;
}

auto BrowserRuntime::save_settings(const BrowserPreferences& preferences,
                                   std::optional<std::uint64_t> expected_revision) -> Result<BrowserSnapshot> {
    BrowserSettings settings{
        .search_provider = preferences.search_provider,
        .custom_search_template = preferences.custom_search_template,
        .tracking_prevention = preferences.tracking_prevention,
        .restore_previous_session = preferences.restore_previous_session,
        .bookmark_bar_visible = preferences.bookmark_bar_visible,
        .show_recent_on_new_tab = preferences.show_recent_on_new_tab,
        .ask_where_to_save = preferences.ask_where_to_save,
        .general_autofill = preferences.general_autofill,
    };
    {
        auto state = TRY(lock());
        TRY_VOID(check_revision(*state, expected_revision));
        // The preferences carry no download directory, so the current one is brought over;
        // otherwise saving would put it back to its default.
        settings.download_directory = state->settings.download_directory;
    }
    // The revision is checked again in there, since the lock is free between the two blocks and
    // another change may come in.
    return apply_settings(std::move(settings), expected_revision);
}

// Default settings replace everything, the download directory included, and no revision is
// expected.
auto BrowserRuntime::reset_settings() -> Result<BrowserSnapshot> { return apply_settings({}, std::nullopt); }

auto BrowserRuntime::apply_settings(BrowserSettings settings, std::optional<std::uint64_t> expected_revision)
    -> Result<BrowserSnapshot> {
    if (settings.search_provider == SearchProvider::Custom) {
        // A missing template is checked as empty text, so the validator decides on it. What is
        // stored is the text the validator returns, not the text as given.
        auto checked = validate_custom_search_template(settings.custom_search_template.value_or(""));
        if (!checked) return std::unexpected(BrowserRuntimeError::SearchTemplate{checked.error()});
        settings.custom_search_template = std::move(*checked);
    } else {
        // A template is kept only along with the custom provider; one left over from an earlier
        // choice is dropped.
        settings.custom_search_template.reset();
    }
    std::vector<SurfaceCommand> commands;
    FileCopy<BrowserSettings> copy;
    {
        auto state = TRY(lock());
        TRY_VOID(check_revision(*state, expected_revision));
        // Must be compared before the move below, which overwrites the old level. Later code reads
        // the level from the state, because the settings parameter has been moved from.
        const bool level_changed = state->settings.tracking_prevention != settings.tracking_prevention;
        state->settings = std::move(settings);
        ++state->revision;
        if (level_changed)
            for (const auto& [id, tab] : state->tabs)
                if (tab.surface_label)
                    commands.push_back({.kind = SurfaceCommand::Kind::SetTrackingPrevention,
                                        .label = *tab.surface_label,
                                        .level = state->settings.tracking_prevention});
        copy = state->copy_settings();
    }
    // Web views get the new level before the file is written, so a failed write returns an error
    // while the new settings are already in effect.
    send(commands);
    TRY_VOID(write_settings(copy));
    return snapshot();
}

}  // namespace zelvo::browser
