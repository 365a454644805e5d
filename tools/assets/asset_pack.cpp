#include "tools/assets/asset_pack.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include <brotli/encode.h>
#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "webview/asset_blob.hpp"

namespace zelvo::assets {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

class BlobWriter {
public:
    void u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    // Reserves a record of four numbers; filled later by `set_record`.
    std::size_t reserve_record() {
        const auto at = bytes_.size();
        bytes_.resize(at + webview::blob::record_size);
        return at;
    }
    void set_record(std::size_t at, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        const std::uint32_t values[] = {a, b, c, d};
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t byte = 0; byte < 4; ++byte)
                bytes_[at + 4 * i + byte] = static_cast<std::uint8_t>(values[i] >> (8 * byte));
    }
    // Appends bytes to the data area and answers {offset, size}.
    std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> append(std::span<const std::uint8_t> data) {
        constexpr auto limit = std::numeric_limits<std::uint32_t>::max();
        if (bytes_.size() > limit || data.size() > limit - bytes_.size())
            return std::unexpected(std::string("the asset blob outgrew 4 GiB"));
        const auto offset = static_cast<std::uint32_t>(bytes_.size());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return std::pair{offset, static_cast<std::uint32_t>(data.size())};
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

std::uint32_t count32(std::size_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
    if (out.empty()) return std::unexpected(std::string("the file is too large to compress"));
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, webview::blob::brotli_window_bits, BROTLI_MODE_GENERIC, bytes.size(),
                               bytes.data(), &size, out.data()))
        return std::unexpected(std::string("brotli could not compress the file"));
    out.resize(size);
    return out;
}

std::string script_hash(std::span<const std::uint8_t> bytes) {
    const auto digest = crypto::sha256(bytes);
    return "'sha256-" + encode_base64(digest) + "'";
}

std::expected<std::vector<SourceFile>, std::string> collect(const fs::path& folder) {
    std::error_code error;
    std::vector<SourceFile> files;
    fs::recursive_directory_iterator walk(folder, error);
    if (error) return std::unexpected(fmt::format("cannot list {}: {}", folder.string(), error.message()));
    for (const auto& entry : walk) {
        if (entry.is_symlink()) return std::unexpected(fmt::format("{} is a link", entry.path().string()));
        if (entry.is_directory()) continue;
        if (!entry.is_regular_file())
            return std::unexpected(fmt::format("{} is not a regular file", entry.path().string()));
        const auto relative = entry.path().lexically_relative(folder).generic_string();
        if (!is_valid_utf8(relative) || contains_control_character(relative))
            return std::unexpected(fmt::format("{} has a name that is not plain text", entry.path().string()));
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) return std::unexpected(fmt::format("cannot read {}", entry.path().string()));
        files.push_back(SourceFile{"/" + relative, std::move(bytes)});
    }
    std::ranges::sort(files, {}, &SourceFile::key);
    return files;
}

std::expected<std::vector<std::uint8_t>, std::string> pack(std::vector<SourceFile> files,
                                                           const std::vector<PageSource>& pages) {
    std::vector<PackedEntry> entries;
    std::vector<std::string> hashes;
    std::vector<PageSource> page_entries;
    for (auto& file : files) {
        if (ends_with(file.key, ".js") || ends_with(file.key, ".mjs")) hashes.push_back(script_hash(file.bytes));
        if (ends_with(file.key, ".html")) {
            const auto own = std::ranges::find(pages, file.key, &PageSource::key);
            page_entries.push_back(own != pages.end() ? *own : PageSource{file.key, {}});
        }
        auto data = compress(file.bytes);
        if (!data) return std::unexpected(fmt::format("{}: {}", file.key, data.error()));
        entries.push_back(PackedEntry{std::move(file.key), std::move(*data)});
    }
    for (const auto& page : pages)
        if (std::ranges::find(page_entries, page.key, &PageSource::key) == page_entries.end())
            return std::unexpected(fmt::format("page {} is not among the files", page.key));
    return write_blob(std::move(entries), hashes, std::move(page_entries));
}

std::expected<std::vector<std::uint8_t>, std::string> write_blob(std::vector<PackedEntry> entries,
                                                                 const std::vector<std::string>& script_hashes,
                                                                 std::vector<PageSource> pages) {
    std::ranges::sort(entries, {}, &PackedEntry::key);
    std::ranges::sort(pages, {}, &PageSource::key);
    if (std::ranges::adjacent_find(entries, {}, &PackedEntry::key) != entries.end())
        return std::unexpected(std::string("two assets share a key"));
    if (std::ranges::adjacent_find(pages, {}, &PageSource::key) != pages.end())
        return std::unexpected(std::string("two pages share a key"));
    std::size_t page_hash_count = 0;
    for (const auto& page : pages) page_hash_count += page.hashes.size();

    BlobWriter out;
    (void)out.append(bytes_of(std::string_view(webview::blob::magic.data(), webview::blob::magic.size())));
    out.u32(count32(entries.size()));
    out.u32(count32(script_hashes.size()));
    out.u32(count32(pages.size()));
    out.u32(count32(page_hash_count));
    std::vector<std::size_t> asset_records, hash_records, page_records, page_hash_records;
    for (std::size_t i = 0; i < entries.size(); ++i) asset_records.push_back(out.reserve_record());
    for (std::size_t i = 0; i < script_hashes.size(); ++i) hash_records.push_back(out.reserve_record());
    for (std::size_t i = 0; i < pages.size(); ++i) page_records.push_back(out.reserve_record());
    for (std::size_t i = 0; i < page_hash_count; ++i) page_hash_records.push_back(out.reserve_record());

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto key = TRY(out.append(bytes_of(entries[i].key)));
        const auto data = TRY(out.append(entries[i].data));
        out.set_record(asset_records[i], key.first, key.second, data.first, data.second);
    }
    for (std::size_t i = 0; i < script_hashes.size(); ++i) {
        const auto text = TRY(out.append(bytes_of(script_hashes[i])));
        out.set_record(hash_records[i], webview::blob::kind_script, text.first, text.second, 0);
    }
    std::size_t next_page_hash = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto key = TRY(out.append(bytes_of(pages[i].key)));
        out.set_record(page_records[i], key.first, key.second, count32(next_page_hash),
                       count32(pages[i].hashes.size()));
        for (const auto& hash : pages[i].hashes) {
            const auto text = TRY(out.append(bytes_of(hash.text)));
            out.set_record(page_hash_records[next_page_hash++],
                           hash.style ? webview::blob::kind_style : webview::blob::kind_script, text.first, text.second,
                           0);
        }
    }
    return out.take();
}

}  // namespace zelvo::assets
