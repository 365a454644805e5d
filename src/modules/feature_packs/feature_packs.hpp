#pragma once
// The feature packs module: optional, signed payloads of seven modules, downloaded from the
// hub, verified, unpacked into release folders and activated by one record. Neighbours look
// a pack's files up through the manager (resolve_pack_entry) and never trust the folder as
// it lies on disk.
#include "hub/module.hpp"
#include "modules/feature_packs/pack_manager.hpp"

namespace zelvo::feature_packs {

extern const hub::ModuleDescriptor feature_packs_descriptor;

}  // namespace zelvo::feature_packs
