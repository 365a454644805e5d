// Folder change notification on this machine's inotify: what one folder's changes report,
// how a read's paths are split, and the end of a watch whose folder goes away.
#include "platform/folder_changes.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using namespace std::chrono_literals;

// Collects what a watch reports, for the test thread to wait on.
class Collected {
public:
    FolderNotificationHandler handler() {
        return [this](FolderNotification notification) {
            const std::lock_guard lock(mutex_);
            notifications_.push_back(std::move(notification));
            changed_.notify_all();
        };
    }
    // The notifications once `done` holds for them, or after 20 s.
    std::vector<FolderNotification> when(const std::function<bool(const std::vector<FolderNotification>&)>& done) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, 20s, [&] { return done(notifications_); }));
        return notifications_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FolderNotification> notifications_;
};

std::set<std::string> names_in(const std::vector<FolderNotification>& notifications) {
    std::set<std::string> names;
    for (const auto& notification : notifications)
        for (const auto& path : notification.paths) names.insert(path.filename().string());
    return names;
}

TEST(InotifyFolderChanges, ReportsTheFolderOwnEntriesInNotificationsOfAtMostTheChunk) {
    testing::TempDir folder;
    std::filesystem::create_directory(folder / "sub");
    Collected collected;
    auto watch = make_inotify_folder_changes(4)->create(collected.handler());
    ASSERT_TRUE(watch.has_value());
    ASSERT_TRUE((*watch)->watch(folder.path()).has_value());
    for (int i = 0; i < 10; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
    std::ofstream(folder / "sub" / "inside");
    std::ofstream(folder / "last");
    const auto got = collected.when([](const auto& all) { return names_in(all).contains("last"); });
    std::set<std::string> expected{"last"};
    for (int i = 0; i < 10; ++i) expected.insert("f" + std::to_string(i));
    EXPECT_EQ(names_in(got), expected);  // nothing from inside the subfolder
    for (const auto& notification : got) {
        EXPECT_LE(notification.paths.size(), 4U);
        EXPECT_FALSE(notification.error);
        for (const auto& path : notification.paths) EXPECT_EQ(path.parent_path(), folder.path());
    }
}

TEST(InotifyFolderChanges, AWatchOfAGoneFolderEndsWithAnErrorAndRefusesLinks) {
    testing::TempDir parent;
    std::filesystem::create_directory(parent / "watched");
    std::filesystem::create_directory_symlink(parent / "watched", parent / "link");
    Collected collected;
    const auto changes = make_inotify_folder_changes();
    auto through_link = changes->create(collected.handler());
    ASSERT_TRUE(through_link.has_value());
    EXPECT_FALSE((*through_link)->watch(parent / "link").has_value());
    EXPECT_FALSE((*through_link)->watch(parent / "missing").has_value());

    auto watch = changes->create(collected.handler());
    ASSERT_TRUE(watch.has_value());
    ASSERT_TRUE((*watch)->watch(parent / "watched").has_value());
    std::filesystem::remove(parent / "watched");
    const auto got = collected.when([](const auto& all) {
        return std::ranges::any_of(all, [](const FolderNotification& n) { return static_cast<bool>(n.error); });
    });
    EXPECT_TRUE(std::ranges::any_of(got, [](const FolderNotification& n) { return static_cast<bool>(n.error); }));
    watch->reset();  // stops its thread
}

}  // namespace
}  // namespace zelvo::platform
