/*
 * Builds the shell snapshot in two passes: first one entry per catalogue row with default live
 * state, then the changes that installed packs and module reports make to those entries in place.
 * take_shell_snapshot drives both and gives up early when the catalogue or a managed folder is
 * unavailable. The entries keep pointers into the catalogue, and the reports find their entry by
 * the catalogue id.
 */
#include "services/modules/shell_snapshot.hpp"

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "hub/app_handle.hpp"
#include "hub/module.hpp"
#include "services/modules/module_manager.hpp"

namespace zelvo::modules {
namespace {

// The state before anything reports. Only a feature pack depends on engine_integrated: with the
// engine integrated it starts as Bundled, without it as NotDownloaded.
PackState initial_pack_state(const ModuleDefinition& definition) {
    switch (definition.delivery) {
        case Delivery::BuiltIn: return PackState::BuiltIn;
        case Delivery::FeaturePack: return definition.engine_integrated ? PackState::Bundled : PackState::NotDownloaded;
        case Delivery::Standalone: return PackState::External;
    }
    // Reached only by a value outside the enumeration, since the switch returns for each named
    // one.
    return PackState::BuiltIn;
}

// The first entry whose id is exactly `id`: each report writes only the entry it names.
ShellModule* entry_of(std::span<ShellModule> modules, std::string_view id) {
    // The pointer leads into the snapshot's own vector, which does not grow while reports are
    // applied. An unknown id gives null, and the caller then skips the report.
    const auto found = std::ranges::find_if(modules, [id](const ShellModule& m) { return m.definition->id == id; });
    return found == modules.end() ? nullptr : &*found;
}

// A pack without a readable version keeps its initial state, which follow_engine may still change.
void annotate_installed_packs(std::span<ShellModule> modules, const InstalledPacks& packs) {
    for (ShellModule& module : modules) {
        if (module.definition->delivery != Delivery::FeaturePack) continue;
        if (auto version = packs.installed_pack_version(module.definition->id)) {
            module.pack_state = PackState::Installed;
            module.installed_pack_version = std::move(version);
        }
    }
}

// The modules' reports in the order of their places; equal places keep the start-up order.
std::vector<const hub::ShellReport*> reports_in_order(const hub::ModuleRoster& roster) {
    // The pointers lead into the roster's descriptors, so the roster must stay alive while the
    // list is used. A module with neither function has nothing to report and is left out.
    std::vector<const hub::ShellReport*> reports;
    for (const hub::ModuleDescriptor* module : roster.in_startup_order)
        if (module->shell_report.describe != nullptr || module->shell_report.engine_here != nullptr)
            reports.push_back(&module->shell_report);
    // With places 2, 1, 2 for modules A, B, C the order becomes B, A, C; an unstable sort could
    // swap A and C.
    std::ranges::stable_sort(reports, {}, &hub::ShellReport::place);
    return reports;
}

// A pack's entry as its module finds the engine: here (built in or installed) or to fetch. A
// pack that is installed keeps its version whatever its module says.
void follow_engine(const hub::AppHandle& app, const hub::ShellReport& report, ShellModule& entry) {
    if (report.engine_here == nullptr || entry.definition->delivery != Delivery::FeaturePack) return;
    // Only the two initial states of a pack may be switched. A NotDownloaded entry whose module
    // finds the engine becomes Bundled, while an Installed one stays as it is.
    if (entry.pack_state != PackState::Bundled && entry.pack_state != PackState::NotDownloaded) return;
    // An empty answer means the module cannot tell, and the entry keeps its state. The inner
    // value, not the presence of an answer, picks the new state.
    if (const auto here = report.engine_here(app))
        entry.pack_state = *here ? PackState::Bundled : PackState::NotDownloaded;
}

// Lets one report change the live part of the entry.
void report_on(const hub::AppHandle& app, const hub::ShellReport& report, ShellModule& entry) {
    follow_engine(app, report, entry);
    if (report.describe == nullptr) return;
    // The report works on a separate activity holding just these four live fields, so it cannot
    // alter the pack state or the definition. The quick actions are moved out and must be moved
    // back below, or the entry would lose them.
    hub::ModuleActivity activity{entry.engine_loaded, entry.output_active, entry.runtime_revision,
                                 std::move(entry.quick_actions)};
    report.describe(app, activity);
    entry.engine_loaded = activity.engine_loaded;
    entry.output_active = activity.output_active;
    entry.runtime_revision = activity.runtime_revision;
    entry.quick_actions = std::move(activity.quick_actions);
}

// Packs are marked before the reports run, so follow_engine already meets Installed entries and
// passes over them. Without a roster the pack marks still stand.
void annotate(std::span<ShellModule> modules, const hub::AppHandle& app) {
    if (const auto packs = app.states().find<InstalledPacks>()) annotate_installed_packs(modules, *packs);
    const auto roster = app.states().find<hub::ModuleRoster>();
    if (!roster) return;
    for (const hub::ShellReport* report : reports_in_order(*roster))
        if (ShellModule* entry = entry_of(modules, report->entry)) report_on(app, *report, *entry);
}

}  // namespace

ShellModule ShellModule::from_definition(const ModuleDefinition& definition) {
    ShellModule module;
    // Only the address is kept, so the definition must not move or die while the entry is in use.
    module.definition = &definition;
    module.pack_state = initial_pack_state(definition);
    return module;
}

std::expected<ShellSnapshot, std::string> take_shell_snapshot(const std::expected<Catalogue, RegistryError>& catalogue,
                                                              const ModuleManager& manager, const hub::AppHandle& app) {
    if (!catalogue) return std::unexpected(catalogue.error().text());
    // Both folders are resolved before any entry is built, so a failure here costs no module a
    // report.
    auto data = manager.resolve_managed_folder("data");
    if (!data) return std::unexpected(render(message(data.error())));
    auto logs = manager.resolve_managed_folder("logs");
    if (!logs) return std::unexpected(render(message(logs.error())));

    ShellSnapshot snapshot;
    snapshot.modules.reserve(catalogue->modules.size());
    for (const ModuleDefinition& definition : catalogue->modules)
        snapshot.modules.push_back(ShellModule::from_definition(definition));
    // The vector is complete at this point; adding entries during the reports could invalidate the
    // pointers from entry_of.
    annotate(snapshot.modules, app);

    snapshot.app_version = hub_app_version;
    snapshot.channel = catalogue->channel;
    snapshot.catalogue_verified = true;
    snapshot.release_signature_verified = false;
    // The conversion is lossy: a path that is not valid UTF-8 is altered in the text, which then
    // no longer names the same folder.
    snapshot.data_root = utf8_lossy(data->native());
    snapshot.logs_root = utf8_lossy(logs->native());
    return snapshot;
}

}  // namespace zelvo::modules
