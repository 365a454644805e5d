/*
 * Backs the fixtures and assertions of tests with real files: a temporary folder tied to an
 * object's lifetime, whole-file text, listings, mode bits and FIFOs. Most failures throw, so a
 * broken fixture stops its test at the cause. Cleanup in the TempDir destructor and
 * release_fifo_readers ignore errors instead, and read_text gives an empty string for a file it
 * cannot open.
 */
#include "support/test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace zelvo::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Make every folder writable again so a test that removed permissions can still clean up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory and permissions both follow links; without the symlink test, a link to a
        // folder outside the tree would get that folder's mode changed.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    // The iteration visits only what lies below path_, so the root needs its own call.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder, Absent absent) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    const bool not_there = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
    // Other errors, such as denied permission, throw whatever `absent` says. A tolerated error
    // leaves `entries` at the end, so the loop adds nothing.
    if (error && !(not_there && absent == Absent::ListsEmpty))
        throw std::filesystem::filesystem_error("cannot list the folder", folder, error);
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.path().filename());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::ranges::sort(names);
    return names;
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), path.string());
    // The mask drops the file type: 0100644 becomes 0644.
    return status.st_mode & 07777;
}

void make_fifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), path.string());
}

void release_fifo_readers(const std::filesystem::path& fifo) {
    // Opening the writing end without blocking succeeds while a reader waits.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // With no reader waiting, the open fails and there is nothing to close.
    if (writer >= 0) ::close(writer);
}

}  // namespace zelvo::testing
