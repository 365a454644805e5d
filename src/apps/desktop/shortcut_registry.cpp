/*
 * Keeps the shortcut bindings in memory in step with the store and with the hotkeys registered
 * through the adapter. Each changing operation takes the operation lock, makes sure the collection
 * is loaded, copies what it needs under the state lock, calls store or adapter without that lock,
 * then takes it again to write the outcome back. The operation lock is taken before the state
 * lock, and the two private helpers that touch the state rely on their caller holding it.
 * Resolving a fired shortcut uses the state lock alone.
 */
#include "apps/desktop/shortcut_registry.hpp"

#include <algorithm>
#include <optional>

#include "core/json_read.hpp"
#include "core/result.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

// Answers a poisoned lock, and also a fired id that has a binding but is not listed as registered.
ShortcutError shortcut_fault() { return {.kind = ShortcutError::Kind::InternalState}; }

ShortcutError store_failure(std::string reason) {
    return {.kind = ShortcutError::Kind::StoreFailure, .text = std::move(reason)};
}

ShortcutError stored_records_refused(std::string_view key) { return store_failure(i18n::translate(key)); }

ShortcutError too_many(std::size_t requested) {
    return {.kind = ShortcutError::Kind::TooManyShortcuts, .requested = requested, .maximum = max_shortcuts};
}

// The stored records, checked in order; the first failing record ends the read.
std::expected<std::map<std::string, ShortcutBinding>, ShortcutError> read_bindings(
    const std::vector<json::Value>& records) {
    // Keyed by id, which gives the id order that saving and enabling follow.
    std::map<std::string, ShortcutBinding> bindings;
    for (const json::Value& record : records) {
        auto binding = json::read<ShortcutBinding>(record);
        if (!binding)
            return std::unexpected(stored_records_refused("backend.desktop.shortcuts.savedSettingsHaveInvalid"));
        if (!validate_binding(*binding))
            return std::unexpected(stored_records_refused("backend.desktop.shortcuts.savedSettingsFailedValidation"));
        if (bindings.contains(binding->id))
            return std::unexpected(stored_records_refused("backend.desktop.shortcuts.savedSettingsContainDuplicate"));
        // Combinations are not the map's key, so uniqueness needs a scan of the bindings accepted
        // so far, at most 24.
        if (std::ranges::any_of(bindings,
                                [&](const auto& entry) { return entry.second.combination == binding->combination; }))
            return std::unexpected(stored_records_refused("backend.desktop.shortcuts.savedSettingsRepeatCombinations"));
        // Checked before the insert: with 24 bindings accepted, the next valid record fails as 25
        // requested. The count stays 25 even if the collection holds 30, because the read ends
        // here.
        if (bindings.size() >= max_shortcuts) return std::unexpected(too_many(max_shortcuts + 1));
        // The key is copied out first, since the binding that holds it is moved in the same call.
        std::string id = binding->id;
        bindings.emplace(std::move(id), std::move(*binding));
    }
    return bindings;
}

// Writes the bindings in id order over `revision`; the new revision.
std::expected<std::uint64_t, ShortcutError> save(const RecordStore& store, std::uint64_t revision,
                                                 const std::map<std::string, ShortcutBinding>& bindings) {
    std::vector<json::Value> records;
    for (const auto& [id, binding] : bindings) records.push_back(stored_binding_value(binding));
    // The caller has to keep the revision returned here, as the next save is made over it.
    auto saved = store.save_collection(shortcuts_collection, revision, std::move(records));
    if (!saved) return std::unexpected(store_failure(render(saved.error().message())));
    return saved->revision;
}

void forget(std::vector<std::string>& ids, std::string_view id) { std::erase(ids, id); }

}  // namespace

// Expects the operation lock to be held. The state lock is dropped while the store is read, so
// resolving a fired shortcut does not wait for the read.
std::expected<void, ShortcutError> ShortcutRegistry::ensure_loaded(const RecordStore& store) {
    {
        auto data = state_.lock();
        if (!data) return std::unexpected(shortcut_fault());
        if ((*data)->loaded) return {};
    }
    auto envelope = store.load_collection(shortcuts_collection);
    if (!envelope) return std::unexpected(store_failure(render(envelope.error().message())));
    auto bindings = TRY(read_bindings(envelope->records));
    auto data = state_.lock();
    if (!data) return std::unexpected(shortcut_fault());
    // Looked at again because the state lock was released in between. The assignment below
    // replaces the whole state in the field order of Data: nothing registered, the bindings read,
    // no toggle positions, the store's revision, shortcuts off, loaded.
    if ((*data)->loaded) return {};
    **data = Data{{}, std::move(bindings), {}, envelope->revision, false, true};
    return {};
}

// Tests the combination by itself first, then against the other bindings, so a combination without
// a modifier is refused as such even if another binding has it.
std::expected<void, ShortcutError> ShortcutRegistry::check_conflict(std::string_view id,
                                                                    const Combination& combination) {
    TRY_VOID(check_shortcut_id(id));
    if (combination.modifiers.empty())
        return std::unexpected(ShortcutError{.kind = ShortcutError::Kind::ModifierRequired});
    if (is_reserved_combination(combination))
        return std::unexpected(
            ShortcutError{.kind = ShortcutError::Kind::ReservedByWindows, .label = combination_label(combination)});
    auto data = state_.lock();
    if (!data) return std::unexpected(shortcut_fault());
    // The binding's own id is skipped, so a shortcut can be redefined with a new action and the
    // same combination.
    for (const auto& [other_id, binding] : (*data)->bindings)
        if (other_id != id && binding.combination == combination)
            return std::unexpected(ShortcutError{.kind = ShortcutError::Kind::CombinationInUse,
                                                 .label = combination_label(combination),
                                                 .other = action_label(binding.action)});
    return {};
}

// Called after a successful save, with the bindings and revision that save produced, so memory
// does not run ahead of the store.
std::expected<void, ShortcutError> ShortcutRegistry::commit(Bindings bindings, std::uint64_t revision) {
    auto data = state_.lock();
    if (!data) return std::unexpected(shortcut_fault());
    (*data)->bindings = std::move(bindings);
    (*data)->revision = revision;
    (*data)->loaded = true;
    return {};
}

std::expected<void, ShortcutError> ShortcutRegistry::load(const RecordStore& store) {
    auto operation = operation_.lock();
    if (!operation) return std::unexpected(shortcut_fault());
    return ensure_loaded(store);
}

std::expected<void, ShortcutError> ShortcutRegistry::define(const RecordStore& store, ShortcutAdapter& adapter,
                                                            const ShortcutBinding& binding) {
    auto operation = operation_.lock();
    if (!operation) return std::unexpected(shortcut_fault());
    TRY_VOID(ensure_loaded(store));
    TRY_VOID(validate_binding(binding));
    TRY_VOID(check_conflict(binding.id, binding.combination));
    Bindings next;
    std::uint64_t revision = 0;
    bool enabled = false;
    {
        auto data = state_.lock();
        if (!data) return std::unexpected(shortcut_fault());
        const std::size_t count = (*data)->bindings.size();
        // The limit applies to new ids alone. With 24 bindings, replacing one of them passes,
        // while a new id is refused as 25 requested.
        if (!(*data)->bindings.contains(binding.id) && count >= max_shortcuts)
            return std::unexpected(too_many(count + 1));
        next = (*data)->bindings;
        revision = (*data)->revision;
        enabled = (*data)->enabled;
    }
    // The change is made on a copy; if the save fails, the bindings in memory and the registered
    // hotkeys stay as they were.
    next.insert_or_assign(binding.id, binding);
    const std::uint64_t saved = TRY(save(store, revision, next));
    TRY_VOID(commit(std::move(next), saved));
    // While shortcuts are off the binding is just stored; enable() registers it later.
    if (!enabled) return {};
    auto registered = adapter.register_shortcut(binding.id, binding.combination);
    // A successful registration skips the unregister call. After a refusal the id is unregistered,
    // and `released` tells whether that worked. If it did not, shortcuts are switched off below,
    // so resolve_fired() answers Disabled for whatever hotkey is still held.
    const bool released = registered || adapter.unregister_shortcut(binding.id).has_value();
    auto data = state_.lock();
    if (!data) return std::unexpected(shortcut_fault());
    if (registered) {
        // Redefining a registered shortcut comes through here again; the search keeps its id from
        // being listed twice, which would make disable() release it twice.
        if (std::ranges::find((*data)->registered, binding.id) == (*data)->registered.end())
            (*data)->registered.push_back(binding.id);
        return {};
    }
    // No registration of this id may remain, not even one of an earlier combination.
    if (released) forget((*data)->registered, binding.id);
    else (*data)->enabled = false;
    return std::unexpected(std::move(registered.error()));
}

std::expected<void, ShortcutError> ShortcutRegistry::remove(const RecordStore& store, ShortcutAdapter& adapter,
                                                            std::string_view id) {
    auto operation = operation_.lock();
    if (!operation) return std::unexpected(shortcut_fault());
    TRY_VOID(check_shortcut_id(id));
    TRY_VOID(ensure_loaded(store));
    Bindings next;
    std::uint64_t revision = 0;
    {
        auto data = state_.lock();
        if (!data) return std::unexpected(shortcut_fault());
        if (!(*data)->bindings.contains(std::string(id)))
            return std::unexpected(
                ShortcutError{.kind = ShortcutError::Kind::UnknownShortcut, .text = std::string(id)});
        next = (*data)->bindings;
        revision = (*data)->revision;
    }
    // A refused release ends the removal with the binding, its store record and the registered
    // list unchanged.
    TRY_VOID(adapter.unregister_shortcut(id));
    next.erase(std::string(id));
    // The result is not returned at once: the hotkey is already released, so the registered list
    // has to be corrected before a save failure is reported.
    auto saved = save(store, revision, next);
    auto data = state_.lock();
    if (!data) return std::unexpected(shortcut_fault());
    forget((*data)->registered, id);  // its hotkey is gone either way
    if (!saved) return std::unexpected(std::move(saved.error()));
    (*data)->bindings = std::move(next);
    (*data)->revision = *saved;
    (*data)->toggles.erase(std::string(id));
    return {};
}

std::expected<std::vector<ShortcutError>, ShortcutError> ShortcutRegistry::enable(const RecordStore& store,
                                                                                  ShortcutAdapter& adapter) {
    auto operation = operation_.lock();
    if (!operation) return std::unexpected(shortcut_fault());
    TRY_VOID(ensure_loaded(store));
    std::vector<std::string> registered;
    std::vector<ShortcutError> refusals;
    // bindings() locks, copies and unlocks, so the adapter calls run without the state lock. Its
    // empty answer for a poisoned lock does not pass as success, because the lock below then fails
    // too.
    for (const ShortcutBinding& binding : bindings()) {
        if (auto done = adapter.register_shortcut(binding.id, binding.combination)) registered.push_back(binding.id);
        else refusals.push_back(std::move(done.error()));
    }
    auto data = state_.lock();
    if (!data) return std::unexpected(shortcut_fault());
    (*data)->enabled = true;
    (*data)->registered = std::move(registered);
    // With three bindings and one refused, two ids are listed as registered, one refusal is
    // returned and shortcuts are on.
    return refusals;
}

std::expected<ShortcutRelease, ShortcutError> ShortcutRegistry::disable(const RecordStore& store,
                                                                        ShortcutAdapter& adapter) {
    auto operation = operation_.lock();
    if (!operation) return std::unexpected(shortcut_fault());
    TRY_VOID(ensure_loaded(store));
    std::vector<std::string> registered;
    {
        auto data = state_.lock();
        if (!data) return std::unexpected(shortcut_fault());
        registered = (*data)->registered;
    }
    ShortcutRelease release;
    // The release result picks the list the id goes into. If "a" is released and "b" refused,
    // released holds "a" and still_held holds "b". The latter become the registered list below, so
    // another disable() tries them again.
    for (std::string& id : registered)
        (adapter.unregister_shortcut(id) ? release.released : release.still_held).push_back(std::move(id));
    auto data = state_.lock();
    if (!data) return std::unexpected(shortcut_fault());
    (*data)->enabled = false;
    (*data)->registered = release.still_held;
    return release;
}

bool ShortcutRegistry::is_enabled() {
    auto data = state_.lock();
    return data && (*data)->enabled;
}

std::vector<ShortcutBinding> ShortcutRegistry::bindings() {
    auto data = state_.lock();
    if (!data) return {};
    std::vector<ShortcutBinding> out;
    for (const auto& [id, binding] : (*data)->bindings) out.push_back(binding);
    return out;
}

// The checks run from general to specific: id form, shortcuts on, binding known, hotkey
// registered. A press that fails one of them does not advance a toggle.
std::expected<ShortcutAction, ShortcutError> ShortcutRegistry::resolve_fired(std::string_view id) {
    TRY_VOID(check_shortcut_id(id));
    auto data = state_.lock();
    if (!data) return std::unexpected(shortcut_fault());
    if (!(*data)->enabled) return std::unexpected(ShortcutError{.kind = ShortcutError::Kind::Disabled});
    const auto found = (*data)->bindings.find(std::string(id));
    if (found == (*data)->bindings.end())
        return std::unexpected(ShortcutError{.kind = ShortcutError::Kind::UnknownShortcut, .text = std::string(id)});
    if (std::ranges::find((*data)->registered, id) == (*data)->registered.end())
        return std::unexpected(shortcut_fault());
    if (const auto* toggle = std::get_if<ToggleProfiles>(&found->second.action)) {
        // A missing entry is created as false, so the first press takes the first profile. The
        // exchange returns the old value and stores its opposite: false gives the first profile
        // and leaves true, the next press gives the second and leaves false.
        bool& second_next = (*data)->toggles[found->first];
        const bool second = std::exchange(second_next, !second_next);
        return ApplyProfile{second ? toggle->second_profile_id : toggle->first_profile_id};
    }
    return found->second.action;
}

}  // namespace zelvo::desktop
