#include "apps/desktop/desktop_views.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/json_forms.hpp"
#include "core/json_write.hpp"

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

}  // namespace

json::Value json_write(json::For<LayoutLineOutcome>, const LayoutLineOutcome& outcome) {
    return tagged_value(outcome, layout_line_kinds);
}

std::vector<ModeView> mode_views(const std::vector<DisplayMode>& modes) { return {modes.begin(), modes.end()}; }

std::string_view reversal_notice(bool crash_survival) {
    return crash_survival
               ? "A reposição automática é feita por um processo separado, por isso continua a funcionar mesmo que o "
                 "Zelvo feche de repente."
               : "Se o Zelvo fechar de repente durante a mudança, esta reposição automática não acontece. Nessa "
                 "situação usa as definições de ecrã do sistema.";
}

std::string_view outcome_label(const TopologyApplyOutcome& outcome) {
    return topology_outcome_labels.at(outcome.index());
}

json::Value json_write(json::For<TopologyApplyOutcome>, const TopologyApplyOutcome& outcome) {
    return tagged_value(outcome, topology_outcome_kinds);
}

}  // namespace zelvo::desktop
