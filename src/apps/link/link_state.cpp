// The link state's parts, the presentation control target and the receive destination.
#include "apps/link/link_state.hpp"

#include <array>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/result.hpp"

namespace zelvo::apps::link {
namespace {

// What a device paired into a "present" session may do, with the labels the interface shows.
struct Verb {
    std::string_view verb;
    std::string_view label_key;
};
constexpr std::array<Verb, 4> control_verbs = {{{"present.next", "backend.text.linkControl.avancar"},
                                                {"present.previous", "backend.text.linkControl.recuar"},
                                                {"present.play-pause", "backend.text.linkControl.reproduzirOuPausar"},
                                                {"present.stop", "backend.text.linkControl.terminarASessao"}}};

// What a connected device may do, in the active locale.
std::string control_notice() { return render(Message::key("backend.text.linkControl.umDispositivoLigadoNesta")); }

}  // namespace

LinkState::LinkState(const std::filesystem::path& data_folder, std::shared_ptr<transport::SessionHub> hub,
                     std::shared_ptr<app_work::AppWorkPort> work,
                     std::shared_ptr<const platform::Environment> environment, LinkSurroundings surroundings)
    : store_(data_folder, app_work::AppId::Link, app_collection_names(app_work::AppId::Link)),
      data_root_(data_folder),
      hub_(std::move(hub)),
      work_(std::move(work)),
      clock_(std::move(surroundings.clock)),
      wall_clock_(std::move(surroundings.wall_clock)),
      addresses_(std::move(surroundings.addresses)),
      random_(surroundings.random),
      environment_(std::move(environment)) {}

std::vector<apps::ReceivedFile> LinkState::copy_received_files() {
    std::vector<apps::ReceivedFile> files;
    for (ReceivedFile& file : transfers_.received_files_snapshot())
        files.push_back(apps::ReceivedFile{.transfer_id = file.transfer_id, .path = std::move(file.stored_path)});
    return files;
}

// ---- the control target ----
//
// The generation is raised and read outside the target's lock: a status read beside a set
// may pair the new target with the old generation, but every set and clear raises it by one.

LinkResult<std::uint64_t> LinkState::set_control_target(std::string name) {
    {
        auto target = TRY_MAP(control_target_.lock(), LinkError::from);
        *target = std::move(name);
    }
    return control_generation_.fetch_add(1) + 1;
}

LinkResult<std::uint64_t> LinkState::clear_control_target() {
    {
        auto target = TRY_MAP(control_target_.lock(), LinkError::from);
        target->reset();
    }
    return control_generation_.fetch_add(1) + 1;
}

ControlStatus LinkState::control_status() {
    std::optional<std::string> target;
    if (auto guard = control_target_.lock()) target = **guard;
    ControlStatus status{.target = std::move(target), .generation = control_generation_.load()};
    for (const Verb& each : control_verbs) status.verbs.emplace_back(each.verb);
    status.notice = control_notice();
    return status;
}

ControlView LinkState::control_view() {
    ControlView view{.status = control_status(), .notice = control_notice()};
    for (const Verb& each : control_verbs)
        view.actions.push_back(
            ControlAction{.verb = std::string(each.verb), .label = render(Message::key(std::string(each.label_key)))});
    return view;
}

// ---- the receive destination ----

LinkResult<std::filesystem::path> LinkState::destination() {
    auto slot = TRY_MAP(destination_.lock(), LinkError::from);
    if (!slot->has_value()) return std::unexpected(LinkError::of(LinkError::Code::NoDestination));
    return **slot;
}

LinkResult<void> LinkState::set_destination(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return std::unexpected(LinkError::of(LinkError::Code::NoDestination));
    auto slot = TRY_MAP(destination_.lock(), LinkError::from);
    *slot = folder;
    return {};
}

// ---- test hooks ----

void LinkState::set_trusted_for_test(std::vector<transport::StoredTrustedDevice> devices) {
    *trusted_.lock_ignoring_poison() = std::move(devices);
}

void LinkState::poison_for_test() {
    sessions_.poison_for_test();
    trusted_.poison_for_test();
    control_target_.poison_for_test();
    destination_.poison_for_test();
    tickets_.poison_for_test();
    save_bindings_.poison_for_test();
    payloads_.poison_for_test();
    handoffs_.poison_for_test();
}

}  // namespace zelvo::apps::link
