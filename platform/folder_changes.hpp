#pragma once
// Change notification for one folder (not its subfolders): a watch reports, on a thread of
// its own, the paths of entries that were created, written, renamed, removed or given new
// attributes, or that the watch itself failed. The kind of change is not reported.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace zelvo::platform {

struct FolderNotification {
    // Set when the watch failed or ended (the folder was removed or unmounted, or reading
    // failed); nothing else is then reported.
    std::error_code error;
    // Full paths, in the order the system reported them; repeats are kept.
    std::vector<std::filesystem::path> paths;
    // The system dropped changes it could not queue.
    bool changes_lost = false;
};

// Called on the watch's own thread; it must not block for long and must not destroy the watch.
using FolderNotificationHandler = std::function<void(FolderNotification)>;

// One watch. Destroying it stops the notifications: no call of the handler starts after
// the destructor returned, and one under way has finished.
class FolderChangeWatch {
public:
    virtual ~FolderChangeWatch() = default;
    // Starts watching `folder`, which must be a folder and is not followed when it is a link;
    // once only.
    [[nodiscard]] virtual std::expected<void, std::error_code> watch(const std::filesystem::path& folder) = 0;
};

class FolderChanges {
public:
    virtual ~FolderChanges() = default;
    // A watch that will report to `handler`; the system's error when none can be had.
    [[nodiscard]] virtual std::expected<std::unique_ptr<FolderChangeWatch>, std::error_code> create(
        FolderNotificationHandler handler) = 0;
};

// The machine's facility: inotify. One read's paths are handed on in notifications of at
// most `paths_per_notification`.
[[nodiscard]] std::shared_ptr<FolderChanges> make_inotify_folder_changes(std::size_t paths_per_notification = 32);

}  // namespace zelvo::platform
