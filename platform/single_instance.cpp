#include "platform/single_instance.hpp"

#include <cstring>

namespace zelvo::platform {

std::string_view describe(SingleInstanceError error) {
    switch (error) {
        case SingleInstanceError::Unavailable:
            return "the single-instance guard is unavailable: the user's runtime folder (XDG_RUNTIME_DIR) is "
                   "missing or refuses its socket";
        case SingleInstanceError::FirstUnreachable:
            return "Zelvo is already running but did not answer; close it or end its process, then start Zelvo "
                   "again";
    }
    return "unknown single-instance error";
}

std::string describe(const FolderLockError& error, const std::filesystem::path& lock_file) {
    switch (error.kind) {
        case FolderLockError::Kind::Held:
            if (error.holder_pid)
                return lock_file.string() + " is held by process " + std::to_string(*error.holder_pid);
            return lock_file.string() + " is held by another process";
        case FolderLockError::Kind::Io:
            return lock_file.string() + " cannot be locked: " + std::strerror(error.errno_value);
    }
    return lock_file.string() + " cannot be locked";
}

}  // namespace zelvo::platform
