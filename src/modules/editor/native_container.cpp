/*
 * Writes an editor document as a zip of a manifest, its JSON content and its images, and reads
 * such a zip back. Images are named by their SHA-256, so equal ones are stored once and each can
 * be checked against its own name. Writing places the images, builds the manifest from them and
 * compresses everything. Reading first walks the entries under size and name rules into
 * KeptEntries, then checks the manifest, and last compares content and images with it. Both
 * directions share the limits and the table of image types, and the first refusal ends the work.
 */
#include "modules/editor/native_container.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <zip.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/parallel.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/zip/memory_zip.hpp"
#include "services/zip/zip_entries.hpp"
#include "services/zip/zip_entry_names.hpp"

namespace zelvo::editor {
namespace {

using Code = NativeFormatError::Code;

// Checked against the archive's own count before an entry is opened.
constexpr std::uint64_t max_entries = 512;
// Compared after a whole-number division, so fractions are dropped: 400,999 bytes from 1,000
// compressed give 400 and pass, 401,000 give 401 and are refused.
constexpr std::uint64_t max_expansion_ratio = 400;
// Counts the manifest and the thumbnail too, unlike the document limit, which covers content and
// assets only.
constexpr std::uint64_t max_expanded_bytes = 335544320;  // 320 MiB, all entries together
constexpr std::size_t max_entry_name_bytes = 200;
constexpr std::uint32_t schema_version = 1;

constexpr std::string_view manifest_name = "manifest.json";
constexpr std::string_view content_name = "content.json";
constexpr std::string_view thumbnail_name = "preview/thumbnail.png";
constexpr std::string_view assets_folder = "assets/";
// Serves both the PNG row of the asset table and the check of the thumbnail.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

struct AssetType {
    std::string_view mime;
    std::string_view extension;
    std::array<std::string_view, 2> signatures;  // an empty one matches nothing
};
// The one list of accepted image types: a type missing here can be neither written nor read. The
// extension is the one used in manifest paths, and an image passes when it starts with either
// signature.
constexpr std::array asset_types{
    AssetType{"image/png", "png", {png_signature, {}}},
    AssetType{"image/jpeg", "jpg", {std::string_view("\xFF\xD8\xFF"), {}}},
    AssetType{"image/gif", "gif", {"GIF87a", "GIF89a"}},
    AssetType{"image/webp", "webp", {"RIFF", {}}},
    AssetType{"image/bmp", "bmp", {"BM", {}}},
};
// What an asset entry's name may end in: the canonical extensions and "jpeg".
constexpr std::array<std::string_view, 6> entry_extensions{"png", "jpg", "jpeg", "gif", "webp", "bmp"};

std::unexpected<NativeFormatError> fail(Code code) { return std::unexpected(NativeFormatError{code}); }

// The pointer leads into the constant table and stays valid; null means the type is not accepted.
const AssetType* asset_type(std::string_view mime) {
    const auto* found = std::ranges::find(asset_types, mime, &AssetType::mime);
    return found == asset_types.end() ? nullptr : found;
}

// ---- writing ----

struct PlacedAsset {
    AssetRecord record;
    // Points into the caller's assets, which must outlive the placed list; the image itself is not
    // copied.
    const std::string* bytes = nullptr;
};

// Checks each image and gives it its path, "assets/" plus digest plus extension. The map drops
// repeats and sorts by path, so the order in which the caller lists the images does not affect the
// container. An image given twice yields one record and one entry.
std::expected<std::vector<PlacedAsset>, NativeFormatError> place_assets(const std::vector<AssetBytes>& assets) {
    std::map<std::string, PlacedAsset> by_path;  // sorted by path, one per path
    for (const auto& asset : assets) {
        if (asset.bytes.size() > max_asset_bytes) return fail(Code::AssetTooLarge);
        const auto extension = TRY(asset_extension(asset.mime));
        TRY_VOID(asset_signature_matches(asset.mime, asset.bytes));
        std::string digest = sha256_hex(asset.bytes);
        std::string path = std::string(assets_folder) + digest + "." + std::string(extension);
        if (by_path.contains(path)) continue;
        // The digest is both the record's id and its hash, which match_asset relies on when
        // reading. The path is copied here because the next line moves it into the map.
        AssetRecord record{digest, path, digest, asset.bytes.size(), asset.mime};
        by_path.emplace(std::move(path), PlacedAsset{std::move(record), &asset.bytes});
    }
    std::vector<PlacedAsset> placed;
    for (auto& [path, asset] : by_path) placed.push_back(std::move(asset));
    return placed;
}

// Entries are compressed side by side on up to this many processors.
std::size_t compression_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4); }

// ---- reading ----

// What the walk over the entries keeps.
struct KeptEntries {
    // Optional, so that an entry that is missing can be told from one that is present but empty.
    std::optional<std::string> manifest;
    std::optional<std::string> content;
    std::vector<std::pair<std::string, std::string>> assets;  // digits and bytes, in entry order
    // Full entry names seen so far, to refuse a second entry of the same name.
    std::set<std::string> names;
    std::uint64_t expanded = 0;
    // Never exceeds max_document_bytes, because read_entry refuses an entry before adding it; the
    // subtraction that finds the remaining room depends on this.
    std::uint64_t document = 0;  // of the content and the assets
};

enum class EntryKind { Manifest, Content, Thumbnail, Asset };

// Capitals are refused, so a digest has exactly one spelling and can be compared as plain text.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A name is read as written: "/" alone separates, and it must not reach above or beside the
// container (PathEscape) nor hold a character another system would read otherwise (ForeignEntry).
using apps::NameTest;
constexpr std::array name_tests{NameTest::NoForbiddenCharacter,
                                NameTest::NoBackslash,
                                NameTest::NoDoubleDot,
                                NameTest::NoLeadingSeparator,
                                NameTest::NoLeadingDrive,
                                NameTest::Segments,
                                NameTest::Length,
                                NameTest::NoControlCharacter,
                                NameTest::NoColon};
constexpr std::array segment_tests{apps::SegmentTest::NotEmptyOrDot};
// The forbidden text is given with its length of 1 because a view built from the bare literal
// would end at the NUL and be empty.
constexpr apps::EntryNameRules entry_name_rules{.tests = name_tests,
                                                .segment_tests = segment_tests,
                                                .backslash_separates = false,
                                                .dots = apps::DotSegments::Test,
                                                .length_unit = apps::LengthUnit::Bytes,
                                                .max_length = max_entry_name_bytes,
                                                .forbidden = std::string_view("\0", 1)};

Code name_refusal(apps::EntryNameProblem problem) {
    using enum apps::EntryNameProblem;
    switch (problem) {
        case TooLong:
        case ControlCharacter:
        case Colon: return Code::ForeignEntry;
        default: return Code::PathEscape;
    }
}

// Accepts the three fixed names and "assets/" with 64 lower-case hex digits, a dot and a known
// extension. Whatever else is in the archive gives nothing, which read_entry refuses instead of
// skipping.
std::optional<EntryKind> kind_of(std::string_view name) {
    if (name == manifest_name) return EntryKind::Manifest;
    if (name == content_name) return EntryKind::Content;
    if (name == thumbnail_name) return EntryKind::Thumbnail;
    if (!name.starts_with(assets_folder)) return std::nullopt;
    const std::string_view rest = name.substr(assets_folder.size());
    // 66 is 64 digits, the dot and at least one more character; testing it first keeps rest[64]
    // and substr(65) inside the text.
    if (rest.size() < 66 || rest[64] != '.' || !std::ranges::all_of(rest.substr(0, 64), is_lower_hex))
        return std::nullopt;
    if (std::ranges::find(entry_extensions, rest.substr(65)) == entry_extensions.end()) return std::nullopt;
    return EntryKind::Asset;
}

// A thumbnail has the same limit as an asset.
std::uint64_t largest_size(EntryKind kind) {
    switch (kind) {
        case EntryKind::Manifest: return max_manifest_bytes;
        case EntryKind::Content: return max_content_bytes;
        case EntryKind::Thumbnail:
        case EntryKind::Asset: break;
    }
    return max_asset_bytes;
}

// The entry's data, at most `limit` + 1 bytes; nothing when it cannot be read. Room for the
// declared size is made at once, so that an honest entry is held once while it grows.
std::optional<std::string> read_entry_data(zip_file_t* entry, std::uint64_t declared, std::uint64_t limit) {
    std::string data;
    // The declared size comes from the file and may be false; capping it at the limit keeps it
    // from demanding more memory than the limit allows.
    data.reserve(std::min(declared, limit) + 1);
    std::array<char, 65536> buffer{};
    // An entry of exactly `limit` bytes still gets one more read, which reaches the end of the
    // stream, where libzip compares the CRC. One byte over the limit is enough for the caller to
    // see that the entry is too large.
    while (data.size() <= limit) {
        const zip_int64_t read = zip_fread(entry, buffer.data(), buffer.size());
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        data.append(buffer.data(), static_cast<std::size_t>(read));
    }
    // The last block can overshoot: with a limit of 100,000, two full blocks make 131,072 bytes,
    // cut here to 100,001.
    if (data.size() > limit + 1) data.resize(limit + 1);
    return data;
}

// Checks one entry and adds it to `kept`. The tests on name, type and declared sizes come before
// the data is inflated, so an entry they refuse costs little; the sizes are then tested again on
// the real data.
std::expected<void, NativeFormatError> read_entry(zip_t* archive, zip_uint64_t index, KeptEntries& kept) {
    apps::ZipEntryReader entry(zip_fopen_index(archive, index, 0));
    zip_stat_t stat;
    // A field of the status means something only when its bit in `valid` is set. The raw flag
    // returns the name's bytes as stored, without a conversion of their encoding.
    if (!entry || zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0)
        return fail(Code::NotAContainer);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return fail(Code::NotAContainer);
    // Zips made on Unix keep the file mode in the upper 16 bits, and 0xA000 is the type of a
    // symbolic link. Attributes 0xA1FF0000 give mode 0xA1FF and are refused; 0x81A4, a regular
    // file, passes.
    const std::uint32_t mode = attributes >> 16;
    if (mode != 0 && (mode & 0xF000) == 0xA000) return fail(Code::SymbolicLink);

    const std::string name = stat.name;
    // A name ending in a separator stands for a folder, and the format has no folder entries.
    if (name.ends_with('/') || name.ends_with('\\')) return fail(Code::ForeignEntry);
    if (auto checked = apps::check_entry_name(name, entry_name_rules); !checked)
        return fail(name_refusal(checked.error().problem));
    const auto kind = kind_of(name);
    if (!kind) return fail(Code::ForeignEntry);
    if (!kept.names.insert(name).second) return fail(Code::DuplicateEntry);
    // The divisor is at least 1, so an empty entry with no compressed bytes gives 0 and passes
    // without a division by zero.
    if (stat.size / std::max<std::uint64_t>(stat.comp_size, 1) > max_expansion_ratio)
        return fail(Code::ExcessiveExpansion);
    const std::uint64_t largest = largest_size(*kind);
    if (stat.size > largest) return fail(Code::EntryTooLarge);
    const bool in_document = *kind == EntryKind::Content || *kind == EntryKind::Asset;
    // Content and assets share one allowance, so their room shrinks as entries are read. A
    // manifest or thumbnail is held to its own limit alone.
    const std::uint64_t room = in_document ? max_document_bytes - kept.document : largest;
    if (stat.size > room) return fail(Code::ContainerTooLarge);
    // An entry that inflates whole to its declared size with its CRC is taken at once; any other
    // is read through libzip's stream, which finds what is wrong with it.
    auto data = apps::inflate_whole_zip_entry(archive, index);
    // Reading stops one byte past the smaller of the two limits, and the tests below tell which
    // was passed: the entry's own limit first, otherwise the room left in the document.
    if (!data) data = read_entry_data(entry.get(), stat.size, std::min(largest, room));
    if (!data) return fail(Code::NotAContainer);
    // Repeated on the real length, since the declared size may have been smaller than what the
    // stream delivers.
    if (data->size() > largest) return fail(Code::EntryTooLarge);
    if (data->size() > room) return fail(Code::ContainerTooLarge);
    kept.expanded += data->size();
    if (kept.expanded > max_expanded_bytes) return fail(Code::ExcessiveExpansion);
    if (in_document) kept.document += data->size();

    switch (*kind) {
        case EntryKind::Manifest: kept.manifest = std::move(*data); break;
        case EntryKind::Content: kept.content = std::move(*data); break;
        // The thumbnail is checked and counted but not kept; nothing of it reaches the result.
        case EntryKind::Thumbnail:
            if (!data->starts_with(png_signature)) return fail(Code::AssetTypeNotAllowed);
            break;
        case EntryKind::Asset:
            if (kept.assets.size() == max_assets) return fail(Code::TooManyAssets);
            // Only the 64 digits are kept from the name. The extension is not carried further;
            // match_asset takes it from the type in the manifest.
            kept.assets.emplace_back(name.substr(assets_folder.size(), 64), std::move(*data));
            break;
    }
    return {};
}

std::expected<KeptEntries, NativeFormatError> read_entries(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to take ownership of the buffer. It reads straight from `bytes`,
    // which must stay alive until the archive closes at the end of this function; the kept entries
    // are copies.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    apps::ZipArchive archive(source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    zip_error_fini(&error);
    if (!archive) {
        // The archive takes over the source only when it opens, so after a failed open the source
        // must be freed here.
        if (source != nullptr) zip_source_free(source);
        return fail(Code::NotAContainer);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 1 || static_cast<std::uint64_t>(count) > max_entries) return fail(Code::EntryCountOutOfRange);
    KeptEntries kept;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index)
        TRY_VOID(read_entry(archive.get(), index, kept));
    return kept;
}

std::expected<ContainerManifest, NativeFormatError> read_manifest(std::string_view bytes, EditorKind expected) {
    auto manifest = json::read_text<ContainerManifest>(bytes);
    // Version 0 is invalid, while a version above the current one is answered as FutureSchema with
    // its number: 2 gives FutureSchema and 2. This comes before the other members are judged, so a
    // newer file is reported as newer and not as damaged.
    if (!manifest || manifest->schema_version == 0) return fail(Code::InvalidManifest);
    if (manifest->schema_version > schema_version)
        return std::unexpected(NativeFormatError{Code::FutureSchema, manifest->schema_version});
    if (manifest->kind != expected) return fail(Code::WrongEditorKind);
    if (manifest->document_id.empty() || manifest->document_id.size() > max_document_id_bytes ||
        !is_lower_hex_digest(manifest->content_sha256))
        return fail(Code::InvalidManifest);
    if (manifest->assets.size() > max_assets) return fail(Code::TooManyAssets);
    return std::move(*manifest);
}

// Only whether the content is one JSON value matters: the value itself is not kept. The
// reader takes UTF-8 alone, so a content it reads is UTF-8 and is not looked at again for that.
std::expected<void, NativeFormatError> check_content(std::string_view content, std::string_view sha256) {
    // The refusals have a fixed order: not UTF-8, wrong hash, not JSON. Content damaged after it
    // was written is therefore reported as a hash mismatch even when the damage also broke its
    // JSON.
    const bool json_value = json::parse_outline(content, 1).has_value();
    if (!json_value && !is_valid_utf8(content)) return fail(Code::ContentNotUtf8);
    if (sha256_hex(content) != sha256) return fail(Code::ContentHashMismatch);
    if (!json_value) return fail(Code::ContentNotJson);
    return {};
}

// Finds the manifest's record for an asset entry and returns the asset once both agree. The
// image's type is taken from the manifest and must then be borne out by the first bytes.
std::expected<ContainerAsset, NativeFormatError> match_asset(const ContainerManifest& manifest,
                                                             const std::string& digits, std::string bytes) {
    const auto record = std::ranges::find(manifest.assets, digits, &AssetRecord::id);
    if (record == manifest.assets.end()) return fail(Code::AssetListMismatch);
    const auto extension = TRY(asset_extension(record->mime));
    // The expected path is rebuilt from digits and type, so an image/jpeg record must say ".jpg"
    // even when the entry's own name ends in ".jpeg". These cheap comparisons come before the hash
    // over the whole image.
    if (record->path != std::string(assets_folder) + digits + "." + std::string(extension) ||
        record->sha256 != digits || record->bytes != bytes.size())
        return fail(Code::AssetListMismatch);
    if (sha256_hex(bytes) != digits) return fail(Code::AssetHashMismatch);
    TRY_VOID(asset_signature_matches(record->mime, bytes));
    return ContainerAsset{record->id, record->mime, std::move(bytes)};
}

}  // namespace

// Starting a thread costs tens of microseconds; a SHA-256 or a base64 of 512 KiB, hundreds.
std::size_t side_by_side_threads(std::uint64_t bytes) {
    constexpr std::uint64_t shared_from_bytes = std::uint64_t{512} << 10;
    return bytes >= shared_from_bytes ? compression_threads() : 1;
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(crypto::sha256(bytes_of(bytes))); }

bool is_lower_hex_digest(std::string_view text) { return text.size() == 64 && std::ranges::all_of(text, is_lower_hex); }

// The view points into the constant table, so it does not depend on the lifetime of `mime`.
std::expected<std::string_view, NativeFormatError> asset_extension(std::string_view mime) {
    const AssetType* type = asset_type(mime);
    if (type == nullptr) return fail(Code::AssetTypeNotAllowed);
    return type->extension;
}

std::expected<void, NativeFormatError> asset_signature_matches(std::string_view mime, std::string_view bytes) {
    const AssetType* type = asset_type(mime);
    // The test for an empty signature is needed because every text starts with the empty one:
    // without it, a type with one signature would accept all bytes.
    if (type != nullptr && std::ranges::any_of(type->signatures, [&](std::string_view signature) {
            return !signature.empty() && bytes.starts_with(signature);
        }))
        return {};
    return fail(Code::AssetTypeNotAllowed);
}

// Checks the document before compressing it, then builds the manifest and the entries from the
// same placed list, so the two name the same images. The document must stay unchanged during the
// call because the placed assets point into it.
std::expected<std::string, NativeFormatError> write_native_container(const NativeDocument& document,
                                                                     std::string_view producer_version) {
    if (document.content.size() > max_content_bytes) return fail(Code::ContentTooLarge);
    if (document.assets.size() > max_assets) return fail(Code::TooManyAssets);
    if (document.document_id.empty() || document.document_id.size() > max_document_id_bytes)
        return fail(Code::InvalidManifest);
    auto placed = TRY(place_assets(document.assets));
    // What the reader would refuse to hand back is not written either.
    std::uint64_t document_bytes = document.content.size();
    // Counted after repeats were dropped: a 3 MB image used twice adds 3 MB. The limit on the
    // number of assets above counts the list as given, repeats included.
    for (const auto& asset : placed) document_bytes += asset.record.bytes;
    if (document_bytes > max_document_bytes) return fail(Code::ContainerTooLarge);

    ContainerManifest manifest{.schema_version = schema_version,
                               .kind = document.kind,
                               .document_id = document.document_id,
                               .created_at = document.created_at,
                               .updated_at = document.updated_at,
                               .producer = {"Zelvo", std::string(producer_version)},
                               .content_sha256 = sha256_hex(document.content),
                               .assets = {}};
    for (const auto& asset : placed) manifest.assets.push_back(asset.record);
    auto manifest_text = json::write_compact(json::to_value(manifest));
    if (!manifest_text) return fail(Code::InvalidManifest);
    // The size is known only once the text is written, and it grows with each asset's record.
    if (manifest_text->size() > max_manifest_bytes) return fail(Code::ManifestTooLarge);

    std::vector<apps::MemoryZipEntry> entries{{manifest_name, *manifest_text}, {content_name, document.content}};
    for (const auto& asset : placed) entries.push_back({asset.record.path, *asset.bytes});
    auto bytes = apps::write_memory_zip(entries, compression_threads());
    if (!bytes) return fail(Code::WriteFailed);
    // The limit applies to the finished, compressed bytes, the same measure read_native_container
    // tests first.
    if (bytes->size() > max_container_bytes) return fail(Code::ContainerTooLarge);
    return std::move(*bytes);
}

// Returns the document only when the whole container agrees with itself; there is no partial
// result. `expected` is the kind of editor that is opening the file, and a container of another
// kind is refused.
std::expected<NativeContainer, NativeFormatError> read_native_container(std::string_view bytes, EditorKind expected) {
    if (bytes.size() > max_container_bytes) return fail(Code::ContainerTooLarge);
    auto kept = TRY(read_entries(bytes));
    if (!kept.manifest) return fail(Code::MissingManifest);
    if (!kept.content) return fail(Code::MissingContent);
    auto manifest = TRY(read_manifest(*kept.manifest, expected));
    // The content's checks and each asset's run side by side; the first refusal in this order
    // is the answer: the content's, the asset list's, then each asset's in the file's order.
    const bool listed_alike = manifest.assets.size() == kept.assets.size();
    std::expected<void, NativeFormatError> content_checked;
    std::vector<std::expected<ContainerAsset, NativeFormatError>> matched(listed_alike ? kept.assets.size() : 0);
    std::uint64_t checked_bytes = kept.content->size();
    for (const auto& asset : kept.assets) checked_bytes += asset.second.size();
    // Task 0 is the content and task n is asset n - 1, so two assets make three tasks. Each task
    // writes only its own result and moves only its own asset's bytes, so no lock is needed.
    for_each_index("editor", matched.size() + 1, side_by_side_threads(checked_bytes), [&](std::size_t task) {
        if (task == 0) content_checked = check_content(*kept.content, manifest.content_sha256);
        else {
            auto& [digits, data] = kept.assets[task - 1];
            matched[task - 1] = match_asset(manifest, digits, std::move(data));
        }
    });
    TRY_VOID(content_checked);
    if (!listed_alike) return fail(Code::AssetListMismatch);

    std::vector<ContainerAsset> assets;
    for (auto& asset : matched) assets.push_back(TRY(std::move(asset)));
    // The assets come back in order of their ids, whatever the order of the entries in the file.
    std::ranges::sort(assets, {}, &ContainerAsset::id);
    return NativeContainer{std::move(manifest), std::move(*kept.content), std::move(assets)};
}

}  // namespace zelvo::editor
