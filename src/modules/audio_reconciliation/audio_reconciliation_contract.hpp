#pragma once
// The audio reconciliation commands' answers, as the interface's contract is written from
// them (hub/command_contract.hpp): each takes no arguments and answers the monitor's snapshot.
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/audio_reconciliation/reconciliation_snapshot.hpp"

namespace zelvo::audio_reconciliation {

namespace contract {
inline constexpr auto audio_reconciliation_contract = std::tuple{
    hub::command<void, AudioReconciliationSnapshot>("start_audio_reconciliation"),
    hub::command<void, AudioReconciliationSnapshot>("stop_audio_reconciliation"),
    hub::command<void, AudioReconciliationSnapshot>("get_audio_reconciliation_snapshot"),
};
}  // namespace contract

using contract::audio_reconciliation_contract;

}  // namespace zelvo::audio_reconciliation
