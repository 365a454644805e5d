#pragma once
// Known folders from the XDG base directories: local application data is $XDG_DATA_HOME when
// it is an absolute path, else $HOME/.local/share; the runtime folder is $XDG_RUNTIME_DIR.
// A relative value is ignored, as the XDG rules require: it would depend on the working folder.
#include "platform/known_folders.hpp"

namespace zelvo::platform {

class Environment;

class XdgKnownFolders final : public KnownFolders {
public:
    // `environment` must outlive this object.
    explicit XdgKnownFolders(const Environment& environment) : environment_(environment) {}
    [[nodiscard]] std::expected<std::filesystem::path, KnownFolderError> local_app_data() const override;
    [[nodiscard]] std::expected<std::filesystem::path, KnownFolderError> runtime_folder() const override;

private:
    const Environment& environment_;
};

}  // namespace zelvo::platform
