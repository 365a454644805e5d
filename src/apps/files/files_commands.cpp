// The files app's registration with the hub and the handlers of its routed commands.
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "apps/files/files.hpp"
#include "apps/files/files_tags.hpp"
#include "core/result.hpp"
#include "hub/dispatcher.hpp"
#include "hub/module.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

std::expected<void, std::string> start_files(const shell::StartContext& start) {
    auto work_port = start.states.find<AppWorkPort>();
    if (!work_port) return std::unexpected(std::string("the files app: the apps' work port is not built yet"));
    auto state = FilesState::create(start.data_folder, std::move(work_port));
    TRY_VOID(start.manage(state));
    return start.manage<FilesExit>(state);
}

// A handler that reads `request` as Request, takes the files state and hands both to `work`.
template <class Request, class Work>
shell::Handler on_files(Work work) {
    return [work = std::move(work)](shell::Call& call) -> shell::Reply {
        const Request request = TRY(read_request<Request>(call));
        const auto files = TRY(call.state<FilesState>("files"));
        return work(call, *files, request);
    };
}

shell::Reply tag_rows(std::expected<std::vector<TagStatus>, std::string> rows) {
    if (!rows) return std::unexpected(std::move(rows).error());
    return tags_to_json(*rows);
}

// Unix milliseconds now; 0 when they do not fit.
std::int64_t now_unix_ms() {
    const std::uint64_t now = SystemClock().now_ms();
    return now > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                      : static_cast<std::int64_t>(now);
}

void attach_tag_commands(shell::CommandRegistry::Module& module) {
    module.attach("zelvo_files_list_tags", on_files<EmptyRequest>([](shell::Call&, FilesState& files, const EmptyRequest&) {
                      return tag_rows(list_tags(files));
                  }));
    module.attach("zelvo_files_add_tag",
                  on_files<AddTagRequest>([](shell::Call& call, FilesState& files,
                                             const AddTagRequest& request) -> shell::Reply {
                      const auto handles = TRY(call.state<HandleStore>("handles"));
                      return tag_rows(add_tag(files, *handles, request, now_unix_ms()));
                  }));
    module.attach("zelvo_files_remove_tag",
                  on_files<RemoveTagRequest>([](shell::Call&, FilesState& files, const RemoveTagRequest& request) {
                      return tag_rows(remove_tag(files, request.tag_id));
                  }));
}

void attach_files_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return translate("backend.files.main.zelvoInternalStateHas"); });
    attach_tag_commands(module);
}

}  // namespace

constinit const shell::ModuleDescriptor files_descriptor{"files", start_files, attach_files_commands};

}  // namespace zelvo::apps::files
