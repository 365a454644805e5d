#include "apps/files/handoff.hpp"

#include <nlohmann/json.hpp>

#include "apps/files/files_state.hpp"
#include "apps/files/inside_roots.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "services/i18n/i18n.hpp"
#include "services/modules/module_catalogue.hpp"

namespace zelvo::apps::files {
namespace {

constexpr std::string_view link_module_id = "com.zelvo.link";

// The link module's name in the catalogue; the catalogue's own app name when it is missing.
std::string link_module_name() {
    const auto& catalogue = modules::load_module_registry();
    if (catalogue) {
        if (const modules::ModuleDefinition* link = catalogue->find(link_module_id)) return link->name;
    }
    return i18n::translate("catalogue.link.name");
}

// The folder of a token, walked to from its base folder and held open: the comparison reads
// what this walk reached. A link on the way, or a folder now outside the chosen ones, is refused
// with its reason; a folder that cannot be opened otherwise (gone, a file at its name, refused
// by the system) is no descriptor, which the comparison reads as an empty side.
std::expected<UniqueFd, std::string> open_resolved_folder(const HandleStore& handles,
                                                          std::span<const std::filesystem::path> roots,
                                                          std::string_view token) {
    const auto folder = TRY(resolve_folder(handles, roots, token));
    auto opened = open_folder_in_roots(roots, folder);
    if (opened) return std::move(*opened);
    using Code = BrowseError::Code;
    if (opened.error().code == Code::Link || opened.error().code == Code::Outside)
        return std::unexpected(opened.error().message());
    return UniqueFd{};
}

}  // namespace

std::expected<OperationStatus, std::string> compare_selected_folders(FilesState& files, const HandleStore& handles,
                                                                     std::span<const std::filesystem::path> roots,
                                                                     const CompareRequest& request) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    auto left = TRY(open_resolved_folder(handles, roots, request.left_token));
    auto right = TRY(open_resolved_folder(handles, roots, request.right_token));
    return files.start_compare(std::move(left), std::move(right), request.mode);
}

HandoffDestination handoff_destination(HandoffTarget target) {
    switch (target) {
        case HandoffTarget::Editor: return {"com.zelvo.editor", "Abrir no Editor"};
        case HandoffTarget::Media: return {"com.zelvo.media", "Tratar em Multimédia"};
        case HandoffTarget::Link: return {std::string(link_module_id), "Enviar com " + link_module_name()};
        case HandoffTarget::Backup: return {"com.zelvo.backup", "Criar salvaguarda"};
        case HandoffTarget::Duplicates: return {"com.zelvo.duplicates", "Procurar duplicados"};
    }
    return {};
}

std::expected<HandoffPreparation, std::string> prepare_handoff(const HandleStore& handles,
                                                               std::span<const std::filesystem::path> roots,
                                                               const HandoffRequest& request) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    HandoffPreparation preparation{.target = request.target};
    for (const std::string& token : request.file_tokens)
        preparation.item_labels.push_back(path_display_name(TRY(resolve_file(handles, roots, token))));
    HandoffDestination destination = handoff_destination(request.target);
    preparation.target_module_id = std::move(destination.module_id);
    preparation.label = std::move(destination.label);
    preparation.item_count = preparation.item_labels.size();
    preparation.notice =
        i18n::translate_with("backend.files.organise.thisPreparesDeliveryOf",
                             {{"selected", std::to_string(preparation.item_count)}, {"target", preparation.label}});
    return preparation;
}

}  // namespace zelvo::apps::files
