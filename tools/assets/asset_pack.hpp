#pragma once
// Packs the interface folder into the embedded asset blob (layout in webview/asset_blob.hpp):
// every file as one brotli stream under its key, the script hashes of the JavaScript files,
// and one page entry per HTML page. Runs at build time; the build stops on any failure.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zelvo::assets {

struct SourceFile {
    std::string key;  // "/index.html": the path inside the folder, '/'-separated, rooted
    std::vector<std::uint8_t> bytes;
};

// A page's own hash: an inline script or style the page policy must admit.
struct PageHash {
    bool style = false;
    std::string text;  // 'sha256-...' with its quotes
};

struct PageSource {
    std::string key;
    std::vector<PageHash> hashes;
};

// One brotli stream at the highest quality, declaring a 22-bit window.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> compress(std::span<const std::uint8_t> bytes);

// 'sha256-<standard Base64 of the SHA-256 digest>', quotes included (53 characters).
[[nodiscard]] std::string script_hash(std::span<const std::uint8_t> bytes);

// Every regular file under `folder`, keyed by its rooted relative path, in key order.
// Fails on a file it cannot read, a link, or a name that is not plain text.
[[nodiscard]] std::expected<std::vector<SourceFile>, std::string> collect(const std::filesystem::path& folder);

// The blob of the files: compressed entries, the hashes of every .js and .mjs file, and an
// entry per .html file. `pages` adds a page's own hashes (none for pages without inline
// script or style); a page it names must be among the files.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> pack(std::vector<SourceFile> files,
                                                                         const std::vector<PageSource>& pages = {});

// The blob from entries that are already compressed: for tests that need a stream that is
// not valid brotli. Hashes and pages are taken as given.
struct PackedEntry {
    std::string key;
    std::vector<std::uint8_t> data;
};
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> write_blob(
    std::vector<PackedEntry> entries, const std::vector<std::string>& script_hashes, std::vector<PageSource> pages);

}  // namespace zelvo::assets
