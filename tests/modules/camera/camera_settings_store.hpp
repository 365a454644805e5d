#pragma once
// The settings store as the camera's descriptor fills its table, in a folder of the test's.
#include <filesystem>
#include <memory>
#include <vector>

#include "modules/camera/camera.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::camera {

inline std::shared_ptr<settings::ModuleSettingsStore> camera_settings_store(const std::filesystem::path& root) {
    return std::make_shared<settings::ModuleSettingsStore>(
        root, std::vector<hub::SettingsFile>(camera_descriptor.settings.begin(), camera_descriptor.settings.end()));
}

}  // namespace zelvo::camera
