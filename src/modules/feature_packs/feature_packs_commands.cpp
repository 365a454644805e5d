// The pack commands and the module's place in start-up. Both commands do their network, file
// and archive work as one blocking task; a transfer holds a long job in the active-work
// ledger and announces its phases with zelvo://feature-pack-progress.
#include <memory>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/command_contract.hpp"
#include "hub/handler_kit.hpp"
#include "modules/feature_packs/feature_packs.hpp"
#include "modules/feature_packs/feature_packs_contract.hpp"
#include "services/active_work/active_work.hpp"
#include "services/i18n/i18n.hpp"
#include "services/modules/module_catalogue.hpp"

namespace zelvo::feature_packs {
namespace {

constexpr auto on_manager = hub::bind<FeaturePackManager>({"manager"});
constexpr auto on_manager_and_ledger =
    hub::bind<FeaturePackManager, active_work::ActiveWorkLedger>({"manager", "activeWork"});

using hub::Call;
using hub::Outcome;
using hub::WorkerText;

constexpr std::string_view progress_event = "zelvo://feature-pack-progress";

// The ledger's owner of a transfer; the other packs of the table are not offered yet.
std::optional<active_work::ActiveWorkModule> transfer_owner(std::string_view module_id) {
    using enum active_work::ActiveWorkModule;
    if (module_id == "com.zelvo.cam") return ZelvoCam;
    if (module_id == "com.zelvo.audio") return ZelvoAudio;
    if (module_id == "com.zelvo.voice") return ZelvoVoice;
    if (module_id == "com.zelvo.stream") return ZelvoStream;
    if (module_id == "com.zelvo.eye-tracker") return ZelvoEyeTracker;
    return std::nullopt;
}

Outcome<FeaturePackCatalogueView> refresh_feature_pack_catalogue(Call& call, FeaturePackManager& manager) {
    return hub::on_blocking_pool(
        call, [&manager] { return manager.refresh_catalogue(); },
        WorkerText::key("backend.featurePacks.updateWorkerEndedUnexpectedly"));
}

Outcome<FeaturePackDownloadResult> download_feature_pack(Call& call, FeaturePackManager& manager,
                                                         active_work::ActiveWorkLedger& ledger) {
    const auto module_id = TRY(call.arg<std::string>("moduleId"));
    const auto expected = TRY(call.arg<std::string>("expectedCatalogueRevision"));
    const auto& registry = modules::load_module_registry();
    if (!registry) return std::unexpected(registry.error().text());
    const modules::ModuleDefinition* module = registry->find(module_id);
    if (module == nullptr) return std::unexpected(i18n::translate("backend.featurePacks.thisZelvoModuleDoes"));
    if (module->delivery != modules::Delivery::FeaturePack)
        return std::unexpected(i18n::translate("backend.text.featurePacks.esteModuloNaoUsa"));
    const auto owner = transfer_owner(module_id);
    if (!owner) return std::unexpected(i18n::translate("backend.featurePacks.thisZelvoPackIs"));
    auto guard = ledger.begin(*owner, active_work::ActiveWorkKind::LongJob);
    if (!guard) return std::unexpected(guard.error().text());

    const hub::AppHandle app = call.app();
    auto guard_holder = std::make_shared<active_work::ActiveWorkGuard>(std::move(*guard));
    return hub::on_blocking_pool(
        call,
        [&manager, app, module_id, expected, guard_holder] {
            auto result = manager.download_and_activate(module_id, expected, [&app](const FeaturePackProgress& p) {
                app.emit(progress_event, json::to_value(p));
            });
            (void)std::move(*guard_holder).finish();
            return result;
        },
        WorkerText::key("backend.featurePacks.installationWorkerEndedUnexpectedly"));
}

void attach_feature_packs_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("the feature packs failed unexpectedly"); });
    on_manager.attach<feature_packs_contract, "refresh_feature_pack_catalogue">(module, refresh_feature_pack_catalogue);
    on_manager_and_ledger.attach<feature_packs_contract, "download_feature_pack">(module, download_feature_pack);
}

std::expected<void, std::string> start_feature_packs(const hub::StartContext& start) {
    auto manager = FeaturePackManager::for_hub(start.data_folder);
    if (!manager) return std::unexpected("Zelvo could not prepare its feature-pack manager: " + manager.error());
    TRY_VOID(start.manage(*manager));
    return start.manage<modules::InstalledPacks>(*manager);
}

}  // namespace

constinit const hub::ModuleDescriptor feature_packs_descriptor{
    .name = "feature packs",
    .start = start_feature_packs,
    .attach_commands = attach_feature_packs_commands,
};

}  // namespace zelvo::feature_packs
