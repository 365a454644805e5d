#pragma once
// The module settings store: one JSON settings tree per module, with a revision, in the
// folder settings/modules of the data folder. It is the hub's only configuration store.
//
// Every save writes a new file "<key>-<revision, 20 digits>.json" and keeps only the two
// newest of that module; a save names the revision it read, and a different current
// revision refuses it. The new file appears by a no-replace rename, so of two writers
// racing for the same revision exactly one wins.
//
// Only the newest file of a module is read. When it cannot be read, does not decode, is too
// large, has another schema, module or revision 0, or breaks a limit, its error is the answer
// of every load and save of that module until the file is removed: nothing is retried,
// repaired or moved aside, and the older file is never read in its place. The revision inside
// the file counts, not the one in its name.
//
// The store knows the modules its table lists: the settings files each module's descriptor
// names (hub/module.hpp).
//
// Errors are fixed English texts (SettingsError), not catalogue keys. A poisoned store
// lock makes every load and save answer StoreUnavailable; the process goes on.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>  // the snapshot holds its settings tree by value

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "hub/module.hpp"

namespace zelvo::hub {
class CommandRegistry;
}  // namespace zelvo::hub

namespace zelvo::settings {

// The two byte limits belong to each store (the hub's own keeps these defaults); the shape
// limits are the same for every store.
struct SettingsLimits {
    std::uint64_t max_file_bytes = 65536;            // the largest revision file read or written
    std::uint64_t max_string_bytes = 32768;          // the largest string anywhere in a stored tree
    static constexpr std::size_t max_depth = 16;     // the tree itself is depth 0
    static constexpr std::size_t max_entries = 512;  // members of an object, elements of an array
    static constexpr std::size_t max_key_bytes = 128;
};

inline constexpr std::uint32_t settings_schema_version = 1;

struct SettingsError {
    enum class Code {
        UnknownModule,
        StoreUnavailable,  // the store lock is poisoned
        RevisionConflict,  // expected, actual
        RevisionExhausted,
        RevisionExists,   // revision
        PayloadTooLarge,  // limit
        TooDeep,          // limit
        ObjectTooLarge,   // limit
        ArrayTooLarge,    // limit
        StringTooLarge,   // limit
        InvalidKey,
        InvalidEnvelope,
        Encode,  // detail: the JSON writer's text
        Decode,  // detail: the JSON reader's text
        Io,      // detail: the file system's text
    };
    Code code;
    std::uint64_t first = 0;   // expected revision, the new revision or the limit
    std::uint64_t second = 0;  // actual revision
    std::string detail;

    // The English text the commands answer, in every locale.
    [[nodiscard]] std::string text() const;
    [[nodiscard]] Message message() const { return Message::fixed(text()); }
    friend bool operator==(const SettingsError&, const SettingsError&) = default;
};

// The stored file and the commands' answer.
struct ModuleSettingsSnapshot {
    std::uint32_t schema_version = settings_schema_version;
    std::string module_id;
    std::uint64_t revision = 0;  // 0 only for a module never saved
    json::Value settings = json::Value::object();

    friend bool operator==(const ModuleSettingsSnapshot&, const ModuleSettingsSnapshot&) = default;
};
constexpr auto json_record(json::For<ModuleSettingsSnapshot>) {
    using json::field;
    return json::record("ModuleSettingsSnapshot", field("schemaVersion", &ModuleSettingsSnapshot::schema_version),
                        field("moduleId", &ModuleSettingsSnapshot::module_id),
                        field("revision", &ModuleSettingsSnapshot::revision),
                        field("settings", &ModuleSettingsSnapshot::settings));
}

// The store's table: the settings files of `modules`, in their order.
[[nodiscard]] std::vector<hub::SettingsFile> settings_files(std::span<const hub::ModuleDescriptor* const> modules);

// Checks a settings tree against the limits, in a fixed order: depth; then a string's
// length; an array's count, then its elements in order; an object's count, then its members
// in ascending name order, each name before its value. The first violation is answered.
[[nodiscard]] std::expected<void, SettingsError> check_settings_tree(const json::Value& tree,
                                                                     const SettingsLimits& limits = {});

class ModuleSettingsStore {
public:
    // root: the folder settings/modules under the data folder; `files`: the modules it
    // knows; `limits`: its byte limits. Touches no file; the first save creates the folder.
    // Copies share the lock: loads and saves through any copy are serialised together.
    ModuleSettingsStore(std::filesystem::path root, std::vector<hub::SettingsFile> files, SettingsLimits limits = {});

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

    // The file key of a module id of the table ("com.zelvo.eye-tracker" is "eye-tracker"); nothing for an
    // id outside it (the comparison is exact).
    [[nodiscard]] std::optional<std::string_view> file_key(std::string_view module_id) const;
    // The refusal of the generic settings commands for a module whose settings only its own
    // commands change; nothing for any other id.
    [[nodiscard]] std::optional<std::string_view> own_commands_only(std::string_view module_id) const;

    // The module's newest snapshot, or the empty one (revision 0, settings {}).
    [[nodiscard]] std::expected<ModuleSettingsSnapshot, SettingsError> load(std::string_view module_id) const;

    // Writes `settings` as the revision after `expected_revision`, which must be the current
    // one (RevisionConflict otherwise), and answers the snapshot as written (the members of
    // every object in ascending name order).
    [[nodiscard]] std::expected<ModuleSettingsSnapshot, SettingsError> save(std::string_view module_id,
                                                                            std::uint64_t expected_revision,
                                                                            json::Value settings) const;

    // Test hook: poisons the lock shared by all copies, as a failed holder would.
    void poison_for_test() { lock_->poison_for_test(); }

private:
    [[nodiscard]] const hub::SettingsFile* file_of(std::string_view module_id) const;

    std::filesystem::path root_;
    std::vector<hub::SettingsFile> files_;
    SettingsLimits limits_;
    std::shared_ptr<Poisonable<std::monostate>> lock_;
};

// Attaches get_module_settings and save_module_settings; both take the managed
// ModuleSettingsStore.
void attach_settings_commands(hub::CommandRegistry& commands);

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor settings_descriptor;

}  // namespace zelvo::settings
