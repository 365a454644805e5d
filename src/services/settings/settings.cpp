/*
 * Stores each module's settings as numbered JSON files, a new file per save, with the highest
 * number in the file names marking the current one. A load reads that file under the store lock. A
 * save checks the new tree, then under the lock compares the caller's revision with the current
 * one, writes the next number and prunes older files. Trees pass the same limits on the way in and
 * on the way out, so a file changed by hand is held to them too. Failures travel as SettingsError
 * values, which text() turns into messages.
 */
#include "services/settings/settings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/documents.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::settings {

namespace {

namespace fs = std::filesystem;
using Code = SettingsError::Code;

// The largest 64-bit revision, 18446744073709551615, has exactly 20 digits, so padding to this
// width gives every revision a name of the same length.
constexpr std::size_t revision_digits = 20;

// What the two numbers mean depends on the code: a limit, a revision, or the expected and the
// actual revision. text() reads them the same way.
SettingsError error(Code code, std::uint64_t first = 0, std::uint64_t second = 0) {
    return SettingsError{code, first, second, {}};
}
SettingsError io_error(const std::error_code& code) { return SettingsError{Code::Io, 0, 0, code.message()}; }
SettingsError payload_too_large(const SettingsLimits& limits) {
    return error(Code::PayloadTooLarge, limits.max_file_bytes);
}

// Key "notes" with revision 7 gives "notes-00000000000000000007.json". revision_of_file_name reads
// this form back, so the two must change together.
std::string revision_file_name(std::string_view key, std::uint64_t revision) {
    return fmt::format("{}-{:0{}}.json", key, revision, revision_digits);
}

// The revision a file name gives, when it is "<key>-<20 digits>.json" and the digits fit.
std::optional<std::uint64_t> revision_of_file_name(std::string_view name, std::string_view key) {
    constexpr std::string_view suffix = ".json";
    // The exact length makes the indexing and the substr below stay in range. It also keeps apart
    // keys that begin alike: for key "audio" a name must have 31 bytes, so "audio-x-" followed by
    // 20 digits and ".json", 33 bytes, is not taken.
    if (!is_valid_utf8(name) || name.size() != key.size() + 1 + revision_digits + suffix.size()) return std::nullopt;
    if (!name.starts_with(key) || name[key.size()] != '-' || !name.ends_with(suffix)) return std::nullopt;
    const std::string_view digits = name.substr(key.size() + 1, revision_digits);
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t revision = 0;
    // Twenty digits can exceed 64 bits, as 99999999999999999999 does. from_chars then reports a
    // range error and the file is ignored instead of getting a wrong number.
    const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), revision);
    if (problem != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return revision;
}

struct RevisionFile {
    std::uint64_t revision;
    fs::path path;
};

// The module's revision files, ascending; none when the folder cannot be looked at.
std::expected<std::vector<RevisionFile>, SettingsError> list_revisions(const fs::path& root, std::string_view key) {
    std::error_code status_error;
    (void)fs::status(root, status_error);
    // A folder that does not exist yet ends here, so a module that was never saved loads as empty
    // instead of failing.
    if (status_error) return std::vector<RevisionFile>{};
    std::error_code code;
    fs::directory_iterator entries(root, code);
    if (code) return std::unexpected(io_error(code));
    std::vector<RevisionFile> files;
    for (const fs::directory_iterator end; entries != end; entries.increment(code)) {
        if (code) return std::unexpected(io_error(code));
        const fs::path& path = entries->path();
        if (const auto revision = revision_of_file_name(path.filename().native(), key))
            files.push_back(RevisionFile{*revision, path});
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // listing were complete. Without this check a partial list would pass for the whole, and an
    // older revision could be taken for the newest.
    if (code) return std::unexpected(io_error(code));
    // Directory order is unspecified. load_current takes the last element as the newest and prune
    // removes from the front, so both depend on this sort.
    std::ranges::sort(files, {}, &RevisionFile::revision);
    return files;
}

// Walks the tree depth first and stops at the first breach. Numbers, booleans and null are held
// only to the depth limit.
std::expected<void, SettingsError> check_value(const json::Value& value, std::size_t depth,
                                               const SettingsLimits& limits) {
    // The root has depth 0 and a member of the root object depth 1; a value exactly at max_depth
    // still passes. Testing before descending also bounds the recursion.
    if (depth > SettingsLimits::max_depth) return std::unexpected(error(Code::TooDeep, SettingsLimits::max_depth));
    if (value.is_string()) {
        // The size counts bytes of UTF-8, not characters: "é" counts as 2.
        if (value.get_ref<const std::string&>().size() > limits.max_string_bytes)
            return std::unexpected(error(Code::StringTooLarge, limits.max_string_bytes));
    } else if (value.is_array()) {
        if (value.size() > SettingsLimits::max_entries)
            return std::unexpected(error(Code::ArrayTooLarge, SettingsLimits::max_entries));
        for (const json::Value& element : value) TRY_VOID(check_value(element, depth + 1, limits));
    } else if (value.is_object()) {
        if (value.size() > SettingsLimits::max_entries)
            return std::unexpected(error(Code::ObjectTooLarge, SettingsLimits::max_entries));
        // Members are visited in name order, so a tree with several faults gives the same error
        // however its object was ordered. The views and pointers refer into value, which stays
        // unchanged meanwhile.
        std::vector<std::pair<std::string_view, const json::Value*>> members;
        for (const auto& [name, member] : value.items()) members.emplace_back(name, &member);
        std::ranges::sort(members, {}, &std::pair<std::string_view, const json::Value*>::first);
        for (const auto& [name, member] : members) {
            // A name is checked before its value, so a bad key is reported ahead of anything wrong
            // beneath it.
            if (name.empty() || name.size() > SettingsLimits::max_key_bytes || contains_control_character(name))
                return std::unexpected(error(Code::InvalidKey));
            TRY_VOID(check_value(*member, depth + 1, limits));
        }
    }
    return {};
}

// The tree with the members of every object in ascending byte order of their names.
json::Value sorted_tree(json::Value value) {
    if (value.is_array()) {
        // Array elements keep their positions, since their order is part of the value; only
        // objects inside them are sorted.
        for (json::Value& element : value) element = sorted_tree(std::move(element));
        return value;
    }
    if (!value.is_object()) return value;
    std::vector<std::pair<std::string, json::Value>> members;
    members.reserve(value.size());
    // Values are moved out, which leaves the old object hollow; it is replaced by the new one. For
    // example {"b":1,"a":[{"d":2,"c":3}]} becomes {"a":[{"c":3,"d":2}],"b":1}.
    for (auto& [name, member] : value.items()) members.emplace_back(name, std::move(member));
    std::ranges::sort(members, {}, &std::pair<std::string, json::Value>::first);
    json::Value sorted = json::Value::object();
    for (auto& [name, member] : members) sorted.emplace(std::move(name), sorted_tree(std::move(member)));
    return sorted;
}

// The revision inside the file is answered as it stands; its file name only orders the files
// (a save after a file that names a lower revision than its name finds its own name taken).
std::expected<ModuleSettingsSnapshot, SettingsError> read_revision(const fs::path& path, std::string_view module_id,
                                                                   const SettingsLimits& limits) {
    auto bytes = read_limited(path, limits.max_file_bytes);
    if (!bytes) {
        // An oversized file gets the same error as an oversized save; other read failures carry
        // the system's message.
        if (bytes.error().kind == DocumentError::Kind::TooLarge) return std::unexpected(payload_too_large(limits));
        return std::unexpected(io_error(bytes.error().code));
    }
    auto snapshot = json::read_text<ModuleSettingsSnapshot>(*bytes);
    if (!snapshot) return std::unexpected(SettingsError{Code::Decode, 0, 0, snapshot.error().text()});
    // Revision 0 is refused because empty_snapshot uses it for a module without saved settings.
    // The id must match as well, so a file copied under another module's key is not served as that
    // module's settings.
    if (snapshot->schema_version != settings_schema_version || snapshot->module_id != module_id ||
        snapshot->revision == 0)
        return std::unexpected(error(Code::InvalidEnvelope));
    // The file may have been edited outside save or written under other limits, so its tree is
    // checked again.
    TRY_VOID(check_settings_tree(snapshot->settings, limits));
    return std::move(*snapshot);
}

// Revision 0 is what a first save has to expect; that save then writes revision 1.
ModuleSettingsSnapshot empty_snapshot(std::string_view module_id) {
    return ModuleSettingsSnapshot{settings_schema_version, std::string(module_id), 0, json::Value::object()};
}

// The snapshot of the newest revision file, or the empty one when there is none. Whatever
// keeps the newest file from being read is answered, and keeps answering until someone
// removes that file: serving an older file instead would roll the settings back, and let the
// next save bury a revision this hub could not read (one written by a newer hub, say).
// Called with the store lock held.
std::expected<ModuleSettingsSnapshot, SettingsError> load_current(const fs::path& root, std::string_view key,
                                                                  std::string_view module_id,
                                                                  const SettingsLimits& limits) {
    const auto files = TRY(list_revisions(root, key));
    if (files.empty()) return empty_snapshot(module_id);
    // The list is ascending, so the last file has the highest number in its name.
    return read_revision(files.back().path, module_id, limits);
}

// Keeps the two newest revision files of the module; failures leave files behind, no more.
void prune(const fs::path& root, std::string_view key) {
    constexpr std::size_t kept = 2;
    const auto files = list_revisions(root, key);
    // A listing that failed ends the pruning quietly, because the save before it has already
    // succeeded. The next save tries again.
    if (!files || files->size() <= kept) return;
    // With five files i takes 0, 1 and 2, and the two newest stay. Adding kept to i avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 0; i + kept < files->size(); ++i) {
        std::error_code ignored;
        fs::remove((*files)[i].path, ignored);
    }
}

}  // namespace

// Each case uses only the fields its code fills: first for a limit or a revision, second for the
// actual revision in a conflict, detail for text from the system or the JSON code.
std::string SettingsError::text() const {
    switch (code) {
        case Code::UnknownModule: return "unknown Zelvo module";
        case Code::StoreUnavailable: return "the Zelvo settings store is unavailable";
        case Code::RevisionConflict:
            return fmt::format("settings changed in another workspace revision (expected {}, actual {})", first,
                               second);
        case Code::RevisionExhausted: return "the settings revision counter is exhausted";
        case Code::RevisionExists: return fmt::format("settings revision {} already exists", first);
        case Code::PayloadTooLarge: return fmt::format("the settings payload exceeds {} bytes", first);
        case Code::TooDeep: return fmt::format("the settings tree exceeds {} levels", first);
        case Code::ObjectTooLarge: return fmt::format("a settings object exceeds {} entries", first);
        case Code::ArrayTooLarge: return fmt::format("a settings array exceeds {} entries", first);
        case Code::StringTooLarge: return fmt::format("a settings string exceeds {} bytes", first);
        case Code::InvalidKey: return "a settings key is empty, too long, or contains a control character";
        case Code::InvalidEnvelope: return "the settings file envelope is invalid";
        case Code::Encode: return fmt::format("could not encode settings: {}", detail);
        case Code::Decode: return fmt::format("could not decode settings: {}", detail);
        case Code::Io: return fmt::format("could not access settings: {}", detail);
    }
    // The switch returns for the codes listed above, so this serves only a value outside them.
    return "unknown Zelvo module";
}

// The entries are copied in module order. file_of takes the first match, so that order decides
// between two entries with the same module id.
std::vector<hub::SettingsFile> settings_files(std::span<const hub::ModuleDescriptor* const> modules) {
    std::vector<hub::SettingsFile> files;
    for (const hub::ModuleDescriptor* module : modules)
        files.insert(files.end(), module->settings.begin(), module->settings.end());
    return files;
}

std::expected<void, SettingsError> check_settings_tree(const json::Value& tree, const SettingsLimits& limits) {
    // Depth counting starts at the root of the settings, not at the envelope that wraps them in
    // the file.
    return check_value(tree, 0, limits);
}

// Construction touches no disk. The lock holds an empty value because it guards the folder rather
// than data in memory, and being behind a shared pointer it can be taken from the const load and
// save.
ModuleSettingsStore::ModuleSettingsStore(std::filesystem::path root, std::vector<hub::SettingsFile> files,
                                         SettingsLimits limits)
    : root_(std::move(root)),
      files_(std::move(files)),
      limits_(limits),
      lock_(std::make_shared<Poisonable<std::monostate>>()) {}

// The pointer leads into files_ and is valid only as long as the store's list is.
const hub::SettingsFile* ModuleSettingsStore::file_of(std::string_view module_id) const {
    const auto found = std::ranges::find(files_, module_id, &hub::SettingsFile::module_id);
    return found == files_.end() ? nullptr : &*found;
}

std::optional<std::string_view> ModuleSettingsStore::file_key(std::string_view module_id) const {
    const hub::SettingsFile* file = file_of(module_id);
    if (file == nullptr) return std::nullopt;
    return file->key;
}

// An unknown module and one without such a restriction both give nothing; file_key tells them
// apart.
std::optional<std::string_view> ModuleSettingsStore::own_commands_only(std::string_view module_id) const {
    const hub::SettingsFile* file = file_of(module_id);
    if (file == nullptr || file->own_commands_only.empty()) return std::nullopt;
    return file->own_commands_only;
}

std::expected<ModuleSettingsSnapshot, SettingsError> ModuleSettingsStore::load(std::string_view module_id) const {
    auto guard = lock_->lock();
    // The lock comes before the module lookup here, so a poisoned store answers StoreUnavailable
    // even for an unknown id. In save the id and the tree are checked first.
    if (!guard) return std::unexpected(error(Code::StoreUnavailable));
    const auto key = file_key(module_id);
    if (!key) return std::unexpected(error(Code::UnknownModule));
    return load_current(root_, *key, module_id, limits_);
}

// Two callers that both read revision 4 cannot overwrite each other: the first save writes 5, the
// second still expects 4 and gets a conflict with 4 and 5. The answer is the snapshot as written,
// with sorted members and the new revision.
std::expected<ModuleSettingsSnapshot, SettingsError> ModuleSettingsStore::save(std::string_view module_id,
                                                                               std::uint64_t expected_revision,
                                                                               json::Value settings) const {
    const auto key = file_key(module_id);
    if (!key) return std::unexpected(error(Code::UnknownModule));
    // Done before locking, so a tree over the limits neither holds up other callers nor reaches
    // the disk.
    TRY_VOID(check_settings_tree(settings, limits_));

    auto guard = lock_->lock();
    if (!guard) return std::unexpected(error(Code::StoreUnavailable));
    // The current revision is read from disk on each save, under the lock, so files from another
    // process count as well. A newest file that cannot be read therefore blocks saving too.
    const ModuleSettingsSnapshot current = TRY(load_current(root_, *key, module_id, limits_));
    if (expected_revision != current.revision)
        return std::unexpected(error(Code::RevisionConflict, expected_revision, current.revision));
    // Adding 1 to the largest value would wrap to 0, the number that stands for nothing saved.
    if (current.revision == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(error(Code::RevisionExhausted));

    ModuleSettingsSnapshot next{settings_schema_version, std::string(module_id), current.revision + 1,
                                sorted_tree(std::move(settings))};
    auto text = json::write_compact(json::to_value(next));
    if (!text) return std::unexpected(SettingsError{Code::Encode, 0, 0, std::move(text).error()});
    // The limit covers the whole file with its envelope, the same measure read_revision applies,
    // so a save cannot produce a file too large to load.
    if (text->size() > limits_.max_file_bytes) return std::unexpected(payload_too_large(limits_));

    const fs::path target = root_ / revision_file_name(*key, next.revision);
    std::error_code status_error;
    // symlink_status looks at the name itself, so a dangling link also counts as taken. If the
    // status cannot be read the name counts as free, and the write below decides.
    if (fs::exists(fs::symlink_status(target, status_error)))
        return std::unexpected(error(Code::RevisionExists, next.revision));
    // Published without replacing: a writer of another process that took this revision
    // first keeps it.
    if (auto written = write_file_no_replace(root_, target, *text); !written) {
        // The name can still be taken between the check above and the write; both cases give the
        // caller the same error.
        if (written.error().kind == DocumentError::Kind::AlreadyExists)
            return std::unexpected(error(Code::RevisionExists, next.revision));
        return std::unexpected(io_error(written.error().code));
    }
    // Old files go only after the new one is in place, so a failed write leaves the earlier
    // revisions untouched.
    prune(root_, *key);
    return next;
}

}  // namespace zelvo::settings
