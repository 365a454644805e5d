#include "apps/link/link_transfers.hpp"

#include <string_view>
#include <system_error>

#include "core/result.hpp"

namespace zelvo::apps::link {
namespace {

constexpr std::string_view incomplete_notice =
    "Esta transferência ficou a meio. O que chegou não foi guardado como ficheiro e pode ser retomado enquanto a "
    "sessão estiver aberta.";

}  // namespace

LinkResult<TransferStatus> TransferRegistry::status() {
    TransferStatus status;
    {
        const auto received = TRY_MAP(received_.lock(), LinkError::from);
        status.complete = *received;
    }
    const auto inbound = TRY_MAP(inbound_.lock(), LinkError::from);
    for (const auto& [id, transfer] : *inbound)
        if (!transfer.finished && !transfer.ended && transfer.received_bytes < transfer.expected_bytes)
            status.incomplete.push_back(IncompleteTransfer{.transfer_id = id,
                                                           .name = transfer.name,
                                                           .received_bytes = transfer.received_bytes,
                                                           .declared_bytes = transfer.declared_bytes,
                                                           .notice = std::string(incomplete_notice)});
    return status;
}

LinkResult<void> TransferRegistry::abandon(std::uint64_t transfer_id) {
    auto inbound = TRY_MAP(inbound_.lock(), LinkError::from);
    const auto found = inbound->find(transfer_id);
    if (found == inbound->end()) return {};
    std::error_code ignored;
    std::filesystem::remove(found->second.partial_path, ignored);
    inbound->erase(found);
    return {};
}

std::vector<std::uint64_t> TransferRegistry::inbound_ids_for_device(std::string_view device_id) {
    std::vector<std::uint64_t> ids;
    if (const auto inbound = inbound_.lock())
        for (const auto& [id, transfer] : **inbound)
            if (transfer.device_id == device_id) ids.push_back(id);
    return ids;
}

}  // namespace zelvo::apps::link
