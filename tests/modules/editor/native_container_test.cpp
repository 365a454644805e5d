// The editor's container: the writer's fixed bytes, which standard ZIP tools accept, and the
// reader's checks, each refusing a container built by hand to carry one fault.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_write.hpp"
#include "editor_fixtures.hpp"
#include "modules/editor/native_container.hpp"
#include "support/hand_zip.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

using FormatCode = NativeFormatError::Code;
using testing::container;
using testing::manifest_for;
using testing::sample_document;
using zelvo::testing::hand_zip_bytes;
using zelvo::testing::HandEntry;

// Returns a string, so it cannot use the ASSERT macros, which need a void function. After a failed
// write it records the failure and returns an empty string, which is no container, so the caller's
// own checks fail too.
std::string written(const NativeDocument& document) {
    auto bytes = write_native_container(document, "0.4.0");
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("");
}

TEST(NativeContainer, TheWriterGivesTheSameBytesAndStandardToolsAcceptThem) {
    const NativeDocument document = sample_document();
    const std::string bytes = written(document);
    // Two writes of one document must not differ by a byte, so nothing like the current time or a
    // random value may enter the file.
    EXPECT_EQ(written(document), bytes);

    zelvo::testing::TempDir folder;
    const auto file = folder / "a.zdoc";
    zelvo::testing::write_text(file, bytes);
    // unzip -t unpacks each entry in memory and checks its CRC. The test needs unzip, zipinfo and
    // python3 to be installed.
    EXPECT_EQ(zelvo::testing::run_program({"unzip", "-tq", file.string()}).exit_code, 0);
    const auto listed = zelvo::testing::run_program({"zipinfo", file.string()});
    EXPECT_EQ(listed.exit_code, 0);
    // Deflate, the fixed date and a regular file of mode 0644, for every entry.
    EXPECT_NE(listed.standard_output.find("-rw-r--r--"), std::string::npos) << listed.standard_output;
    EXPECT_NE(listed.standard_output.find("80-Jan-01 00:00"), std::string::npos) << listed.standard_output;
    const auto names = zelvo::testing::run_program(
        {"python3", "-c", "import sys, zipfile; print(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))",
         file.string()});
    const std::string png = "assets/" + sha256_hex(testing::png_bytes) + ".png";
    const std::string jpg = "assets/" + sha256_hex(testing::jpeg_bytes) + ".jpg";
    // Assets are written in the order of their names, and so of their digests. Which image comes
    // first depends on the bytes, so the expected order is worked out here.
    const std::string assets = png < jpg ? png + " " + jpg : jpg + " " + png;
    // The manifest comes first and the content second, before the assets. The line break is the
    // one that print adds.
    EXPECT_EQ(names.standard_output, "manifest.json content.json " + assets + "\n");
}

TEST(NativeContainer, ReadsBackWhatItWrote) {
    NativeDocument document = sample_document(EditorKind::Sheet);
    document.assets.push_back(document.assets[0]);  // the same image twice is stored once
    auto read = read_native_container(written(document), EditorKind::Sheet);
    ASSERT_TRUE(read.has_value()) << testing::text_of(read.error());
    EXPECT_EQ(read->content, document.content);
    // The version is the one that written passes to the writer; the name is added by the writer.
    EXPECT_EQ(read->manifest.producer, (ProducerInfo{"Zelvo", "0.4.0"}));
    EXPECT_EQ(read->manifest.content_sha256, sha256_hex(document.content));
    // Three assets went in and two come back, because assets with equal bytes share one digest and
    // so one entry.
    ASSERT_EQ(read->assets.size(), 2u);
    // Strictly ascending ids show both that the order is fixed and that no id is repeated.
    EXPECT_LT(read->assets[0].id, read->assets[1].id);
    for (const auto& asset : read->assets) EXPECT_EQ(asset.id, sha256_hex(asset.bytes));
    // The manifest as written: compact, members in order.
    const auto manifest = json::write_compact(json::to_value(read->manifest));
    // Stops at the opening quote of the document's identity, whose value does not matter here.
    EXPECT_TRUE(manifest->starts_with(R"({"schemaVersion":1,"kind":"sheet","documentId":")")) << *manifest;

    // The container itself is sound, but the caller asked for a sheet and the manifest names
    // another kind.
    EXPECT_EQ(read_native_container(written(sample_document()), EditorKind::Sheet).error().code,
              FormatCode::WrongEditorKind);
}

TEST(NativeContainer, TheWriterRefusesWhatItCannotStore) {
    const struct {
        const char* name;
        // A plain function pointer is enough, since none of these lambdas captures anything.
        void (*change)(NativeDocument&);
        FormatCode refused;
    } cases[] = {
        {"content over 48 MiB", [](NativeDocument& d) { d.content.assign(max_content_bytes + 1, ' '); },
         FormatCode::ContentTooLarge},
        {"257 assets",
         [](NativeDocument& d) {
             // All 257 are the same image, which would be stored once. They are refused all the
             // same, so the count is taken before equal assets are merged.
             d.assets.assign(257, {"image/png", testing::png_bytes});
         },
         FormatCode::TooManyAssets},
        {"no identity", [](NativeDocument& d) { d.document_id.clear(); }, FormatCode::InvalidManifest},
        {"an identity of 129 bytes", [](NativeDocument& d) { d.document_id.assign(129, 'x'); },
         FormatCode::InvalidManifest},
        {"an asset over 32 MiB",
         [](NativeDocument& d) { d.assets[0].bytes = testing::png_bytes + std::string(max_asset_bytes, 'x'); },
         FormatCode::AssetTooLarge},
        {"an unknown type", [](NativeDocument& d) { d.assets[0].mime = "image/svg+xml"; },
         FormatCode::AssetTypeNotAllowed},
        {"JPEG bytes called PNG", [](NativeDocument& d) { d.assets[0].bytes = testing::jpeg_bytes; },
         FormatCode::AssetTypeNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sample for each case, as the change spoils the document it is given.
        NativeDocument document = sample_document();
        c.change(document);
        EXPECT_EQ(write_native_container(document, "0.4.0").error().code, c.refused);
    }
}

// ---- the reader against hand-built containers ----

std::string png_record(const std::string& path_extension = "png", const std::string& id = {}) {
    // The result is a JSON array with one record for the sample PNG, brackets included. The
    // parameters spoil the extension in the path or the id, while the digest, the size and the
    // type stay true. An empty id means the digest itself.
    const std::string digest = sha256_hex(testing::png_bytes);
    return R"([{"id":")" + (id.empty() ? digest : id) + R"(","path":"assets/)" + digest + "." + path_extension +
           R"(","sha256":")" + digest + R"(","bytes":)" + std::to_string(testing::png_bytes.size()) +
           R"(,"mime":"image/png"}])";
}

// The entry name that belongs to png_record when both are given the same extension.
std::string asset_name(const std::string& extension = "png") {
    return "assets/" + sha256_hex(testing::png_bytes) + "." + extension;
}

TEST(NativeContainer, TheReaderRefusesEachFaultWithItsCase) {
    // The manifest lists the digest of "{}", so any other content beside it is altered content.
    const std::string good = manifest_for("{}");
    const std::string with_png = manifest_for("{}", png_record());
    std::vector<HandEntry> five_hundred_thirteen;
    for (int i = 0; i < 513; ++i) five_hundred_thirteen.emplace_back("x" + std::to_string(i));
    std::vector<HandEntry> assets_257;
    for (int i = 0; i < 257; ++i) {
        // The number at the end gives each image a digest, and so an entry name, of its own. The
        // 257 entries are then refused for their count and not as duplicates.
        const std::string bytes = testing::png_bytes + std::to_string(i);
        assets_257.emplace_back("assets/" + sha256_hex(bytes) + ".png", bytes);
    }
    HandEntry link("content.json", "{}");
    // Octal 0120000 marks a symbolic link in a Unix mode, and 0777 are its permissions.
    link.unix_mode = 0120777;
    HandEntry encrypted("content.json", "{}");
    encrypted.encrypted = true;
    std::string altered_png = testing::png_bytes;
    // Same length and same beginning, so the size in the record and the type still agree and the
    // digest alone gives the change away.
    altered_png.back() = '!';
    // Eight bytes of JSON around 8 MiB of letters, so just past the size at which content and
    // assets are checked side by side.
    const std::string large_text = R"({"t":")" + std::string(std::size_t{8} << 20, 'a') + R"("})";

    // Where an entry name breaks two rules, PathEscape wins over ForeignEntry: a name of 300
    // letters that ends in "/.." is too long, but answers for the climb. The rule goes by pattern,
    // so "a..b" counts as well. A colon in second place reads as a drive, as in "a:b", while the
    // one in "preview/a:b" is merely foreign.
    const struct {
        // Names are compared without regard to letter case, but an exact repeat is DuplicateEntry
        // and "Content.json" is ForeignEntry, since it is not one of the names allowed.
        const char* name;
        // The numbers after an entry's bytes are what the container declares, true or not. One
        // byte said to unpack to 401 is over the ratio of 400. At 400 it passes that check and
        // then fails as NotAContainer, because the real data does not match its sizes.
        std::string bytes;
        // The content is checked for UTF-8, then for its digest, then as JSON: a lone 0xFF answers
        // ContentNotUtf8 although its digest is wrong too, and "{} x" answers ContentHashMismatch
        // although it is not JSON. The asset list is compared before the assets are hashed, so a
        // missing entry hides altered bytes. Reordering these steps changes which case a file with
        // several faults gets.
        FormatCode refused;
    } cases[] = {
        {"not a ZIP", "not a zip archive", FormatCode::NotAContainer},
        {"no entries", hand_zip_bytes({}), FormatCode::EntryCountOutOfRange},
        {"513 entries", hand_zip_bytes(five_hundred_thirteen), FormatCode::EntryCountOutOfRange},
        {"a symbolic link", hand_zip_bytes({HandEntry("manifest.json", good), link}), FormatCode::SymbolicLink},
        {"a directory entry", container(good, "{}", {HandEntry("assets/")}), FormatCode::ForeignEntry},
        {"content.json/", container(good, "{}", {HandEntry("content.json/")}), FormatCode::ForeignEntry},
        {"Manifest.json", container(good, "{}", {HandEntry("Manifest.json", "{}")}), FormatCode::ForeignEntry},
        {"assets/x.png", container(good, "{}", {HandEntry("assets/x.png", testing::png_bytes)}),
         FormatCode::ForeignEntry},
        {"upper-case digits",
         container(good, "{}", {HandEntry("assets/" + std::string(64, 'A') + ".png", testing::png_bytes)}),
         FormatCode::ForeignEntry},
        {"a colon", container(good, "{}", {HandEntry("preview/a:b")}), FormatCode::ForeignEntry},
        {"a name of 201 bytes", container(good, "{}", {HandEntry(std::string(201, 'n'))}), FormatCode::ForeignEntry},
        {"./content.json", container(good, "{}", {HandEntry("./content.json")}), FormatCode::PathEscape},
        {"a//b", container(good, "{}", {HandEntry("a//b")}), FormatCode::PathEscape},
        {"/manifest.json", container(good, "{}", {HandEntry("/manifest.json")}), FormatCode::PathEscape},
        {"C:x", container(good, "{}", {HandEntry("C:x")}), FormatCode::PathEscape},
        {"a..b", container(good, "{}", {HandEntry("a..b")}), FormatCode::PathEscape},
        {"a backslash", container(good, "{}", {HandEntry("assets\\x")}), FormatCode::PathEscape},
        {"../x", container(good, "{}", {HandEntry("../x")}), FormatCode::PathEscape},
        {"a/../../x", container(good, "{}", {HandEntry("a/../../x")}), FormatCode::PathEscape},
        {"C:\\x", container(good, "{}", {HandEntry("C:\\x")}), FormatCode::PathEscape},
        {"a:b", container(good, "{}", {HandEntry("a:b")}), FormatCode::PathEscape},
        {"a reserved name", container(good, "{}", {HandEntry("assets/CON")}), FormatCode::ForeignEntry},
        {"a control character", container(good, "{}", {HandEntry("assets/a\tb")}), FormatCode::ForeignEntry},
        {"a long name that also climbs", container(good, "{}", {HandEntry(std::string(300, 'n') + "/..")}),
         FormatCode::PathEscape},
        {"a control character beside a//b", container(good, "{}", {HandEntry("a\t//b")}), FormatCode::PathEscape},
        {"a repeat in other letter case", container(good, "{}", {HandEntry("Content.json", "{}")}),
         FormatCode::ForeignEntry},
        {"two central entries of one name", container(good, "{}", {HandEntry("content.json", "{}")}),
         FormatCode::DuplicateEntry},
        {"ratio 401", container(good, "{}", {HandEntry("preview/thumbnail.png", testing::png_bytes, 1, 401)}),
         FormatCode::ExcessiveExpansion},
        {"ratio 400 passes, then its sizes lie",
         container(good, "{}", {HandEntry("preview/thumbnail.png", testing::png_bytes, 1, 400)}),
         FormatCode::NotAContainer},
        {"a declared size over the manifest's cap",
         hand_zip_bytes({HandEntry("manifest.json", good, 3000, max_manifest_bytes + 1)}), FormatCode::EntryTooLarge},
        {"a CRC error", container(good, "{}", {HandEntry("preview/thumbnail.png", testing::png_bytes, {}, {}, 7)}),
         FormatCode::NotAContainer},
        {"an encrypted entry", hand_zip_bytes({HandEntry("manifest.json", good), encrypted}),
         FormatCode::NotAContainer},
        {"a JPEG thumbnail", container(good, "{}", {HandEntry("preview/thumbnail.png", testing::jpeg_bytes)}),
         FormatCode::AssetTypeNotAllowed},
        {"257 asset entries", container(good, "{}", assets_257), FormatCode::TooManyAssets},
        {"no manifest", hand_zip_bytes({HandEntry("content.json", "{}")}), FormatCode::MissingManifest},
        {"no content", hand_zip_bytes({HandEntry("manifest.json", good)}), FormatCode::MissingContent},
        {"a member more", container(R"({"comment":1,)" + good.substr(1), "{}"), FormatCode::InvalidManifest},
        {"schema 0", container(manifest_for("{}", "[]", "0"), "{}"), FormatCode::InvalidManifest},
        {"schema 2", container(manifest_for("{}", "[]", "2"), "{}"), FormatCode::FutureSchema},
        {"the wrong kind", container(manifest_for("{}", "[]", "1", "sheet"), "{}"), FormatCode::WrongEditorKind},
        {"an upper-case digest",
         container(manifest_for("{}").replace(manifest_for("{}").find(sha256_hex("{}")), 64, std::string(64, 'A')),
                   "{}"),
         FormatCode::InvalidManifest},
        {"content not UTF-8", container(manifest_for("\xFF"), "\xFF"), FormatCode::ContentNotUtf8},
        {"content not UTF-8 nor the one listed", container(good, "\xFF"), FormatCode::ContentNotUtf8},
        {"a JSON string not UTF-8", container(manifest_for("[\"\xC3\"]"), "[\"\xC3\"]"), FormatCode::ContentNotUtf8},
        {"JSON altered", container(good, "{} x"), FormatCode::ContentHashMismatch},
        {"altered content", container(good, "[]"), FormatCode::ContentHashMismatch},
        {"content not JSON", container(manifest_for("{}x"), "{}x"), FormatCode::ContentNotJson},
        {"a record without its entry", container(with_png, "{}"), FormatCode::AssetListMismatch},
        {"an entry without its record", container(good, "{}", {HandEntry(asset_name(), testing::png_bytes)}),
         FormatCode::AssetListMismatch},
        {"a record whose path says jpeg",
         container(manifest_for("{}", png_record("jpeg")), "{}", {HandEntry(asset_name(), testing::png_bytes)}),
         FormatCode::AssetListMismatch},
        {"a record whose id is not its digest",
         container(manifest_for("{}", png_record("png", std::string(64, 'b'))), "{}",
                   {HandEntry(asset_name(), testing::png_bytes)}),
         FormatCode::AssetListMismatch},
        {"altered asset bytes", container(with_png, "{}", {HandEntry(asset_name(), altered_png)}),
         FormatCode::AssetHashMismatch},
        // Past 8 MiB the content and the assets are checked side by side: the content still
        // answers before its assets.
        {"content not JSON beside altered asset bytes",
         container(manifest_for(large_text + "x", png_record()), large_text + "x",
                   {HandEntry(asset_name(), altered_png)}),
         FormatCode::ContentNotJson},
        {"altered asset bytes beside 8 MiB of content",
         container(manifest_for(large_text, png_record()), large_text, {HandEntry(asset_name(), altered_png)}),
         FormatCode::AssetHashMismatch},
        {"altered asset bytes beside a record without its entry",
         container(manifest_for("{}", "[" + png_record().substr(1, png_record().size() - 2) + "," +
                                          png_record("png", std::string(64, 'c')).substr(1)),
                   "{}", {HandEntry(asset_name(), altered_png)}),
         FormatCode::AssetListMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each container is read as a document, so the case of the wrong kind puts "sheet" in its
        // manifest.
        const auto read = read_native_container(c.bytes, EditorKind::Document);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().code, c.refused) << testing::text_of(read.error());
    }
}

TEST(NativeContainer, TheReaderAcceptsTheEdgesOfItsLimits) {
    const std::string good = manifest_for("{}");
    // Each of these sits beside a refusal in the test above: the thumbnail beside the JPEG one,
    // and the entry ending in .jpeg, which its record may call .jpg, beside the PNG record whose
    // path says jpeg. A lone 7 shows that the reader asks for valid JSON and not for an object.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a PNG thumbnail, not returned",
         container(good, "{}", {HandEntry("preview/thumbnail.png", testing::png_bytes)})},
        {"an entry named jpeg whose record says jpg",
         container(manifest_for("{}", R"([{"id":")" + sha256_hex(testing::jpeg_bytes) + R"(","path":"assets/)" +
                                          sha256_hex(testing::jpeg_bytes) + R"(.jpg","sha256":")" +
                                          sha256_hex(testing::jpeg_bytes) + R"(","bytes":)" +
                                          std::to_string(testing::jpeg_bytes.size()) + R"(,"mime":"image/jpeg"}])"),
                   "{}", {HandEntry("assets/" + sha256_hex(testing::jpeg_bytes) + ".jpeg", testing::jpeg_bytes)})},
        {"a lone number", container(manifest_for("7"), "7")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_native_container(c.bytes, EditorKind::Document);
        EXPECT_TRUE(read.has_value()) << testing::text_of(read.error());
    }
}

// Three images that fill the cap with the two bytes of the content "{}", and then one byte more:
// the writer and the reader both stop there, however small the file.
TEST(NativeContainer, ContentAndAssetsTogetherStopAtTheDocumentCap) {
    using testing::compressible_png;
    NativeDocument document = sample_document();
    document.content = "{}";
    // The second argument differs for each image, because equal images would be stored once and
    // the total would fall short of the cap. The third size is what remains: 2 * max_asset_bytes +
    // (max_document_bytes - 2 * max_asset_bytes - 2) + 2 bytes of content = max_document_bytes.
    document.assets = {{"image/png", compressible_png(max_asset_bytes, 1)},
                       {"image/png", compressible_png(max_asset_bytes, 2)},
                       {"image/png", compressible_png(max_document_bytes - 2 * max_asset_bytes - 2, 3)}};
    const std::string at_cap = written(document);
    // The file is less than a fiftieth of the cap, so the cap has to be measured on the unpacked
    // bytes. The size of the file would say nothing.
    EXPECT_LT(at_cap.size(), max_document_bytes / 50);
    const auto read = read_native_container(at_cap, EditorKind::Document);
    ASSERT_TRUE(read.has_value()) << testing::text_of(read.error());
    EXPECT_EQ(read->assets.size(), 3u);

    // One byte over the total, while each image stays within the limit for a single asset, so the
    // answer is about the sum.
    document.assets.back().bytes += 'x';
    const auto refused = write_native_container(document, "0.4.0");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, FormatCode::ContainerTooLarge);
    std::vector<std::string> pngs;
    // The bytes are moved out, which leaves the document unusable, so this has to come after the
    // writer has refused it. As the writer makes no such file, the container for the reader is
    // built by hand.
    for (auto& asset : document.assets) pngs.push_back(std::move(asset.bytes));
    const auto over = read_native_container(testing::container_of_pngs(std::move(pngs)), EditorKind::Document);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().code, FormatCode::ContainerTooLarge);
    EXPECT_EQ(testing::text_of(over.error()), "The container exceeds the largest supported size");
}

TEST(NativeContainer, SaysANewerSchemaByItsNumber) {
    const auto read = read_native_container(container(manifest_for("{}", "[]", "2"), "{}"), EditorKind::Document);
    // The error carries the schema number read from the manifest, and the text below puts it in
    // brackets. The equality covers the number as well as the code.
    EXPECT_EQ(read.error(), (NativeFormatError{FormatCode::FutureSchema, 2}));
    EXPECT_EQ(testing::text_of(read.error()), "This file was created by a newer version of Zelvo (schema 2)");
    // This case needs no number, so the code alone gives the whole text.
    EXPECT_EQ(testing::text_of(NativeFormatError{FormatCode::NotAContainer}),
              "This file is not a valid Zelvo container");
}

}  // namespace
}  // namespace zelvo::editor
