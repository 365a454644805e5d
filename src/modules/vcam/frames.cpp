#include "modules/vcam/frames.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/vcam/fault_guard.hpp"
#include "modules/vcam/picture.hpp"
#include "modules/vcam/vcam_log.hpp"
#include "platform/utf16.hpp"

namespace zelvo::vcam {
namespace {

constexpr std::size_t max_path_units = 259;
constexpr std::uint64_t freshness_ns = 1'000'000'000;
constexpr int read_attempts_max = 4;

bool is_hex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

bool all_hex(std::u16string_view text) {
    for (char16_t c : text)
        if (!is_hex(c)) return false;
    return true;
}

// "session_" + 24 hex + "/frames_" + 32 hex + ".bin": what follows the root prefix.
bool is_private_tail(std::u16string_view tail) {
    if (tail.size() != 76) return false;
    return tail.substr(0, 8) == u"session_" && all_hex(tail.substr(8, 24)) && tail.substr(32, 8) == u"/frames_" &&
           all_hex(tail.substr(40, 32)) && platform::ascii_lower(tail.substr(72)) == u".bin";
}

// The absolute, lexically normal form of a path; links are not looked at.
std::optional<std::string> full_form(const std::string& path) {
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
        absolute = std::string(cwd) + "/" + path;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = absolute;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string normal;
    for (auto part : parts) (normal += '/') += part;
    return normal.empty() ? std::string("/") : normal;
}

template <class T>
T load(const T& field) {
    const T value = __atomic_load_n(&field, __ATOMIC_SEQ_CST);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return value;
}

std::string narrow(std::u16string_view text) { return platform::utf8_lossy(text); }

// Group or others may write the file or its session folder.
bool writable_by_others(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0 || (file.st_mode & (S_IWGRP | S_IWOTH))) return true;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const auto length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return true;
    std::string folder(target, static_cast<std::size_t>(length));
    folder.resize(folder.rfind('/'));
    struct stat session {};
    return ::lstat(folder.c_str(), &session) != 0 || !S_ISDIR(session.st_mode) ||
           (session.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

bool FramesHeader::is_valid(const FramesHeader& h, std::uint64_t file_size) {
    if (std::memcmp(h.magic, "ZVCF", 4) != 0 || h.version != protocol_version) return false;
    if (h.width % 2 || h.width < 2 || h.width > 1920) return false;
    if (h.height % 2 || h.height < 2 || h.height > 1080) return false;
    if (h.fps_numerator == 0 || h.fps_denominator == 0) return false;
    if (std::uint64_t(h.fps_numerator) > std::uint64_t(h.fps_denominator) * 1000) return false;
    if (h.reserved != 0 || h.slot_count != frames_slot_count) return false;
    if (h.frame_bytes != nv12_bytes(h.width, h.height) || h.header_bytes != frames_header_bytes) return false;
    return file_size >= std::uint64_t(frames_header_bytes) + 3ull * h.frame_bytes;
}

bool is_valid_picture(std::uint32_t width, std::uint32_t height, std::uint32_t numerator, std::uint32_t denominator) {
    return width % 2 == 0 && width >= 2 && width <= 1920 && height % 2 == 0 && height >= 2 && height <= 1080 &&
           numerator != 0 && denominator != 0 && std::uint64_t(numerator) <= std::uint64_t(denominator) * 1000;
}

std::uint64_t performance_counter_ns() {
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0 || now.tv_sec < 0) return 0;
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

bool validate_frames_path(const char16_t* path, std::u16string* full_path) {
    if (!path || !*path || !full_path) return false;
    const char* program_data = std::getenv("ProgramData");
    if (!program_data) return false;
    const auto root = platform::utf16(program_data);
    if (root.empty() || root.size() > max_path_units) return false;
    const auto narrow_path = platform::utf8_strict(path);
    if (!narrow_path) return false;
    const auto normal = full_form(*narrow_path);
    if (!normal) return false;
    const auto full = platform::utf16(*normal);
    if (full.empty() || full.size() > max_path_units) return false;
    const auto prefix = root + u"/ZelvoCam/vcam/";
    if (!std::u16string_view(full).starts_with(prefix)) return false;
    if (!is_private_tail(std::u16string_view(full).substr(prefix.size()))) return false;
    *full_path = full;
    return true;
}

bool is_under_private_root(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[max_path_units + 2];
    const auto length = ::readlink(link, target, sizeof target - 1);
    if (length < 1 || static_cast<std::size_t>(length) > max_path_units) return false;
    target[length] = '\0';
    const auto final_path = platform::utf16(target);
    std::u16string ignored;
    return validate_frames_path(final_path.c_str(), &ignored);
}

void FramesFile::close() {
    if (view_) ::munmap(view_, view_size_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    view_ = nullptr;
    view_size_ = 0;
    header_ = nullptr;
    width_ = height_ = slot_count_ = frame_bytes_ = header_bytes_ = 0;
}

void FramesFile::attach(std::u16string_view path, bool check_final_path) {
    close();
    if (path.empty()) return;
    const auto name = narrow(path);
    const auto strict = platform::utf8_strict(path);
    fd_ = strict ? ::open(strict->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd_ < 0) {
        vcam_log("frames file %s not present (%u)", name.c_str(), unsigned(strict ? errno : EINVAL));
        return;
    }
    if (check_final_path && !is_under_private_root(fd_)) {
        vcam_log("frames file resolved outside private IPC root: %s", name.c_str());
        return close();
    }
    if (check_final_path && writable_by_others(fd_)) {
        vcam_log("frames file or session folder writable by others: %s", name.c_str());
        return close();
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || status.st_size < std::int64_t(frames_checked_header_bytes)) {
        vcam_log("frames file is too short: %s", name.c_str());
        return close();
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    view_ = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
    if (view_ == MAP_FAILED) {
        view_ = nullptr;
        vcam_log("MapViewOfFile failed (%u)", unsigned(errno));
        return close();
    }
    view_size_ = size;
    FramesHeader copy{};
    auto copy_header = [&] { std::memcpy(&copy, view_, frames_checked_header_bytes); };
    if (!fault_guarded(view_, view_size_, copy_header)) {
        vcam_log("frames file is too short: %s", name.c_str());
        return close();
    }
    if (!FramesHeader::is_valid(copy, size)) {
        std::uint32_t magic = 0;
        std::memcpy(&magic, copy.magic, 4);
        vcam_log("frames file header rejected: magic=%08X version=%u size=%lld", magic, copy.version,
                 static_cast<long long>(size));
        return close();
    }
    header_ = static_cast<const FramesHeader*>(view_);
    width_ = copy.width;
    height_ = copy.height;
    slot_count_ = copy.slot_count;
    frame_bytes_ = copy.frame_bytes;
    header_bytes_ = copy.header_bytes;
    vcam_log("attached to %s (%ux%u alive=%u)", name.c_str(), width_, height_, copy.alive);
}

std::uint32_t FramesFile::alive() const {
    std::uint32_t value = 0;
    auto read = [&] { value = load(header_->alive); };
    return header_ && fault_guarded(view_, view_size_, read) ? value : 0;
}

bool FramesFile::read_current_frame(std::uint8_t* destination, std::uint32_t capacity) {
    if (!header_) return false;
    bool copied = false;
    auto read = [&] { copied = read_attempts(destination, capacity); };
    if (fault_guarded(view_, view_size_, read)) return copied;
    // Cut short under the mapping: detached, so the owner's retries attach afresh.
    vcam_log("frames file cut short while mapped (%u bytes mapped)", static_cast<unsigned>(view_size_));
    close();
    return false;
}

bool FramesFile::read_attempts(std::uint8_t* destination, std::uint32_t capacity) {
    if (load(header_->alive) == 0) return false;
    for (int attempt = 0; attempt < read_attempts_max; ++attempt) {
        const std::uint64_t sequence = load(header_->sequence);
        if (sequence == 0) return false;
        const std::uint64_t published = load(header_->publish_time);
        const std::uint64_t now = clock_();
        if (published == 0 || now == 0 || now < published || now - published > freshness_ns) return false;
        const std::uint32_t slot = load(header_->current_slot);
        if (slot >= slot_count_) return false;
        if (frame_bytes_ == 0 || frame_bytes_ > capacity) return false;
        std::memcpy(destination,
                    static_cast<const std::uint8_t*>(view_) + header_bytes_ + std::size_t(slot) * frame_bytes_,
                    frame_bytes_);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (load(header_->sequence) == sequence) return true;
    }
    return false;
}

std::int32_t read_frame_for_test(const char16_t* path, std::uint8_t* buffer, std::uint32_t width, std::uint32_t height,
                                 std::uint64_t counter, Clock clock) {
    if (!path || !buffer || width == 0 || height == 0 || width % 2 || height % 2) return 0;
    FramesFile file(clock);
    file.attach(path, false);
    if (file.attached() && file.width() == width && file.height() == height && file.alive() != 0 &&
        file.read_current_frame(buffer, nv12_bytes(width, height)))
        return 1;
    draw_no_signal(buffer, width, height, counter);
    return 0;
}

}  // namespace zelvo::vcam
