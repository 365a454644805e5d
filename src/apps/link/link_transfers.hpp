#pragma once
// What the link holds of files moving between the hub and phones: the transfers still
// arriving and the files received whole, waiting to be saved. All of it lives in memory only
// and starts empty; nothing in the hub fills it (no phone can reach a session), the test
// tree does through its face. Each list has its own lock and no operation holds both.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apps/link/link_error.hpp"
#include "core/json_table.hpp"
#include "core/poisonable.hpp"

namespace zelvo::apps::link {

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

class TransferRegistry {
public:
    // The received files, then the transfers neither finished nor ended that still lack
    // bytes, each list read under its own lock.
    [[nodiscard]] LinkResult<TransferStatus> status();
    // Drops the transfer and deletes its partial file (a failed delete is ignored); an
    // unknown id is no failure.
    [[nodiscard]] LinkResult<void> abandon(std::uint64_t transfer_id);
    // The device's inbound transfers, ascending; empty when the lock is poisoned.
    [[nodiscard]] std::vector<std::uint64_t> inbound_ids_for_device(std::string_view device_id);

private:
    friend struct TransferRegistryTestFace;

    Poisonable<std::map<std::uint64_t, InboundTransfer>> inbound_;
    Poisonable<std::vector<ReceivedFile>> received_;
};

}  // namespace zelvo::apps::link
