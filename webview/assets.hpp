#pragma once
// The embedded interface: every file of ui/ compiled into the program as one brotli stream
// under its key ("/index.html", "/assets/main.js"), the script hashes of its JavaScript files
// and its pages. Every request a page makes to the application's own origin is answered
// from here; nothing is read from disk at run time and nothing is cached: each request
// decompresses its entry anew. The table only points into constant data; it is read-only
// and may be read from any number of threads.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::webview {

enum class HashKind { Script, Style };

// A source expression of the page policy for one file or inline block:
// 'sha256-<Base64 of the digest>', quotes included.
struct CspHash {
    HashKind kind = HashKind::Script;
    std::string_view text;
    friend bool operator==(const CspHash&, const CspHash&) = default;
};

struct AssetEntry {
    std::string_view key;                // rooted, '/'-separated: "/assets/main.js"
    std::span<const std::uint8_t> data;  // one brotli stream
};

// A page's own hashes (its inline scripts and styles); none in our pages.
struct PageHashes {
    std::string_view key;
    std::vector<CspHash> hashes;
};

// Which lookup of resolve_request_path found the asset.
enum class Fallback {
    None,       // the name itself
    Html,       // the name followed by ".html"
    Folder,     // the name followed by "/index.html"
    EntryPage,  // "index.html", for a path that names no file (the interface's own routes)
};

struct ResolvedAsset {
    std::string key;  // the normalised key that was served
    std::vector<std::uint8_t> bytes;
    Fallback fallback = Fallback::None;
};

// The key for a name: rooted, '/' and '\' both separating components, "." components
// dropped, ".." kept as it is (never resolved against the component before it), no
// trailing '/' unless the key is "/". "a/./b\\c/" gives "/a/b/c".
[[nodiscard]] std::string normalise_asset_key(std::string_view name);

// The bytes of one brotli stream (22-bit windows accepted); nothing when the stream is
// damaged, truncated or followed by other bytes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decompress_asset(std::span<const std::uint8_t> stream);

// The debug-level log line of a fallback, naming the requested name in both places:
// "Asset `{name}` not found; fallback to {name}.html". Empty for Fallback::None.
[[nodiscard]] std::string fallback_log_text(std::string_view name, Fallback fallback);

// The content type a response carries for a key, from its extension.
[[nodiscard]] std::string_view asset_mime_type(std::string_view key);

class AssetTable {
public:
    AssetTable() = default;
    // Entries are ordered by key here; keys must be unique (a broken invariant asserts).
    AssetTable(std::vector<AssetEntry> assets, std::vector<CspHash> script_hashes, std::vector<PageHashes> pages);

    // Reads the packed form (webview/asset_blob.hpp) without copying the bytes it points
    // into, which must outlive the table. Fails on a blob that is truncated, out of bounds,
    // out of order or has duplicate keys.
    [[nodiscard]] static std::expected<AssetTable, std::string> from_blob(std::span<const std::uint8_t> blob);

    // The decompressed bytes of the asset under the normalised `key`; nothing when no entry
    // has exactly that key or its stream does not decompress.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> find_asset(std::string_view key) const;

    // Every script hash of the table, then the page's own hashes.
    [[nodiscard]] std::vector<CspHash> page_script_hashes(std::string_view page_key) const;

    // Resolves the path of a request to the application's own origin: drops one trailing
    // '/', percent-decodes (invalid UTF-8 becomes U+FFFD), then tries the name, the name
    // with ".html", the name with "/index.html" and last "index.html" (the empty path names
    // "index.html"), logging each fallback at debug level. Fails with "asset not found: "
    // and the name, logged as an error, when even "index.html" is missing or damaged.
    [[nodiscard]] std::expected<ResolvedAsset, std::string> resolve_request_path(std::string_view path) const;

    [[nodiscard]] std::span<const AssetEntry> entries() const { return assets_; }
    [[nodiscard]] std::span<const CspHash> script_hashes() const { return script_hashes_; }
    [[nodiscard]] std::span<const PageHashes> pages() const { return pages_; }

private:
    [[nodiscard]] const AssetEntry* find_entry(std::string_view normalised_key) const;

    std::vector<AssetEntry> assets_;
    std::vector<CspHash> script_hashes_;
    std::vector<PageHashes> pages_;
};

// The table of ui/ as the build packed it into this program.
[[nodiscard]] std::expected<AssetTable, std::string> embedded_asset_table();

}  // namespace zelvo::webview
