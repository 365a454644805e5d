#pragma once
// The focus commands' arguments and answers, as the interface's contract is written from them
// (hub/command_contract.hpp) and their handlers are bound to them: each takes the focus state
// under `focus` and its record under `request`; saving a preparation and choosing materials
// take the handle store under `handles` as well.
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "apps/focus/focus_alerts.hpp"
#include "apps/focus/focus_history.hpp"
#include "apps/focus/focus_preparations.hpp"
#include "apps/focus/focus_sessions.hpp"
#include "apps/shared/record_store.hpp"
#include "hub/command_contract.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::apps::focus {

namespace contract {
using hub::command;
using hub::EmptyRequest;
using hub::InRequest;
inline constexpr auto alert_policy = command<InRequest<EmptyRequest>, AlertPolicyView>("zelvo_focus_alert_policy");
inline constexpr auto set_alert_policy =
    command<InRequest<SetAlertPolicyRequest>, AlertPolicyView>("zelvo_focus_set_alert_policy");

inline constexpr auto start_session = command<InRequest<StartSessionRequest>, SessionView>("zelvo_focus_start_session");
inline constexpr auto observe_session =
    command<InRequest<EmptyRequest>, std::optional<SessionView>>("zelvo_focus_observe_session");
inline constexpr auto pause_session =
    command<InRequest<SessionRevisionRequest>, SessionView>("zelvo_focus_pause_session");
inline constexpr auto resume_session =
    command<InRequest<SessionRevisionRequest>, SessionView>("zelvo_focus_resume_session");
inline constexpr auto set_task_done = command<InRequest<TaskDoneRequest>, SessionView>("zelvo_focus_set_task_done");
inline constexpr auto set_notes = command<InRequest<NotesRequest>, SessionView>("zelvo_focus_set_notes");
inline constexpr auto finish_session =
    command<InRequest<FinishSessionRequest>, SessionView>("zelvo_focus_finish_session");
inline constexpr auto recover_session = command<InRequest<EmptyRequest>, RecoveryResult>("zelvo_focus_recover_session");

inline constexpr auto preparations = command<InRequest<EmptyRequest>, PreparationsView>("zelvo_focus_preparations");
inline constexpr auto save_preparation =
    command<InRequest<SavePreparationRequest>, PreparationView>("zelvo_focus_save_preparation");
inline constexpr auto duplicate_preparation =
    command<InRequest<PreparationRequest>, PreparationView>("zelvo_focus_duplicate_preparation");
inline constexpr auto delete_preparation =
    command<InRequest<PreparationRequest>, std::uint64_t>("zelvo_focus_delete_preparation");
inline constexpr auto choose_materials =
    command<InRequest<EmptyRequest>, ChosenMaterials>("zelvo_focus_choose_materials");

inline constexpr auto history = command<InRequest<HistoryRequest>, HistoryView>("zelvo_focus_history");
inline constexpr auto pending_tasks =
    command<InRequest<SessionRequest>, std::vector<MicroTask>>("zelvo_focus_pending_tasks");
inline constexpr auto export_history = command<InRequest<EmptyRequest>, StoreSnapshot>("zelvo_focus_export_history");
inline constexpr auto delete_session =
    command<InRequest<DeleteSessionRequest>, std::uint64_t>("zelvo_focus_delete_session");
inline constexpr auto clear_history =
    command<InRequest<ClearHistoryRequest>, std::uint64_t>("zelvo_focus_clear_history");
inline constexpr auto carry_forward =
    command<InRequest<CarryForwardRequest>, PreparationView>("zelvo_focus_carry_forward");
}  // namespace contract

inline constexpr auto focus_contract = std::tuple{contract::alert_policy,          contract::set_alert_policy,
                                                  contract::start_session,         contract::observe_session,
                                                  contract::pause_session,         contract::resume_session,
                                                  contract::set_task_done,         contract::set_notes,
                                                  contract::finish_session,        contract::recover_session,
                                                  contract::preparations,          contract::save_preparation,
                                                  contract::duplicate_preparation, contract::delete_preparation,
                                                  contract::choose_materials,      contract::history,
                                                  contract::pending_tasks,         contract::export_history,
                                                  contract::delete_session,        contract::clear_history,
                                                  contract::carry_forward};

}  // namespace zelvo::apps::focus
