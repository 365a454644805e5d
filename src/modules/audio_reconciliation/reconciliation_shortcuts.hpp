#pragma once
// What the reconciliation adds to the audio entry of the shell snapshot, and its one quick
// action there: stopping the automatic monitoring. The runtime is registered also under this
// small interface, which is how the descriptor (and a test) reaches it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "hub/module.hpp"

namespace zelvo::audio_reconciliation {

enum class ReconciliationPhase { Inactive, Active, Stopping };
enum class ReconciliationSource { Inactive, Starting, Active, Stopping, Unknown };

// The runtime's state after a stop the user asked for.
struct ReconciliationState {
    bool opted_in = false;
    bool source_active = false;
    ReconciliationSource source_state = ReconciliationSource::Unknown;
};

class ReconciliationShortcuts {
public:
    virtual ~ReconciliationShortcuts() = default;
    // Nothing when the runtime's status cannot be read.
    [[nodiscard]] virtual std::optional<ReconciliationPhase> shortcut_status() const = 0;
    // Stops the automatic monitoring and waits for the system to confirm; the state it
    // reached, or a failure text. Called on the blocking pool.
    [[nodiscard]] virtual std::expected<ReconciliationState, std::string> stop_for_shortcut(
        const hub::AppHandle& app) = 0;
};

// The action id the reconciliation runs under the audio module's id.
inline constexpr std::string_view stop_reconciliation_action = "audio.stop_reconciliation";

// Adds to what the audio engine wrote on the audio entry while monitoring runs: the engine
// flag (never cleared here) and the stop action, unless offered already or the entry holds
// the two quick actions the audio module shows at most.
void describe_reconciliation(const hub::AppHandle& app, hub::ModuleActivity& audio_entry);

// Stops the monitoring on the blocking pool: ok once the system confirmed it stopped.
[[nodiscard]] hub::QuickActionAnswer run_reconciliation_quick_action(const hub::AppHandle& app,
                                                                     std::string_view action_id,
                                                                     std::uint64_t expected_revision);

}  // namespace zelvo::audio_reconciliation
