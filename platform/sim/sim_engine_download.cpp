/*
 * Each change is stored in its member first and then announced through the callback given to
 * subscribe, so a callback that reads the download back sees the new value. Without a callback the
 * value still changes, silently.
 */
#include "platform/sim/sim_engine_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::platform {

void SimEngineDownload::subscribe(Notification bytes_received, Notification state_changed) {
    bytes_received_ = std::move(bytes_received);
    state_changed_ = std::move(state_changed);
}

void SimEngineDownload::receive(std::optional<std::int64_t> bytes) {
    received_bytes_ = bytes;
    if (bytes_received_) bytes_received_(*this);
}

void SimEngineDownload::complete(std::string_view content, std::filesystem::perms permissions) {
    // O_EXCL makes the open fail when the path exists, and a missing destination gives -1, so both
    // end in interrupt. Mode 0600 holds until fchmod sets the wanted permissions, which the umask
    // does not reduce.
    const int fd = destination_ ? ::open(destination_->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        interrupt();
        return;
    }
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                         ::fchmod(fd, static_cast<mode_t>(permissions)) == 0;
    ::close(fd);
    change_state(written ? State::Completed : State::Interrupted);
}

void SimEngineDownload::interrupt() { change_state(State::Interrupted); }

void SimEngineDownload::change_state(State state) {
    state_ = state;
    if (state_changed_) state_changed_(*this);
}

}  // namespace zelvo::platform
