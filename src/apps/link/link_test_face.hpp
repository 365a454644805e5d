#pragma once
// What a phone would bring into the link, put in by the tests: nothing in the hub reaches
// these lists. The link's tests use the struct; a test of zelvo's own window gets a received
// file through zelvo's environment, which only the test tree reads (the webview automation
// switch); elsewhere the variable is ignored.
//
//   ZELVO_SIM_LINK_RECEIVED   a file the link lists as received whole from a phone, under its
//                             own name and with its bytes' digest
#include <utility>

#include "apps/link/link_state.hpp"

namespace zelvo::apps::link {

// Lists the file ZELVO_SIM_LINK_RECEIVED names as received (start-up calls it); does nothing
// outside the test tree, without the variable or when the file cannot be read (logged).
void put_in_simulated_arrival(LinkState& state);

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
