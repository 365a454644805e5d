/*
 * Derives base folders from the picked paths, has them checked, issues handles against them and
 * then hands them to the state. A failed check or issue returns before the state is touched, so
 * the bases of the earlier pick stay.
 */
#include "apps/house/house_picks.hpp"

#include <algorithm>
#include <utility>

#include "core/result.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo::apps::house {

namespace {

HouseResult<PickedItems> adopt(HouseState& state, HandleStore& handles, HandleKind kind,
                               std::vector<std::filesystem::path> bases, std::vector<std::filesystem::path> paths) {
    const auto& environment = state.environment();
    auto roots = TRY_MAP(validate_picked_roots(std::move(bases), environment), HouseError::from);
    // Takes `roots` as validated, before they are moved into the state below.
    auto picked =
        TRY_MAP(issue_picked_file_handles(handles, app_work::AppId::House, kind, roots, std::move(paths), environment),
                HouseError::from);
    // A poisoned lock leaves the earlier bases; the handles are issued all the same.
    (void)state.remember_picked_bases(std::move(roots));
    return picked;
}

}  // namespace

HouseResult<PickedItems> adopt_picked_documents(HouseState& state, HandleStore& handles,
                                                std::vector<std::filesystem::path> files) {
    std::vector<std::filesystem::path> parents;
    // A bare file name has no parent and a root such as "/" is its own, so neither adds a base.
    for (const std::filesystem::path& file : files)
        if (file.has_parent_path() && file.parent_path() != file) parents.push_back(file.parent_path());
    // Files of one folder share their base.
    std::ranges::sort(parents);
    // `unique` drops adjacent repeats only, hence the sort: /b, /a, /b becomes /a, /b.
    parents.erase(std::ranges::unique(parents).begin(), parents.end());
    return adopt(state, handles, HandleKind::File, std::move(parents), std::move(files));
}

HouseResult<PickedItems> adopt_picked_export_folder(HouseState& state, HandleStore& handles,
                                                    std::vector<std::filesystem::path> folders) {
    // A copy, since `folders` itself is moved away as the paths.
    std::vector<std::filesystem::path> bases = folders;
    return adopt(state, handles, HandleKind::Folder, std::move(bases), std::move(folders));
}

}  // namespace zelvo::apps::house
