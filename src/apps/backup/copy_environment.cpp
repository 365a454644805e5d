/*
 * Carries out a copy run's file work on the POSIX file system: examining an entry, streaming its
 * content to a callback and creating the copy. Reading goes through read_blocks, one block at a
 * time, while create hands back a DescriptorWriter that owns the new descriptor until finish
 * closes it. RealEnvironment has no fields, so its calls share nothing through it.
 */
#include "apps/backup/copy_environment.hpp"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/file_ops.hpp"
#include "core/parallel.hpp"
#include "core/result.hpp"

namespace zelvo::apps::backup {

namespace {

std::uint64_t unix_ms(const struct timespec& time) {
    if (time.tv_sec < 0) return 0;
    // The fraction below a millisecond is cut off: 2 s and 1,999,999 ns give 2001.
    return static_cast<std::uint64_t>(time.tv_sec) * 1000 + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}

class DescriptorWriter final : public FileWriter {
public:
    explicit DescriptorWriter(UniqueFd fd) : fd_(std::move(fd)) {}
    std::expected<void, std::error_code> write(std::span<const char> block) override {
        return file_ops::write_all(fd_.get(), std::string_view(block.data(), block.size()));
    }
    std::expected<void, std::error_code> finish() override { return file_ops::close_file(fd_); }

private:
    UniqueFd fd_;
};

}  // namespace

std::expected<void, std::error_code> read_blocks(int fd, const BlockSink& take) {
    // Left uninitialised: clearing a block per file costs more than reading a small file.
    const auto buffer = std::make_unique_for_overwrite<char[]>(copy_block_size);
    for (;;) {
        const std::size_t got = TRY(file_ops::read_some(fd, buffer.get(), copy_block_size));
        if (got == 0) return {};
        // A refusal by take ends in success, just like the end of the file, so a caller that stops
        // early must remember that itself.
        if (!take(std::span<const char>(buffer.get(), got))) return {};
    }
}

std::expected<FileFacts, std::error_code> RealEnvironment::facts(const std::filesystem::path& file) const {
    // c_str() would end at an embedded NUL, and lstat would then examine a different, shorter
    // path.
    if (file_ops::has_nul_byte(file)) return std::unexpected(file_ops::errno_code(EINVAL));
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return std::unexpected(file_ops::errno_code(errno));
    // The mask drops the set-ID and sticky bits: mode 04755 is reported as 0755.
    return FileFacts{.size = static_cast<std::uint64_t>(status.st_size),
                     .modified_ms = unix_ms(status.st_mtim),
                     .link = S_ISLNK(status.st_mode),
                     .permissions = status.st_mode & 0777};
}

std::size_t RealEnvironment::concurrent_files() const { return processors_up_to(max_concurrent_copies); }

std::expected<void, std::error_code> RealEnvironment::read(const std::filesystem::path& file,
                                                           const BlockSink& take) const {
    const auto source = TRY(file_ops::open_regular(AT_FDCWD, file, O_NOFOLLOW));
    return read_blocks(source.fd.get(), take);
}

std::expected<std::unique_ptr<FileWriter>, std::error_code> RealEnvironment::create(const std::filesystem::path& file,
                                                                                    mode_t permissions) const {
    TRY_VOID(file_ops::create_folders(file_ops::parent_or_current(file)));
    // The 0600 applies only when the file is new; a truncated one keeps its old mode, so fchmod is
    // needed in both cases.
    auto fd = TRY(file_ops::open_file(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Through the descriptor: a read-only copy would refuse a later open for writing.
    if (::fchmod(fd.get(), permissions) != 0) return std::unexpected(file_ops::errno_code(errno));
    return std::make_unique<DescriptorWriter>(std::move(fd));
}

}  // namespace zelvo::apps::backup
