// The embedded asset table: packing, reading the packed form, key normalisation, request
// resolution with its fallbacks, damaged streams, and the table this program carries.
#include "webview/assets.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "support/test_support.hpp"
#include "tools/assets/asset_pack.hpp"

namespace zelvo::webview {
namespace {

using assets::PackedEntry;
using assets::PageSource;
using assets::SourceFile;

// The bytes are copied into a vector of their own, because the packing functions used here take
// vectors and a view would only borrow the caller's text.
std::vector<std::uint8_t> bytes(std::string_view text) {
    const auto span = bytes_of(text);
    return {span.begin(), span.end()};
}

std::string text(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

std::vector<std::uint8_t> compressed(std::string_view content) { return assets::compress(bytes(content)).value(); }

// A table in the packed form, as the build makes it; the blob must outlive the table.
struct Packed {
    // Declared before the table, so it is destroyed after it: members go in reverse order, and the
    // table never outlives the bytes it reads.
    std::vector<std::uint8_t> blob;
    AssetTable table;
};

// Takes plain file contents and leaves compression and hashing to pack(). The blob is put in its
// member before from_blob() reads it, so the table refers to the buffer the struct keeps and not
// to a temporary.
std::unique_ptr<Packed> packed_table(std::vector<SourceFile> files, std::vector<PageSource> pages = {}) {
    auto packed = std::make_unique<Packed>();
    packed->blob = assets::pack(std::move(files), pages).value();
    packed->table = AssetTable::from_blob(packed->blob).value();
    return packed;
}

// Takes entries whose data is already a compressed stream and stores them as given. That is how a
// test gets a damaged stream into a table, which packed_table() cannot do. No script hashes and no
// page records are written.
std::unique_ptr<Packed> written_table(std::vector<PackedEntry> entries) {
    auto packed = std::make_unique<Packed>();
    packed->blob = assets::write_blob(std::move(entries), {}, {}).value();
    packed->table = AssetTable::from_blob(packed->blob).value();
    return packed;
}

// Content that names its key, so a test sees which file it got.
SourceFile file(std::string key) { return SourceFile{key, bytes("content of " + key)}; }

// The names are chosen to reach each fallback: "/overlay.html" answers for "/overlay",
// "/a/b/index.html" for the folder "/a/b", and "/index.html" for what nothing else matches. The
// icon holds a zero byte and 0xff, which would be lost if the content were handled as C text.
std::vector<SourceFile> interface_files() {
    return {file("/index.html"),
            file("/overlay.html"),
            file("/camera-indicator.html"),
            file("/fonts/fredoka-latin.woff2"),
            file("/assets/main.js"),
            file("/models/worker.mjs"),
            file("/a/b/index.html"),
            file("/\xEF\xBF\xBD.js"),  // U+FFFD, what an invalid byte of a request decodes to
            SourceFile{"/favicon.png", {0x89, 'P', 'N', 'G', 0x00, 0xff, 0x13, 0x37}}};
}

TEST(AssetKeys, NormaliseNames) {
    const struct {
        std::string_view name;
        std::string_view key;
    } cases[] = {
        {"", "/"},
        {"/", "/"},
        {"index.html", "/index.html"},
        {"/index.html", "/index.html"},
        {"a/./b\\c/", "/a/b/c"},
        {"a//b", "/a/b"},
        {"./", "/"},
        {"../x", "/../x"},  // ".." is kept, never resolved
        {"assets/../index.html", "/assets/../index.html"},
        {"\\assets\\main.js", "/assets/main.js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalise_asset_key(c.name), c.key);
    }
}

TEST(AssetResolution, FollowsTheFallbacks) {
    const auto packed = packed_table(interface_files());
    // Percent escapes are decoded before the key is normalised: %61 is "a" and %2D is "-", so
    // those two requests match with no fallback. "/assets/..%2Findex.html" decodes to
    // "/assets/../index.html", a key no file has, and so ends at the entry page.
    const struct {
        std::string_view path;
        std::string_view key;
        Fallback fallback;
    } cases[] = {
        {"/", "/index.html", Fallback::None},
        {"", "/index.html", Fallback::None},
        {"/index.html", "/index.html", Fallback::None},
        {"/overlay", "/overlay.html", Fallback::Html},
        {"/camera-indicator/", "/camera-indicator.html", Fallback::Html},
        {"/settings/general", "/index.html", Fallback::EntryPage},  // a route of the interface
        {"/a/b", "/a/b/index.html", Fallback::Folder},
        {"/a/b/", "/a/b/index.html", Fallback::Folder},
        {"/./assets//main.js", "/assets/main.js", Fallback::None},
        {"\\assets\\main.js", "/assets/main.js", Fallback::None},
        {"/fonts/fredoka%2Dlatin.woff2", "/fonts/fredoka-latin.woff2", Fallback::None},
        {"/%61ssets/main.js", "/assets/main.js", Fallback::None},
        {"/%FF.js", "/\xEF\xBF\xBD.js", Fallback::None},  // invalid UTF-8 becomes U+FFFD
        // Traversal finds nothing: ".." is a component of the key, not a step up.
        {"/assets/..%2Findex.html", "/index.html", Fallback::EntryPage},
        {"/assets/../index.html", "/index.html", Fallback::EntryPage},
        {"/../../etc/passwd", "/index.html", Fallback::EntryPage},
        {"/%zz", "/index.html", Fallback::EntryPage},         // not a percent escape: kept as it is
        {"/Index.html", "/index.html", Fallback::EntryPage},  // keys are compared exactly
        {"/assets/main.js%00", "/index.html", Fallback::EntryPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto resolved = packed->table.resolve_request_path(c.path);
        // Asserted and not just expected, since the lines below dereference the result.
        ASSERT_TRUE(resolved.has_value()) << resolved.error();
        EXPECT_EQ(resolved->key, c.key);
        // The key alone would not show that ".." is left unresolved: "/assets/../index.html" would
        // reach "/index.html" either way, but as Fallback::None if the step up had been taken.
        EXPECT_EQ(resolved->fallback, c.fallback);
        // Ties the key to the bytes, so a right key with another file's content fails. It works
        // only for files made by file(), so the icon is not among the cases.
        EXPECT_EQ(text(resolved->bytes), "content of " + std::string(c.key));
    }
}

TEST(AssetResolution, FailsOnlyWhenTheEntryPageIsMissingToo) {
    auto files = interface_files();
    // Whole keys are compared, so "/a/b/index.html" stays and only the entry page goes.
    std::erase_if(files, [](const SourceFile& f) { return f.key == "/index.html"; });
    const auto packed = packed_table(std::move(files));
    // The error gives the decoded name without its leading slash, and an empty path or "/" is
    // reported as index.html. "/%FF" therefore shows U+FFFD and not the escape.
    const struct {
        std::string_view path;
        std::string_view error;
    } cases[] = {
        {"/settings/general", "asset not found: settings/general"},
        {"/", "asset not found: index.html"},
        {"", "asset not found: index.html"},
        {"/%FF", "asset not found: \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_THAT(packed->table.resolve_request_path(c.path), testing::HoldsError(std::string(c.error)));
    }
    // The other files are still found.
    EXPECT_TRUE(packed->table.resolve_request_path("/overlay").has_value());
}

TEST(AssetResolution, TreatsADamagedStreamAsMissing) {
    // A valid stream with the content file() would give; the cases below spoil copies of it by one
    // byte each, so nothing but that byte can be the cause.
    const auto good = compressed("content of /overlay.html");
    auto truncated = good;
    truncated.pop_back();
    auto trailing = good;
    // The stream itself is still complete here. Decoding must also use up the whole input, or this
    // entry would pass as a good page.
    trailing.push_back(0x00);
    // The empty case is not an empty file: even empty content compresses to at least one byte, so
    // a stream of no bytes counts as damaged.
    const struct {
        std::string_view name;
        std::vector<std::uint8_t> overlay;
    } cases[] = {
        {"garbage", {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02}},
        {"truncated", truncated},
        {"followed by another byte", trailing},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Building the table succeeds although one stream is bad, since the data of an entry is
        // not decoded at that point. The damage shows only when the asset is looked up.
        const auto packed =
            written_table({{"/index.html", compressed("content of /index.html")}, {"/overlay.html", c.overlay}});
        EXPECT_EQ(packed->table.find_asset("/overlay.html"), std::nullopt);
        // The damaged page falls through to the entry page.
        auto resolved = packed->table.resolve_request_path("/overlay");
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->key, "/index.html");
        EXPECT_EQ(resolved->fallback, Fallback::EntryPage);
    }
    // A damaged entry page leaves nothing to fall back to.
    const auto broken = written_table({{"/index.html", {0x01, 0x02, 0x03}}});
    // The text is the same as for an entry page that is not there, so the error does not tell
    // damage from absence.
    EXPECT_THAT(broken->table.resolve_request_path("/"),
                testing::HoldsError(std::string("asset not found: index.html")));
}

TEST(AssetLookup, ComparesWholeNormalisedKeys) {
    const auto packed = packed_table(interface_files());
    // find_asset() normalises the key it is given but tries no fallback: "assets/main.js" is
    // found, while "/assets/main" is not completed to "/assets/main.js" and the folder "/assets"
    // gives nothing.
    const struct {
        std::string_view key;
        std::optional<std::string> content;
    } cases[] = {
        {"/assets/main.js", "content of /assets/main.js"},
        {"assets/main.js", "content of /assets/main.js"},
        {"/assets/./main.js", "content of /assets/main.js"},
        {"/assets/main", std::nullopt},
        {"/assets/main.js.map", std::nullopt},
        {"/ASSETS/main.js", std::nullopt},
        {"/assets", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto found = packed->table.find_asset(c.key);
        EXPECT_EQ(found ? std::optional(text(*found)) : std::nullopt, c.content);
    }
    // Compared as raw bytes, to show that zero and non-ASCII bytes come through compression
    // unchanged.
    EXPECT_EQ(packed->table.find_asset("/favicon.png"),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x00, 0xff, 0x13, 0x37}));
}

// The text is built from the name and the kind of fallback alone, without a table. Fallback::None
// gives an empty text, as there is nothing to report.
TEST(AssetResolution, LogTextsNameTheRequestedName) {
    const struct {
        Fallback fallback;
        std::string_view text;
    } cases[] = {
        {Fallback::None, ""},
        {Fallback::Html, "Asset `overlay` not found; fallback to overlay.html"},
        {Fallback::Folder, "Asset `overlay` not found; fallback to overlay/index.html"},
        {Fallback::EntryPage, "Asset `overlay` not found; fallback to index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fallback_log_text("overlay", c.fallback), c.text);
    }
}

TEST(AssetTable, ListsScriptHashesWithEachPagesOwn) {
    // The flag true marks the page's own hash as one of a style, as the last check shows. Its text
    // is stored as it stands, so it need not be a real digest.
    const auto packed = packed_table(interface_files(), {PageSource{"/overlay.html", {{true, "'sha256-own-style'"}}}});
    const auto& table = packed->table;
    // One hash per .js and .mjs file, none for anything else.
    std::vector<std::string> owned = {assets::script_hash(bytes("content of /assets/main.js")),
                                      assets::script_hash(bytes("content of /models/worker.mjs")),
                                      assets::script_hash(bytes("content of /\xEF\xBF\xBD.js"))};
    std::vector<std::string> hashes;
    for (const auto& hash : table.script_hashes()) {
        EXPECT_EQ(hash.kind, HashKind::Script);
        hashes.emplace_back(hash.text);
    }
    // Both lists are sorted because the order in which the table gives its script hashes is not
    // part of this check; a repeated or surplus hash would still fail it.
    std::ranges::sort(owned);
    std::ranges::sort(hashes);
    EXPECT_EQ(hashes, owned);

    std::vector<std::string_view> pages;
    for (const auto& page : table.pages()) pages.push_back(page.key);
    // Not sorted first, so the key order is part of what is expected. Each .html file is listed as
    // a page, though only the overlay was given a PageSource.
    EXPECT_EQ(pages, (std::vector<std::string_view>{"/a/b/index.html", "/camera-indicator.html", "/index.html",
                                                    "/overlay.html"}));

    EXPECT_EQ(table.page_script_hashes("/index.html").size(), 3u);
    const auto overlay = table.page_script_hashes("/overlay.html");
    // Three hashes shared by the pages plus the overlay's own make four. The size is asserted
    // because back() on an empty list is undefined, and the own hash is expected after the shared
    // ones.
    ASSERT_EQ(overlay.size(), 4u);
    EXPECT_EQ(overlay.back(), (CspHash{HashKind::Style, "'sha256-own-style'"}));
}

TEST(AssetPacking, HashesScriptsInTheQuotedBase64Form) {
    const struct {
        std::string_view content;
        std::string_view hash;
    } cases[] = {
        {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
        {"abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(assets::script_hash(bytes(c.content)), c.hash);
        // A SHA-256 digest is 32 bytes, which base64 writes in 44 characters; "sha256-" adds 7 and
        // the two quotes 2, so 53 in all.
        EXPECT_EQ(c.hash.size(), 53u);
    }
}

TEST(AssetPacking, RefusesDuplicateKeysAndUnknownPages) {
    EXPECT_FALSE(assets::pack({file("/a.js"), file("/a.js")}).has_value());
    // The page has no hashes, so it is refused for its key alone, which names none of the files.
    EXPECT_FALSE(assets::pack({file("/a.html")}, {PageSource{"/b.html", {}}}).has_value());
}

TEST(AssetBlob, RefusesDamagedBlobs) {
    const auto blob =
        assets::write_blob({{"/a", {1, 2, 3}}, {"/b", {4}}}, {"'sha256-x'"}, {PageSource{"/a", {}}}).value();
    // The unchanged blob must load first; otherwise the refusals below could come from the blob
    // itself and not from the change each case makes.
    ASSERT_TRUE(AssetTable::from_blob(blob).has_value());
    // Byte offsets of the header's counts and of the first asset record.
    constexpr std::size_t asset_count_at = 8, first_record_at = 24;
    // Takes the data by value, so each case alters a copy of its own. The value is written lowest
    // byte first: 1000, or 0x3E8, becomes E8 03 00 00.
    const auto set_u32 = [](std::vector<std::uint8_t> data, std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return data;
    };
    auto swapped_keys = blob;  // "/b" before "/a": out of order
    // A record is 16 bytes, so the second starts at 24 + 16 = 40 with its key offset. Two bytes of
    // the offset are enough for a blob this small.
    const std::uint32_t second_key_offset =
        swapped_keys[first_record_at + 16] | (swapped_keys[first_record_at + 17] << 8);
    // Only the first record changes. The two keys are equally long, so both records now name "/b",
    // and keys that do not strictly ascend are refused.
    swapped_keys = set_u32(swapped_keys, first_record_at, second_key_offset);
    // Each case breaks one thing. A header of 24 bytes still announces two assets with no records
    // behind it, and a key offset equal to the blob's size points just past the last byte, the
    // nearest offset that is out of bounds.
    const struct {
        std::string_view name;
        std::vector<std::uint8_t> blob;
    } cases[] = {
        {"empty", {}},
        {"wrong magic", set_u32(blob, 0, 0x12345678)},
        {"header only", std::vector<std::uint8_t>(blob.begin(), blob.begin() + 24)},
        {"more assets than records", set_u32(blob, asset_count_at, 1000)},
        {"data out of bounds", set_u32(blob, first_record_at + 12, 1u << 30)},
        {"key out of bounds", set_u32(blob, first_record_at, static_cast<std::uint32_t>(blob.size()))},
        {"keys repeated", swapped_keys},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = AssetTable::from_blob(c.blob);
        ASSERT_FALSE(table.has_value());
        // Only the common start of the message is checked, so the detail after it may differ from
        // one kind of damage to the next.
        EXPECT_TRUE(table.error().starts_with("the embedded asset table is damaged: ")) << table.error();
    }
}

TEST(EmbeddedAssets, HoldTheInterfacePages) {
    const auto table = embedded_asset_table();
    ASSERT_TRUE(table.has_value()) << table.error();
    std::vector<std::string_view> pages;
    for (const auto& page : table->pages()) {
        pages.push_back(page.key);
        EXPECT_TRUE(page.hashes.empty()) << page.key;  // no inline script or style
    }
    EXPECT_EQ(pages, (std::vector<std::string_view>{"/camera-indicator.html", "/index.html", "/overlay.html"}));

    // The bundle names stop at the dash before the content hash, as in "/assets/main-", so a
    // rebuild that changes the hash does not break the test.
    const struct {
        std::string_view key;
        std::vector<std::string_view> contains;
    } cases[] = {
        {"/index.html",
         {"<html lang=\"pt-PT\">", "<title>Zelvo</title>", "content=\"Zelvo — one modular app for every Zelvo tool\"",
          "content=\"dark light\"", "href=\"/favicon.png\"", "src=\"/assets/main-", "<div id=\"root\"></div>"}},
        {"/overlay.html",
         {"<html lang=\"pt-PT\">", "<title>Zelvo — Companheiro</title>", "src=\"/assets/companionOverlay-",
          "<div id=\"companion-overlay-root\"></div>"}},
        {"/camera-indicator.html",
         {"<html lang=\"pt-PT\">", "<title>Zelvo — Câmara activa</title>", "class=\"camera-indicator\"",
          "role=\"status\"", "aria-label=\"Câmara Zelvo activa\"", "CÂMARA ACTIVA", "href=\"/assets/cameraIndicator-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto page = table->find_asset(c.key);
        ASSERT_TRUE(page.has_value());
        const auto content = text(*page);
        for (const auto needle : c.contains) EXPECT_NE(content.find(needle), std::string::npos) << needle;
        // Matches only a script tag without attributes; the pages' tags that load a bundle carry a
        // src and are let through.
        EXPECT_EQ(content.find("<script>"), std::string::npos) << "an inline script the policy would block";
    }
    const auto camera = text(*table->find_asset("/camera-indicator.html"));
    // Here the closing bracket is left out, so a tag with a src is caught as well.
    EXPECT_EQ(camera.find("<script"), std::string::npos) << "the indicator page runs no script";
}

TEST(EmbeddedAssets, HashEveryScriptAndDeclareTheWindow) {
    const auto table = embedded_asset_table();
    ASSERT_TRUE(table.has_value()) << table.error();
    std::vector<std::string_view> hashes;
    for (const auto& hash : table->script_hashes()) hashes.push_back(hash.text);
    std::size_t scripts = 0;
    for (const auto& entry : table->entries()) {
        SCOPED_TRACE(entry.key);
        // Every stream declares a 22-bit window (WBITS: 1, then 5 in the next three bits).
        ASSERT_FALSE(entry.data.empty());
        // 0x0b is 1011 in binary: the lowest bit is 1 and the next three are 101, or 5. Brotli
        // adds 17 to that, which gives 22.
        EXPECT_EQ(entry.data[0] & 0x0f, 0x0b);
        auto content = decompress_asset(entry.data);
        ASSERT_TRUE(content.has_value());
        if (!entry.key.ends_with(".js") && !entry.key.ends_with(".mjs")) continue;
        ++scripts;
        // The hash is taken over the decompressed script, because a browser compares the policy
        // with the text it runs and not with the stored stream.
        EXPECT_NE(std::ranges::find(hashes, assets::script_hash(*content)), hashes.end());
    }
    EXPECT_GT(scripts, 0u);
    // Finding each script's hash would not reveal surplus ones, such as a hash left over from a
    // removed file; the equal count does. The check before it keeps the loop from passing on a
    // table without scripts.
    EXPECT_EQ(hashes.size(), scripts);
    EXPECT_TRUE(table->find_asset("/favicon.png").has_value());
}

// The bundler's files a page names in its src and href attributes, in page order.
std::vector<std::string> bundle_references(const std::string& page) {
    std::vector<std::string> keys;
    constexpr std::string_view reference = "=\"/assets/";
    for (auto at = page.find(reference); at != std::string::npos; at = page.find(reference, at + 1)) {
        // Skips the =" so that the key starts at its slash: src="/assets/a.js" gives
        // "/assets/a.js". The attribute's name is not looked at, and only double quotes match.
        const auto start = at + 2;
        keys.push_back(page.substr(start, page.find('"', start) - start));
    }
    return keys;
}

// The bundler's output as the pages and its manifest name it: every file they point to is in
// the table, and every bundle carries the bundler's content hash in its name.
TEST(EmbeddedAssets, ServeEveryFileThePagesAndTheManifestName) {
    const auto table = embedded_asset_table();
    ASSERT_TRUE(table.has_value()) << table.error();
    const auto manifest_bytes = table->find_asset("/.vite/manifest.json");
    ASSERT_TRUE(manifest_bytes.has_value());
    const auto manifest = nlohmann::json::parse(text(*manifest_bytes));
    std::vector<std::string> named;
    for (const auto& [source, chunk] : manifest.items()) {
        // The manifest writes its paths without a leading slash and the table's keys have one, so
        // it is added here and for the style sheets.
        named.push_back("/" + chunk["file"].get<std::string>());
        // A chunk without style sheets has no "css" member; the empty array stands in for it,
        // where at() would throw.
        for (const auto& css : chunk.value("css", nlohmann::json::array()))
            named.push_back("/" + css.get<std::string>());
    }
    for (const auto page : {"/index.html", "/overlay.html", "/camera-indicator.html"}) {
        for (auto& key : bundle_references(text(*table->find_asset(page)))) named.push_back(std::move(key));
    }
    EXPECT_GT(named.size(), 6u);
    // "/assets/<stem>-<8 characters of letters, digits, '-' and '_'>.<js, mjs (a worker) or css>"
    const auto is_bundle_name = [](std::string_view key) {
        // Without a dot, rfind() gives npos and npos + 1 wraps to 0. The extension is then the
        // whole key, which is none of the three, so the name is refused before dot is used as a
        // position.
        const auto dot = key.rfind('.');
        const auto extension = key.substr(dot + 1);
        // "/assets/" takes positions 0 to 7, so the dash can be at 8 at the earliest and the dot
        // at 17. The limit also keeps dot - 9 from wrapping below zero.
        if (!key.starts_with("/assets/") || dot < 9 + 8 ||
            (extension != "js" && extension != "mjs" && extension != "css"))
            return false;
        // Counted back from the dot, since the hash may itself contain a dash. In
        // "/assets/main-AbCd1234.js" the dot is at 21, the hash at 13 to 20 and the dash at 12.
        const auto hash = key.substr(dot - 8, 8);
        return key[dot - 9] == '-' && std::ranges::all_of(hash, [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
               });
    };
    for (const auto& key : named) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(is_bundle_name(key));
        EXPECT_TRUE(table->find_asset(key).has_value());
    }
    // The shell's page, and what it loads only when asked: module pages and locales' texts,
    // each a chunk of its own named after it.
    EXPECT_TRUE(manifest.contains("index.html"));
    EXPECT_TRUE(manifest["index.html"].value("isEntry", false));
    EXPECT_TRUE(manifest.contains("overlay.html"));
    const struct {
        std::string_view source;
        std::string_view stem;
    } on_demand[] = {
        {"src/modules/zelvocam/index.tsx", "zelvocam"},
        {"src/modules/files/index.tsx", "files"},
        {"src/modules/pc-diagnostics/index.tsx", "pc-diagnostics"},
        {"src/i18n/locales/en-US.ts", "en-US"},
        {"src/i18n/locales/zh-Hant.ts", "zh-Hant"},
    };
    for (const auto& chunk : on_demand) {
        SCOPED_TRACE(chunk.source);
        const auto entry = manifest.find(chunk.source);
        ASSERT_NE(entry, manifest.end());
        EXPECT_TRUE(entry->value("isDynamicEntry", false));
        // The dash after the stem matters: without it, "files" would also accept a chunk whose
        // name merely begins with those letters, such as "filesystem".
        EXPECT_TRUE(entry->value("file", "").starts_with("assets/" + std::string(chunk.stem) + "-"));
    }
}

// What the main window loads before its first module page, compressed as the table holds it,
// stays under 150 KiB.
TEST(EmbeddedAssets, KeepTheShellsBundleSmall) {
    const auto table = embedded_asset_table();
    ASSERT_TRUE(table.has_value()) << table.error();
    std::size_t compressed = 0;
    std::size_t files = 0;
    for (const auto& key : bundle_references(text(*table->find_asset("/index.html")))) {
        // Looks in the entries and not through find_asset(), which would give the decompressed
        // bytes; the limit is on the size as stored.
        const auto entry = std::ranges::find(table->entries(), std::string_view(key), &AssetEntry::key);
        ASSERT_NE(entry, table->entries().end()) << key;
        compressed += entry->data.size();
        ++files;
    }
    // A page with no references would add up to zero bytes and pass the limit, so a least number
    // of files is required too.
    EXPECT_GE(files, 3u);  // the script, the style sheet and what they preload
    EXPECT_LT(compressed, 150u * 1024u);
}

}  // namespace
}  // namespace zelvo::webview
