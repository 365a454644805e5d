#include "apps/desktop/capability_report.hpp"

#include <algorithm>

namespace zelvo::desktop {
namespace {

constexpr std::string_view no_input_switching =
    "O Zelvo não comuta a entrada física de um monitor nem detecta consolas externas. Uma mudança de topologia do "
    "Windows não é prova de equipamento ligado.";
constexpr std::string_view remote_session_limit =
    "Estás numa sessão remota. O Windows não permite alterar a configuração dos ecrãs aqui.";
constexpr std::string_view scale_unobserved =
    "O Zelvo não conseguiu observar a escala de todos os ecrãs. As janelas são movidas sem reajustar o tamanho quando "
    "isso acontece.";
constexpr std::string_view privileged_windows =
    "Há janelas de aplicações com privilégios superiores. O Zelvo mostra-as, mas não lhes mexe.";

CapabilityMonitor capability_of(const ObservedMonitor& monitor) {
    return {monitor.key, monitor.label, monitor.primary,
            monitor.scale_observed ? std::optional(monitor.scale_percent) : std::nullopt,
            monitor.work_area.width > 0 && monitor.work_area.height > 0};
}

}  // namespace

DesktopCapability desktop_capability_notices(const WindowInventory& inventory) {
    DesktopCapability report;
    report.limitations.emplace_back(no_input_switching);
    if (inventory.remote_session) report.limitations.emplace_back(remote_session_limit);
    if (!inventory.scale_observed || !std::ranges::all_of(inventory.monitors, &ObservedMonitor::scale_observed))
        report.limitations.emplace_back(scale_unobserved);
    if (std::ranges::any_of(inventory.windows,
                            [](const ObservedWindow& window) { return window.access == WindowAccess::Elevated; }))
        report.limitations.emplace_back(privileged_windows);
    for (const ObservedMonitor& monitor : inventory.monitors) report.monitors.push_back(capability_of(monitor));
    report.remote_session = inventory.remote_session;
    report.scale_observed = inventory.scale_observed;
    return report;
}

}  // namespace zelvo::desktop
