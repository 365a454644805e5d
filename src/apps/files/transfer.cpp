#include "apps/files/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "apps/files/compare.hpp"
#include "apps/files/inside_roots.hpp"
#include "apps/files/worker_support.hpp"
#include "apps/shared/beneath.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/parallel.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps::files {
namespace {

constexpr int last_keep_both_number = 999;
constexpr std::string_view no_space_text =
    "Não há espaço suficiente no destino para este item. Liberta espaço ou retira-o do plano.";

// "report.txt" -> "report (n).txt"; a name whose only dot is its first character is all stem.
std::string numbered_name(const std::string& name, int n) {
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : "";
    return stem + " (" + std::to_string(n) + ")" + extension;
}

std::filesystem::path keep_both_target(const std::filesystem::path& folder, const std::string& name) {
    for (int n = 2; n < last_keep_both_number; ++n)
        if (!something_at(folder / numbered_name(name, n))) return folder / numbered_name(name, n);
    return folder / numbered_name(name, last_keep_both_number);
}

bool same_path_ignoring_case(const std::filesystem::path& a, const std::filesystem::path& b) {
    return unicode_lower(utf8_lossy(a.native())) == unicode_lower(utf8_lossy(b.native()));
}

// The refusal of a source that could not be reached: the link or outside text, else gone.
std::string unreachable_source(const BrowseError& error) {
    if (error.code == BrowseError::Code::Io) return text("backend.files.transfer.sourceIsNoLonger");
    return error.message();
}

// How much is copied between two looks at the run's stop: a stop is heard well within a second.
constexpr std::uint64_t copy_step_bytes = std::uint64_t{16} << 20;

// The bytes in steps, each counted done and the stop looked at before the next; ECANCELED
// when it was asked.
std::expected<void, std::error_code> copy_in_steps(int from, int to, std::uint64_t size, const RunWatch& watch) {
    for (std::uint64_t left = size; left > 0;) {
        if (watch.stop.asked()) return std::unexpected(file_ops::errno_code(ECANCELED));
        const std::uint64_t copied = TRY(file_ops::copy_bytes(from, to, std::min(left, copy_step_bytes)));
        if (copied == 0) return {};  // the source ended early: verify finds it
        watch.done(copied);
        left -= copied;
    }
    return {};
}

crypto::Sha256Digest digest_of(std::string_view bytes) {
    return crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Runs work(i) for every i below count, each on a thread of its own when there are several
// chunks to share out; one chunk's work runs on this thread alone.
template <class Work>
void for_each_chunk_task(std::size_t count, std::size_t chunks, const Work& work) {
    for_each_index("files", count, chunks > 1 ? count : 1, work);
}

// As copy_in_steps, through this process, a few chunks at a time: read from the source, then
// written to the copy on this thread while the others take each chunk's digest, so the source
// is read once for the copy and for its digests. The digests of the chunks read come back.
std::expected<ChunkDigests::Digests, std::error_code> copy_hashing(int from, int to, std::uint64_t size,
                                                                   const RunWatch& watch, ChunkDigests& chunks) {
    const std::size_t count = ChunkDigests::chunks_of(size);
    ChunkDigests::Digests digests;
    digests.reserve(count);
    bool ended_early = false;
    for (std::size_t first = 0; first < count && !ended_early; first += chunks.buffers.size()) {
        if (watch.stop.asked()) return std::unexpected(file_ops::errno_code(ECANCELED));
        std::vector<std::string_view> read;
        for (std::size_t slot = 0; slot < chunks.buffers.size() && first + slot < count && !ended_early; ++slot) {
            const std::string_view chunk = TRY(chunks.read_chunk(from, size, first + slot, slot));
            // A source that ended early is copied as far as it goes: the verify finds it.
            ended_early = chunk.size() < std::min<std::uint64_t>(ChunkDigests::chunk_bytes,
                                                                 size - (first + slot) * ChunkDigests::chunk_bytes);
            if (!chunk.empty()) read.push_back(chunk);
        }
        digests.resize(first + read.size());
        std::expected<void, std::error_code> written;
        // Index 0 writes every chunk read; index i + 1 takes chunk i's digest.
        const auto copy_or_digest = [&](std::size_t index) {
            if (index > 0) digests[first + index - 1] = digest_of(read[index - 1]);
            else
                for (std::size_t i = 0; i < read.size() && written; ++i) written = file_ops::write_all(to, read[i]);
        };
        for_each_chunk_task(read.size() + 1, read.size(), copy_or_digest);
        TRY_VOID(written);
        for (const std::string_view chunk : read) watch.done(chunk.size());
    }
    return digests;
}

// Copies the open regular file to the open temporary file `to` with its permission bits (less
// `creation_mask`) and modification time, and answers the copy still open for reading back;
// the batch's flush makes it durable. With `chunks`, the digests of the chunks copied go into
// `digests`.
std::expected<UniqueFd, std::error_code> copy_with_attributes(const UniqueFd& from, const struct stat& attributes,
                                                              UniqueFd to, mode_t creation_mask, const RunWatch& watch,
                                                              ChunkDigests* chunks, ChunkDigests::Digests& digests) {
    (void)::fchmod(to.get(), file_ops::copy_permissions(attributes.st_mode, creation_mask));
    const auto size = static_cast<std::uint64_t>(attributes.st_size);
    if (chunks != nullptr) digests = TRY(copy_hashing(from.get(), to.get(), size, watch, *chunks));
    else TRY_VOID(copy_in_steps(from.get(), to.get(), size, watch));
    const std::array<timespec, 2> times{attributes.st_atim, attributes.st_mtim};
    if (::futimens(to.get(), times.data()) != 0) return std::unexpected(file_ops::errno_code(errno));
    return to;
}

// Whether the source kept its size, modification time and change time while it was copied;
// a rewrite in place during the copy changes the change time even when the others are put back.
bool unchanged_while_copied(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec && before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// The copy the verify reads back: the stage's own descriptor while the name still holds that
// file (not followed), so it is not opened again; else whatever the name holds now, read by
// its name as a copy made elsewhere is.
struct CopyToCheck {
    std::optional<UniqueFd> file;
    off_t size = 0;
};
std::expected<CopyToCheck, std::string> copy_at(const std::filesystem::path& temp, UniqueFd staged) {
    struct stat named {};
    struct stat own {};
    if (staged.get() >= 0 && ::lstat(temp.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
        ::fstat(staged.get(), &own) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino)
        return CopyToCheck{.file = std::move(staged), .size = named.st_size};
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(temp, failed);
    if (failed) return std::unexpected(text_with_error("backend.files.transfer.couldNotVerifyCopy", failed));
    return CopyToCheck{.file = std::nullopt, .size = static_cast<off_t>(size)};
}

// The copy read back against the digests its stage took of the source's bytes: through the
// stage's own descriptor, or opened by its name (no link followed) when the name holds another
// file now.
std::expected<void, std::string> compare_content(ChunkDigests& chunks, const ChunkDigests::Digests& digests,
                                                 const std::filesystem::path& temp, const CopyToCheck& copy) {
    const auto unreadable = [](const std::error_code& error) {
        return std::unexpected(text_with_error("backend.files.transfer.couldNotReadFile", error));
    };
    std::optional<file_ops::RegularFile> by_name;
    if (!copy.file) {
        auto opened = open_source(temp);
        if (!opened) return unreadable(opened.error());
        by_name = std::move(*opened);
    }
    const int file = copy.file ? copy.file->get() : by_name->fd.get();
    const auto same = chunks.matches(file, static_cast<std::uint64_t>(copy.size), digests);
    if (!same) return unreadable(same.error());
    if (!*same) return std::unexpected(text("backend.files.transfer.copyDoesNotMatch"));
    return {};
}

// Something at the path that the run would skip as no longer an existing file (a folder, a link).
bool not_a_file(const std::filesystem::path& path) {
    std::error_code failed;
    const auto type = std::filesystem::symlink_status(path, failed).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none &&
           type != std::filesystem::file_type::regular;
}

}  // namespace

std::size_t ChunkDigests::default_threads() { return processors_up_to(4); }

ChunkDigests::ChunkDigests(std::size_t threads) : buffers(std::max<std::size_t>(threads, 1)) {}

std::size_t ChunkDigests::chunks_of(std::uint64_t size) {
    return static_cast<std::size_t>((size + chunk_bytes - 1) / chunk_bytes);
}

std::expected<std::string_view, std::error_code> ChunkDigests::read_chunk(int file, std::uint64_t size,
                                                                          std::size_t index, std::size_t slot) {
    std::vector<char>& buffer = buffers[slot];
    buffer.resize(chunk_bytes);
    const std::uint64_t offset = std::uint64_t{index} * chunk_bytes;
    const std::size_t wanted =
        offset < size ? static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes, size - offset)) : 0;
    std::size_t got = 0;
    while (got < wanted) {
        const std::size_t read = TRY(file_ops::read_some_at(file, buffer.data() + got, wanted - got, offset + got));
        if (read == 0) break;
        got += read;
    }
    return std::string_view(buffer.data(), got);
}

std::expected<bool, std::error_code> ChunkDigests::matches(int file, std::uint64_t size, const Digests& expected) {
    if (expected.size() != chunks_of(size)) return false;
    for (auto& buffer : buffers) buffer.resize(chunk_bytes);  // before the threads share them out
    for (std::size_t first = 0; first < expected.size(); first += buffers.size()) {
        const std::size_t group = std::min(buffers.size(), expected.size() - first);
        std::vector<std::expected<bool, std::error_code>> same(group, false);
        for_each_chunk_task(group, group, [&](std::size_t slot) {
            const auto chunk = read_chunk(file, size, first + slot, slot);
            if (chunk) same[slot] = digest_of(*chunk) == expected[first + slot];
            else same[slot] = std::unexpected(chunk.error());
        });
        for (const auto& chunk : same)
            if (!chunk || !*chunk) return chunk;
    }
    return true;
}

std::optional<std::uint64_t> available_space(const std::filesystem::path& folder) {
    struct statvfs figures {};
    if (::statvfs(folder.c_str(), &figures) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
}

TransferPreview plan_transfer(std::span<const TransferSource> sources, const std::filesystem::path& destination,
                              TransferMode mode, ConflictPolicy policy, std::optional<std::uint64_t> available) {
    TransferPreview preview;
    const std::string destination_volume = app_work::storage_endpoint_for_path(destination);
    std::uint64_t required = 0;
    std::uint64_t running = 0;
    const std::size_t considered = std::min(sources.size(), max_transfer_sources);
    for (std::size_t i = 0; i < considered; ++i) {
        const TransferSource& source = sources[i];
        if (app_work::storage_endpoint_for_path(source.path) != destination_volume) preview.cross_volume = true;
        const bool inside = path_is_within(source.path, destination);
        preview.destination_inside_source |= inside;
        const std::filesystem::path name = source.path.filename();
        if (name.empty()) continue;

        std::filesystem::path target = destination / name;
        std::optional<std::string> reason;
        if (same_path_ignoring_case(source.path, target))
            reason = text("backend.files.transfer.sourceAndDestinationAre");
        else if (inside) reason = text("backend.files.transfer.destinationIsInsideSource");
        else if (not_a_file(source.path)) reason = text("backend.files.transfer.sourceIsNoLonger");
        else if (something_at(target) && policy == ConflictPolicy::Skip) {
            reason = text("backend.files.transfer.fileWithThisName");
            preview.kept_at_destination.push_back(i + 1);
        } else if (something_at(target) && policy == ConflictPolicy::KeepBoth)
            target = keep_both_target(destination, name.string());
        if (!reason) {
            required = saturating_add(required, source.bytes);
            running = saturating_add(running, source.bytes);
            if (available && running > *available) {
                reason = std::string(no_space_text);
                required -= std::min(required, source.bytes);
            }
        }
        PlanItem item = PlanItem::create(i + 1, mode == TransferMode::Move ? PlanAction::Move : PlanAction::Copy,
                                         source.path, target);
        item.bytes = source.bytes;
        item.blocked_reason = std::move(reason);
        item.destination_root = destination;
        preview.items.push_back(std::move(item));
    }
    preview.space =
        TransferSpace{required, available, available ? std::optional(*available >= required) : std::nullopt};
    return preview;
}

bool TransferWorker::may_make_rule_folder(const PlanItem& item, const std::filesystem::path& parent) const {
    if (rule_folder_ != RuleFolder::MayBeMade || !item.destination_root) return false;
    const auto below = relative_below(*item.destination_root, parent);
    if (!below || std::distance(below->begin(), below->end()) != 1) return false;
    std::error_code failed;
    // Nothing at all at the folder's name (a dangling link is something), and the watched
    // folder itself a real folder.
    return std::filesystem::symlink_status(parent, failed).type() == std::filesystem::file_type::not_found &&
           std::filesystem::symlink_status(*item.destination_root, failed).type() ==
               std::filesystem::file_type::directory;
}

std::expected<void, std::string> TransferWorker::check(const PlanItem& item) {
    held_.erase(item.id);
    if (!item.source || !item.destination) return {};
    const auto source = reach_in_roots(*folders_, roots_, *item.source);
    if (!source) return std::unexpected(unreachable_source(source.error()));
    if (!source->now || !S_ISREG(source->now->st_mode))
        return std::unexpected(text("backend.files.transfer.sourceIsNoLonger"));
    const std::filesystem::path parent = item.destination->parent_path();
    if (parent.empty() || !item.destination->has_filename())
        return std::unexpected(text("backend.files.transfer.destinationIsNoLonger"));
    // The destination's folder walked to as the commit reaches it, no link followed.
    const auto destination = reach_in_roots(*folders_, roots_, *item.destination);
    if (!destination) {
        using Code = BrowseError::Code;
        const Code code = destination.error().code;
        if (code == Code::Link || code == Code::Outside) return std::unexpected(destination.error().message());
        if (may_make_rule_folder(item, parent)) return {};
        return std::unexpected(text("backend.files.transfer.destinationFolderNoLonger"));
    }
    if (destination->now && policy_ != ConflictPolicy::Overwrite)
        return std::unexpected(text("backend.files.transfer.fileWithThisName"));
    return {};
}

std::expected<void, std::string> TransferWorker::stage(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.source) return std::unexpected(text("backend.files.transfer.thisItemHasNo"));
    const auto source = reach_in_roots(*folders_, roots_, *item.source);
    if (!source) return std::unexpected(unreachable_source(source.error()));
    auto opened = file_ops::open_regular(source->parent, source->name, O_NOFOLLOW);
    if (!opened) return fail("backend.files.transfer.couldNotCopySource", opened.error());
    HeldSource held{.file = std::move(opened->fd)};
    if (::fstat(held.file.get(), &held.copied) != 0)
        return fail("backend.files.transfer.couldNotCopySource", file_ops::errno_code(errno));
    auto to = temp_for(item, temp);
    if (!to) return fail("backend.files.transfer.couldNotCopySource", to.error());
    auto copy = copy_with_attributes(held.file, held.copied, std::move(*to), creation_mask_, watch_,
                                     verify_content_ ? &chunks_ : nullptr, held.digests);
    if (!copy) return fail("backend.files.transfer.couldNotCopySource", copy.error());
    held.copy = std::move(*copy);
    held_.insert_or_assign(item.id, std::move(held));
    return {};
}

// The runner made temp empty (and the verify compares sizes), so it is not opened with
// O_TRUNC: ext4 starts writing a file back as soon as it is closed after a truncation, one
// write per file where the batch's flush would have made one for all.
std::expected<UniqueFd, std::error_code> TransferWorker::temp_for(const PlanItem& item,
                                                                  const std::filesystem::path& temp) {
    AdoptedTemp adopted = std::exchange(adopted_temp_, {});
    if (adopted.item_id == item.id && adopted.file.get() >= 0) return std::move(adopted.file);
    return open_file(temp, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
}

std::expected<void, std::string> TransferWorker::verify(const PlanItem& item, const std::filesystem::path& temp) {
    auto verified = verify_copy(item, temp);
    // A failed item ends here; a copy needs its source no more, a move until its settle.
    if (!verified || mode_ == TransferMode::Copy) held_.erase(item.id);
    return verified;
}

std::expected<void, std::string> TransferWorker::verify_copy(const PlanItem& item, const std::filesystem::path& temp) {
    const auto found = held_.find(item.id);
    if (!item.source || found == held_.end()) return std::unexpected(text("backend.files.transfer.thisItemHasNo"));
    HeldSource& held = found->second;
    struct stat source {};
    if (::fstat(held.file.get(), &source) != 0)
        return fail("backend.files.transfer.couldNotRereadSource", file_ops::errno_code(errno));
    if (!unchanged_while_copied(held.copied, source))
        return std::unexpected(text("backend.files.transfer.copyDoesNotMatch"));
    auto copy = TRY(copy_at(temp, std::move(held.copy)));
    if (source.st_size != copy.size) return std::unexpected(text("backend.files.transfer.copyHasDifferentSize"));
    if (verify_content_) TRY_VOID(compare_content(chunks_, held.digests, temp, copy));
    // A write that failed may show only when the copy is closed.
    if (copy.file)
        if (auto closed = file_ops::close_file(*copy.file); !closed)
            return fail("backend.files.transfer.couldNotCopySource", closed.error());
    return {};
}

std::expected<void, std::string> TransferWorker::commit(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.destination) return std::unexpected(text("backend.files.transfer.thisItemHasNo2"));
    // A move keeps its source open until its settle, unless this fails, so that no other file
    // can take its inode meanwhile (a copy let it go at its verify).
    auto held = held_.extract(item.id);
    const bool overwrite = policy_ == ConflictPolicy::Overwrite;
    // Without overwrite the rename itself refuses a name taken since the check (Exists below).
    auto published = publish_item_result(item, temp, overwrite ? ReplaceExisting::Yes : ReplaceExisting::No,
                                         FlushFolder::Later, *folders_);
    if (!published) {
        if (published.error().step == PublishFailure::Step::Exists)
            return std::unexpected(text("backend.files.transfer.fileWithThisName"));
        return fail("backend.files.transfer.couldNotSaveTo", published.error().error);
    }
    if (mode_ == TransferMode::Move && held) held_.insert(std::move(held));
    return {};
}

std::expected<void, std::string> TransferWorker::flush(const std::filesystem::path& temp_folder) {
    auto folder = open_file(temp_folder, O_RDONLY | O_DIRECTORY);
    if (!folder) return fail("backend.files.transfer.couldNotSaveTo", folder.error());
    if (auto flushed = file_ops::sync_file_system(folder->get()); !flushed)
        return fail("backend.files.transfer.couldNotSaveTo", flushed.error());
    return {};
}

std::expected<void, std::string> TransferWorker::settle(const PlanItem& item) {
    if (mode_ == TransferMode::Copy) return {};
    auto held = held_.extract(item.id);
    if (!held) return std::unexpected(text("backend.files.transfer.thisItemHasNo"));
    return remove_copied_source(item, held.mapped());
}

std::expected<void, std::string> TransferWorker::remove_copied_source(const PlanItem& item, const HeldSource& copied) {
    if (!item.source) return std::unexpected(text("backend.files.transfer.thisItemHasNo"));
    const auto source = reach_in_roots(*folders_, roots_, *item.source);
    if (!source) return std::unexpected(unreachable_source(source.error()));
    struct stat held {};
    if (::fstat(copied.file.get(), &held) != 0)
        return fail("backend.files.transfer.copyWasSavedTo", file_ops::errno_code(errno));
    if (!source->now || !same_file_unchanged(*source->now, copied.copied) || !same_file_unchanged(held, copied.copied))
        return std::unexpected(text("backend.files.transfer.sourceChangedBothKept"));
    if (::unlinkat(source->parent, source->name.c_str(), 0) != 0)
        return fail("backend.files.transfer.copyWasSavedTo", file_ops::errno_code(errno));
    return {};
}

}  // namespace zelvo::apps::files
