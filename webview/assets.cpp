#include "webview/assets.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <utility>

#include <brotli/decode.h>
#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "webview/asset_blob.hpp"

extern "C" const char zelvo_ui_assets[];
extern "C" const char zelvo_ui_assets_end[];

namespace zelvo::webview {
namespace {

constexpr std::size_t stream_buffer_size = 4096;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' that is not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Reads the packed form; `at` moves past what was read.
class BlobReader {
public:
    explicit BlobReader(std::span<const std::uint8_t> blob) : blob_(blob) {}

    [[nodiscard]] std::optional<std::uint32_t> u32(std::size_t at) const {
        if (at > blob_.size() || blob_.size() - at < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t byte = 0; byte < 4; ++byte) value |= std::uint32_t{blob_[at + byte]} << (8 * byte);
        return value;
    }
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> bytes(std::uint32_t offset, std::uint32_t size) const {
        if (offset > blob_.size() || blob_.size() - offset < size) return std::nullopt;
        return blob_.subspan(offset, size);
    }
    [[nodiscard]] std::optional<std::string_view> text(std::uint32_t offset, std::uint32_t size) const {
        auto span = bytes(offset, size);
        if (!span) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(span->data()), span->size());
    }
    [[nodiscard]] std::optional<std::array<std::uint32_t, 4>> record(std::size_t index_base, std::size_t i) const {
        std::array<std::uint32_t, 4> values{};
        for (std::size_t field = 0; field < 4; ++field) {
            auto value = u32(index_base + i * blob::record_size + 4 * field);
            if (!value) return std::nullopt;
            values[field] = *value;
        }
        return values;
    }

private:
    std::span<const std::uint8_t> blob_;
};

std::optional<CspHash> read_hash(const BlobReader& reader, const std::array<std::uint32_t, 4>& record) {
    if (record[0] != blob::kind_script && record[0] != blob::kind_style) return std::nullopt;
    auto text = reader.text(record[1], record[2]);
    if (!text) return std::nullopt;
    return CspHash{record[0] == blob::kind_style ? HashKind::Style : HashKind::Script, *text};
}

}  // namespace

std::string normalise_asset_key(std::string_view name) {
    std::string key = "/";
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const auto component = name.substr(start, end - start);
        if (!component.empty() && component != ".") {
            key += component;
            key += '/';
        }
        start = end + 1;
    }
    if (key.size() > 1) key.pop_back();
    return key;
}

std::optional<std::vector<std::uint8_t>> decompress_asset(std::span<const std::uint8_t> stream) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (decoder == nullptr) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(stream.size());
    std::array<std::uint8_t, stream_buffer_size> input{};
    std::array<std::uint8_t, stream_buffer_size> output{};
    std::size_t consumed = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = input.data();
    while (true) {
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
            if (consumed == stream.size()) break;  // truncated
            available_in = std::min(input.size(), stream.size() - consumed);
            std::memcpy(input.data(), stream.data() + consumed, available_in);
            consumed += available_in;
            next_in = input.data();
        }
        std::size_t available_out = output.size();
        std::uint8_t* next_out = output.data();
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.insert(out.end(), output.data(), next_out);
        if (result == BROTLI_DECODER_RESULT_ERROR || result == BROTLI_DECODER_RESULT_SUCCESS) break;
    }
    const bool whole = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0 && consumed == stream.size();
    BrotliDecoderDestroyInstance(decoder);
    if (!whole) return std::nullopt;
    return out;
}

std::string fallback_log_text(std::string_view name, Fallback fallback) {
    switch (fallback) {
        case Fallback::None: return {};
        case Fallback::Html: return fmt::format("Asset `{}` not found; fallback to {}.html", name, name);
        case Fallback::Folder: return fmt::format("Asset `{}` not found; fallback to {}/index.html", name, name);
        case Fallback::EntryPage: return fmt::format("Asset `{}` not found; fallback to index.html", name);
    }
    return {};
}

std::string_view asset_mime_type(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},     {".json", "application/json"}, {".png", "image/png"},
        {".webp", "image/webp"},  {".svg", "image/svg+xml"},     {".webm", "video/webm"},
        {".woff2", "font/woff2"}, {".wasm", "application/wasm"}, {".txt", "text/plain"},
        {".md", "text/markdown"}, {".gz", "application/gzip"},   {".ico", "image/x-icon"},
    };
    for (const auto& [extension, type] : types)
        if (ends_with(key, extension)) return type;
    return "application/octet-stream";
}

AssetTable::AssetTable(std::vector<AssetEntry> assets, std::vector<CspHash> script_hashes,
                       std::vector<PageHashes> pages)
    : assets_(std::move(assets)), script_hashes_(std::move(script_hashes)), pages_(std::move(pages)) {
    std::ranges::sort(assets_, {}, &AssetEntry::key);
    std::ranges::sort(pages_, {}, &PageHashes::key);
    assert(std::ranges::adjacent_find(assets_, {}, &AssetEntry::key) == assets_.end() && "asset keys are unique");
}

std::expected<AssetTable, std::string> AssetTable::from_blob(std::span<const std::uint8_t> blob) {
    const BlobReader reader(blob);
    const auto damaged = [](std::string_view what) {
        return std::unexpected(fmt::format("the embedded asset table is damaged: {}", what));
    };
    if (blob.size() < blob::header_size || std::memcmp(blob.data(), blob::magic.data(), blob::magic.size()) != 0)
        return damaged("no header");
    const auto asset_count = *reader.u32(8);
    const auto hash_count = *reader.u32(12);
    const auto page_count = *reader.u32(16);
    const auto page_hash_count = *reader.u32(20);
    const std::size_t assets_at = blob::header_size;
    const std::size_t hashes_at = assets_at + std::size_t{asset_count} * blob::record_size;
    const std::size_t pages_at = hashes_at + std::size_t{hash_count} * blob::record_size;
    const std::size_t page_hashes_at = pages_at + std::size_t{page_count} * blob::record_size;
    if (page_hashes_at + std::size_t{page_hash_count} * blob::record_size > blob.size()) return damaged("truncated");

    std::vector<AssetEntry> assets;
    assets.reserve(asset_count);
    for (std::size_t i = 0; i < asset_count; ++i) {
        const auto record = *reader.record(assets_at, i);
        auto key = reader.text(record[0], record[1]);
        auto data = reader.bytes(record[2], record[3]);
        if (!key || !data) return damaged("an asset out of bounds");
        if (!assets.empty() && assets.back().key >= *key) return damaged("asset keys out of order");
        assets.push_back(AssetEntry{*key, *data});
    }
    std::vector<CspHash> hashes;
    hashes.reserve(hash_count);
    for (std::size_t i = 0; i < hash_count; ++i) {
        auto hash = read_hash(reader, *reader.record(hashes_at, i));
        if (!hash) return damaged("a script hash");
        hashes.push_back(*hash);
    }
    std::vector<PageHashes> pages;
    pages.reserve(page_count);
    for (std::size_t i = 0; i < page_count; ++i) {
        const auto record = *reader.record(pages_at, i);
        auto key = reader.text(record[0], record[1]);
        if (!key || record[2] > page_hash_count || page_hash_count - record[2] < record[3])
            return damaged("a page out of bounds");
        if (!pages.empty() && pages.back().key >= *key) return damaged("page keys out of order");
        PageHashes page{*key, {}};
        for (std::uint32_t h = 0; h < record[3]; ++h) {
            auto hash = read_hash(reader, *reader.record(page_hashes_at, record[2] + h));
            if (!hash) return damaged("a page hash");
            page.hashes.push_back(*hash);
        }
        pages.push_back(std::move(page));
    }
    return AssetTable(std::move(assets), std::move(hashes), std::move(pages));
}

const AssetEntry* AssetTable::find_entry(std::string_view normalised_key) const {
    const auto found = std::ranges::lower_bound(assets_, normalised_key, {}, &AssetEntry::key);
    if (found == assets_.end() || found->key != normalised_key) return nullptr;
    return &*found;
}

std::optional<std::vector<std::uint8_t>> AssetTable::find_asset(std::string_view key) const {
    const auto* entry = find_entry(normalise_asset_key(key));
    if (entry == nullptr) return std::nullopt;
    return decompress_asset(entry->data);
}

std::vector<CspHash> AssetTable::page_script_hashes(std::string_view page_key) const {
    std::vector<CspHash> hashes = script_hashes_;
    const auto page = std::ranges::lower_bound(pages_, page_key, {}, &PageHashes::key);
    if (page != pages_.end() && page->key == page_key)
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    return hashes;
}

std::expected<ResolvedAsset, std::string> AssetTable::resolve_request_path(std::string_view path) const {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::string decoded = utf8_lossy(percent_decode(path));
    std::string_view name = decoded;
    if (name.empty()) name = "index.html";
    else if (name.front() == '/') name.remove_prefix(1);

    const std::pair<Fallback, std::string> attempts[] = {
        {Fallback::None, std::string(name)},
        {Fallback::Html, std::string(name) + ".html"},
        {Fallback::Folder, std::string(name) + "/index.html"},
        {Fallback::EntryPage, "index.html"},
    };
    for (const auto& [fallback, candidate] : attempts) {
        if (fallback != Fallback::None) log_debug("{}", fallback_log_text(name, fallback));
        auto key = normalise_asset_key(candidate);
        const auto* entry = find_entry(key);
        if (entry == nullptr) continue;
        auto bytes = decompress_asset(entry->data);  // a damaged stream counts as absent
        if (!bytes) continue;
        return ResolvedAsset{std::move(key), std::move(*bytes), fallback};
    }
    auto error = fmt::format("asset not found: {}", name);
    log_error("{}", error);
    return std::unexpected(std::move(error));
}

std::expected<AssetTable, std::string> embedded_asset_table() {
    const auto* first = reinterpret_cast<const std::uint8_t*>(zelvo_ui_assets);
    const auto* last = reinterpret_cast<const std::uint8_t*>(zelvo_ui_assets_end);
    return AssetTable::from_blob(std::span<const std::uint8_t>(first, last));
}

}  // namespace zelvo::webview
