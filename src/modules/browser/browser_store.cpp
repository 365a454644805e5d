/*
 * Reads and writes the browser's data files and manages the profile folders beside them. On the
 * way in, the typed load methods go through one template that holds the storage lock, reads within
 * the byte cap, parses and checks the version, then trim the result to the record cap. On the way
 * out, each save encodes its copy to text without the lock and hands it to write, which drops
 * stale copies by sequence number. Both directions take names and caps from one table, so a list
 * cut to fit when saved is within the caps when loaded again.
 */
#include "modules/browser/browser_store.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/documents.hpp"
#include "core/file_ops.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "modules/browser/address.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;

// The rows stand in the order of BrowserFile, because limits_of uses the enum's value as the
// index: Session is 4, so it gets the fifth row. A new file needs its enum value, its row and
// browser_file_count changed together. The byte caps run from 32 KiB for the settings to 4 MiB for
// the history.
constexpr std::array<BrowserFileLimits, browser_file_count> file_limits = {{
    {"settings-v1.json", 0x8000, 0},
    {"bookmarks-v1.json", 0x100000, 2000},
    {"history-v1.json", 0x400000, 10000},
    {"downloads-v1.json", 0x80000, 500},
    {"session-v1.json", 0x40000, 24},
}};

constexpr std::size_t max_session_title_bytes = 512;
// One level more than the data files' records need; deeper nesting is refused.
constexpr json::ParseLimits file_parse_limits{.max_depth = 128};

// ---- The documents as they are read ----

struct SettingsDocument {
    // Zero is not an accepted version: load takes 1 alone, so a document whose version was not
    // filled in is refused.
    std::uint32_t schema_version = 0;
    BrowserSettings settings{};
};
constexpr auto json_record(json::For<SettingsDocument>) {
    using D = SettingsDocument;
    // These document records serve reading. Saving builds the outer object as text by hand, so a
    // key renamed here must be renamed in the matching save or encode function too, or the next
    // load will not find it.
    return json::record("SettingsFile", field("schemaVersion", &D::schema_version), field("settings", &D::settings))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

struct BookmarksDocument {
    std::uint32_t schema_version = 0;
    std::vector<Bookmark> bookmarks{};
};
constexpr auto json_record(json::For<BookmarksDocument>) {
    using D = BookmarksDocument;
    return json::record("BookmarksFile", field("schemaVersion", &D::schema_version), field("bookmarks", &D::bookmarks))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

struct HistoryDocument {
    std::uint32_t schema_version = 0;
    std::vector<HistoryEntry> entries{};
};
constexpr auto json_record(json::For<HistoryDocument>) {
    using D = HistoryDocument;
    // The list's key is "entries", not "history"; save_history passes the same word to
    // encode_list.
    return json::record("HistoryFile", field("schemaVersion", &D::schema_version), field("entries", &D::entries))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

struct DownloadsDocument {
    std::uint32_t schema_version = 0;
    std::vector<DownloadRecord> downloads{};
};
constexpr auto json_record(json::For<DownloadsDocument>) {
    using D = DownloadsDocument;
    return json::record("DownloadsFile", field("schemaVersion", &D::schema_version), field("downloads", &D::downloads))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

}  // namespace

// This one stands outside the unnamed namespace because SessionTab is declared in the header:
// argument-dependent lookup searches a type's own namespace and does not look into an unnamed one
// nested in it. It also serves both directions, since encode_each turns each tab into JSON through
// to_value.
constexpr auto json_record(json::For<SessionTab>) {
    return json::record("SessionTab", field("title", &SessionTab::title), field("url", &SessionTab::url),
                        field("pinned", &SessionTab::pinned))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

namespace {

struct SessionDocument {
    std::uint32_t schema_version = 0;
    // Empty when the file holds null, which encode_session writes when there is no active tab
    // among those saved.
    std::optional<std::uint64_t> active_index{};
    std::vector<SessionTab> tabs{};
};
constexpr auto json_record(json::For<SessionDocument>) {
    using D = SessionDocument;
    return json::record("SessionFile", field("schemaVersion", &D::schema_version),
                        field("activeIndex", &D::active_index), field("tabs", &D::tabs))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

template <class T>
void keep_first(std::vector<T>& records, std::size_t cap) {
    // The tail is what goes, so lists kept newest first lose their oldest records. A cap of 0
    // would empty the list here rather than mean "no cap"; the settings row, which has that 0, is
    // not used with this function.
    if (records.size() > cap) records.resize(cap);
}

// ---- Encoding ----

// Each record's compact JSON, in order.
template <class T>
std::expected<std::vector<std::string>, BrowserStoreError> encode_each(const std::vector<T>& records, std::size_t cap) {
    std::vector<std::string> encoded;
    encoded.reserve(std::min(records.size(), cap));
    for (const T& record : records) {
        // Stopping before the encoding means that a record past the cap costs nothing and cannot
        // fail the save. One within the cap that cannot be encoded fails the whole save, so no
        // file is written with a gap in it.
        if (encoded.size() == cap) break;
        auto text = json::write_compact(json::to_value(record));
        if (!text) return std::unexpected(BrowserStoreError{BrowserStoreError::Kind::Encode, text.error()});
        encoded.push_back(std::move(*text));
    }
    return encoded;
}

// How many of the first items fit, joined by commas, beside `frame` bytes within `max_bytes`.
std::size_t fitting_count(const std::vector<std::string>& items, std::size_t frame, std::uint64_t max_bytes) {
    // With a frame of 30 bytes, a cap of 50 and items of 9 bytes, the size runs 39, 49, 59, so two
    // items fit. The first item that does not fit ends the count even if a later, shorter one
    // would: what is kept must be an unbroken run from the front. A text of exactly max_bytes
    // still fits.
    std::uint64_t size = frame;
    std::size_t count = 0;
    for (const std::string& item : items) {
        // Each item but the first brings a comma, matching what join_list writes.
        size += item.size() + (count == 0 ? 0 : 1);
        if (size > max_bytes) break;
        ++count;
    }
    return count;
}

// `head`, the first `count` items joined by commas, and `tail`.
std::string join_list(std::string_view head, const std::vector<std::string>& items, std::size_t count,
                      std::string_view tail) {
    // Adding count reserves one byte per comma, one more than needed when there are items, so the
    // appends below do not reallocate.
    std::size_t size = head.size() + tail.size() + count;
    for (std::size_t i = 0; i < count; ++i) size += items[i].size();
    std::string text;
    text.reserve(size);
    text += head;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) text += ',';
        text += items[i];
    }
    text += tail;
    return text;
}

BrowserStoreError too_large(BrowserFile file) {
    return {BrowserStoreError::Kind::TooLarge, fmt::format("more than {} bytes", limits_of(file).max_bytes)};
}

// A list file: the records under `key`, the oldest (last) ones dropped while the text would
// pass the cap when `drop_to_fit`, else TooLarge.
template <class T>
std::expected<std::string, BrowserStoreError> encode_list(BrowserFile file, std::string_view key,
                                                          const std::vector<T>& records, bool drop_to_fit) {
    // Encoding comes first and measuring second, because only the finished JSON shows how many
    // bytes a record takes once its text is escaped.
    const BrowserFileLimits& limits = limits_of(file);
    auto items = encode_each(records, limits.max_records);
    if (!items) return std::unexpected(std::move(items).error());
    // The doubled brace is fmt's escape for a single one. For "bookmarks" the head is 32 bytes and
    // the tail 2, so 34 bytes of the cap go to the frame.
    const std::string head = fmt::format(R"({{"schemaVersion":1,"{}":[)", key);
    constexpr std::string_view tail = "]}";
    const std::size_t count = fitting_count(*items, head.size() + tail.size(), limits.max_bytes);
    // The count is compared with the encoded items, not with the records handed in: TooLarge
    // speaks of the byte cap alone, as encode_each has already applied the record cap.
    if (count < items->size() && !drop_to_fit) return std::unexpected(too_large(file));
    return join_list(head, *items, count, tail);
}

std::expected<std::string, BrowserStoreError> encode_session(const SessionFile& session) {
    const BrowserFileLimits& limits = limits_of(BrowserFile::Session);
    auto items = encode_each(session.tabs, limits.max_records);
    if (!items) return std::unexpected(std::move(items).error());
    std::size_t count = items->size();
    // The frame's length depends on the active index, which the last tabs dropped may take
    // with them: shrink until both agree.
    for (;;) {
        // Take six tabs with index 5 active, of which five fit. The count falls to 5, index 5 no
        // longer names a saved tab, and "null" takes the place of "5". The head is then three
        // bytes longer, so the five tabs must be measured again and may become four.
        const bool has_active = session.active_index && *session.active_index < count;
        const std::string head = fmt::format(R"({{"schemaVersion":1,"activeIndex":{},"tabs":[)",
                                             has_active ? fmt::format("{}", *session.active_index) : "null");
        constexpr std::string_view tail = "]}";
        const std::size_t fitting = fitting_count(*items, head.size() + tail.size(), limits.max_bytes);
        // The loop ends because count strictly falls on each further round, and a count of 0 is
        // accepted at once.
        if (fitting >= count) return join_list(head, *items, count, tail);
        count = fitting;
    }
}

}  // namespace

// The checked at() throws std::out_of_range for a value outside the enum instead of reading past
// the table.
const BrowserFileLimits& limits_of(BrowserFile file) { return file_limits.at(static_cast<std::size_t>(file)); }

std::string describe(const BrowserStoreError& error) {
    // There is no default case, so a compiler that checks enum switches can point out a Kind added
    // later. The return after the switch covers a value that matches no case.
    switch (error.kind) {
        case BrowserStoreError::Kind::Io: return "write failed: " + error.detail;
        case BrowserStoreError::Kind::Encode: return "could not encode: " + error.detail;
        case BrowserStoreError::Kind::TooLarge: return "too large: " + error.detail;
        case BrowserStoreError::Kind::LockPoisoned: return "the storage lock is poisoned";
    }
    return error.detail;
}

// The clock is used without a null check when a file is set aside, so it must not be null.
BrowserStore::BrowserStore(std::filesystem::path folder, std::shared_ptr<const Clock> clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

// Nothing here tells a caller why there is no document: a poisoned lock, a missing file and a
// broken one all come back as nullopt, and the load methods turn that into defaults. The
// definition can stay in this source file because the load methods that instantiate it are here
// too.
template <class Document>
std::optional<Document> BrowserStore::load(BrowserFile file) {
    // Held to the end of the function, so that a save cannot replace the file between reading it
    // and setting it aside; otherwise the rename could carry off a freshly written good file.
    const auto written = written_.lock();
    if (!written) return std::nullopt;
    const fs::path path = folder_ / limits_of(file).name;
    auto bytes = read_limited(path, limits_of(file).max_bytes);
    if (!bytes) {
        // Only an oversized file is moved away. After any other read error the file stays where it
        // is, since its content has not been shown to be bad.
        if (bytes.error() == DocumentError::Kind::TooLarge) set_aside(path);
        return std::nullopt;
    }
    auto document = json::read_text<Document>(*bytes, file_parse_limits);
    if (!document || document->schema_version != 1) {
        set_aside(path);
        return std::nullopt;
    }
    return std::move(*document);
}

void BrowserStore::set_aside(const std::filesystem::path& path) const {
    // The fallback name is for a path that ends without a file name, which would otherwise give a
    // name starting with ".corrupt-".
    const std::string name = path.has_filename() ? path.filename().string() : std::string("browser");
    // For example, history-v1.json set aside at 1000 ms becomes history-v1.json.corrupt-1000 in
    // the same folder. The rename's result is dropped: if it fails the file stays in place, and
    // the load gives its defaults all the same.
    const fs::path aside = path.parent_path() / fmt::format("{}.corrupt-{}", name, clock_->now_ms());
    (void)file_ops::rename_no_replace(path, aside);
}

BrowserSettings BrowserStore::load_settings() {
    auto document = load<SettingsDocument>(BrowserFile::Settings);
    return document ? std::move(document->settings) : BrowserSettings{};
}

std::vector<Bookmark> BrowserStore::load_bookmarks() {
    auto document = load<BookmarksDocument>(BrowserFile::Bookmarks);
    if (!document) return {};
    keep_first(document->bookmarks, limits_of(BrowserFile::Bookmarks).max_records);
    return std::move(document->bookmarks);
}

std::vector<HistoryEntry> BrowserStore::load_history() {
    auto document = load<HistoryDocument>(BrowserFile::History);
    if (!document) return {};
    keep_first(document->entries, limits_of(BrowserFile::History).max_records);
    return std::move(document->entries);
}

std::vector<DownloadRecord> BrowserStore::load_downloads() {
    auto document = load<DownloadsDocument>(BrowserFile::Downloads);
    if (!document) return {};
    keep_first(document->downloads, limits_of(BrowserFile::Downloads).max_records);
    return std::move(document->downloads);
}

SessionFile BrowserStore::load_session() {
    auto document = load<SessionDocument>(BrowserFile::Session);
    if (!document) return {};
    keep_first(document->tabs, limits_of(BrowserFile::Session).max_records);
    SessionFile session;
    for (SessionTab& tab : document->tabs) {
        // Only web addresses are restored; a tab with any other scheme, or with no address, is
        // left out. The test is case-sensitive and expects lower-case schemes.
        if (!tab.url.starts_with("https://") && !tab.url.starts_with("http://")) continue;
        tab.title = clean_display_text(tab.title, max_session_title_bytes);
        session.tabs.push_back(std::move(tab));
    }
    // An empty list is treated as if it held one tab, so index 0 is kept even when no tab is left.
    if (document->active_index && *document->active_index < std::max<std::size_t>(session.tabs.size(), 1))
        session.active_index = document->active_index;
    return session;
}

std::expected<void, BrowserStoreError> BrowserStore::write(BrowserFile file, std::uint64_t sequence,
                                                           const std::string& text) {
    auto written = written_.lock();
    if (!written) return std::unexpected(BrowserStoreError{BrowserStoreError::Kind::LockPoisoned});
    // The reference points into the array that the lock guards, so it may be used only while
    // written is alive.
    std::uint64_t& last = (**written).at(static_cast<std::size_t>(file));
    // If copy 7 is on disk and copy 5 arrives late, 5 is skipped and the caller is told of
    // success, because newer content is already saved. An equal number is written again. The array
    // starts at 0 and numbering at 1, so the first save passes.
    if (sequence < last) return {};
    if (auto saved = write_file_atomically(folder_, folder_ / limits_of(file).name, text); !saved)
        return std::unexpected(BrowserStoreError{BrowserStoreError::Kind::Io, zelvo::describe(saved.error())});
    // Recorded only after the write has succeeded. Were it set earlier, a failed write would make
    // an older copy that is still on its way count as stale, though nothing newer had reached the
    // disk.
    last = sequence;
    return {};
}

std::expected<void, BrowserStoreError> BrowserStore::save_settings(const FileCopy<BrowserSettings>& copy) {
    auto settings = json::write_compact(json::to_value(copy.records));
    if (!settings) return std::unexpected(BrowserStoreError{BrowserStoreError::Kind::Encode, settings.error()});
    const std::string text = R"({"schemaVersion":1,"settings":)" + *settings + "}";
    // Settings are a single object with nothing to drop, so passing the cap is an error and the
    // file on disk stays as it was.
    if (text.size() > limits_of(BrowserFile::Settings).max_bytes)
        return std::unexpected(too_large(BrowserFile::Settings));
    return write(BrowserFile::Settings, copy.sequence, text);
}

std::expected<void, BrowserStoreError> BrowserStore::save_bookmarks(const FileCopy<std::vector<Bookmark>>& copy) {
    auto text = encode_list(BrowserFile::Bookmarks, "bookmarks", copy.records, false);
    if (!text) return std::unexpected(std::move(text).error());
    return write(BrowserFile::Bookmarks, copy.sequence, *text);
}

std::expected<void, BrowserStoreError> BrowserStore::save_history(const FileCopy<std::vector<HistoryEntry>>& copy) {
    auto text = encode_list(BrowserFile::History, "entries", copy.records, true);
    if (!text) return std::unexpected(std::move(text).error());
    return write(BrowserFile::History, copy.sequence, *text);
}

std::expected<void, BrowserStoreError> BrowserStore::save_downloads(const FileCopy<std::vector<DownloadRecord>>& copy) {
    auto text = encode_list(BrowserFile::Downloads, "downloads", copy.records, true);
    if (!text) return std::unexpected(std::move(text).error());
    return write(BrowserFile::Downloads, copy.sequence, *text);
}

std::expected<void, BrowserStoreError> BrowserStore::save_session(const FileCopy<SessionFile>& copy) {
    // The encoding runs before write takes the storage lock, so a large session does not hold up
    // other disk work while it is turned into text.
    auto text = encode_session(copy.records);
    if (!text) return std::unexpected(std::move(text).error());
    return write(BrowserFile::Session, copy.sequence, *text);
}

void BrowserStore::purge_private_profiles() const {
    std::error_code error;
    fs::directory_iterator entry(folder_ / "private", error);
    // A missing folder sets the error at construction and the loop does not start. The increment
    // that takes an error code also ends the loop on failure instead of throwing.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        // A separate code for removals, so that one entry that cannot be deleted does not stop the
        // loop before the others.
        std::error_code ignored;
        fs::remove_all(entry->path(), ignored);
    }
}

bool BrowserStore::remove_normal_profile() const {
    std::error_code error;
    // remove_all does not count a missing folder as an error, so this also answers true when there
    // was no profile to remove.
    fs::remove_all(normal_profile_folder(), error);
    return !error;
}

std::filesystem::path BrowserStore::normal_profile_folder() const { return folder_ / "webview2" / "normal"; }

std::filesystem::path BrowserStore::private_profile_folder(std::string_view session_key) const {
    return folder_ / "private" / session_key;
}

bool BrowserStore::has_private_profiles() const {
    std::error_code error;
    const fs::directory_iterator entry(folder_ / "private", error);
    // A folder that is missing or cannot be opened counts as having nothing left.
    return !error && entry != fs::directory_iterator();
}

}  // namespace zelvo::browser
