#include "apps/desktop/desktop_views.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "apps/desktop/json_forms.hpp"

namespace zelvo::desktop {

constexpr auto json_record(json::For<TopologyApplied>) {
    return json::record("TopologyApplied", json::field("observed", &TopologyApplied::observed));
}
constexpr auto json_record(json::For<TopologyAppliedDifferently>) {
    return json::record("TopologyAppliedDifferently", json::field("requested", &TopologyAppliedDifferently::requested),
                        json::field("observed", &TopologyAppliedDifferently::observed));
}
constexpr auto json_record(json::For<TopologyRefused>) {
    return json::record("TopologyRefused", json::field("reason", &TopologyRefused::reason));
}
constexpr auto json_record(json::For<TopologyUnsupported>) {
    return json::record("TopologyUnsupported", json::field("reason", &TopologyUnsupported::reason));
}

namespace {

constexpr std::array<std::string_view, 6> layout_line_kinds{"applied",       "appliedDifferently", "monitorMissing",
                                                            "windowMissing", "unsupported",        "protected"};
constexpr std::array<std::string_view, 4> topology_outcome_kinds{"applied", "appliedDifferently", "refused",
                                                                 "unsupported"};
constexpr std::array<std::string_view, 4> topology_outcome_labels{"Aplicado", "Aplicado com diferenças", "Recusado",
                                                                  "Não suportado"};
constexpr std::array<std::string_view, 6> watchdog_status_kinds{"notArmed", "waiting",              "kept",
                                                                "restored", "restoredSingleScreen", "restoreFailed"};
constexpr std::uint64_t reversal_seconds = 15;

json::Value optional_mode_view(const std::optional<DisplayMode>& mode) {
    return mode ? json::to_value(ModeView{*mode}) : json::Value(nullptr);
}

std::vector<ModeView> mode_views(const std::vector<DisplayMode>& modes) {
    return {modes.begin(), modes.end()};
}

}  // namespace

json::Value json_write(json::For<LayoutLineOutcome>, const LayoutLineOutcome& outcome) {
    return tagged_value(outcome, layout_line_kinds);
}

json::Value json_write(json::For<ModeView>, const ModeView& view) {
    json::Value object = json::Value::object();
    object["monitor"] = view.mode.monitor;
    object["label"] = format_mode_label(view.mode);
    object["width"] = view.mode.width;
    object["height"] = view.mode.height;
    object["refreshMhz"] = view.mode.refresh_mhz;
    object["orientationDegrees"] = view.mode.orientation_degrees;
    return object;
}

json::Value json_write(json::For<TopologyView>, const TopologyView& view) {
    json::Value object = json::Value::object();
    object["mode"] = json::to_value(view.topology.mode);
    object["screens"] = json::to_value(mode_views(view.topology.modes));
    object["primary"] = json::to_value(view.topology.primary);
    return object;
}

json::Value json_write(json::For<MonitorModesView>, const MonitorModesView& view) {
    json::Value object = json::Value::object();
    object["monitor"] = view.monitor;
    object["label"] = view.label;
    object["primary"] = view.primary;
    object["state"] = view.unavailable_reason ? "unavailable" : "ready";
    object["reason"] = json::to_value(view.unavailable_reason);
    object["current"] = optional_mode_view(view.current);
    object["preferred"] = optional_mode_view(view.preferred);
    object["modes"] = json::to_value(mode_views(view.modes));
    return object;
}

json::Value json_write(json::For<TopologyPlanView>, const TopologyPlanView& view) {
    json::Value object = json::Value::object();
    object["planId"] = view.plan_id;
    object["planRevision"] = view.plan_revision;
    object["previous"] = json::to_value(TopologyView{view.previous});
    object["requested"] = json::to_value(TopologyView{view.requested});
    object["warnings"] = json::to_value(view.warnings);
    object["reversalSeconds"] = reversal_seconds;
    object["crashSurvival"] = view.crash_survival;
    object["reversalNotice"] =
        view.crash_survival
            ? "A reposição automática é feita por um processo separado, por isso continua a funcionar mesmo que o "
              "Zelvo feche de repente."
            : "Se o Zelvo fechar de repente durante a mudança, esta reposição automática não acontece. Nessa situação "
              "usa as definições de ecrã do sistema.";
    return object;
}

json::Value json_write(json::For<TopologyApplyOutcome>, const TopologyApplyOutcome& outcome) {
    return tagged_value(outcome, topology_outcome_kinds);
}

json::Value json_write(json::For<TopologyApplyView>, const TopologyApplyView& view) {
    json::Value object = json::Value::object();
    object["outcome"] = json::to_value(view.outcome);
    object["outcomeLabel"] = std::string(topology_outcome_labels.at(view.outcome.index()));
    object["awaitingConfirmation"] = std::holds_alternative<TopologyApplied>(view.outcome);
    object["reversalSeconds"] = reversal_seconds;
    return object;
}

json::Value json_write(json::For<WatchdogStatusView>, const WatchdogStatusView& view) {
    const auto* waiting = std::get_if<Waiting>(&view.status);
    const auto* failed = std::get_if<RestoreFailed>(&view.status);
    json::Value object = json::Value::object();
    object["kind"] = std::string(watchdog_status_kinds.at(view.status.index()));
    object["remainingMs"] = waiting ? json::Value(waiting->remaining_ms) : json::Value(nullptr);
    object["reason"] = failed ? json::Value(failed->reason) : json::Value(nullptr);
    return object;
}

}  // namespace zelvo::desktop
