#pragma once
// The user's folders the hub stores into. Start-up stops when the data folder is unknown:
// the hub has nowhere to keep anything.
#include <expected>
#include <filesystem>
#include <string_view>

namespace zelvo::platform {

enum class KnownFolderError { NoLocalAppData, NoRuntimeFolder };

// A sentence for the start-up log, naming what to set.
[[nodiscard]] std::string_view describe(KnownFolderError error);

class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    // The user's local application-data folder. It may not exist yet.
    [[nodiscard]] virtual std::expected<std::filesystem::path, KnownFolderError> local_app_data() const = 0;
    // The user's private folder for sockets and locks, emptied when the user's session ends.
    [[nodiscard]] virtual std::expected<std::filesystem::path, KnownFolderError> runtime_folder() const = 0;
};

// "<local app data>/Zelvo": everything the hub stores lives under it.
[[nodiscard]] std::expected<std::filesystem::path, KnownFolderError> hub_data_folder(const KnownFolders& folders);

}  // namespace zelvo::platform
