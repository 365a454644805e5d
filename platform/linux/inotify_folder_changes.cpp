// Folder change notification on inotify: one inotify instance per watch, read on a thread of
// its own that also waits on an eventfd, written once to stop it.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/threads.hpp"
#include "core/unique_fd.hpp"
#include "platform/folder_changes.hpp"

namespace zelvo::platform {
namespace {

// IN_ONLYDIR makes the add fail for anything but a folder, and IN_DONT_FOLLOW keeps a link in the
// last place of the path from being followed. IN_Q_OVERFLOW, IN_UNMOUNT and IN_IGNORED are not
// listed because the kernel sends them unasked.
constexpr std::uint32_t change_mask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                                      IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW;

std::error_code errno_code(int error) { return {error, std::generic_category()}; }

// What one read said, in the order read.
struct ReadBatch {
    std::vector<std::filesystem::path> paths;
    bool changes_lost = false;
    std::error_code ended;  // the watch is gone
};

// The reader thread runs from construction to destruction and makes every call to the handler. The
// watch must not be destroyed from inside its handler, since the destructor joins that very
// thread.
class InotifyWatch final : public FolderChangeWatch {
public:
    InotifyWatch(UniqueFd inotify, UniqueFd wake, FolderNotificationHandler handler, std::size_t chunk)
        : inotify_(std::move(inotify)), wake_(std::move(wake)), handler_(std::move(handler)), chunk_(chunk) {
        // Started in the body, when every member the thread reads is already initialised. Until
        // watch() adds a folder, the thread just sleeps in poll.
        reader_ = start_named_thread("changes", "inotify", [this] { read_until_woken(); });
    }
    ~InotifyWatch() override {
        // The eventfd's counter is never read back, so this one write leaves it readable and the
        // reader sees it even if it is busy in the handler now.
        const std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        reader_.join();
    }

    std::expected<void, std::error_code> watch(const std::filesystem::path& folder) override {
        // One folder per watch: a second call after a success is refused. A failed add clears
        // folder_, so the caller may try again.
        if (!folder_.empty()) return std::unexpected(std::make_error_code(std::errc::operation_in_progress));
        folder_ = folder;
        if (::inotify_add_watch(inotify_.get(), folder.c_str(), change_mask) < 0) {
            const int error = errno;
            folder_.clear();
            return std::unexpected(errno_code(error));
        }
        // Publishes folder_ to the reader, which touches it only after seeing true here; folder_
        // must not change from then on.
        watching_.store(true);
        return {};
    }

private:
    void read_until_woken() {
        std::array<pollfd, 2> waits{pollfd{inotify_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
        bool ended = false;
        for (;;) {
            if (::poll(waits.data(), waits.size(), -1) < 0) {
                if (errno == EINTR) continue;
                // The end of a watch is reported once, so a poll failure after it stays silent.
                if (!ended)
                    handler_(FolderNotification{.error = errno_code(errno), .paths = {}, .changes_lost = false});
                return;
            }
            // Looked at before the inotify descriptor, so a stop wins over events still queued.
            if (waits[1].revents != 0) return;
            if (ended || (waits[0].revents & POLLIN) == 0) continue;
            ReadBatch batch = read_once();
            // Paths go out before the error, because the batch that ends the watch can also hold
            // the last changes.
            hand_on(std::move(batch.paths), batch.changes_lost);
            if (batch.ended) {
                handler_(FolderNotification{.error = batch.ended, .paths = {}, .changes_lost = false});
                ended = true;  // nothing more will come; wait to be woken
                // poll skips a negative descriptor, so the thread now sleeps until the eventfd
                // wakes it.
                waits[0].fd = -1;
            }
        }
    }

    ReadBatch read_once() {
        ReadBatch batch;
        alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
        const ssize_t got = ::read(inotify_.get(), buffer.data(), buffer.size());
        if (got < 0) {
            // EAGAIN and EINTR give an empty batch, which hand_on drops, and the loop polls again.
            if (errno != EAGAIN && errno != EINTR) batch.ended = errno_code(errno);
            return batch;
        }
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
            inotify_event event{};
            // Copied out rather than read through a cast pointer. The kernel pads names with NULs:
            // "a.txt" comes with len 16, so the step is 16 + 16 = 32 bytes and strnlen finds the 5
            // that count.
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof(inotify_event);
            at += sizeof(inotify_event) + event.len;
            if ((event.mask & IN_Q_OVERFLOW) != 0) batch.changes_lost = true;
            if ((event.mask & IN_UNMOUNT) != 0) batch.ended = std::make_error_code(std::errc::no_such_device);
            // An unmount is followed by IN_IGNORED; the test on ended keeps the more exact first
            // cause.
            if ((event.mask & (IN_IGNORED | IN_DELETE_SELF)) != 0 && !batch.ended)
                batch.ended = std::make_error_code(std::errc::no_such_file_or_directory);
            // Events about the folder itself carry no name and add no path.
            if (event.len > 0 && watching_.load())
                batch.paths.push_back(folder_ / std::string(name, ::strnlen(name, event.len)));
        }
        return batch;
    }

    // The paths in notifications of at most chunk_ each; the loss flag on the last one.
    void hand_on(std::vector<std::filesystem::path> paths, bool changes_lost) {
        if (paths.empty() && !changes_lost) return;
        std::size_t at = 0;
        // Five paths with chunk_ 2 go out as 2, 2 and 1, the loss flag on the third. With no paths
        // but a loss, the body still runs once and sends an empty notification with the flag.
        do {
            const std::size_t count = std::min(chunk_, paths.size() - at);
            FolderNotification notification;
            notification.paths.assign(std::make_move_iterator(paths.begin() + static_cast<std::ptrdiff_t>(at)),
                                      std::make_move_iterator(paths.begin() + static_cast<std::ptrdiff_t>(at + count)));
            at += count;
            notification.changes_lost = changes_lost && at == paths.size();
            handler_(std::move(notification));
        } while (at < paths.size());
    }

    UniqueFd inotify_;
    UniqueFd wake_;
    FolderNotificationHandler handler_;
    std::size_t chunk_;
    std::filesystem::path folder_;  // set once, before watching_
    std::atomic<bool> watching_{false};
    std::jthread reader_;  // last: stops before what it reads goes
};

class InotifyFolderChanges final : public FolderChanges {
public:
    // A chunk of 0 would keep hand_on from ever advancing, so it counts as 1.
    explicit InotifyFolderChanges(std::size_t chunk) : chunk_(chunk == 0 ? 1 : chunk) {}

    std::expected<std::unique_ptr<FolderChangeWatch>, std::error_code> create(
        FolderNotificationHandler handler) override {
        // Non-blocking, so a read with nothing queued returns instead of holding the thread where
        // the eventfd cannot wake it.
        UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!inotify.valid()) return std::unexpected(errno_code(errno));
        UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!wake.valid()) return std::unexpected(errno_code(errno));
        try {
            return std::make_unique<InotifyWatch>(std::move(inotify), std::move(wake), std::move(handler), chunk_);
        } catch (const std::system_error& failed) {
            return std::unexpected(failed.code());
        }
    }

private:
    std::size_t chunk_;
};

}  // namespace

std::shared_ptr<FolderChanges> make_inotify_folder_changes(std::size_t paths_per_notification) {
    return std::make_shared<InotifyFolderChanges>(paths_per_notification);
}

}  // namespace zelvo::platform
