// The overview and the transfer status over what the test face puts in: received files in
// list order, only the unfinished transfers that still lack bytes, and the payloads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/link/link_fixture.hpp"
#include "apps/link/link_test_face.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"

namespace zelvo::apps::link::testing {
namespace {

// Puts received files, transfers and payloads straight into the fixture's state through
// TransferRegistryTestFace, then reads them back through status() and overview(). The first test
// checks which transfers are listed and in what order, their JSON form, and abandoning. The second
// writes the trusted list to the store before asking for the overview, and poisons the state as
// its last step, because overview() refuses from then on.
TEST_F(LinkStateTest, TheStatusListsReceivedFilesAndOnlyTransfersStillArriving) {
    // Id 8 goes in before id 2, so complete[0] being 8 shows arrival order and not id order.
    TransferRegistryTestFace::receive(state, {.transfer_id = 8, .name = "b.pdf", .bytes = 3, .digest = "d8"});
    TransferRegistryTestFace::receive(state, {.transfer_id = 2, .name = "a.pdf", .bytes = 1, .digest = "d2"});
    struct Arriving {
        std::uint64_t id;
        std::uint64_t received;
        bool finished;
        bool ended;
    };
    // Transfers 7 and 4 lack bytes and must be listed. The others each drop out for one reason: 5
    // has all 10 expected bytes, 6 is finished, 9 has ended. Transfer 5 is still below its 12
    // declared bytes, so what counts as lacking is measured against expected_bytes.
    for (const Arriving& a : std::vector<Arriving>{{7, 5, false, false},
                                                   {4, 1, false, false},
                                                   {5, 10, false, false},
                                                   {6, 2, true, false},
                                                   {9, 2, false, true}})
        TransferRegistryTestFace::arrive(state, {.transfer_id = a.id,
                                                 .name = "t" + std::to_string(a.id),
                                                 .declared_bytes = 12,
                                                 .expected_bytes = 10,
                                                 .received_bytes = a.received,
                                                 .finished = a.finished,
                                                 .ended = a.ended});
    const auto status = state.transfers().status();
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(status->complete.size(), 2U);
    EXPECT_EQ(status->complete[0].transfer_id, 8U);
    std::vector<std::uint64_t> incomplete;
    for (const IncompleteTransfer& each : status->incomplete) incomplete.push_back(each.transfer_id);
    // Transfer 7 was put in before 4, so the unfinished ones come back by ascending id, unlike the
    // received files.
    EXPECT_EQ(incomplete, (std::vector<std::uint64_t>{4, 7}));
    EXPECT_EQ(status->incomplete[0].declared_bytes, 12U);
    EXPECT_EQ(status->incomplete[0].notice,
              "This transfer was interrupted. What arrived was not saved as a file and "
              "can be resumed while the session is open.");
    // The stored path is never written.
    EXPECT_EQ(json::write_compact(json::to_value(status->complete[1])).value(),
              R"({"transferId":2,"name":"a.pdf","bytes":1,"digest":"d2","risky":false})");

    // Abandoning an unknown transfer is no failure.
    EXPECT_TRUE(state.transfers().abandon(4).has_value());
    // The first call already removed 4, so this one meets an unknown id and still succeeds.
    EXPECT_TRUE(state.transfers().abandon(4).has_value());
    EXPECT_EQ(state.transfers().status()->incomplete.size(), 1U);
}

TEST_F(LinkStateTest, TheOverviewGathersEveryPartAndReloadsTheTrustedList) {
    // The second record has two fields where the first has three. The overview below lists Ana
    // alone, so a short record is left out without failing the rest.
    ASSERT_TRUE(
        state.store()
            .save_collection("trusted", 0, {json::Value::array({"a1", "Ana", 1}), json::Value::array({"b2", "Bia"})})
            .has_value());
    const OpenedSession opened = open();
    TransferRegistryTestFace::deliver(state, {.payload_id = 1, .kind = PayloadKind::Link, .content = "https://x"});
    const auto overview = state.overview();
    ASSERT_TRUE(overview.has_value()) << refusal(overview);
    ASSERT_EQ(overview->sessions.size(), 1U);
    EXPECT_EQ(overview->sessions[0].session_id, opened.session_id);
    ASSERT_EQ(overview->trusted.size(), 1U);
    EXPECT_EQ(overview->trusted[0].display_name, "Ana");
    EXPECT_EQ(overview->payloads.size(), 1U);
    EXPECT_FALSE(overview->destination_chosen);
    EXPECT_EQ(overview->control.generation, 1U);
    EXPECT_EQ(overview->scopes, (std::vector<LinkScope>{LinkScope::Transfer, LinkScope::Present}));
    EXPECT_EQ(overview->guarantees.size(), 5U);
    ASSERT_TRUE(state.set_destination(data.path()).has_value());
    EXPECT_TRUE(state.overview()->destination_chosen);

    // overview() can report the refusal, but payload_snapshot() returns a plain list, so it
    // answers with an empty one even though a payload was delivered above.
    state.poison_for_test();
    EXPECT_EQ(refusal(state.overview()), "The internal state of Zelvo became unavailable.");
    EXPECT_EQ(state.payload_snapshot(), std::vector<ReceivedPayload>{});
}

}  // namespace
}  // namespace zelvo::apps::link::testing
