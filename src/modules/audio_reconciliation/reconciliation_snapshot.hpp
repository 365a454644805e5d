#pragma once
// The public state of the audio reconciliation: returned by its commands and carried by every
// "zelvo://audio-reconciliation-state" event. Its counters saturate instead of wrapping.
//
// The texts it stores (blocker, terminal error) are fixed Portuguese sentences, stored as they
// are; the catalogue holds their translations under
// "backend.text.audioReconciliationRuntime.<name>", and what is shown or refused says them in
// the active locale.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_reconciliation {

namespace texts {
inline constexpr std::string_view association_after_start =  // aAssociacaoNativaDas
    "A associação nativa das regras será verificada apenas depois de iniciares explicitamente a monitorização.";
inline constexpr std::string_view coverage_incomplete =  // aDescobertaActualTerminou
    "A descoberta actual terminou, mas pelo menos uma subscrição de eventos de sessão ficou incompleta. O Zelvo não "
    "considera a cobertura contínua verificada.";
inline constexpr std::string_view discovery_failed =  // aMonitorizacaoAutomaticaParou
    "A monitorização automática parou porque a descoberta nativa de áudio falhou.";
inline constexpr std::string_view removal_unconfirmed =  // aMonitorizacaoAutomaticaParou2
    "A monitorização automática parou, mas o servidor de som não confirmou a remoção segura da subscrição de "
    "áudio.";
inline constexpr std::string_view ended_unexpectedly =  // aMonitorizacaoAutomaticaTerminou
    "A monitorização automática terminou inesperadamente no processo Zelvo.";
inline constexpr std::string_view start_unconfirmed =  // oWindowsNaoConfirmou
    "O servidor de som não confirmou o início da monitorização dentro do limite de segurança. O Zelvo não "
    "iniciará outro owner enquanto o anterior não terminar.";
inline constexpr std::string_view stop_unconfirmed =  // oWindowsNaoConfirmou2
    "O servidor de som não confirmou a paragem da monitorização dentro do limite de segurança. O estado da "
    "subscrição permanece desconhecido e o Zelvo não iniciará outro owner.";
inline constexpr std::string_view start_refused =  // oWindowsNaoPermitiu
    "O servidor de som não permitiu iniciar a monitorização automática de áudio.";
// Internal, English, not in the catalogue.
inline constexpr std::string_view owner_unavailable = "the audio reconciliation owner was unavailable";
inline constexpr std::string_view snapshot_unavailable = "the audio reconciliation snapshot was unavailable";

// One of these texts as the person reads it: in the active locale (an internal one unchanged).
[[nodiscard]] inline std::string said(std::string_view text) { return i18n::translate_source_text(text); }
}  // namespace texts

inline constexpr std::string_view reconciliation_event = "zelvo://audio-reconciliation-state";

enum class ReconciliationLifecycle : std::uint8_t { Disabled, Starting, Running, Stopping, Stopped, Error };
enum class ReconciliationSourceState : std::uint8_t { Inactive, Starting, Active, Stopping, Unknown };
enum class RuleBindingState : std::uint8_t { PendingBaseline, Ready, Degraded };

struct AudioReconciliationSnapshot {
    ReconciliationLifecycle lifecycle_state = ReconciliationLifecycle::Disabled;
    bool opted_in = false;
    ReconciliationSourceState source_state = ReconciliationSourceState::Inactive;
    bool source_active = false;
    std::uint64_t batches_consumed = 0;
    std::uint64_t notifications_consumed = 0;
    std::uint64_t discoveries_succeeded = 0;
    std::optional<std::uint64_t> last_discovery_revision;
    std::optional<std::uint64_t> last_endpoint_count;
    std::optional<std::uint64_t> last_application_count;
    bool baseline_complete = false;
    bool source_session_coverage_degraded = false;
    RuleBindingState rule_binding_state = RuleBindingState::PendingBaseline;
    std::uint64_t rules_loaded = 0;
    std::uint64_t rules_bound = 0;
    std::uint64_t rules_pending_application = 0;
    std::uint64_t rules_pending_endpoint = 0;
    std::uint64_t rules_observed_on_target = 0;
    std::uint64_t rules_diverged = 0;
    std::uint64_t rule_transitions_applied = 0;
    std::string blocker = std::string(texts::association_after_start);
    std::optional<std::string> terminal_error;

    friend bool operator==(const AudioReconciliationSnapshot&, const AudioReconciliationSnapshot&) = default;
};

// The snapshot under its own lock, shared by the runtime and the monitor thread.
using SnapshotCell = Poisonable<AudioReconciliationSnapshot>;

// Sends the state to every page; failures are ignored.
using StateEmitter = std::function<void(const AudioReconciliationSnapshot&)>;

// Changes the snapshot under its lock and, still holding it, hands a copy to `emit` (when
// given): the runtime and the monitor thread both change the state, and a copy emitted after
// the lock was let go could reach the page after a later change's ("running" after
// "stopping"). The emitters only queue the event. Nothing when the lock is poisoned.
template <class Change>
std::optional<AudioReconciliationSnapshot> change_snapshot(SnapshotCell& cell, Change&& change,
                                                           const StateEmitter* emit) {
    auto locked = cell.lock();
    if (!locked) return std::nullopt;
    change(**locked);
    AudioReconciliationSnapshot copy = **locked;
    if (emit) (*emit)(copy);
    return copy;
}

constexpr auto json_enum(json::For<ReconciliationLifecycle>) {
    using L = ReconciliationLifecycle;
    return json::enum_names<L>({{L::Disabled, "disabled"},
                                {L::Starting, "starting"},
                                {L::Running, "running"},
                                {L::Stopping, "stopping"},
                                {L::Stopped, "stopped"},
                                {L::Error, "error"}});
}
constexpr auto json_enum(json::For<ReconciliationSourceState>) {
    using S = ReconciliationSourceState;
    return json::enum_names<S>({{S::Inactive, "inactive"},
                                {S::Starting, "starting"},
                                {S::Active, "active"},
                                {S::Stopping, "stopping"},
                                {S::Unknown, "unknown"}});
}
constexpr auto json_enum(json::For<RuleBindingState>) {
    using R = RuleBindingState;
    return json::enum_names<R>(
        {{R::PendingBaseline, "pending_baseline"}, {R::Ready, "ready"}, {R::Degraded, "degraded"}});
}

constexpr auto json_record(json::For<AudioReconciliationSnapshot>) {
    using S = AudioReconciliationSnapshot;
    using json::field;
    return json::record(
        "AudioReconciliationSnapshot",
        json::computed<S>("modelVersion", [](const S&) { return std::string("zelvo-audio-reconciliation/1.0"); }),
        field("lifecycleState", &S::lifecycle_state), field("optedIn", &S::opted_in),
        field("sourceState", &S::source_state), field("sourceActive", &S::source_active),
        field("batchesConsumed", &S::batches_consumed), field("notificationsConsumed", &S::notifications_consumed),
        field("discoveriesSucceeded", &S::discoveries_succeeded),
        field("lastDiscoveryRevision", &S::last_discovery_revision),
        field("lastEndpointCount", &S::last_endpoint_count), field("lastApplicationCount", &S::last_application_count),
        field("baselineComplete", &S::baseline_complete),
        field("sourceSessionCoverageDegraded", &S::source_session_coverage_degraded),
        field("ruleBindingState", &S::rule_binding_state), field("rulesLoaded", &S::rules_loaded),
        field("rulesBound", &S::rules_bound), field("rulesPendingApplication", &S::rules_pending_application),
        field("rulesPendingEndpoint", &S::rules_pending_endpoint),
        field("rulesObservedOnTarget", &S::rules_observed_on_target), field("rulesDiverged", &S::rules_diverged),
        field("ruleTransitionsApplied", &S::rule_transitions_applied),
        json::computed<S>("routingMutationsApplied", [](const S&) { return std::uint64_t{0}; }),
        // The stored texts are Portuguese; the page reads them in the active locale.
        json::computed<S>("blocker", [](const S& s) { return texts::said(s.blocker); }),
        json::computed<S>("terminalError", [](const S& s) -> std::optional<std::string> {
            if (!s.terminal_error) return std::nullopt;
            return texts::said(*s.terminal_error);
        }));
}

}  // namespace zelvo::audio_reconciliation
