#include "platform/linux/xdg_known_folders.hpp"

#include <optional>

#include "platform/environment.hpp"

namespace zelvo::platform {
namespace {

std::optional<std::filesystem::path> absolute_folder(const Environment& environment, std::string_view name) {
    auto value = environment.get(name);
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path folder(std::move(*value));
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

}  // namespace

std::expected<std::filesystem::path, KnownFolderError> XdgKnownFolders::local_app_data() const {
    if (auto data_home = absolute_folder(environment_, "XDG_DATA_HOME")) return *data_home;
    if (auto home = absolute_folder(environment_, "HOME")) return *home / ".local" / "share";
    return std::unexpected(KnownFolderError::NoLocalAppData);
}

std::expected<std::filesystem::path, KnownFolderError> XdgKnownFolders::runtime_folder() const {
    if (auto runtime = absolute_folder(environment_, "XDG_RUNTIME_DIR")) return *runtime;
    return std::unexpected(KnownFolderError::NoRuntimeFolder);
}

}  // namespace zelvo::platform
