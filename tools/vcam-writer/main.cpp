// zelvo-vcam-writer: publishes NV12 frames into a virtual camera frames file as the camera
// engine does, for the tests and the benchmarks.
//
//   zelvo-vcam-writer PATH WIDTH HEIGHT NUMERATOR DENOMINATOR MODE SECONDS
//
// Every byte of a published frame holds the frame's sequence number modulo 256, so a reader
// can tell a torn copy. MODE: "paced" publishes at the file's frame rate; "race" publishes
// as fast as it can, lapping a slow reader; "stale", "future" and "zero" publish with a
// publish time two seconds old, one second ahead, or 0; "truncate" publishes at the frame rate
// until it is sent SIGUSR1, then cuts the file to its header and announces one more frame. Folders are created 0755,
// the file 0644. Exit 0 when SECONDS have passed, 2 on bad arguments, 1 on a failure.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t header_bytes = 96;

std::uint64_t now_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

template <class T>
void store(std::uint8_t* base, std::size_t offset, T value) {
    __atomic_store_n(reinterpret_cast<T*>(base + offset), value, __ATOMIC_SEQ_CST);
}

bool make_folders(const std::filesystem::path& folder) {
    std::filesystem::path walked;
    for (const auto& part : folder) {
        walked /= part;
        if (::mkdir(walked.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

volatile sig_atomic_t cut_asked = 0;

void ask_for_cut(int) { cut_asked = 1; }

int fail(const char* what) {
    std::fprintf(stderr, "zelvo-vcam-writer: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: zelvo-vcam-writer PATH WIDTH HEIGHT NUMERATOR DENOMINATOR MODE SECONDS\n");
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto numerator = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const auto denominator = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
    const std::string_view mode = argv[6];
    const double seconds = std::strtod(argv[7], nullptr);
    if (width == 0 || height == 0 || width % 2 || height % 2) return 2;
    const std::uint32_t frame_bytes = width * height + (width * height) / 2;
    const std::size_t file_size = header_bytes + 3ull * frame_bytes;

    ::umask(022);
    if (!make_folders(path.parent_path())) return fail("folder");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail("open");
    if (::ftruncate(fd, static_cast<off_t>(file_size)) != 0) return fail("size");
    auto* base = static_cast<std::uint8_t*>(::mmap(nullptr, file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (base == MAP_FAILED) return fail("map");

    std::memcpy(base, "ZVCF", 4);
    const std::uint32_t fixed[] = {3, width, height, numerator, denominator, 0, 3, frame_bytes, header_bytes};
    std::memcpy(base + 4, fixed, sizeof fixed);
    store<std::uint32_t>(base, 52, 1);  // alive

    if (mode == "truncate") ::signal(SIGUSR1, ask_for_cut);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t sequence = 0;
    std::uint32_t current = 0;
    bool truncated = false;
    while (std::chrono::steady_clock::now() < end) {
        if (truncated) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const std::uint32_t next = (current + 1) % 3;
        ++sequence;
        std::memset(base + header_bytes + std::size_t(next) * frame_bytes, static_cast<int>(sequence & 0xFF),
                    frame_bytes);
        std::uint64_t published = now_ns();
        if (mode == "stale") published -= 2'000'000'000u;
        if (mode == "future") published += 1'000'000'000u;
        if (mode == "zero") published = 0;
        store<std::uint32_t>(base, 48, next);
        store<std::uint64_t>(base, 56, published);
        store<std::uint64_t>(base, 40, sequence);
        current = next;
        // Paced at the frame rate; "truncate" too, so a reader sees whole frames before the cut.
        if (mode == "paced" || mode == "truncate")
            std::this_thread::sleep_for(std::chrono::duration<double>(double(denominator) / numerator));
        if (cut_asked) {
            if (::ftruncate(fd, header_bytes) != 0) return fail("truncate");
            truncated = true;
            // One more frame announced in the header that is left, as a writer that has not
            // noticed the cut would: a reader goes for it and meets the lost pages.
            store<std::uint32_t>(base, 48, (current + 1) % 3);
            store<std::uint64_t>(base, 56, now_ns());
            store<std::uint64_t>(base, 40, ++sequence);
        }
    }
    return 0;
}
