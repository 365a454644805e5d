#pragma once
// The browser's five data files in its own folder (the data folder's "browser"): settings,
// bookmarks, history, downloads and the last session, each one compact JSON object that
// starts with "schemaVersion": 1, and the folders of the engine's profiles beside them.
//
// Loading never fails: a missing file gives the defaults; a file past its byte cap, one that
// does not read as its document (a broken record or identifier, a repeated key, text after
// the value, a byte-order mark) or one of another schemaVersion is set aside as
// "<file>.corrupt-<Unix ms>" (never over an earlier one) and gives the defaults. Keys a
// record does not know are skipped, and a record may be given as an array of its values.
//
// Saving writes the whole file through a temporary file, flushed and renamed, under the
// storage lock, which guards no data and only serialises the disk work. Every copy handed
// to a save carries its file's sequence number, taken when the copy was: a copy older than
// the last one written is skipped, so a slow save never puts back what a later one replaced.
// A history, download list or session that would pass its byte cap loses its oldest entries
// (history, downloads) or its last tabs (session) until it fits; settings and bookmarks past
// their cap fail with TooLarge.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/poisonable.hpp"
#include "modules/browser/browser_state_json.hpp"

namespace zelvo::browser {

enum class BrowserFile : std::uint8_t { Settings, Bookmarks, History, Downloads, Session };
inline constexpr std::size_t browser_file_count = 5;

struct BrowserFileLimits {
    std::string_view name;    // "history-v1.json"
    std::uint64_t max_bytes;  // inclusive
    std::size_t max_records;  // 0: no cap
};
[[nodiscard]] const BrowserFileLimits& limits_of(BrowserFile file);

struct SessionTab {
    std::string title;
    std::string url;
    bool pinned = false;
    friend bool operator==(const SessionTab&, const SessionTab&) = default;
};

struct SessionFile {
    std::optional<std::uint64_t> active_index{};  // the active tab's place in `tabs`
    std::vector<SessionTab> tabs{};
    friend bool operator==(const SessionFile&, const SessionFile&) = default;
};

struct BrowserStoreError {
    enum class Kind { Io, Encode, TooLarge, LockPoisoned };
    Kind kind;
    std::string detail{};  // for logs: the system's error, the encoder's text, the cap

    friend bool operator==(const BrowserStoreError&, const BrowserStoreError&) = default;
};
[[nodiscard]] std::string describe(const BrowserStoreError& error);

// A copy of one file's records, numbered by the runtime as it took it (from 1 up, per file).
template <class T>
struct FileCopy {
    T records;
    std::uint64_t sequence = 0;
};

class BrowserStore {
public:
    // `clock` gives the Unix milliseconds of set-aside names.
    BrowserStore(std::filesystem::path folder, std::shared_ptr<const Clock> clock);

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

    [[nodiscard]] BrowserSettings load_settings();
    [[nodiscard]] std::vector<Bookmark> load_bookmarks();
    [[nodiscard]] std::vector<HistoryEntry> load_history();
    [[nodiscard]] std::vector<DownloadRecord> load_downloads();
    // At most 24 tabs, only http and https addresses, cleaned titles; an active index past
    // the tabs left is dropped.
    [[nodiscard]] SessionFile load_session();

    [[nodiscard]] std::expected<void, BrowserStoreError> save_settings(const FileCopy<BrowserSettings>& copy);
    [[nodiscard]] std::expected<void, BrowserStoreError> save_bookmarks(const FileCopy<std::vector<Bookmark>>& copy);
    [[nodiscard]] std::expected<void, BrowserStoreError> save_history(const FileCopy<std::vector<HistoryEntry>>& copy);
    [[nodiscard]] std::expected<void, BrowserStoreError> save_downloads(
        const FileCopy<std::vector<DownloadRecord>>& copy);
    [[nodiscard]] std::expected<void, BrowserStoreError> save_session(const FileCopy<SessionFile>& copy);

    // Removes everything inside the "private" folder, skipping what cannot be removed.
    void purge_private_profiles() const;
    // Removes the normal profile's folder ("webview2/normal") with its content; false when
    // that failed.
    [[nodiscard]] bool remove_normal_profile() const;

    // The profile folders the engine keeps its data in.
    [[nodiscard]] std::filesystem::path normal_profile_folder() const;
    [[nodiscard]] std::filesystem::path private_profile_folder(std::string_view session_key) const;
    // Whether anything is left inside the "private" folder.
    [[nodiscard]] bool has_private_profiles() const;

    // Test hook: poisons the storage lock.
    void poison_for_test() { written_.poison_for_test(); }

private:
    template <class Document>
    [[nodiscard]] std::optional<Document> load(BrowserFile file);
    [[nodiscard]] std::expected<void, BrowserStoreError> write(BrowserFile file, std::uint64_t sequence,
                                                               const std::string& text);
    void set_aside(const std::filesystem::path& path) const;

    std::filesystem::path folder_;
    std::shared_ptr<const Clock> clock_;
    // The sequence number of the copy last written, per file.
    Poisonable<std::array<std::uint64_t, browser_file_count>> written_{};
};

}  // namespace zelvo::browser
