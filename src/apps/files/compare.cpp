#include "apps/files/compare.hpp"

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

constexpr std::size_t hash_chunk_bytes = 65536;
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

std::optional<CompareEntry> read_child(const std::filesystem::path& path) {
    struct stat attributes {};
    if (::lstat(path.c_str(), &attributes) != 0) return std::nullopt;
    CompareEntry entry;
    entry.path = path;
    entry.kind = S_ISLNK(attributes.st_mode)   ? CompareEntry::Kind::Link
                 : S_ISDIR(attributes.st_mode) ? CompareEntry::Kind::Folder
                                               : CompareEntry::Kind::File;
    entry.bytes = static_cast<std::uint64_t>(attributes.st_size);
    entry.modified_ms = milliseconds_of(attributes.st_mtim);
    return entry;
}

CompareVerdict verdict_of(const CompareEntry& left, const CompareEntry& right, CompareMode mode) {
    using enum CompareVerdict;
    using Kind = CompareEntry::Kind;
    if (left.kind == Kind::Link || left.kind != right.kind) return KindDiffers;
    if (left.kind == Kind::Folder) return LikelyEqual;
    if (left.bytes != right.bytes) return SizeDiffers;
    if (mode == CompareMode::Verified) {
        const auto left_digest = hash_file_sha256(left.path);
        const auto right_digest = hash_file_sha256(right.path);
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

std::map<std::string, CompareEntry> list_compare_side(const std::filesystem::path& folder) {
    std::map<std::string, CompareEntry> side;
    std::error_code failed;
    std::filesystem::directory_iterator listing(folder, failed);
    if (failed) return side;
    for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(failed)) {
        if (failed) break;
        if (auto entry = read_child(it->path()))
            side.insert_or_assign(utf8_lossy(it->path().filename().native()), *entry);
    }
    return side;
}

CompareReport compare_folders(const std::filesystem::path& left, const std::filesystem::path& right, CompareMode mode,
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
        row.verdict = !r ? CompareVerdict::OnlyLeft : !l ? CompareVerdict::OnlyRight : verdict_of(*l, *r, mode);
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
    const auto failed = [](const std::error_code& error) {
        return std::unexpected(text_with_error("backend.files.transfer.couldNotReadFile", error));
    };
    if (::lseek(file.get(), 0, SEEK_SET) != 0) return failed(file_ops::errno_code(errno));
    crypto::Sha256 hasher;
    std::vector<char> buffer(hash_chunk_bytes, 0);
    for (;;) {
        auto read = file_ops::read_some(file.get(), buffer.data(), buffer.size());
        if (!read) return failed(read.error());
        if (*read == 0) break;
        hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), *read));
    }
    const crypto::Sha256Digest digest = hasher.finish();
    return hex_lower(digest);
}

}  // namespace zelvo::apps::files
