#pragma once
// Folder change notification driven by a test: creating a watch or starting it fails with
// the error the test set, and the test delivers notifications itself, from its own thread,
// to the handler of the newest watch.
#include <functional>
#include <mutex>
#include <optional>

#include "platform/folder_changes.hpp"

namespace zelvo::platform {

class FakeFolderChanges final : public FolderChanges {
public:
    std::expected<std::unique_ptr<FolderChangeWatch>, std::error_code> create(
        FolderNotificationHandler handler) override;

    void fail_create(std::error_code error);
    void fail_watch(std::error_code error);
    // Runs inside every later watch() before it answers.
    void on_watch(std::function<void()> hook);
    // Hands the notification to the newest watch while it lives; false when there is none
    // or it is not watching yet.
    bool deliver(FolderNotification notification);
    // The folder the newest live watch watches; nothing before it watches.
    [[nodiscard]] std::optional<std::filesystem::path> watched() const;
    [[nodiscard]] int live_watches() const;

private:
    class Watch;
    struct Shared {
        mutable std::mutex mutex;
        std::optional<std::error_code> create_error;
        std::optional<std::error_code> watch_error;
        std::function<void()> watch_hook;
        Watch* newest = nullptr;
        int live = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace zelvo::platform
