/*
 * Keeps offers, arriving transfers and received files in three separately locked collections, and
 * copies received files to where they are to be saved. Lookups hand out copies, so callers work on
 * what they got without a lock, and a poisoned lock comes back as an error or as an empty list. A
 * received file leaves its list when it is taken. Saving rests on the step's order: the staging
 * file is filled, then hashed and compared with the digest given for that id, and only then
 * published.
 */
#include "apps/link/link_transfers.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "apps/link/link_names.hpp"
#include "apps/shared/transport/certificate.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::link {
namespace {

// What one read of a hashed file takes: the chunk the link sends in.
constexpr std::size_t digest_read_bytes = 256 * 1024;

// Renders the text when the error is made, so the message is already fixed when the caller gets
// it.
LinkError chunk_failed(transport::ChunkError error) {
    return LinkError{.code = LinkError::Code::ChunkFailed, .text = render(transport::message(error))};
}

}  // namespace

// The size is the sum of what was read, so it belongs to the same bytes as the digest. With full
// reads, a file of 614400 bytes gives 262144, 262144 and 90112, then a 0 that ends the loop. An
// empty file yields 0 bytes and the digest of no input.
std::expected<FileDigest, std::error_code> digest_file(const std::filesystem::path& path) {
    const auto file = TRY(file_ops::open_regular(AT_FDCWD, path));
    crypto::Sha256 hasher;
    std::vector<char> chunk(digest_read_bytes);
    FileDigest read;
    for (;;) {
        const std::size_t count = TRY(file_ops::read_some(file.fd.get(), chunk.data(), chunk.size()));
        // Only a count of 0 means the end; a read shorter than the chunk is hashed and the loop
        // goes on.
        if (count == 0) break;
        hasher.update(bytes_of(std::string_view(chunk.data(), count)));
        read.bytes += count;
    }
    read.digest = hex_lower(hasher.finish());
    return read;
}

// ---- offers ----

LinkResult<void> TransferRegistry::store_offer(TransferOffer offer) {
    auto offers = TRY_MAP(offers_.lock(), LinkError::from);
    // The id is copied out first, so the key does not depend on an offer that is being moved from
    // in the same call.
    const std::uint64_t id = offer.offer_id;
    // An offer already stored under this id is replaced, not refused.
    offers->insert_or_assign(id, std::move(offer));
    return {};
}

LinkResult<TransferOffer> TransferRegistry::offer(std::uint64_t offer_id) {
    const auto offers = TRY_MAP(offers_.lock(), LinkError::from);
    const auto found = offers->find(offer_id);
    if (found == offers->end()) return std::unexpected(LinkError::of(LinkError::Code::TransferGone));
    // A copy made under the lock: a cancel that comes later does not show in it.
    return found->second;
}

LinkResult<TransferOffer> TransferRegistry::cancel_offer(std::uint64_t offer_id) {
    auto offers = TRY_MAP(offers_.lock(), LinkError::from);
    const auto found = offers->find(offer_id);
    if (found == offers->end()) return std::unexpected(LinkError::of(LinkError::Code::TransferGone));
    // Changes the stored offer itself, so later lookups see the cancelled state too; the caller
    // gets a copy taken after the change.
    found->second.state = TransferState::Cancelled;
    return found->second;
}

// ---- inbound transfers and received files ----

LinkResult<TransferStatus> TransferRegistry::status() {
    TransferStatus status;
    {
        // The inner block gives up this lock before the inbound one is taken, which keeps the rule
        // that no operation holds two.
        const auto received = TRY_MAP(received_.lock(), LinkError::from);
        status.complete = *received;
    }
    const auto inbound = TRY_MAP(inbound_.lock(), LinkError::from);
    // The filter compares with `expected_bytes`, while the entry reports `declared_bytes`. A
    // transfer with 300 of 1000 expected bytes is listed; one with 1000 of 1000 is not, even
    // before it is marked finished, nor is one that expects 0.
    for (const auto& [id, transfer] : *inbound)
        if (!transfer.finished && !transfer.ended && transfer.received_bytes < transfer.expected_bytes)
            status.incomplete.push_back(IncompleteTransfer{
                .transfer_id = id,
                .name = transfer.name,
                .received_bytes = transfer.received_bytes,
                .declared_bytes = transfer.declared_bytes,
                .notice = render(Message::key("backend.text.linkTransfers.estaTransferenciaFicouA"))});
    return status;
}

LinkResult<void> TransferRegistry::abandon(std::uint64_t transfer_id) {
    auto inbound = TRY_MAP(inbound_.lock(), LinkError::from);
    const auto found = inbound->find(transfer_id);
    if (found == inbound->end()) return {};
    std::error_code ignored;
    // The file goes before the entry because the entry holds its path. The overload with an error
    // code does not throw on a file system error, so the entry is dropped whether or not the
    // delete worked.
    std::filesystem::remove(found->second.partial_path, ignored);
    inbound->erase(found);
    return {};
}

// Hands out ids rather than entries, so the lock is free again when the caller abandons each one,
// which takes the same lock. The ascending order is the map's own.
std::vector<std::uint64_t> TransferRegistry::inbound_ids_for_device(std::string_view device_id) {
    std::vector<std::uint64_t> ids;
    if (const auto inbound = inbound_.lock())
        for (const auto& [id, transfer] : **inbound)
            if (transfer.device_id == device_id) ids.push_back(id);
    return ids;
}

LinkResult<std::uint64_t> TransferRegistry::resume_point(std::uint64_t transfer_id, std::string_view source_digest) {
    const auto inbound = TRY_MAP(inbound_.lock(), LinkError::from);
    const auto found = inbound->find(transfer_id);
    if (found == inbound->end()) return std::unexpected(LinkError::of(LinkError::Code::TransferGone));
    const InboundTransfer& transfer = found->second;
    // Tested before the digest, so a finished transfer answers AlreadyFinished even when the
    // digest differs as well.
    if (transfer.finished) return std::unexpected(chunk_failed(transport::ChunkError::AlreadyFinished));
    // Only the sender's side is lowercased: "AB12" matches a stored "ab12", but a stored digest
    // with capitals would match nothing.
    if (ascii_lowercase(source_digest) != transfer.source_digest)
        return std::unexpected(chunk_failed(transport::ChunkError::SourceChanged));
    return transfer.next_index;
}

std::vector<ReceivedFile> TransferRegistry::received_files_snapshot() {
    if (const auto received = received_.lock()) return **received;
    return {};
}

LinkResult<ReceivedFile> TransferRegistry::take_received_file(std::uint64_t transfer_id) {
    auto received = TRY_MAP(received_.lock(), LinkError::from);
    // Ids are not unique in this list; when two entries share one, each call takes the earliest
    // that is left.
    const auto found = std::ranges::find(*received, transfer_id, &ReceivedFile::transfer_id);
    if (found == received->end()) return std::unexpected(LinkError::of(LinkError::Code::TransferGone));
    // Moved out before the erase, which destroys the entry or shifts later ones over it. The
    // stored file on disk is left alone.
    ReceivedFile taken = std::move(*found);
    received->erase(found);
    return taken;
}

// ---- the step that saves received files ----

std::expected<void, std::string> ReceivedFileStep::check(const PlanItem& item) {
    // An item without a source passes here and is refused by `stage`.
    if (!item.source) return {};
    std::error_code error;
    // With an error code given, a missing or unreachable source reads as "not a regular file"
    // instead of throwing.
    if (!std::filesystem::is_regular_file(*item.source, error))
        return std::unexpected(step_text("backend.link.transfers.receivedFileIsNo"));
    if (item.destination && entry_exists(*item.destination))
        return std::unexpected(step_text("backend.link.transfers.fileWithThisName"));
    return {};
}

// Fills the staging file from the stored one; any failure up to the close becomes a step text that
// carries the system error.
std::expected<void, std::string> ReceivedFileStep::stage(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.source) return std::unexpected(step_text("backend.link.transfers.thisItemHasNo"));
    const auto unprepared = [](std::error_code error) {
        return step_text("backend.link.transfers.couldNotPrepareFile", error);
    };
    auto source = file_ops::open_regular(AT_FDCWD, *item.source);
    if (!source) return std::unexpected(unprepared(source.error()));
    // The flags carry no O_CREAT, so the staging file has to exist already; O_TRUNC drops whatever
    // an earlier attempt left in it.
    auto target = file_ops::open_file(temp, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (!target) return std::unexpected(unprepared(target.error()));
    if (auto copied = file_ops::copy_bytes(source->fd.get(), target->get(), source->size); !copied)
        return std::unexpected(unprepared(copied.error()));
    // Closed by hand because a write error can surface only at close, and must fail the step
    // before the file is verified.
    if (auto closed = file_ops::close_file(*target); !closed) return std::unexpected(unprepared(closed.error()));
    return {};
}

// Hashes the staged copy rather than the source, so damage to the stored file and damage during
// the copy are both caught. An item whose id has no recorded digest is refused, not let through.
std::expected<void, std::string> ReceivedFileStep::verify(const PlanItem& item, const std::filesystem::path& temp) {
    const auto expected = expected_digests_.find(item.id);
    if (expected == expected_digests_.end()) return std::unexpected(step_text("backend.link.transfers.thisFileHasNo"));
    const auto read = digest_file(temp);
    if (!read) return std::unexpected(step_text("backend.link.transfers.couldNotVerifyFile", read.error()));
    if (read->digest != expected->second)
        return std::unexpected(step_text("backend.link.transfers.fileArrivedAlteredAnd"));
    return {};
}

std::expected<void, std::string> ReceivedFileStep::commit(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.destination) return std::unexpected(step_text("backend.link.transfers.thisItemHasNo2"));
    // `check` saw the name free only at that moment; asking for no replacement here covers a file
    // that has taken the name since.
    auto published = publish_item_result(item, temp, ReplaceExisting::No);
    if (published) return {};
    return std::unexpected(
        publish_failure_text(published.error(), {.folder = "backend.link.transfers.couldNotPrepareFolder",
                                                 .taken = "backend.link.transfers.fileWithThisName2",
                                                 .publish = "backend.link.transfers.couldNotSaveTo"}));
}

}  // namespace zelvo::apps::link
