/*
 * Checks an installed game against the build its PayloadDescriptor describes and hands back the
 * executable as an open file. Classics go through verify_classics_payload, the other games through
 * verify_game_payload, directly or by way of verify_pck_payload. Both routes read manifest.json
 * beside the executable, test its identity, compare its inventory with the descriptor's sizes and
 * digests, and then compare the executable and its resource on disk. The first mismatch ends the
 * check with a translated text. With HashContent::No the content of those two files is not read,
 * so a change that keeps the size passes.
 */
#include "modules/games/standalone_payload.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;

// A manifest is read whole into memory before it is parsed, so these limits, 65536 and 2097152
// bytes, bound the cost of an oversized one. A file of exactly the limit is accepted.
constexpr std::uint64_t classics_manifest_limit = 64 * 1024;
constexpr std::uint64_t game_manifest_limit = 2 * 1024 * 1024;

// The classics' fixed texts (the location's is no catalogue text).
constexpr std::string_view classics_location_text = "Invalid Zelvo Classics location";
constexpr std::string_view classics_incomplete_text = "Instalação Zelvo Classics incompleta.";
constexpr std::string_view classics_invalid_resources_text = "Instalação Zelvo Classics contém recursos inválidos.";
constexpr std::string_view classics_moved_text = "Instalação Zelvo Classics desviada da pasta esperada.";
constexpr std::string_view classics_manifest_missing_text = "Manifesto Zelvo Classics indisponível.";
constexpr std::string_view classics_manifest_large_text = "Manifesto Zelvo Classics demasiado grande.";
constexpr std::string_view classics_manifest_invalid_text = "Manifesto Zelvo Classics inválido.";
constexpr std::string_view classics_identity_text = "Identidade da instalação Zelvo Classics inválida.";
constexpr std::string_view classics_version_text = "Versão Zelvo Classics diferente da reconhecida pelo Zelvo.";
constexpr std::string_view classics_inventory_text = "Inventário Zelvo Classics inválido.";
constexpr std::string_view classics_name_text = "Nome de recurso Zelvo Classics inválido.";
constexpr std::string_view classics_entry_count_text = "Inventário Zelvo Classics incompleto ou duplicado.";
constexpr std::string_view classics_size_field_text = "Tamanho Zelvo Classics inválido.";
constexpr std::string_view classics_hash_field_text = "Hash Zelvo Classics inválido.";
constexpr std::string_view classics_unmatched_text =
    "O inventário Zelvo Classics não corresponde à versão reconhecida.";
constexpr std::string_view classics_unavailable_text = "Recurso Zelvo Classics indisponível.";
constexpr std::string_view classics_size_text = "Tamanho Zelvo Classics não corresponde ao manifesto.";
constexpr std::string_view classics_unreadable_text = "Recurso Zelvo Classics ilegível.";
constexpr std::string_view classics_hash_text = "Hash Zelvo Classics não corresponde ao manifesto.";

// The game variant's texts, each with the label in place of "{label}".
constexpr std::string_view game_folder_text = "Pasta {label} inválida.";
constexpr std::string_view game_name_text = "Nome {label} inválido.";
constexpr std::string_view game_manifest_unreadable_text = "Manifesto {label} ilegível.";
constexpr std::string_view game_manifest_large_text = "Manifesto {label} demasiado grande.";
constexpr std::string_view game_manifest_invalid_text = "Manifesto {label} inválido.";
constexpr std::string_view game_identity_text = "Identidade {label} diferente da versão reconhecida pelo Zelvo.";
constexpr std::string_view game_inventory_text = "Inventário {label} inválido.";
constexpr std::string_view game_unmatched_text = "O inventário {label} não corresponde à versão reconhecida.";
constexpr std::string_view game_unavailable_text = "Recurso {label} indisponível.";
constexpr std::string_view game_size_text = "Tamanho de recurso {label} incorreto.";
constexpr std::string_view game_unreadable_text = "Recurso {label} ilegível.";
constexpr std::string_view game_altered_text = "O recurso {label} foi alterado desde a construção verificada.";
constexpr std::string_view game_incomplete_text = "Instalação {label} incompleta.";
constexpr std::string_view game_invalid_resource_text = "Recurso {label} inválido.";
constexpr std::string_view game_outside_text = "Recurso {label} fora da pasta instalada.";

// A refusal in the person's language: each fixed text is the pt-PT text of a catalogue entry,
// and so are the words "{label}" stands for where the catalogue has them (a name stays as it is).
std::unexpected<std::string> refuse(std::string_view text) {
    return std::unexpected(i18n::translate_source_text(text));
}

// Text and label are translated separately and then joined. The 7 is the length of "{label}"; only
// the first one is replaced, and a translation without the placeholder is shown as it is.
std::unexpected<std::string> refuse(std::string_view text, PayloadLabel label) {
    std::string filled = i18n::translate_source_text(text);
    const auto at = filled.find("{label}");
    if (at != std::string::npos) filled.replace(at, 7, i18n::translate_source_text(label.label));
    return std::unexpected(std::move(filled));
}

bool is_hex_digits(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// A member of an object, or none (also when the value is no object).
const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The view points into the JSON value, so the document must outlive it; the verify functions keep
// the manifest until they return. A missing member or one of another type gives none, which is
// unequal to whatever text it is compared with.
std::optional<std::string_view> string_member(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

std::optional<std::uint64_t> unsigned_member(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    // Only a non-negative integer counts: -1, 12.0 and "12" all give none. A wrong type therefore
    // fails a comparison in the same way as a wrong number.
    if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
    return value->get<std::uint64_t>();
}

// The game_id / game member: present and equal to the rest of the id after the prefix, or,
// for an id without the prefix, absent (or not a string).
bool names_game(const json::Value& manifest, std::string_view key, std::string_view module_id,
                std::string_view prefix) {
    const auto named = string_member(manifest, key);
    if (!module_id.starts_with(prefix)) return !named;
    // With the prefix "com.zelvo.classics." an id "com.zelvo.classics.pong" leaves "pong", which
    // the member must equal exactly.
    return named && *named == module_id.substr(prefix.size());
}

// The inventory elements whose path is exactly `name`.
std::vector<const json::Value*> entries_named(const json::Value& files, std::string_view name) {
    std::vector<const json::Value*> found;
    for (const json::Value& element : files) {
        // All matches are collected, not just the first, so that the callers can refuse an
        // inventory that lists a name twice. An element without a string path matches nothing.
        if (string_member(element, "path") == name) found.push_back(&element);
    }
    return found;
}

// The canonical path's folder is exactly `folder` (by components).
bool canonical_parent_is(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    // canonical resolves the links in the whole path, while folder is compared as given, so the
    // caller's folder must already be canonical. If "/games" links to "/data", then
    // "/games/a/x.pck" has the canonical parent "/data/a", which differs from "/games/a", and is
    // refused. A missing file counts as a mismatch too.
    const fs::path canonical = fs::canonical(path, error);
    return !error && canonical.has_parent_path() && canonical.parent_path() == folder;
}

// Reads up to one byte more than the limit, so that a caller can tell an excess from the size of
// the text. Take limit 65536, a file of 70000 bytes and reads that fill the buffer: four reads
// give 65536, which is not yet above the limit; the fifth brings 4464 bytes, of which min(4464, 1)
// = 1 is kept, and 65537 ends the loop.
std::expected<std::string, std::error_code> read_at_most(int fd, std::uint64_t limit) {
    std::string text;
    char buffer[16 * 1024];
    while (text.size() <= limit) {
        const auto count = file_ops::read_some(fd, buffer, sizeof buffer);
        if (!count) return std::unexpected(count.error());
        if (*count == 0) break;
        text.append(buffer, std::min<std::size_t>(*count, static_cast<std::size_t>(limit + 1 - text.size())));
    }
    return text;
}

// Asks the open descriptor and not the path, so the size belongs to the same file that is hashed
// and handed back.
std::expected<std::uint64_t, std::error_code> open_size(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return static_cast<std::uint64_t>(info.st_size);
}

// Opened read-only, never through a link; a folder or a device at the name fails.
std::expected<UniqueFd, std::error_code> open_for_reading(const fs::path& path) {
    auto opened = file_ops::open_regular(AT_FDCWD, path, O_NOFOLLOW);
    if (!opened) return std::unexpected(opened.error());
    return std::move(opened->fd);
}

std::expected<std::string, std::error_code> hash_hex(int fd) {
    auto digest = crypto::sha256_of_descriptor(fd);
    if (!digest) return std::unexpected(digest.error());
    return hex_lower(*digest);
}

std::optional<json::Value> parse_manifest(std::string_view text) {
    auto document = json::parse(text);
    if (!document) return std::nullopt;
    return std::move(*document).take_value();
}

// Only the last extension is swapped, and the dot is added: "game.x86_64" and "game" both give
// "game.pck", and "my.game" gives "my.pck".
fs::path with_pck_extension(const fs::path& executable) {
    fs::path resource = executable;
    resource.replace_extension("pck");
    return resource;
}

// ---- classics ----

std::expected<void, std::string> check_classics_neighbour(const fs::path& path, const fs::path& folder) {
    // own_attributes does not follow a link at the name itself, so such a link is refused whatever
    // it points to. The canonical check after it catches a folder higher up that leads elsewhere.
    const auto own = own_attributes(path);
    if (!own) return refuse(classics_incomplete_text);
    if (S_ISDIR(own->st_mode) || S_ISLNK(own->st_mode)) return refuse(classics_invalid_resources_text);
    if (!canonical_parent_is(path, folder)) return refuse(classics_moved_text);
    return {};
}

std::expected<json::Value, std::string> read_classics_manifest(const fs::path& manifest) {
    struct stat info {};
    if (::stat(manifest.c_str(), &info) != 0) return refuse(classics_manifest_missing_text);
    // The size is tested here to avoid reading a large file, and once more on the text below,
    // because the file may grow between the two.
    if (static_cast<std::uint64_t>(info.st_size) > classics_manifest_limit) return refuse(classics_manifest_large_text);
    auto file = file_ops::open_file(manifest, O_RDONLY | O_CLOEXEC);
    if (!file) return refuse(classics_manifest_missing_text);
    auto text = read_at_most(file->get(), classics_manifest_limit);
    if (!text) return refuse(classics_manifest_missing_text);
    if (text->size() > classics_manifest_limit) return refuse(classics_manifest_large_text);
    auto parsed = parse_manifest(*text);
    if (!parsed) return refuse(classics_manifest_invalid_text);
    return std::move(*parsed);
}

bool classics_identity_holds(const json::Value& manifest, std::string_view module_id) {
    return unsigned_member(manifest, "schema") == 2U && string_member(manifest, "product") == "Zelvo Classics" &&
           string_member(manifest, "module_id") == module_id &&
           names_game(manifest, "game", module_id, "com.zelvo.classics.");
}

struct ExpectedFile {
    fs::path path;
    std::uint64_t size;
    std::string_view digest;
};

// The manifest is held against the descriptor first and the disk second, so a manifest edited to
// match an altered file is refused before that file is opened. The open file returned is the very
// one that was measured and, on request, hashed.
std::expected<UniqueFd, std::string> check_classics_file(const json::Value& files, const ExpectedFile& expected,
                                                         HashContent hash) {
    const std::string name = expected.path.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return refuse(classics_name_text);
    const auto entries = entries_named(files, name);
    // Neither 0 nor 2 entries are accepted: with a duplicate it would be unclear which size and
    // digest count.
    if (entries.size() != 1) return refuse(classics_entry_count_text);
    const auto size = unsigned_member(*entries.front(), "size");
    if (!size) return refuse(classics_size_field_text);
    const auto digest = string_member(*entries.front(), "sha256");
    if (!digest || !is_hex_digits(*digest)) return refuse(classics_hash_field_text);
    // Past this line the manifest's size and digest equal the descriptor's, so the comparisons
    // below with *size and *digest hold the file against the descriptor as well. Both digests are
    // lowered because is_hex_digits lets either letter case through.
    if (*size != expected.size || ascii_lowercase(*digest) != ascii_lowercase(expected.digest))
        return refuse(classics_unmatched_text);
    auto file = open_for_reading(expected.path);
    if (!file) return refuse(classics_unavailable_text);
    const auto actual = open_size(file->get());
    if (!actual) return refuse(classics_unavailable_text);
    if (*actual != *size) return refuse(classics_size_text);
    if (hash == HashContent::Yes) {
        const auto computed = hash_hex(file->get());
        if (!computed) return refuse(classics_unreadable_text);
        if (*computed != ascii_lowercase(*digest)) return refuse(classics_hash_text);
    }
    return std::move(*file);
}

// ---- the game variant ----

// The resource's segments: each non-empty, neither "." nor "..", without ":" or "\".
std::optional<std::vector<std::string_view>> resource_segments(std::string_view resource) {
    std::vector<std::string_view> segments;
    // Each turn cuts off the text before the next slash: "data/game.pck" gives "data" and
    // "game.pck". The names "/a", "a//b", "a/" and the empty text each yield an empty segment and
    // are refused, which also rules out an absolute name.
    for (;;) {
        const auto slash = resource.find('/');
        const std::string_view segment = resource.substr(0, slash);
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of(":\\") != std::string_view::npos)
            return std::nullopt;
        segments.push_back(segment);
        if (slash == std::string_view::npos) return segments;
        resource.remove_prefix(slash + 1);
    }
}

// largest is only an upper bound: a manifest may be smaller than its limit, and a game file that
// is too short passes here as well and is caught by the exact size test in check_game_file.
std::expected<UniqueFd, std::string> open_payload_resource(const fs::path& path, const fs::path& folder,
                                                           std::uint64_t largest, PayloadLabel label) {
    const auto own = own_attributes(path);
    if (!own) return refuse(game_incomplete_text, label);
    if (S_ISDIR(own->st_mode) || S_ISLNK(own->st_mode) || static_cast<std::uint64_t>(own->st_size) > largest)
        return refuse(game_invalid_resource_text, label);
    if (!canonical_parent_is(path, folder)) return refuse(game_outside_text, label);
    auto file = open_for_reading(path);
    if (!file) return refuse(game_unavailable_text, label);
    return std::move(*file);
}

// game.descriptor must not be null here; verify_game_payload refuses that beforehand. Its
// module_id is compared too, so a descriptor picked for another game fails even if the manifest
// suits the module.
bool game_identity_holds(const json::Value& manifest, const GamePayload& game) {
    return game.descriptor->module_id == game.module_id && unsigned_member(manifest, "schema") == 1U &&
           string_member(manifest, "module_id") == game.module_id &&
           names_game(manifest, "game_id", game.module_id, game.label.id_prefix) &&
           string_member(manifest, "product") == game.product &&
           string_member(manifest, "source_sha256") == game.descriptor->source_digest;
}

// One file described in two ways: for the resource "data/game.pck" the name keeps the slash, path
// is its full path on disk, and folder ends in "data". The two views borrow their text, which must
// outlive the check.
struct GameFile {
    std::string_view name;  // as the inventory names it
    fs::path path;
    fs::path folder;
    std::uint64_t size;
    std::string_view digest;
};

std::expected<UniqueFd, std::string> check_game_file(const json::Value& files, const GameFile& expected,
                                                     HashContent hash, PayloadLabel label) {
    const auto entries = entries_named(files, expected.name);
    // Unlike in the classics check, the digest is compared letter for letter, so upper case does
    // not match lower case. A missing entry, a duplicate and an absent size or digest all end in
    // this one text.
    if (entries.size() != 1 || unsigned_member(*entries.front(), "size") != expected.size ||
        string_member(*entries.front(), "sha256") != expected.digest)
        return refuse(game_unmatched_text, label);
    auto file = open_payload_resource(expected.path, expected.folder, expected.size, label);
    if (!file) return std::unexpected(std::move(file).error());
    const auto actual = open_size(file->get());
    if (!actual) return refuse(game_unavailable_text, label);
    if (*actual != expected.size) return refuse(game_size_text, label);
    if (hash == HashContent::Yes) {
        const auto computed = hash_hex(file->get());
        if (!computed) return refuse(game_unreadable_text, label);
        // hash_hex yields lower case, so the descriptor's digest must be in lower case as well for
        // this to match.
        if (*computed != expected.digest) return refuse(game_altered_text, label);
    }
    return std::move(*file);
}

}  // namespace

std::expected<struct stat, std::error_code> own_attributes(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return info;
}

const PayloadDescriptors& built_in_payload_descriptors() {
    // Built on the first call and kept until the program ends, so a pointer to it, such as the
    // default in LibraryParts, stays valid.
    static const PayloadDescriptors descriptors{};
    return descriptors;
}

const PayloadDescriptor* find_descriptor(std::span<const PayloadDescriptor> table, std::string_view module_id) {
    const auto found = std::ranges::find(table, module_id, &PayloadDescriptor::module_id);
    return found == table.end() ? nullptr : &*found;
}

// A null descriptor is refused only after the manifest's identity was tested, so a folder of
// another product gets the identity text even for an app without a descriptor. Moving a step
// changes which text the person sees.
PayloadCheck verify_classics_payload(const fs::path& executable, std::string_view module_id, HashContent hash,
                                     const PayloadDescriptor* descriptor) {
    if (!executable.has_parent_path()) return refuse(classics_location_text);
    const fs::path folder = executable.parent_path();
    const fs::path pack = with_pck_extension(executable);
    const fs::path manifest_path = folder / "manifest.json";
    for (const fs::path& neighbour : {pack, manifest_path}) {
        if (auto checked = check_classics_neighbour(neighbour, folder); !checked)
            return std::unexpected(std::move(checked).error());
    }
    auto manifest = read_classics_manifest(manifest_path);
    if (!manifest) return std::unexpected(std::move(manifest).error());
    if (!classics_identity_holds(*manifest, module_id)) return refuse(classics_identity_text);
    if (descriptor == nullptr) return refuse(unrecognised_payload_text);
    if (string_member(*manifest, "source_tree_sha256") != descriptor->source_digest)
        return refuse(classics_version_text);
    const json::Value* files = member(*manifest, "files");
    if (files == nullptr || !files->is_array()) return refuse(classics_inventory_text);
    auto program =
        check_classics_file(*files, {executable, descriptor->executable_size, descriptor->executable_digest}, hash);
    if (!program) return program;
    // The pack must pass as well, but its descriptor is closed at the end of this statement; only
    // the executable's is returned.
    if (auto resource =
            check_classics_file(*files, {pack, descriptor->resource_size, descriptor->resource_digest}, hash);
        !resource)
        return std::unexpected(std::move(resource).error());
    return program;
}

PayloadCheck verify_game_payload(const fs::path& executable, const GamePayload& game, HashContent hash,
                                 std::string_view resource) {
    const PayloadLabel label = game.label;
    // Tested first, because game_identity_holds and the file checks below dereference the
    // descriptor.
    if (game.descriptor == nullptr) return refuse(unrecognised_payload_text);
    if (!executable.has_parent_path()) return refuse(game_folder_text, label);
    const fs::path folder = executable.parent_path();
    const auto segments = resource_segments(resource);
    if (!segments) return refuse(game_name_text, label);
    auto manifest_file = open_payload_resource(folder / "manifest.json", folder, game_manifest_limit, label);
    if (!manifest_file) return std::unexpected(std::move(manifest_file).error());
    const auto text = read_at_most(manifest_file->get(), game_manifest_limit);
    if (!text) return refuse(game_manifest_unreadable_text, label);
    if (text->size() > game_manifest_limit) return refuse(game_manifest_large_text, label);
    const auto manifest = parse_manifest(*text);
    if (!manifest) return refuse(game_manifest_invalid_text, label);
    if (!game_identity_holds(*manifest, game)) return refuse(game_identity_text, label);
    const json::Value* files = member(*manifest, "files");
    if (files == nullptr || !files->is_array()) return refuse(game_inventory_text, label);
    const std::string name = executable.filename().string();
    if (!is_valid_utf8(name)) return refuse(game_name_text, label);
    fs::path resource_path = folder;
    // Appending an absolute part with /= would replace the path gathered so far. resource_segments
    // has ruled that out, and ".." too, so each turn goes one level down from folder.
    for (const std::string_view segment : *segments) resource_path /= segment;
    if (!resource_path.has_parent_path()) return refuse(game_folder_text, label);
    const PayloadDescriptor& descriptor = *game.descriptor;
    auto program = check_game_file(
        *files, {name, executable, folder, descriptor.executable_size, descriptor.executable_digest}, hash, label);
    if (!program) return program;
    // For "data/game.pck" the expected parent is the data folder and not the install folder. If
    // data is a link, the canonical parent differs and the pack is refused.
    if (auto checked = check_game_file(*files,
                                       {resource, resource_path, resource_path.parent_path(), descriptor.resource_size,
                                        descriptor.resource_digest},
                                       hash, label);
        !checked)
        return std::unexpected(std::move(checked).error());
    return program;
}

// Takes the resource to be the pack beside the executable, so "game.x86_64" is checked together
// with "game.pck". The local string must live through the call, as only a view of it is passed on.
PayloadCheck verify_pck_payload(const fs::path& executable, const GamePayload& game, HashContent hash) {
    const std::string resource = with_pck_extension(executable).filename().string();
    if (!is_valid_utf8(resource)) return refuse(game_name_text, game.label);
    return verify_game_payload(executable, game, hash, resource);
}

}  // namespace zelvo::games
