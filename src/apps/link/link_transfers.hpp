#pragma once
// What the link holds of files moving between the hub and phones: the offers made to a
// paired device, the transfers still arriving and the files received whole, waiting to be
// saved, with the plan step that saves them. All of it lives in memory only and starts
// empty; nothing in the hub fills the inbound side (no phone can reach a session), the test
// tree does through its face. Each of the three has its own lock and no operation holds two.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "apps/link/link_error.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_table.hpp"
#include "core/poisonable.hpp"

namespace zelvo::apps::link {

// An offer's state: made "offered"; only cancelling changes it here, the others are the
// exchange with the phone's to set.
enum class TransferState : std::uint8_t { Offered, Accepted, Declined, Cancelled, Completed, PartiallyCompleted };
constexpr auto json_enum(json::For<TransferState>) {
    using enum TransferState;
    return json::enum_names<TransferState>({{Offered, "offered"},
                                            {Accepted, "accepted"},
                                            {Declined, "declined"},
                                            {Cancelled, "cancelled"},
                                            {Completed, "completed"},
                                            {PartiallyCompleted, "partially_completed"}});
}

// One offered file as it was read when the offer was made; `source` is never shown.
struct OfferItem {
    std::uint64_t item_id = 0;  // from 1, in the order of the tokens
    std::string name{};         // the safe form of the file's name
    std::uint64_t bytes = 0;
    std::string digest{};  // lowercase hexadecimal SHA-256
    std::uint64_t sent_bytes = 0;
    std::filesystem::path source{};
    friend bool operator==(const OfferItem&, const OfferItem&) = default;
};
constexpr auto json_record(json::For<OfferItem>) {
    using json::field;
    return json::record("LinkOfferItem", field("itemId", &OfferItem::item_id), field("name", &OfferItem::name),
                        field("bytes", &OfferItem::bytes), field("digest", &OfferItem::digest),
                        field("sentBytes", &OfferItem::sent_bytes));
}

// The session and device are kept as the request named them.
struct TransferOffer {
    std::uint64_t offer_id = 0;
    std::string session_id{};
    std::string device_id{};
    std::vector<OfferItem> items{};
    std::uint64_t total_bytes = 0;  // saturating
    TransferState state = TransferState::Offered;
    friend bool operator==(const TransferOffer&, const TransferOffer&) = default;
};
constexpr auto json_record(json::For<TransferOffer>) {
    using json::field;
    using O = TransferOffer;
    return json::record("LinkTransferOffer", field("offerId", &O::offer_id), field("sessionId", &O::session_id),
                        field("deviceId", &O::device_id), field("items", &O::items),
                        field("totalBytes", &O::total_bytes), field("state", &O::state));
}

// A transfer arriving from a phone, with the partial file that holds what has arrived.
struct InboundTransfer {
    std::uint64_t transfer_id = 0;
    std::string device_id{};
    std::string name{};
    std::filesystem::path partial_path{};
    std::string source_digest{};  // lowercase hexadecimal SHA-256, as the sender announced it
    std::uint64_t declared_bytes = 0;
    std::uint64_t expected_bytes = 0;
    std::uint64_t received_bytes = 0;
    std::uint64_t next_index = 0;
    bool finished = false;
    bool ended = false;
};

// A file received whole; `stored_path` holds its bytes and is never shown.
struct ReceivedFile {
    std::uint64_t transfer_id = 0;
    std::string name{};
    std::uint64_t bytes = 0;
    std::string digest{};  // lowercase hexadecimal SHA-256
    bool risky = false;
    std::filesystem::path stored_path{};
    friend bool operator==(const ReceivedFile&, const ReceivedFile&) = default;
};
constexpr auto json_record(json::For<ReceivedFile>) {
    using json::field;
    return json::record("LinkReceivedFile", field("transferId", &ReceivedFile::transfer_id),
                        field("name", &ReceivedFile::name), field("bytes", &ReceivedFile::bytes),
                        field("digest", &ReceivedFile::digest), field("risky", &ReceivedFile::risky));
}

struct IncompleteTransfer {
    std::uint64_t transfer_id = 0;
    std::string name{};
    std::uint64_t received_bytes = 0;
    std::uint64_t declared_bytes = 0;
    std::string notice{};
    friend bool operator==(const IncompleteTransfer&, const IncompleteTransfer&) = default;
};
constexpr auto json_record(json::For<IncompleteTransfer>) {
    using json::field;
    using I = IncompleteTransfer;
    return json::record("LinkIncompleteTransfer", field("transferId", &I::transfer_id), field("name", &I::name),
                        field("receivedBytes", &I::received_bytes), field("declaredBytes", &I::declared_bytes),
                        field("notice", &I::notice));
}

struct TransferStatus {
    std::vector<ReceivedFile> complete{};          // list order
    std::vector<IncompleteTransfer> incomplete{};  // ascending transfer id
    friend bool operator==(const TransferStatus&, const TransferStatus&) = default;
};
constexpr auto json_record(json::For<TransferStatus>) {
    return json::record("LinkTransferStatus", json::field("complete", &TransferStatus::complete),
                        json::field("incomplete", &TransferStatus::incomplete));
}

// The size and lowercase hexadecimal SHA-256 of a regular file (links followed), read in
// pieces of 256 KiB, so a file of any size is hashed in bounded memory.
struct FileDigest {
    std::uint64_t bytes = 0;
    std::string digest{};
};
[[nodiscard]] std::expected<FileDigest, std::error_code> digest_file(const std::filesystem::path& path);

class TransferRegistry {
public:
    // Offer ids start at 1 and are never reused, even by an offer that was not stored.
    [[nodiscard]] std::uint64_t take_offer_id() { return next_offer_id_.fetch_add(1); }
    [[nodiscard]] LinkResult<void> store_offer(TransferOffer offer);
    // TransferGone when no offer has the id.
    [[nodiscard]] LinkResult<TransferOffer> offer(std::uint64_t offer_id);
    // Cancelled from any state, cancelled included; the offer stays.
    [[nodiscard]] LinkResult<TransferOffer> cancel_offer(std::uint64_t offer_id);

    // The received files, then the transfers neither finished nor ended that still lack
    // bytes, each list read under its own lock.
    [[nodiscard]] LinkResult<TransferStatus> status();
    // Drops the transfer and deletes its partial file (a failed delete is ignored); an
    // unknown id is no failure.
    [[nodiscard]] LinkResult<void> abandon(std::uint64_t transfer_id);
    // The device's inbound transfers, ascending; empty when the lock is poisoned.
    [[nodiscard]] std::vector<std::uint64_t> inbound_ids_for_device(std::string_view device_id);
    // The chunk an interrupted transfer goes on from, when the sender's digest (in any case)
    // is still the one it announced. The transfer is not changed.
    [[nodiscard]] LinkResult<std::uint64_t> resume_point(std::uint64_t transfer_id, std::string_view source_digest);

    // A copy of the received files; empty when their lock is poisoned.
    [[nodiscard]] std::vector<ReceivedFile> received_files_snapshot();
    // Removes the first received file of the transfer from the list; TransferGone when none.
    [[nodiscard]] LinkResult<ReceivedFile> take_received_file(std::uint64_t transfer_id);

private:
    friend struct TransferRegistryTestFace;

    Poisonable<std::map<std::uint64_t, TransferOffer>> offers_;
    std::atomic<std::uint64_t> next_offer_id_{1};
    Poisonable<std::map<std::uint64_t, InboundTransfer>> inbound_;
    Poisonable<std::vector<ReceivedFile>> received_;
};

// The plan step that saves received files: the stored file copied into the staging file, its
// digest checked against the one recorded when it arrived, then published under a name that
// is never replaced. An item's id is its transfer id; its source is the stored file.
class ReceivedFileStep final : public PlanExecutor {
public:
    explicit ReceivedFileStep(std::map<std::uint64_t, std::string> expected_digests)
        : expected_digests_(std::move(expected_digests)) {}
    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;

private:
    std::map<std::uint64_t, std::string> expected_digests_;
};

}  // namespace zelvo::apps::link
