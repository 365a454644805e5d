#pragma once
// The file operations a copy run makes on its sources and on the copies it writes, behind an
// interface so a test can script what a real disk rarely does on cue: a file that changes
// while it is read, a cloud-only file, a copy that does not read back the same.
//
// Files are streamed: a read hands the content over block by block and a write takes it the
// same way, so a copy never holds a whole file in memory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace zelvo::apps::backup {

// The size of the blocks files are read in.
inline constexpr std::size_t copy_block_size = 1024 * 1024;

// A source entry's own facts (a link is not followed).
struct FileFacts {
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;  // last write, Unix milliseconds; 0 before 1970
    bool cloud_only = false;        // the content lives elsewhere and would be fetched on reading
    bool link = false;              // the entry is a symbolic link
    mode_t permissions = 0600;      // its permission bits (read, write, execute)
    friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

// Takes the next block of a file; false stops the reading early.
using BlockSink = std::function<bool(std::span<const char>)>;

// A file being written: the blocks in order, then finish.
class FileWriter {
public:
    virtual ~FileWriter() = default;
    [[nodiscard]] virtual std::expected<void, std::error_code> write(std::span<const char> block) = 0;
    // Closes the file; a failure a file system reports only on closing shows here.
    [[nodiscard]] virtual std::expected<void, std::error_code> finish() = 0;
};

class CopyEnvironment {
public:
    virtual ~CopyEnvironment() = default;
    [[nodiscard]] virtual std::expected<FileFacts, std::error_code> facts(const std::filesystem::path& file) const = 0;
    // The file's content from its start, in order, to `take`. A link is never followed.
    [[nodiscard]] virtual std::expected<void, std::error_code> read(const std::filesystem::path& file,
                                                                    const BlockSink& take) const = 0;
    // Creates the missing parent folders, then creates or truncates the file, which is given
    // `permissions` before anything is written to it.
    [[nodiscard]] virtual std::expected<std::unique_ptr<FileWriter>, std::error_code> create(
        const std::filesystem::path& file, mode_t permissions) const = 0;
    // How many files a run may copy at once through this environment: its three operations
    // must then be safe to call for different files at the same time.
    [[nodiscard]] virtual std::size_t concurrent_files() const { return 1; }
};

// The POSIX file system. No file is ever cloud-only here. Sources are opened with O_NOFOLLOW:
// an entry swapped for a link after it was examined fails with ELOOP instead of redirecting
// the read.
class RealEnvironment final : public CopyEnvironment {
public:
    [[nodiscard]] std::expected<FileFacts, std::error_code> facts(const std::filesystem::path& file) const override;
    [[nodiscard]] std::expected<void, std::error_code> read(const std::filesystem::path& file,
                                                            const BlockSink& take) const override;
    [[nodiscard]] std::expected<std::unique_ptr<FileWriter>, std::error_code> create(const std::filesystem::path& file,
                                                                                     mode_t permissions) const override;
    // A few at once on the person's processors: hashing is what a copy from a warm cache waits
    // for, and the writes reach the disk only with the run's flush.
    [[nodiscard]] std::size_t concurrent_files() const override;
};

// The files a real copy run copies at once, at most.
inline constexpr std::size_t max_concurrent_copies = 4;

// Reads an open file from its current offset to its end in blocks of copy_block_size, through
// the core's file operations (and so their fault hook).
[[nodiscard]] std::expected<void, std::error_code> read_blocks(int fd, const BlockSink& take);

}  // namespace zelvo::apps::backup
