// The house inventory's commands and its place in start-up. Every synchronous command takes
// the house state, reads its `request`, runs one house operation and answers its JSON, or the
// sentence of its HouseError; the two pickers wait for the system dialog and answer handles
// of the house app. Each is bound to its entry of house_contract.hpp.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "apps/house/house.hpp"
#include "apps/house/house_contract.hpp"
#include "apps/house/house_documents.hpp"
#include "apps/house/house_export.hpp"
#include "apps/house/house_items.hpp"
#include "apps/house/house_maintenance.hpp"
#include "apps/house/house_picks.hpp"
#include "apps/house/house_secondary.hpp"
#include "apps/house/house_state.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "apps/shared/record_sources.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "hub/host.hpp"
#include "hub/module.hpp"

namespace zelvo::apps::house {
namespace {

// The house state, then the shared stores an operation takes, then the request; the first
// that is missing answers.
constexpr auto on_state = hub::bind<HouseState>({"state"});
// The names in braces follow the order of the types. The two confirm commands use this binding:
// they need the plans but no handles.
constexpr auto on_state_and_plans = hub::bind<HouseState, PlanStore>({"state", "plans"});
constexpr auto on_state_handles_and_plans =
    hub::bind<HouseState, HandleStore, PlanStore>({"state", "handles", "plans"});
// The pickers: the dialog (files or folders), whose paths an adopt turns into handles; and the
// import of a file so picked.
constexpr auto on_state_and_handles = hub::bind<HouseState, HandleStore>({"state", "handles"});

// Binds each entry of house_contract once, in the order of that tuple. A new command needs its
// entry there and a binding here, with the binder that supplies the stores its operation takes.
void attach_house_commands(hub::CommandRegistry& commands) {
    // Passed as a lambda, so the sentence is rendered when it is asked for and not once at
    // registration.
    auto module = commands.module([] { return render(HouseError::from(Poisoned{}).message()); });
    // The operations instantiated with WrittenOverview are bound to entries that declare
    // HouseOverview, so both must give the same JSON: the interface knows only the declared type.
    on_state(module, contract::open, open_house<WrittenOverview>);
    on_state(module, contract::search, search_items);
    on_state(module, contract::item_detail, item_detail);
    on_state(module, contract::save_item, save_item<WrittenOverview>);
    on_state(module, contract::delete_item, delete_item);
    on_state(module, contract::save_maintenance, save_maintenance<WrittenOverview>);
    // The completion built around a WrittenOverview is turned into JSON text here and labelled
    // with the type the contract declares. If the operation fails, TRY returns its HouseError
    // before anything is written.
    on_state(module, contract::complete_maintenance,
             [](HouseState& state,
                const CompleteMaintenanceRequest& request) -> HouseResult<json::Written<MaintenanceCompletion>> {
                 auto completion = TRY(complete_maintenance<WrittenOverview>(state, request));
                 return json::Written<MaintenanceCompletion>{json::to_text(completion)};
             });
    // The operation takes only the state, so the lambda accepts the request the contract requires
    // and leaves it unused.
    on_state(module, contract::agenda_links,
             [](HouseState& state, const AgendaLinksRequest&) { return agenda_links(state); });
    on_state_handles_and_plans(module, contract::plan_attachment, plan_attachment);
    on_state_and_plans(module, contract::confirm_attachment, confirm_attachment);
    on_state(module, contract::detach_document, detach_document);
    on_state(module, contract::save_repair, save_repair<WrittenOverview>);
    on_state(module, contract::save_contact, save_contact<WrittenOverview>);
    on_state(module, contract::save_loan, save_loan<WrittenOverview>);
    on_state(module, contract::return_loan, return_loan<WrittenOverview>);
    on_state(module, contract::save_moving_list, save_moving_list<WrittenOverview>);
    on_state_handles_and_plans(module, contract::plan_export, plan_export);
    on_state_and_plans(module, contract::confirm_export, confirm_export);
    // Unpacks the one flag, because the intents' port calls the same operation with a plain bool.
    on_state(module, contract::export_snapshot, [](HouseState& state, const SnapshotRequest& request) {
        return export_house_snapshot(state, request.exclude_private);
    });
    on_state(module, contract::import_transfer, import_transfer);
    on_state_and_handles(module, contract::import_picked, import_picked);
    // The kind of dialog and the adopting function belong together: files for documents here,
    // folders for the export below.
    on_state_and_handles.pick(module, contract::pick_documents, in_host_dialog<HouseState>(PickedKind::Files),
                              adopt_picked_documents);
    on_state_and_handles.pick(module, contract::pick_export_folder, in_host_dialog<HouseState>(PickedKind::Folders),
                              adopt_picked_export_folder);
}

// What the intents ask of the house.
class HouseNeighbours final : public HouseIntentPort {
public:
    // Shares ownership of the state, so the port stays usable for as long as someone holds it.
    explicit HouseNeighbours(std::shared_ptr<HouseState> state) : state_(std::move(state)) {}

    // Converts the house's own links to the shared apps::MaintenanceLink, since the unqualified
    // name means the house's type in this namespace. A house with no links gives an empty list,
    // while a HouseError is passed on as its message.
    std::expected<std::vector<apps::MaintenanceLink>, Message> exchange_snapshot() override {
        auto links = agenda_links(*state_);
        if (!links) return std::unexpected(links.error().message());
        std::vector<apps::MaintenanceLink> shared;
        shared.reserve(links->size());
        for (const MaintenanceLink& link : *links) shared.push_back(agenda_link(link));
        return shared;
    }

    std::expected<StoreSnapshot, Message> export_house_snapshot(bool leave_private_out) override {
        // The house:: prefix is needed: without it the name would find this member function, which
        // takes one argument, and the call would not compile.
        auto snapshot = house::export_house_snapshot(*state_, leave_private_out);
        if (!snapshot) return std::unexpected(snapshot.error().message());
        return std::move(*snapshot);
    }

private:
    std::shared_ptr<HouseState> state_;
};

// Builds the one HouseState that commands and intents share. Any failure ends the start with a
// text.
std::expected<void, std::string> start_house(const hub::StartContext& start) {
    auto work = start.states.find<app_work::AppWorkPort>();
    // The work port has to be among the states before this runs, so the module that provides it
    // must start earlier.
    if (!work) return std::unexpected(std::string("the house app: the apps' work port is not built yet"));
    // `work` is moved into the state and must not be used after this line.
    auto state = std::make_shared<HouseState>(start.data_folder, start.ports.environment, std::move(work));
    shared_import_readers(start.states)->offer(app_work::AppId::House, house_import_readers());
    TRY_VOID(start.manage(state));
    // Registered under the interface type, so the intents can ask for HouseIntentPort without
    // knowing HouseNeighbours. It receives the same state that was just handed over for the
    // commands.
    return start.manage<HouseIntentPort>(std::make_shared<HouseNeighbours>(state));
}

}  // namespace

// Repeats the id and name of the descriptor below, so a change to either belongs in both places.
constexpr hub::SettingsFile house_settings[] = {{"com.zelvo.house", "house"}};

// constinit guarantees that the descriptor is ready before any dynamic initialisation, so other
// translation units can read it during their own. The extern declaration in house.hpp gives this
// const object external linkage; without it the name would be local to this file.
constinit const hub::ModuleDescriptor house_descriptor{
    .name = "house",
    .id = "com.zelvo.house",
    .tab_place = 17,
    .start = start_house,
    .attach_commands = attach_house_commands,
    .settings = house_settings,
};

}  // namespace zelvo::apps::house
