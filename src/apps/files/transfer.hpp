#pragma once
// Copying or moving selected files into a folder: the preview that plans one item per file,
// and the worker that copies into a temporary file, checks the copy (by content across
// volumes) and only then puts it in place. A move is a copy followed by deleting the source.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "apps/files/compare.hpp"
#include "apps/files/files_requests.hpp"
#include "apps/files/worker_support.hpp"
#include "apps/shared/plans.hpp"
#include "core/file_ops.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/unique_fd.hpp"

namespace zelvo::apps::files {

inline constexpr std::size_t max_transfer_sources = 5000;
// What a copy stages before each flush: a flush of the file system costs tens of
// milliseconds on a busy machine whether it covers ten files or thousands. A copy holds no
// descriptor past its verify, so its batch is bounded only by how long its items wait to be
// counted done: every source a preview plans, up to the bytes a disk takes in seconds. A copy
// within that bound is made durable by two flushes, one before its files are put in place and
// one after.
inline constexpr std::size_t copy_flush_batch = max_transfer_sources;
inline constexpr std::uint64_t copy_flush_batch_bytes = std::uint64_t{1} << 30;

struct TransferSource {
    std::filesystem::path path;
    std::uint64_t bytes = 0;  // as the preview measured it
};

struct TransferSpace {
    std::uint64_t required_bytes = 0;
    std::optional<std::uint64_t> available_bytes;  // absent when the free-space query failed
    std::optional<bool> fits;
};
constexpr auto json_record(json::For<TransferSpace>) {
    using json::field;
    using S = TransferSpace;
    return json::record("TransferSpace", field("requiredBytes", &S::required_bytes),
                        field("availableBytes", &S::available_bytes), field("fits", &S::fits));
}

struct TransferPreview {
    std::vector<PlanItem> items;
    TransferSpace space;
    bool cross_volume = false;               // a source lies on another volume than the destination
    bool destination_inside_source = false;  // the destination lies inside a source
    // The items left as they are by the choice to skip the names already taken at the destination.
    std::vector<std::uint64_t> kept_at_destination;
};
constexpr auto json_record(json::For<TransferPreview>) {
    using json::field;
    using P = TransferPreview;
    return json::record("TransferPreview", field("items", &P::items), field("space", &P::space),
                        field("crossVolume", &P::cross_volume),
                        field("destinationInsideSource", &P::destination_inside_source),
                        field("keptAtDestination", &P::kept_at_destination));
}

// Bytes free for this user on the folder's volume; nothing when the query fails.
[[nodiscard]] std::optional<std::uint64_t> available_space(const std::filesystem::path& folder);

// Plans the first 5000 sources; never fails. A source that is there but is not a regular file
// (a folder, a link) is blocked, as the run would skip it. Once a file does not fit, a later one fits only
// when everything before it, the refused files included, still fits.
[[nodiscard]] TransferPreview plan_transfer(std::span<const TransferSource> sources,
                                            const std::filesystem::path& destination, TransferMode mode,
                                            ConflictPolicy policy, std::optional<std::uint64_t> available);

// A content-checked copy compares its source with its copy a chunk at a time: the SHA-256 of
// each chunk of the source's bytes as they are copied, then of each chunk of the copy as it is
// read back, several chunks at once on up to `threads` processors. The buffers the chunks pass
// through, one per processor, are kept from one file to the next.
struct ChunkDigests {
    static constexpr std::size_t chunk_bytes = 1 << 20;
    using Digests = std::vector<crypto::Sha256Digest>;

    // Up to four processors by default.
    explicit ChunkDigests(std::size_t threads = default_threads());
    [[nodiscard]] static std::size_t default_threads();
    // The chunks of `size` bytes: whole chunks and a last part, none for an empty file.
    [[nodiscard]] static std::size_t chunks_of(std::uint64_t size);
    // The chunk `index` of the open file, read from its place: its bytes in buffers[slot].
    [[nodiscard]] std::expected<std::string_view, std::error_code> read_chunk(int file, std::uint64_t size,
                                                                              std::size_t index, std::size_t slot);
    // Whether the open file of `size` bytes holds chunks whose digests are `expected`; a read
    // failure is the error.
    [[nodiscard]] std::expected<bool, std::error_code> matches(int file, std::uint64_t size, const Digests& expected);

    std::vector<std::vector<char>> buffers;
};

// Whether a missing destination folder may be made: only a rule's folder directly inside the
// watched folder (the item's destination root), for a move prepared from a watch's event.
enum class RuleFolder : bool { MustExist, MayBeMade };

// Sources are reached from their base folder among `roots` with no link followed (through
// folders kept from one item to the next and confirmed in place at each reach), and read
// through the descriptor opened when the item is staged; the source of a move is deleted
// through its folder reached again the same way, and only while that name still holds the
// very file that was copied, unchanged. Its copies and new names are flushed a batch at a
// time (PlanExecutor::batches_flushes): one flush of the destination's file system for many
// files, and a move's source is deleted only once its copy is durably in place.
class TransferWorker final : public PlanExecutor {
public:
    // `folders`, when given, is shared with the InsideRoots that runs this worker.
    TransferWorker(std::vector<std::filesystem::path> roots, TransferMode mode, bool verify_content,
                   ConflictPolicy policy, RuleFolder rule_folder = RuleFolder::MustExist, RunWatch watch = {},
                   KeptFolders* folders = nullptr)
        : roots_(std::move(roots)),
          folders_(folders != nullptr ? folders : &own_folders_),
          mode_(mode),
          verify_content_(verify_content),
          policy_(policy),
          rule_folder_(rule_folder),
          watch_(watch) {}

    // A source that is no longer a regular file, a link included, is skipped. A missing
    // destination folder is accepted only as RuleFolder allows; commit then makes it
    // beneath the destination root without following links.
    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    // Kept for the item's stage, which then writes its copy through it.
    void adopt_temp(const PlanItem& item, UniqueFd file) override { adopted_temp_ = {item.id, std::move(file)}; }
    // Content, permission bits and modification time, read through the source's descriptor,
    // which the item keeps until it ends.
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    // The kept source against the copy: the source's size, modification and change times
    // against those it had when staged (a source written to while copied fails the item),
    // the copy's size, and with content checking the bytes. The copy is read back through
    // the stage's descriptor while `temp` still names that file, else by the name. A copy lets
    // its source go here; a move keeps it for its settle.
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    // With overwrite the verified copy replaces the existing file in one rename.
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] bool commit_moves_temp() const override { return true; }
    [[nodiscard]] bool batches_flushes() const override { return true; }
    // A copy's batches are larger than a move's, which holds its sources two batches long.
    [[nodiscard]] std::size_t flush_batch_items() const override {
        return mode_ == TransferMode::Copy ? copy_flush_batch : plan_flush_batch;
    }
    [[nodiscard]] std::uint64_t flush_batch_bytes() const override {
        return mode_ == TransferMode::Copy ? copy_flush_batch_bytes : UINT64_MAX;
    }
    // One flush of the file system holding the staging folder and the destinations.
    [[nodiscard]] std::expected<void, std::string> flush(const std::filesystem::path& temp_folder) override;
    // The source of a move is deleted once its copy is durably in place, and only when the
    // name still holds the copied file with the device, inode, size and modification time it
    // had when copied; otherwise the item fails and both files stay.
    [[nodiscard]] std::expected<void, std::string> settle(const PlanItem& item) override;

private:
    // The source as the stage opened it and its metadata then, and the copy the stage wrote,
    // open until the verify has read it back.
    struct HeldSource {
        UniqueFd file;
        struct stat copied {};
        UniqueFd copy{};
        ChunkDigests::Digests digests{};  // of the bytes copied, when the content is checked
    };

    [[nodiscard]] std::expected<void, std::string> verify_copy(const PlanItem& item, const std::filesystem::path& temp);
    [[nodiscard]] bool may_make_rule_folder(const PlanItem& item, const std::filesystem::path& parent) const;
    [[nodiscard]] std::expected<void, std::string> remove_copied_source(const PlanItem& item, const HeldSource& held);

    // The temporary file the runner handed over for the item about to be staged.
    struct AdoptedTemp {
        std::uint64_t item_id = 0;
        UniqueFd file{};
    };
    [[nodiscard]] std::expected<UniqueFd, std::error_code> temp_for(const PlanItem& item,
                                                                    const std::filesystem::path& temp);

    std::vector<std::filesystem::path> roots_;
    AdoptedTemp adopted_temp_;
    // By item id, from its stage until it is settled (a copy's until its verify).
    std::map<std::uint64_t, HeldSource> held_;
    // The sources' and destinations' folders, walked to once a run and confirmed at each reach.
    KeptFolders own_folders_;
    KeptFolders* folders_;
    TransferMode mode_;
    bool verify_content_;
    ConflictPolicy policy_;
    RuleFolder rule_folder_;
    mode_t creation_mask_ = file_ops::creation_mask();  // read once a run, not once a file
    ChunkDigests chunks_;
    RunWatch watch_;
};

}  // namespace zelvo::apps::files
