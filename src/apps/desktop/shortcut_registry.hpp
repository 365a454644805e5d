#pragma once
// The user's global shortcuts: the bindings as the desktop store's `shortcuts` collection
// holds them, which of them are registered with the system, and whether shortcuts are on
// (never stored: off after every start until the interface turns them on). An operation lock
// serialises load, define, remove, enable and disable, adapter calls included; the state lock
// is held only to copy data in or out, so resolving a fired shortcut never waits behind an
// adapter call. A poisoned lock of either kind is InternalState.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/desktop/desktop_views.hpp"
#include "apps/desktop/shortcut_adapter.hpp"
#include "apps/desktop/shortcut_bindings.hpp"
#include "apps/shared/record_store.hpp"
#include "core/poisonable.hpp"

namespace zelvo::desktop {

inline constexpr std::size_t max_shortcuts = 24;
inline constexpr std::string_view shortcuts_collection = "shortcuts";

class ShortcutRegistry {
public:
    // Reads the collection once; a failed read keeps nothing and is tried again next time.
    [[nodiscard]] std::expected<void, ShortcutError> load(const RecordStore& store);
    // Stores the binding (replacing the one with its id) before registering it; when shortcuts
    // are on and the system refuses it, the binding stays stored, unregistered, and the
    // refusal is the answer.
    [[nodiscard]] std::expected<void, ShortcutError> define(const RecordStore& store, ShortcutAdapter& adapter,
                                                            const ShortcutBinding& binding);
    // Releases the hotkey first; a failed save keeps the binding but not its registration.
    [[nodiscard]] std::expected<void, ShortcutError> remove(const RecordStore& store, ShortcutAdapter& adapter,
                                                            std::string_view id);
    // Registers every binding in id order; on even when every one was refused. The refusals.
    [[nodiscard]] std::expected<std::vector<ShortcutError>, ShortcutError> enable(const RecordStore& store,
                                                                                  ShortcutAdapter& adapter);
    [[nodiscard]] std::expected<ShortcutRelease, ShortcutError> disable(const RecordStore& store,
                                                                        ShortcutAdapter& adapter);

    // False when the state lock is poisoned.
    [[nodiscard]] bool is_enabled();
    // In id order; empty when the state lock is poisoned.
    [[nodiscard]] std::vector<ShortcutBinding> bindings();
    // The action a fired hotkey announces; a toggle answers its first profile, then its
    // second, alternating per binding until the next load or its removal.
    [[nodiscard]] std::expected<ShortcutAction, ShortcutError> resolve_fired(std::string_view id);

private:
    struct Data {
        std::vector<std::string> registered;  // in the order they were added
        std::map<std::string, ShortcutBinding> bindings;
        std::map<std::string, bool> toggles;  // true: the next press takes the second profile
        std::uint64_t revision = 0;
        bool enabled = false;
        bool loaded = false;
    };
    using Bindings = std::map<std::string, ShortcutBinding>;

    [[nodiscard]] std::expected<void, ShortcutError> ensure_loaded(const RecordStore& store);
    [[nodiscard]] std::expected<void, ShortcutError> check_conflict(std::string_view id,
                                                                    const Combination& combination);
    [[nodiscard]] std::expected<void, ShortcutError> commit(Bindings bindings, std::uint64_t revision);

    Poisonable<std::monostate> operation_;
    Poisonable<Data> state_;
};

}  // namespace zelvo::desktop
