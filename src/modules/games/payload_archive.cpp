/*
 * Unpacks a zip into a staging folder, one entry at a time in index order. extract_payload_archive
 * prepares the folder and opens the archive; EntryWalk::unpack then tests each entry's name, kind
 * and declared size, and copy_entry writes the data only after those tests pass. The running size
 * total lives in the walk, and the controller is asked for a cancel request along the way.
 * StagingCleanup is armed once the folder exists, so an early return removes it unless keep() was
 * called first.
 */
#include "modules/games/payload_archive.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "modules/games/game_install_controller.hpp"
#include "services/zip/zip_entries.hpp"
#include "services/zip/zip_entry_names.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;
using Kind = GameInstallError::Kind;

constexpr std::size_t entry_name_max_bytes = 512;
constexpr std::size_t entry_name_max_segments = 32;

using apps::NameTest;
using apps::SegmentTest;
constexpr std::array name_tests{NameTest::NotEmpty,
                                NameTest::Length,
                                NameTest::NoLeadingSeparator,
                                NameTest::NoColon,
                                NameTest::NoForbiddenCharacter,
                                NameTest::Segments,
                                NameTest::Depth};
constexpr std::array segment_tests{SegmentTest::NotEmptyOrDot, SegmentTest::NotParent,
                                   SegmentTest::NoTrailingDotOrSpace, SegmentTest::NotReserved};
// Backslashes do not separate here because EntryWalk::unpack has already turned them into slashes.
// The forbidden set needs its explicit length of 3: it starts with a NUL, so a plain literal would
// be read as an empty string.
constexpr apps::EntryNameRules entry_name_rules{.tests = name_tests,
                                                .segment_tests = segment_tests,
                                                .backslash_separates = false,
                                                .dots = apps::DotSegments::Test,
                                                .length_unit = apps::LengthUnit::Bytes,
                                                .max_length = entry_name_max_bytes,
                                                .forbidden = std::string_view("\0?#", 3),
                                                .reserved = apps::ReservedNames::Dos,
                                                .max_depth = entry_name_max_segments};

std::string refusal_text(const apps::EntryNameRefusal& refusal) {
    using enum apps::EntryNameProblem;
    // Absolute shares the text of Colon. The default branch takes the remaining problems and names
    // the offending segment.
    switch (refusal.problem) {
        case Empty: return "archive entry is empty";
        case TooLong: return "archive entry name is too long";
        case Absolute:
        case Colon: return "archive entry is absolute or carries a drive/ADS";
        case ForbiddenCharacter: return "archive entry carries a forbidden character";
        case ReservedName: return "archive entry uses a reserved device name: " + refusal.segment;
        case TooDeep: return "archive entry is nested too deep";
        default: return "archive entry escapes or folds: " + refusal.segment;
    }
}

// Removes the staging folder on every way out but the ones that keep it.
class StagingCleanup {
public:
    explicit StagingCleanup(fs::path folder) : folder_(std::move(folder)) {}
    // A copy would hold the same path and remove the folder even after keep() was called on the
    // other one.
    StagingCleanup(const StagingCleanup&) = delete;
    StagingCleanup& operator=(const StagingCleanup&) = delete;
    ~StagingCleanup() {
        // An empty path is the disarmed state set by keep(). A failed removal is dropped, since a
        // destructor has nobody to report it to.
        if (folder_.empty()) return;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void keep() { folder_.clear(); }

private:
    fs::path folder_;
};

GameInstallError staging_write_failed() { return state_io("staging write failed"); }

// A program (0755) when the entry was written on a Unix host with any execute bit set, data
// (0644) otherwise; no other bit of the stored mode is carried over.
mode_t unpacked_mode(const apps::ZipEntryFacts& facts) {
    // Any one of the owner, group or other execute bits is enough: 0755 & 0111 is non-zero and
    // gives 0755, 0644 & 0111 is 0 and gives 0644. Mode bits from another host are not consulted.
    const bool program = facts.made_by == ZIP_OPSYS_UNIX && (facts.mode_bits() & 0111) != 0;
    return program ? 0755 : 0644;
}

// Copies at most `declared` bytes of the entry into `target`, looking at the cancel request
// before every piece; then flushes and closes the file, so a short write is never kept as if
// it had reached the disk.
std::expected<void, GameInstallError> copy_entry(zip_file_t* entry, const fs::path& target, mode_t mode,
                                                 std::uint64_t declared, const GameInstallController& controller,
                                                 std::string_view game_id) {
    // O_NOFOLLOW makes the open fail if the last component is a symbolic link, and O_TRUNC lets a
    // later entry of the same name replace the earlier data.
    auto file = file_ops::open_file(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (!file) return std::unexpected(staging_write_failed());
    const apps::ZipCopyRules rules{
        .limit = declared, .overlong = apps::ZipOverlong::Cut, .piece = archive_copy_piece, .cancelled = [&] {
            return controller.is_cancel_requested(game_id);
        }};
    auto copied = apps::copy_zip_entry_data(entry, file->get(), rules);
    if (!copied) {
        // Cancelled keeps its own kind, so the caller can tell a user's stop from a disk or
        // archive failure.
        switch (copied.error().step) {
            case apps::ZipCopyFailure::Step::Cancelled: return std::unexpected(GameInstallError{Kind::Cancelled});
            case apps::ZipCopyFailure::Step::Read: return std::unexpected(state_io("staging read failed"));
            default: return std::unexpected(staging_write_failed());
        }
    }
    // Both calls run before either result is judged, so the file is closed even when the flush
    // fails.
    auto flushed = file_ops::sync(file->get());
    auto closed = file_ops::close_file(*file);
    if (!flushed || !closed) return std::unexpected(staging_write_failed());
    return {};
}

// Borrows the archive handle, limits, controller and game id, so it must not outlive the
// extraction that made it. Use one walk per archive, because total carries over from entry to
// entry.
struct EntryWalk {
    zip_t* archive;
    fs::path staging;
    const ArchiveLimits& limits;
    const GameInstallController& controller;
    std::string_view game_id;
    std::uint64_t total = 0;

    std::expected<void, GameInstallError> unpack(std::uint64_t index) {
        auto facts = apps::read_zip_entry(archive, index);
        if (!facts) return std::unexpected(archive_refused(facts.error().message()));
        auto entry = apps::open_zip_entry(archive, index);
        if (!entry) return std::unexpected(archive_refused(entry.error().message()));
        std::string name = facts->name;
        // With slashes throughout, "..\x" is tested as the segments ".." and "x"; left alone, it
        // would pass through the rules as one odd segment.
        std::ranges::replace(name, '\\', '/');
        if (auto checked = check_archive_entry_name(name); !checked)
            return std::unexpected(archive_refused(std::move(checked).error()));
        // Comes before the folder shortcut below, so a link whose name ends in a slash is refused
        // too.
        if (facts->is_symbolic_link()) return std::unexpected(archive_refused("entry is a link: " + name));
        // Folder entries create nothing and count towards no size. Folders appear only as parents
        // of files, so an empty folder in the archive is not reproduced.
        if (facts->name.ends_with('/') || facts->name.ends_with('\\')) return {};
        if (facts->uncompressed > limits.max_entry_bytes)
            return std::unexpected(archive_refused("entry too large: " + name));
        // Saturating, because a wrapped sum could come out small and pass. With the default limits
        // two entries of 4 GiB reach exactly 8 GiB and are accepted; one further byte is refused.
        // As copy_entry never writes more than the declared size, this also bounds what reaches
        // the disk.
        total = saturating_add(total, facts->uncompressed);
        if (total > limits.max_total_bytes)
            return std::unexpected(archive_refused("payload exceeds the total size ceiling"));
        const fs::path target = staging / name;
        // Independent of the name rules: joining an absolute name with "/" would discard staging
        // altogether, and this comparison would catch it.
        if (!lies_below(staging, target)) return std::unexpected(archive_refused("entry escapes staging: " + name));
        // The archive need not list a folder before the files in it.
        if (!file_ops::create_folders(target.parent_path())) return std::unexpected(staging_write_failed());
        return copy_entry(entry->get(), target, unpacked_mode(*facts), facts->uncompressed, controller, game_id);
    }
};

}  // namespace

std::expected<void, std::string> check_archive_entry_name(std::string_view name) {
    auto checked = apps::check_entry_name(name, entry_name_rules);
    if (!checked) return std::unexpected(refusal_text(checked.error()));
    return {};
}

// For folder "/v/s", "/v/s/a/../b" normalises to "/v/s/b" and passes; "/v/s/../x" and "/v/s2/a"
// differ at the third component and fail, as does "/v/s" itself. Pass the folder without a
// trailing slash, whose empty last component would match nothing below it.
bool lies_below(const fs::path& folder, const fs::path& path) {
    const fs::path base = folder.lexically_normal();
    const fs::path normal = path.lexically_normal();
    const auto [base_end, path_at] = std::ranges::mismatch(base, normal);
    return base_end == base.end() && path_at != normal.end();
}

// The process id keeps two processes unpacking the same version apart; two calls within one
// process get the same name.
std::string staging_folder_name(std::string_view version) {
    return "." + std::string(version) + "-staging-" + std::to_string(::getpid());
}

std::expected<fs::path, GameInstallError> extract_payload_archive(const fs::path& archive, const fs::path& versions,
                                                                  std::string_view staging_name,
                                                                  const ArchiveLimits& limits,
                                                                  const GameInstallController& controller,
                                                                  std::string_view game_id) {
    if (auto made = file_ops::create_folders(versions); !made) return std::unexpected(state_io(made.error().message()));
    // Done before the staging folder is made, so a refusal here leaves nothing to clean up below
    // versions.
    auto above = has_reparse_point_between(versions, versions);
    if (!above) return std::unexpected(state_io(above.error().message()));
    if (*above) return std::unexpected(state_io("reparse point above versions root"));

    const fs::path staging = versions / staging_name;
    std::error_code error;
    // One error code runs through the three steps: each later step is skipped once an earlier one
    // has failed. Leftovers under the same name are cleared, so old files never mix with the new
    // ones.
    if (fs::exists(staging, error)) fs::remove_all(staging, error);
    if (!error) fs::create_directory(staging, error);
    if (error) return std::unexpected(state_io(error.message()));
    // Declared before the archive handles, so on failure they are closed first and the folder is
    // removed afterwards.
    StagingCleanup cleanup(staging);

    auto file = file_ops::open_regular(AT_FDCWD, archive);
    if (!file) return std::unexpected(state_io(file.error().message()));
    auto zip = apps::open_zip_directory(std::move(file->fd));
    if (!zip) return std::unexpected(state_io("not a zip archive"));
    const zip_int64_t count = zip_get_num_entries(zip->get(), 0);
    // A negative count is libzip's error answer. Zero passes, and the result is then an empty
    // staging folder.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries)
        return std::unexpected(archive_refused("archive holds too many entries"));

    EntryWalk walk{zip->get(), staging, limits, controller, game_id};
    for (std::uint64_t index = 0; index < static_cast<std::uint64_t>(count); ++index) {
        // Folder entries copy no data, so the look inside copy_entry alone would miss a cancel
        // request during a run of them.
        if (controller.is_cancel_requested(game_id)) return std::unexpected(GameInstallError{Kind::Cancelled});
        if (auto unpacked = walk.unpack(index); !unpacked) return std::unexpected(std::move(unpacked).error());
    }

    auto link = has_reparse_point_between(staging, staging);
    if (!link) {
        // The folder stays on disk in this case; a later call with the same staging name clears
        // it.
        cleanup.keep();
        return std::unexpected(state_io(link.error().message()));
    }
    // Cleanup is still armed here. If staging itself is a symbolic link, remove_all deletes the
    // link and not what it points to.
    if (*link) return std::unexpected(state_io("staging root is a reparse point"));
    // From here on the caller owns the folder and has to move or remove it.
    cleanup.keep();
    return staging;
}

}  // namespace zelvo::games
