/*
 * Links the hub's shell snapshot and quick action to the scanner, looked up as DuplicatesShortcuts
 * on each call.
 */
#include "modules/duplicates/duplicates_shortcuts.hpp"

#include "hub/app_handle.hpp"

namespace zelvo::duplicates {

void apply_duplicates_quick_actions(const DuplicatesActivity& activity, hub::ModuleActivity& entry) {
    entry.engine_loaded = activity.has_ledger_entry;
    entry.runtime_revision = activity.ledger_revision;
    entry.quick_actions.clear();
    // A deletion also has a ledger entry, so running is tested too: cancel is offered for a scan
    // only, and the clear above removes an offer left from before.
    if (activity.has_ledger_entry && activity.running) entry.offer(cancel_scan_action, true, true, false);
}

void describe_duplicates(const hub::AppHandle& app, hub::ModuleActivity& entry) {
    const auto scanner = app.states().find<DuplicatesShortcuts>();
    if (!scanner) return;
    if (const auto activity = scanner->activity()) apply_duplicates_quick_actions(*activity, entry);
}

hub::QuickActionAnswer run_duplicates_quick_action(const hub::AppHandle& app, std::string_view action_id,
                                                   std::uint64_t expected_revision) {
    const auto scanner = app.states().find<DuplicatesShortcuts>();
    // No scanner gives an empty answer, not an error text.
    if (!scanner) return std::nullopt;
    return scanner->run_quick_action(action_id, expected_revision);
}

}  // namespace zelvo::duplicates
