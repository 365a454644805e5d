#include "core/documents.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_ops.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"

namespace zelvo {
namespace {

enum class Publish { Replace, NoReplace };

constexpr std::size_t read_chunk = 64 * 1024;

DocumentError io_error(std::error_code code) { return {DocumentError::Kind::Io, code}; }

std::expected<void, DocumentError> publish(const std::filesystem::path& temp, const std::filesystem::path& target,
                                           Publish mode) {
    if (mode == Publish::NoReplace) return publish_no_replace(temp, target);
    TRY_VOID_MAP(file_ops::rename_replacing(temp, target), io_error);
    return {};
}

// Everything into the file, flushed to the disk, then closed: the close can report a
// write the file system only failed late.
std::expected<void, std::error_code> fill(file_ops::UniqueFd& fd, std::string_view bytes) {
    TRY_VOID(file_ops::write_all(fd.get(), bytes));
    TRY_VOID(file_ops::sync(fd.get()));
    return file_ops::close_file(fd);
}

std::expected<void, DocumentError> write_file(const std::filesystem::path& folder,
                                              const std::filesystem::path& target, std::string_view bytes,
                                              Publish mode) {
    TRY_VOID_MAP(file_ops::create_folders(folder), io_error);
    const std::filesystem::path temp =
        folder / fmt::format(".{}-{}-{}.tmp", target.stem().native(), ::getpid(), next_file_counter());
    auto fd = TRY_MAP(file_ops::open_file(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), io_error);
    if (auto filled = fill(fd, bytes); !filled) {
        (void)file_ops::remove_file(temp);  // the write's error is the one to report
        return std::unexpected(io_error(filled.error()));
    }
    if (auto published = publish(temp, target, mode); !published) {
        (void)file_ops::remove_file(temp);
        return published;
    }
    TRY_VOID_MAP(file_ops::sync_folder(file_ops::parent_or_current(target)), io_error);
    return {};
}

}  // namespace

std::string describe(const DocumentError& error) {
    std::string text;
    switch (error.kind) {
        case DocumentError::Kind::NotFound: text = "not found"; break;
        case DocumentError::Kind::TooLarge: text = "too large"; break;
        case DocumentError::Kind::AlreadyExists: text = "already exists"; break;
        case DocumentError::Kind::Io: text = "input/output error"; break;
    }
    if (error.code) text += ": " + error.code.message();
    return text;
}

std::uint64_t next_file_counter() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::expected<std::string, DocumentError> read_limited(const std::filesystem::path& path, std::uint64_t max_bytes) {
    auto fd = file_ops::open_file(path, O_RDONLY | O_CLOEXEC);
    if (!fd) {
        const bool missing = fd.error() == std::errc::no_such_file_or_directory;
        return std::unexpected(DocumentError{missing ? DocumentError::Kind::NotFound : DocumentError::Kind::Io,
                                             fd.error()});
    }
    const std::uint64_t limit = saturating_add(max_bytes, 1);
    std::string bytes;
    struct stat status {};
    if (::fstat(fd->get(), &status) == 0 && status.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(std::min(static_cast<std::uint64_t>(status.st_size), limit)));
    while (bytes.size() < limit) {
        const std::size_t start = bytes.size();
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(read_chunk, limit - start));
        bytes.resize(start + chunk);
        const std::size_t got = TRY_MAP(file_ops::read_some(fd->get(), bytes.data() + start, chunk), io_error);
        bytes.resize(start + got);
        if (got == 0) break;
    }
    if (bytes.size() > max_bytes) return std::unexpected(DocumentError{DocumentError::Kind::TooLarge, {}});
    return bytes;
}

std::expected<void, DocumentError> write_file_atomically(const std::filesystem::path& folder,
                                                         const std::filesystem::path& target, std::string_view bytes) {
    return write_file(folder, target, bytes, Publish::Replace);
}

std::expected<void, DocumentError> write_file_no_replace(const std::filesystem::path& folder,
                                                         const std::filesystem::path& target, std::string_view bytes) {
    return write_file(folder, target, bytes, Publish::NoReplace);
}

std::expected<void, DocumentError> publish_no_replace(const std::filesystem::path& temp,
                                                      const std::filesystem::path& target) {
    auto renamed = file_ops::rename_no_replace(temp, target);
    if (renamed) return {};
    const bool taken = renamed.error() == std::errc::file_exists;
    return std::unexpected(
        DocumentError{taken ? DocumentError::Kind::AlreadyExists : DocumentError::Kind::Io, renamed.error()});
}

QuarantineOutcome quarantine_file(const std::filesystem::path& store_root, const std::filesystem::path& damaged,
                                  std::string message) {
    const std::filesystem::path folder = store_root / "quarantine";
    (void)file_ops::create_folders(folder);  // a failure shows as the move's failure below
    // The counter restarts with every run, so a name may be taken by an earlier run's file;
    // each taken name is a distinct file, so the search ends.
    for (;;) {
        const std::filesystem::path destination =
            folder / fmt::format("{:020}-{}", next_file_counter(), damaged.filename().native());
        auto moved = file_ops::rename_no_replace(damaged, destination);
        if (moved) return {destination, std::move(message)};
        if (moved.error() != std::errc::file_exists) return {damaged, std::move(message)};
    }
}

std::expected<std::uint64_t, SchemaVersionError> check_schema_version(const nlohmann::ordered_json& document,
                                                                      std::uint64_t supported) {
    using Kind = SchemaVersionError::Kind;
    if (!document.is_object()) return std::unexpected(SchemaVersionError{Kind::Missing, 0, supported});
    const auto member = document.find("schemaVersion");
    if (member == document.end()) return std::unexpected(SchemaVersionError{Kind::Missing, 0, supported});
    std::uint64_t found = 0;
    if (member->is_number_unsigned())
        found = member->get<std::uint64_t>();
    else if (member->is_number_integer() && member->get<std::int64_t>() >= 0)
        found = static_cast<std::uint64_t>(member->get<std::int64_t>());
    else
        return std::unexpected(SchemaVersionError{Kind::Invalid, 0, supported});
    if (found > supported) return std::unexpected(SchemaVersionError{Kind::Newer, found, supported});
    return found;
}

}  // namespace zelvo
