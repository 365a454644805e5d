#pragma once
// Turning the paths a house picker chose into handles of the house app: documents have their
// parent folders as base folders, an export folder is its own. The bases are checked (1 to
// 16 existing folders), the paths too (1 to 512, each inside a base), and the state then
// remembers the bases, replacing those of the pick before.
#include <filesystem>
#include <vector>

#include "apps/house/house_state.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::house {

[[nodiscard]] HouseResult<PickedItems> adopt_picked_documents(HouseState& state, HandleStore& handles,
                                                              std::vector<std::filesystem::path> files);
[[nodiscard]] HouseResult<PickedItems> adopt_picked_export_folder(HouseState& state, HandleStore& handles,
                                                                  std::vector<std::filesystem::path> folders);

}  // namespace zelvo::apps::house
