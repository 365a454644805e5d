#include "platform/known_folders.hpp"

#include "core/result.hpp"

namespace zelvo::platform {

std::string_view describe(KnownFolderError error) {
    switch (error) {
        case KnownFolderError::NoLocalAppData:
            return "the user's local application-data folder is unknown: set XDG_DATA_HOME or HOME to an "
                   "absolute path";
        case KnownFolderError::NoRuntimeFolder:
            return "the user's runtime folder is unknown: XDG_RUNTIME_DIR is not set to an absolute path";
    }
    return "unknown known-folder error";
}

std::expected<std::filesystem::path, KnownFolderError> hub_data_folder(const KnownFolders& folders) {
    return TRY(folders.local_app_data()) / "Zelvo";
}

}  // namespace zelvo::platform
