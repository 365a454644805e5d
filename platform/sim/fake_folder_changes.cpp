#include "platform/sim/fake_folder_changes.hpp"

namespace zelvo::platform {

class FakeFolderChanges::Watch final : public FolderChangeWatch {
public:
    Watch(std::shared_ptr<Shared> shared, FolderNotificationHandler handler)
        : shared_(std::move(shared)), handler_(std::move(handler)) {}
    ~Watch() override {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->newest == this) shared_->newest = nullptr;
        --shared_->live;
    }
    std::expected<void, std::error_code> watch(const std::filesystem::path& folder) override {
        std::function<void()> hook;
        {
            const std::lock_guard lock(shared_->mutex);
            hook = shared_->watch_hook;
        }
        if (hook) hook();
        const std::lock_guard lock(shared_->mutex);
        if (shared_->watch_error) return std::unexpected(*shared_->watch_error);
        folder_ = folder;
        return {};
    }

    // Called with the shared lock held, which the destructor waits for.
    void deliver(FolderNotification notification) { handler_(std::move(notification)); }
    [[nodiscard]] const std::optional<std::filesystem::path>& folder() const { return folder_; }

private:
    std::shared_ptr<Shared> shared_;
    FolderNotificationHandler handler_;
    std::optional<std::filesystem::path> folder_;
};

std::expected<std::unique_ptr<FolderChangeWatch>, std::error_code> FakeFolderChanges::create(
    FolderNotificationHandler handler) {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->create_error) return std::unexpected(*shared_->create_error);
    auto watch = std::make_unique<Watch>(shared_, std::move(handler));
    shared_->newest = watch.get();
    ++shared_->live;
    return watch;
}

void FakeFolderChanges::fail_create(std::error_code error) {
    const std::lock_guard lock(shared_->mutex);
    shared_->create_error = error;
}

void FakeFolderChanges::fail_watch(std::error_code error) {
    const std::lock_guard lock(shared_->mutex);
    shared_->watch_error = error;
}

void FakeFolderChanges::on_watch(std::function<void()> hook) {
    const std::lock_guard lock(shared_->mutex);
    shared_->watch_hook = std::move(hook);
}

bool FakeFolderChanges::deliver(FolderNotification notification) {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->newest == nullptr || !shared_->newest->folder()) return false;
    shared_->newest->deliver(std::move(notification));
    return true;
}

std::optional<std::filesystem::path> FakeFolderChanges::watched() const {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->newest == nullptr) return std::nullopt;
    return shared_->newest->folder();
}

int FakeFolderChanges::live_watches() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->live;
}

}  // namespace zelvo::platform
