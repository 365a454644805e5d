/*
 * Compares two open folders by listing both once and then judging each name found on either side.
 * list_compare_sides takes the attributes, verified_work adds up from them what a verified run
 * will read, and compare_listed walks the names and builds the rows and counters. Content is read
 * only in verified mode and only for two files of equal listed size. One FileHasher serves the
 * whole run, a file at a time, so its digest must be empty again after each file, failed reads
 * included.
 */
#include "apps/files/compare.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <system_error>
#include <vector>

#include "apps/files/worker_support.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

constexpr std::string_view quick_caveat =
    "Tamanho e data iguais não provam conteúdo igual. Usa a comparação verificada para ter a certeza.";
constexpr std::string_view verified_caveat = "O conteúdo de cada par foi lido e comparado.";

// Whole milliseconds since 1970, towards zero for times before it; nothing when they do not
// fit. tv_nsec is never negative, so before 1970 its part rounds up.
std::optional<std::int64_t> milliseconds_of(const timespec& time) {
    std::int64_t milliseconds = 0;
    // A time stamp can hold more seconds than fit as milliseconds in 64 bits, so the product is
    // checked.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), std::int64_t{1000}, &milliseconds))
        return std::nullopt;
    // Before 1970 the seconds are rounded down and the nanoseconds count upwards: -1.5 s is tv_sec
    // -2 with 500000000 ns, giving -2000 + 500 = -1500. With 1 ns instead, the part rounds up to 1
    // and gives -1999.
    const std::int64_t part = time.tv_sec < 0 ? (time.tv_nsec + 999999) / 1000000 : time.tv_nsec / 1000000;
    if (__builtin_add_overflow(milliseconds, part, &milliseconds)) return std::nullopt;
    return milliseconds;
}

std::optional<CompareEntry> read_child(const UniqueFd& folder, const char* name) {
    struct stat attributes {};
    if (::fstatat(folder.get(), name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    CompareEntry entry;
    // The raw name is kept because the file is later opened by it; the map key made from it may
    // have bytes replaced.
    entry.name = name;
    entry.kind = S_ISLNK(attributes.st_mode)   ? CompareEntry::Kind::Link
                 : S_ISDIR(attributes.st_mode) ? CompareEntry::Kind::Folder
                                               : CompareEntry::Kind::File;
    // Filled for folders and links too, so their rows carry a size although the verdict does not
    // use it.
    entry.bytes = static_cast<std::uint64_t>(attributes.st_size);
    entry.modified_ms = milliseconds_of(attributes.st_mtim);
    return entry;
}

std::expected<std::string, std::string> hash_child_sha256(const UniqueFd& folder, const CompareEntry& child,
                                                          FileHasher& hasher, const CompareWatch& watch) {
    // Opened by name again after the listing, so O_NOFOLLOW is needed here as well: a link put in
    // the file's place since then is refused.
    auto file = file_ops::open_regular(folder.get(), child.name, O_NOFOLLOW);
    if (!file) return std::unexpected(text_with_error("backend.files.transfer.couldNotReadFile", file.error()));
    auto digest = hasher.sha256_of(file->fd, watch.run);
    // Counts a file only once its digest is complete; a failed or stopped read adds nothing.
    if (digest && watch.files_done != nullptr) watch.files_done->fetch_add(1);
    return digest;
}

// Holds references only, so it must not outlive the folder and entry it was made from; it pairs
// each entry with the folder its name is opened in.
struct Side {
    const UniqueFd& folder;
    const CompareEntry& entry;
};

// Must agree with the checks verdict_of makes before it reads content, or the work announced would
// not match the work done.
bool same_sized_files(const CompareEntry& left, const CompareEntry& right) {
    return left.kind == CompareEntry::Kind::File && right.kind == CompareEntry::Kind::File && left.bytes == right.bytes;
}

CompareVerdict verdict_of(Side left_side, Side right_side, CompareMode mode, FileHasher& hasher,
                          const CompareWatch& watch) {
    const CompareEntry& left = left_side.entry;
    const CompareEntry& right = right_side.entry;
    using enum CompareVerdict;
    using Kind = CompareEntry::Kind;
    // Two links also end here: their targets are not read, so nothing is claimed of them. A link
    // on the right alone is caught by the unequal kinds.
    if (left.kind == Kind::Link || left.kind != right.kind) return KindDiffers;
    // Folders are not entered, in verified mode either, so two of the same name are never more
    // than likely equal.
    if (left.kind == Kind::Folder) return LikelyEqual;
    // Different sizes settle the matter without reading either file.
    if (left.bytes != right.bytes) return SizeDiffers;
    if (mode == CompareMode::Verified) {
        // A stop also makes the digest fail and gives Unreadable here; compare_listed asks for the
        // stop again and drops that verdict.
        const auto left_digest = hash_child_sha256(left_side.folder, left, hasher, watch);
        if (!left_digest) return Unreadable;
        const auto right_digest = hash_child_sha256(right_side.folder, right, hasher, watch);
        if (!right_digest) return Unreadable;
        return *left_digest == *right_digest ? Equal : ContentDiffers;
    }
    // Two absent times compare equal, so such a pair counts as likely equal.
    return left.modified_ms == right.modified_ms ? LikelyEqual : TimeDiffers;
}

void count(CompareReport& report, CompareVerdict verdict) {
    using enum CompareVerdict;
    switch (verdict) {
        case OnlyLeft: ++report.only_left; break;
        case OnlyRight: ++report.only_right; break;
        case Equal: ++report.equal; break;
        case LikelyEqual: ++report.likely_equal; break;
        // Unreadable pairs enter no counter, so the counters can add up to less than the number of
        // rows.
        case Unreadable: break;
        case SizeDiffers:
        case TimeDiffers:
        case ContentDiffers:
        case KindDiffers: ++report.differing; break;
    }
}

}  // namespace

std::map<std::string, CompareEntry> list_compare_side(const UniqueFd& folder) {
    std::map<std::string, CompareEntry> side;
    // The stream reads the folder opened again through its descriptor, and owns that one.
    UniqueFd listed(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Opening "." gives a separate read position, so each listing starts at the first item and the
    // caller's descriptor outlives the stream. A duplicated descriptor would share the position.
    if (!listed.valid()) return side;
    UniqueDir dir(::fdopendir(listed.get()));
    if (!dir) return side;
    (void)listed.release();
    while (const dirent* child = ::readdir(dir.get())) {
        const std::string_view name = child->d_name;
        if (name == "." || name == "..") continue;
        // Two raw names that turn into the same text share one key, and the one read later stays.
        if (auto entry = read_child(folder, child->d_name)) side.insert_or_assign(utf8_lossy(name), std::move(*entry));
    }
    return side;
}

CompareReport compare_folders(const std::filesystem::path& left, const std::filesystem::path& right, CompareMode mode,
                              const std::atomic<bool>& stop) {
    const auto opened = [](const std::filesystem::path& folder) {
        return open_file(folder, O_RDONLY | O_DIRECTORY).value_or(UniqueFd{});
    };
    // The opened descriptors are temporaries that live until the call returns, so they stay open
    // for the whole comparison.
    return compare_folders(opened(left), opened(right), mode, stop);
}

CompareSides list_compare_sides(const UniqueFd& left, const UniqueFd& right) {
    CompareSides sides{
        .left = list_compare_side(left), .right = list_compare_side(right), .names = {}, .truncated = false};
    sides.names.reserve(sides.left.size() + sides.right.size());
    for (const auto& [name, entry] : sides.left) sides.names.push_back(name);
    // Only names missing on the left are added, so each name occurs once: left {a, c} and right
    // {b, c} give a, c, b, sorted to a, b, c.
    for (const auto& [name, entry] : sides.right)
        if (!sides.left.contains(name)) sides.names.push_back(name);
    std::ranges::sort(sides.names);
    sides.truncated = sides.names.size() > max_compared_names;
    // Only the names are cut, after sorting, so the first ones in byte order remain. Both maps
    // stay whole; later steps must therefore walk the names, not the maps.
    if (sides.truncated) sides.names.resize(max_compared_names);
    return sides;
}

CompareWork verified_work(const CompareSides& sides) {
    CompareWork work;
    for (const std::string& name : sides.names) {
        const auto on_left = sides.left.find(name);
        const auto on_right = sides.right.find(name);
        if (on_left == sides.left.end() || on_right == sides.right.end()) continue;
        if (!same_sized_files(on_left->second, on_right->second)) continue;
        // A pair of 1000-byte files adds 2 files and 2000 bytes. The sizes are those of the
        // listing, so a file that changes afterwards makes the real reading differ.
        work.files += 2;
        work.bytes += 2 * on_left->second.bytes;
    }
    return work;
}

CompareReport compare_folders(const UniqueFd& left, const UniqueFd& right, CompareMode mode,
                              const std::atomic<bool>& stop) {
    return compare_listed(left, right, list_compare_sides(left, right), mode, CompareWatch{.run = {RunStop(stop)}});
}

CompareReport compare_listed(const UniqueFd& left, const UniqueFd& right, const CompareSides& sides, CompareMode mode,
                             const CompareWatch& watch) {
    CompareReport report;
    report.mode = mode;
    report.caveat = i18n::translate_source_text(mode == CompareMode::Quick ? quick_caveat : verified_caveat);
    report.truncated = sides.truncated;
    FileHasher hasher;
    for (const std::string& name : sides.names) {
        if (watch.run.stop.asked()) {
            report.cancelled = true;
            break;
        }
        const auto on_left = sides.left.find(name);
        const auto on_right = sides.right.find(name);
        const CompareEntry* l = on_left != sides.left.end() ? &on_left->second : nullptr;
        const CompareEntry* r = on_right != sides.right.end() ? &on_right->second : nullptr;
        CompareRow row{name, CompareVerdict::OnlyLeft, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        // The null checks come first because verdict_of needs an entry on both sides.
        row.verdict = !r   ? CompareVerdict::OnlyLeft
                      : !l ? CompareVerdict::OnlyRight
                           : verdict_of({left, *l}, {right, *r}, mode, hasher, watch);
        // A stop in the middle of a pair's read leaves that pair without its verdict.
        if (watch.run.stop.asked()) {
            report.cancelled = true;
            break;
        }
        // A side without the name keeps its values absent, which tells a missing file from one of
        // 0 bytes.
        if (l) row.left_bytes = l->bytes, row.left_modified_ms = l->modified_ms;
        if (r) row.right_bytes = r->bytes, row.right_modified_ms = r->modified_ms;
        // Counted and added together, after the second stop check, so the counters never include a
        // pair that has no row.
        count(report, row.verdict);
        report.rows.push_back(std::move(row));
    }
    return report;
}

std::expected<std::string, std::string> hash_file_sha256(const std::filesystem::path& path) {
    const auto failed = [](const std::error_code& error) {
        return std::unexpected(text_with_error("backend.files.transfer.couldNotReadFile", error));
    };
    auto file = open_source(path);
    if (!file) return failed(file.error());
    return hash_open_file_sha256(file->fd);
}

std::expected<std::string, std::string> hash_open_file_sha256(const UniqueFd& file) {
    return FileHasher().sha256_of(file);
}

std::expected<std::string, std::string> FileHasher::sha256_of(const UniqueFd& file, const RunWatch& watch) {
    const auto failed = [this](const std::error_code& error) {
        (void)digest_.finish();  // the next file starts from empty
        return std::unexpected(text_with_error("backend.files.transfer.couldNotReadFile", error));
    };
    // The descriptor may have been read before, so the position goes back to the start. What
    // cannot seek, such as a pipe, fails here.
    if (::lseek(file.get(), 0, SEEK_SET) != 0) return failed(file_ops::errno_code(errno));
    for (;;) {
        auto read = file_ops::read_some(file.get(), buffer_.data(), buffer_.size());
        if (!read) return failed(read.error());
        // The end is tested before the stop, so a file already read whole still gets its digest.
        // An empty file ends here at once and gives the digest of no bytes.
        if (*read == 0) break;
        // The chunk just read is dropped, neither reported nor hashed. With full reads, a
        // 70000-byte file comes as 65536 and 4464 bytes, so a stop waits for one chunk at most.
        if (watch.stop.asked()) return failed(std::make_error_code(std::errc::operation_canceled));
        watch.done(*read);
        digest_.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer_.data()), *read));
    }
    return hex_lower(digest_.finish());
}

}  // namespace zelvo::apps::files
