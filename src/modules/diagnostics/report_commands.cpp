// The report export command: the model validated and rendered before any dialog, the save
// dialog on the blocking pool, the document written from the command's task.
#include "modules/diagnostics/report_commands.hpp"

#include <memory>
#include <variant>

#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "modules/diagnostics/diagnostics_contract.hpp"
#include "platform/dialogs.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::diagnostics {

namespace {

constexpr std::string_view dialog_stopped = "the report destination dialog stopped unexpectedly: ";
constexpr std::string_view not_a_path = "the chosen report destination was not a valid file path";

// The save dialog's answer: the chosen entry, or nothing when the user cancelled.
hub::Outcome<std::optional<platform::DialogEntry>> pick_report_destination(const hub::Call& call) {
    auto chosen = apps::show_file_in_host_dialog(call.app(), [](platform::Dialogs& dialogs) {
        return dialogs.save_file(
            {.filter = {.name = "Markdown", .extensions = {"md"}}, .suggested_name = "Zelvo_Diagnostic.md"});
    });
    if (!chosen) return std::unexpected(std::string(dialog_stopped) + chosen.error().detail);
    return std::move(*chosen);
}

constexpr auto on_call = hub::bind<>({});

hub::Outcome<DiagnosticExportResult> export_diagnostic_report(hub::Call& call) {
    const auto model = TRY(call.arg<DiagnosticExportModel>("model"));
    TRY_VOID(validate_export_model(model));
    const std::string document = TRY(render_diagnostic_markdown(model));
    const auto chosen = TRY(pick_report_destination(call));
    if (!chosen) return DiagnosticExportResult{.status = "cancelled"};
    const auto* path = std::get_if<std::filesystem::path>(&*chosen);
    if (!path || !path->is_absolute() || !path->has_filename()) return std::unexpected(std::string(not_a_path));
    const std::filesystem::path destination = ensure_markdown_extension(*path);
    TRY_VOID(write_diagnostic_report(destination, document));
    // The page shows where the report went: the name may have gained its extension here.
    return DiagnosticExportResult{.status = "written", .path = destination.string()};
}

}  // namespace

void attach_report_commands(hub::CommandRegistry::Module& module) {
    on_call.attach<diagnostics_contract, "export_diagnostic_report">(module, export_diagnostic_report);
}

}  // namespace zelvo::diagnostics
