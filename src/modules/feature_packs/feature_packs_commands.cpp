#include <memory>

#include "modules/feature_packs/feature_packs.hpp"

namespace zelvo::feature_packs {
namespace {

std::expected<void, std::string> start_feature_packs(const hub::StartContext& start) {
    auto manager = std::make_shared<FeaturePackManager>(start.data_folder);
    if (auto managed = start.manage(manager); !managed) return managed;
    return start.manage<modules::InstalledPacks>(manager);
}

}  // namespace

constinit const hub::ModuleDescriptor feature_packs_descriptor{
    .name = "feature packs",
    .start = start_feature_packs,
};

}  // namespace zelvo::feature_packs
