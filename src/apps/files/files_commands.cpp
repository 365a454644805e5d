// The files app's registration with the hub. No command of the app is routed yet.
#include <memory>

#include "apps/files/files.hpp"
#include "core/result.hpp"
#include "hub/module.hpp"

namespace zelvo::apps::files {
namespace {

std::expected<void, std::string> start_files(const shell::StartContext& start) {
    auto work_port = start.states.find<AppWorkPort>();
    if (!work_port) return std::unexpected(std::string("the files app: the apps' work port is not built yet"));
    auto state = FilesState::create(start.data_folder, std::move(work_port));
    TRY_VOID(start.manage(state));
    return start.manage<FilesExit>(state);
}

}  // namespace

constinit const shell::ModuleDescriptor files_descriptor{"files", start_files};

}  // namespace zelvo::apps::files
