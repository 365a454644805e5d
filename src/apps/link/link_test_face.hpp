#pragma once
// What a phone would bring into the link, put in by the tests: nothing in the hub reaches
// these lists.
#include <utility>

#include "apps/link/link_state.hpp"

namespace zelvo::apps::link {

struct TransferRegistryTestFace {
    static void arrive(LinkState& state, InboundTransfer transfer) {
        const std::uint64_t id = transfer.transfer_id;
        state.transfers_.inbound_.lock_ignoring_poison()->insert_or_assign(id, std::move(transfer));
    }
    static void receive(LinkState& state, ReceivedFile file) {
        state.transfers_.received_.lock_ignoring_poison()->push_back(std::move(file));
    }
    static void deliver(LinkState& state, ReceivedPayload payload) {
        state.payloads_.lock_ignoring_poison()->push_back(std::move(payload));
    }
    static void poison_transfers(LinkState& state) {
        state.transfers_.offers_.poison_for_test();
        state.transfers_.inbound_.poison_for_test();
        state.transfers_.received_.poison_for_test();
    }
};

}  // namespace zelvo::apps::link
