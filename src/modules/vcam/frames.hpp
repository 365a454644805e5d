#pragma once
// The frames file: another process (the camera engine) publishes NV12 pictures into a
// memory-mapped file with a fixed 96-byte header and three frame slots; this reader maps it
// read-only and copies the newest frame out with a lock-free sequence check. The file must
// live under the private IPC root,
//   $ProgramData/ZelvoCam/vcam/session_<24 hex digits>/frames_<32 hex digits>.bin
// both as given (validate_frames_path) and as the opened file resolves
// (is_under_private_root). Nothing here reports an error to a caller: failures are logged
// and leave the reader detached, or make a read answer false.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::vcam {

constexpr std::uint32_t protocol_version = 3;
constexpr std::uint32_t frames_header_bytes = 96;
constexpr std::uint32_t frames_checked_header_bytes = 88;
constexpr std::uint32_t frames_slot_count = 3;

// All integers little-endian, as the writer lays them out.
struct FramesHeader {
    char magic[4];  // "ZVCF"
    std::uint32_t version;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t fps_numerator;
    std::uint32_t fps_denominator;
    std::uint32_t reserved;
    std::uint32_t slot_count;
    std::uint32_t frame_bytes;
    std::uint32_t header_bytes;
    std::uint64_t sequence;  // 0: nothing published yet
    std::uint32_t current_slot;
    std::uint32_t alive;
    std::uint64_t publish_time;  // performance-counter nanoseconds; 0: none
    std::uint8_t reserved_tail[32];

    // The fixed fields and the file size, checked in field order.
    [[nodiscard]] static bool is_valid(const FramesHeader& header, std::uint64_t file_size);
};
static_assert(sizeof(FramesHeader) == frames_header_bytes);
static_assert(offsetof(FramesHeader, sequence) == 40 && offsetof(FramesHeader, publish_time) == 56);

// width x height + (width x height) / 2, in 32-bit arithmetic.
[[nodiscard]] constexpr std::uint32_t nv12_bytes(std::uint32_t width, std::uint32_t height) {
    return width * height + (width * height) / 2;
}

// Even width 2..1920, even height 2..1080, a rate of at most 1000 frames per second.
[[nodiscard]] bool is_valid_picture(std::uint32_t width, std::uint32_t height, std::uint32_t numerator,
                                    std::uint32_t denominator);

// Nanoseconds of the performance counter, shared by all processes (CLOCK_MONOTONIC); 0 when
// the clock cannot be read.
[[nodiscard]] std::uint64_t performance_counter_ns();
using Clock = std::uint64_t (*)();

// The private IPC root rule. On success `full_path` receives the path's full form (absolute,
// "." and ".." resolved lexically, repeated separators folded; links are not resolved);
// otherwise it is untouched. The root prefix is compared exactly.
[[nodiscard]] bool validate_frames_path(const char16_t* path, std::u16string* full_path);
// The opened file is a regular file whose final path (links resolved) passes the rule.
[[nodiscard]] bool is_under_private_root(int fd);

class FramesFile {
public:
    explicit FramesFile(Clock clock = performance_counter_ns) : clock_(clock) {}
    ~FramesFile() { close(); }
    FramesFile(const FramesFile&) = delete;
    FramesFile& operator=(const FramesFile&) = delete;

    // Ends attached, or detached after a logged failure. `check_final_path` also refuses a
    // file or session folder that group or others may write.
    void attach(std::u16string_view path, bool check_final_path);
    void close();
    // True when a whole fresh frame (published within the last second) was copied. A file
    // cut short under the mapping answers false and leaves the reader detached.
    [[nodiscard]] bool read_current_frame(std::uint8_t* destination, std::uint32_t capacity);

    [[nodiscard]] bool attached() const { return header_ != nullptr; }
    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }
    [[nodiscard]] std::uint32_t alive() const;

private:
    bool read_attempts(std::uint8_t* destination, std::uint32_t capacity);

    Clock clock_;
    int fd_ = -1;
    void* view_ = nullptr;
    std::size_t view_size_ = 0;
    const FramesHeader* header_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0, slot_count_ = 0, frame_bytes_ = 0, header_bytes_ = 0;
};

// The test export: 1 when a fresh frame of exactly width x height was copied from the file
// at `path` (no path rule), 0 when NO SIGNAL was drawn instead or the arguments were
// refused (then the buffer is untouched).
[[nodiscard]] std::int32_t read_frame_for_test(const char16_t* path, std::uint8_t* buffer, std::uint32_t width,
                                               std::uint32_t height, std::uint64_t counter, Clock clock);

}  // namespace zelvo::vcam
