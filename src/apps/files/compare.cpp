#include "apps/files/compare.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <vector>

#include "apps/files/worker_support.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/text.hpp"

namespace zelvo::apps::files {
namespace {

constexpr std::string_view quick_caveat =
    "Tamanho e data iguais não provam conteúdo igual. Usa a comparação verificada para ter a certeza.";
constexpr std::string_view verified_caveat = "O conteúdo de cada par foi lido e comparado.";

// Whole milliseconds since 1970, towards zero for times before it; nothing when they do not
// fit. tv_nsec is never negative, so before 1970 its part rounds up.
std::optional<std::int64_t> milliseconds_of(const timespec& time) {
    std::int64_t milliseconds = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), std::int64_t{1000}, &milliseconds))
        return std::nullopt;
    const std::int64_t part = time.tv_sec < 0 ? (time.tv_nsec + 999999) / 1000000 : time.tv_nsec / 1000000;
    if (__builtin_add_overflow(milliseconds, part, &milliseconds)) return std::nullopt;
    return milliseconds;
}

std::optional<CompareEntry> read_child(const UniqueFd& folder, const char* name) {
    struct stat attributes {};
    if (::fstatat(folder.get(), name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    CompareEntry entry;
    entry.name = name;
    entry.kind = S_ISLNK(attributes.st_mode)   ? CompareEntry::Kind::Link
                 : S_ISDIR(attributes.st_mode) ? CompareEntry::Kind::Folder
                                               : CompareEntry::Kind::File;
    entry.bytes = static_cast<std::uint64_t>(attributes.st_size);
    entry.modified_ms = milliseconds_of(attributes.st_mtim);
    return entry;
}

std::expected<std::string, std::string> hash_child_sha256(const UniqueFd& folder, const CompareEntry& child) {
    auto file = file_ops::open_regular(folder.get(), child.name, O_NOFOLLOW);
    if (!file) return std::unexpected(text_with_error("backend.files.transfer.couldNotReadFile", file.error()));
    return hash_open_file_sha256(file->fd);
}

struct Side {
    const UniqueFd& folder;
    const CompareEntry& entry;
};

CompareVerdict verdict_of(Side left_side, Side right_side, CompareMode mode) {
    const CompareEntry& left = left_side.entry;
    const CompareEntry& right = right_side.entry;
    using enum CompareVerdict;
    using Kind = CompareEntry::Kind;
    if (left.kind == Kind::Link || left.kind != right.kind) return KindDiffers;
    if (left.kind == Kind::Folder) return LikelyEqual;
    if (left.bytes != right.bytes) return SizeDiffers;
    if (mode == CompareMode::Verified) {
        const auto left_digest = hash_child_sha256(left_side.folder, left);
        const auto right_digest = hash_child_sha256(right_side.folder, right);
        if (!left_digest || !right_digest) return Unreadable;
        return *left_digest == *right_digest ? Equal : ContentDiffers;
    }
    return left.modified_ms == right.modified_ms ? LikelyEqual : TimeDiffers;
}

void count(CompareReport& report, CompareVerdict verdict) {
    using enum CompareVerdict;
    switch (verdict) {
        case OnlyLeft: ++report.only_left; break;
        case OnlyRight: ++report.only_right; break;
        case Equal: ++report.equal; break;
        case LikelyEqual: ++report.likely_equal; break;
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
    if (!listed.valid()) return side;
    UniqueDir dir(::fdopendir(listed.get()));
    if (!dir) return side;
    (void)listed.release();
    while (const dirent* child = ::readdir(dir.get())) {
        const std::string_view name = child->d_name;
        if (name == "." || name == "..") continue;
        if (auto entry = read_child(folder, child->d_name)) side.insert_or_assign(utf8_lossy(name), std::move(*entry));
    }
    return side;
}

CompareReport compare_folders(const std::filesystem::path& left, const std::filesystem::path& right, CompareMode mode,
                              const std::atomic<bool>& stop) {
    const auto opened = [](const std::filesystem::path& folder) {
        return open_file(folder, O_RDONLY | O_DIRECTORY).value_or(UniqueFd{});
    };
    return compare_folders(opened(left), opened(right), mode, stop);
}

CompareReport compare_folders(const UniqueFd& left, const UniqueFd& right, CompareMode mode,
                              const std::atomic<bool>& stop) {
    const auto left_side = list_compare_side(left);
    const auto right_side = list_compare_side(right);
    std::vector<std::string> names;
    names.reserve(left_side.size() + right_side.size());
    for (const auto& [name, entry] : left_side) names.push_back(name);
    for (const auto& [name, entry] : right_side)
        if (!left_side.contains(name)) names.push_back(name);
    std::ranges::sort(names);

    CompareReport report;
    report.mode = mode;
    report.caveat = std::string(mode == CompareMode::Quick ? quick_caveat : verified_caveat);
    report.truncated = names.size() > max_compared_names;
    if (report.truncated) names.resize(max_compared_names);
    for (const std::string& name : names) {
        if (stop.load()) {
            report.cancelled = true;
            break;
        }
        const auto on_left = left_side.find(name);
        const auto on_right = right_side.find(name);
        const CompareEntry* l = on_left != left_side.end() ? &on_left->second : nullptr;
        const CompareEntry* r = on_right != right_side.end() ? &on_right->second : nullptr;
        CompareRow row{name, CompareVerdict::OnlyLeft, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        row.verdict = !r   ? CompareVerdict::OnlyLeft
                      : !l ? CompareVerdict::OnlyRight
                           : verdict_of({left, *l}, {right, *r}, mode);
        if (l) row.left_bytes = l->bytes, row.left_modified_ms = l->modified_ms;
        if (r) row.right_bytes = r->bytes, row.right_modified_ms = r->modified_ms;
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

std::expected<std::string, std::string> FileHasher::sha256_of(const UniqueFd& file) {
    const auto failed = [this](const std::error_code& error) {
        (void)digest_.finish();  // the next file starts from empty
        return std::unexpected(text_with_error("backend.files.transfer.couldNotReadFile", error));
    };
    if (::lseek(file.get(), 0, SEEK_SET) != 0) return failed(file_ops::errno_code(errno));
    for (;;) {
        auto read = file_ops::read_some(file.get(), buffer_.data(), buffer_.size());
        if (!read) return failed(read.error());
        if (*read == 0) break;
        digest_.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer_.data()), *read));
    }
    return hex_lower(digest_.finish());
}

}  // namespace zelvo::apps::files
