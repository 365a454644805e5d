// Received payloads and handoffs: the actions (only save marks anything; copy and open are
// refused with their fixed texts), forgetting, closing their session, a payload written as a file through its
// one-item plan on a real folder, the tickets that record a forward, and the received files
// the intent bus offers through the link's port.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apps/link/link_fixture.hpp"
#include "apps/link/link_test_face.hpp"
#include "apps/shared/intent/intent_offers.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"

namespace zelvo::apps::link::testing {
namespace {

using zelvo::testing::read_text;
using zelvo::testing::write_text;

// Follows received payloads from delivery to their end: acted on, forgotten, planned and confirmed
// as a file, or dropped with their session. Saving takes two calls, plan_save_payload and then
// confirm_save_payload with the plan's id and revision, and several tests change the payload, the
// folder or the clock between the two. The session tests move hub_clock past the inactivity limit,
// while the forward test uses link_clock for the ticket times. The last test reaches the same
// state through the intent bus.
constexpr std::string_view content_gone = "This content is no longer saved.";
constexpr std::string_view bad_name = "The received name cannot be used as a file. Nothing was saved.";

// The one item's outcome of a payload plan's run, or the run's refusal.
std::string outcome_of(const LinkResult<PlanRunReport>& report) {
    // A payload plan has one item, so the first outcome tells the whole run. at() throws on an
    // empty report instead of reading past its end.
    return report ? outcome_text(report->items.at(0)) : text_of(report.error());
}

// Starts each test with a chosen destination and three payloads: 1 is a short text, 2 a link with
// empty content, 3 a photo. None of them names a session, so the tests on this fixture do not
// depend on one being open.
class LinkPayloadTest : public LinkStateTest {
protected:
    zelvo::testing::TempDir destination;

    void SetUp() override {
        ASSERT_TRUE(state.set_destination(destination.path()).has_value());
        TransferRegistryTestFace::deliver(state, {.payload_id = 1, .kind = PayloadKind::Text, .content = "olá\n"});
        TransferRegistryTestFace::deliver(state, {.payload_id = 2, .kind = PayloadKind::Link, .content = ""});
        TransferRegistryTestFace::deliver(state, {.payload_id = 3, .kind = PayloadKind::Photo, .content = "jpg"});
    }

    // The plan's one outcome after planning and confirming, with its text.
    std::string plan_and_confirm(std::uint64_t id, std::string_view file_name) {
        // A refused plan comes back as its text, so a caller comparing with "done" sees the reason
        // whichever of the two calls refused.
        const auto planned = state.plan_save_payload(id, file_name);
        if (!planned) return text_of(planned.error());
        return outcome_of(state.confirm_save_payload(planned->plan.id, planned->plan.revision));
    }
};

TEST_F(LinkPayloadTest, OnlySavingMarksAPayloadAndForgettingRemovesIt) {
    const std::string copy =
        "Zelvo Link does not write to the clipboard. Copy the text from here, or use Zelvo Copy & Paste.";
    const std::string open =
        "Zelvo Link never opens what you received. The link is here for you to read and open "
        "yourself, if you want.";
    // No payload 99 exists, yet the answer is the copy text and not that the content is gone:
    // copying is refused without regard to the id. Saving the same id below does look it up.
    EXPECT_EQ(refusal(state.payload_action(99, PayloadAction::Copy)), copy);
    EXPECT_EQ(refusal(state.payload_action(1, PayloadAction::Open)), open);
    EXPECT_EQ(refusal(state.payload_action(99, PayloadAction::Save)), content_gone);
    EXPECT_EQ(refusal(state.payload_action(1, PayloadAction::Save)), "(ok)");
    // Saving a payload that is already marked succeeds again, whereas forgetting one twice is
    // refused the second time.
    EXPECT_EQ(refusal(state.payload_action(1, PayloadAction::Save)), "(ok)");
    EXPECT_EQ(refusal(state.forget_payload(2)), "(ok)");
    EXPECT_EQ(refusal(state.forget_payload(2)), content_gone);
    const std::vector<ReceivedPayload> payloads = state.payload_snapshot();
    // Payload 2 was forgotten, so payload 3 moves up to index 1, still unmarked.
    ASSERT_EQ(payloads.size(), 2U);
    EXPECT_TRUE(payloads[0].acted);
    EXPECT_EQ(payloads[1].payload_id, 3U);
    EXPECT_FALSE(payloads[1].acted);
}

TEST_F(LinkPayloadTest, APayloadIsWrittenAsAFileUnderAFreeSafeName) {
    write_text(destination / "notes.txt", "earlier");
    // Only the last part of the received name is used, so "pasta/../notes.txt" becomes
    // "notes.txt". That name is taken in the destination, which gives "notes (2).txt".
    const auto planned = state.plan_save_payload(1, "pasta/../notes.txt");
    ASSERT_TRUE(planned.has_value()) << refusal(planned);
    ASSERT_EQ(planned->plan.items.size(), 1U);
    EXPECT_EQ(planned->plan.items[0].label, "notes (2).txt");
    EXPECT_EQ(planned->plan.items[0].destination_label, "notes (2).txt");
    // The size is in bytes, not characters: "olá\n" has four characters, but the á takes two bytes
    // in UTF-8, which makes 5.
    EXPECT_EQ(planned->total_bytes, 5U);
    EXPECT_EQ(planned->actionable_count, 1U);
    const auto report = state.confirm_save_payload(planned->plan.id, planned->plan.revision);
    ASSERT_TRUE(report.has_value()) << refusal(report);
    EXPECT_EQ(report->items.at(0).outcome, OutcomeKind::Done);
    EXPECT_EQ(read_text(destination / "notes (2).txt"), "olá\n");
    EXPECT_EQ(read_text(destination / "notes.txt"), "earlier");
    // The run leaves nothing behind in the inbound folder once the file is in the destination.
    EXPECT_TRUE(std::filesystem::is_empty(state.inbound_folder()));
    // The payload stays, unmarked; confirming again replaces nothing.
    EXPECT_FALSE(state.payload_snapshot()[0].acted);
    // The target was fixed when the plan was made. The first run created "notes (2).txt", so the
    // second finds it there and skips the item instead of moving on to "notes (3).txt".
    const auto again = state.confirm_save_payload(planned->plan.id, planned->plan.revision);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->items.at(0).message,
              "A file with this name already exists at the destination. Nothing was replaced.");

    // An empty content is an empty file.
    EXPECT_EQ(state.plan_save_payload(2, "link.url")->total_bytes, 0U);
    EXPECT_EQ(plan_and_confirm(2, "link.url"), "done");
    EXPECT_EQ(read_text(destination / "link.url"), "");
}

TEST_F(LinkPayloadTest, WhatChangedBetweenPlanningAndConfirmingFailsOrSkipsTheItem) {
    // Each name fails in its own way: the first is empty, "nul" and "COM3.txt" are device names
    // reserved by Windows, in lower case and with an extension, and "pasta/" has nothing after its
    // last separator. The refusal comes at planning, before any file is touched.
    for (const std::string name : {"", "nul", "COM3.txt", "pasta/"})
        EXPECT_EQ(refusal(state.plan_save_payload(1, name)), bad_name) << name;
    EXPECT_EQ(refusal(state.plan_save_payload(9, "a.txt")), content_gone);

    // Both plans are made while everything is still in order. The payload is then forgotten and
    // the other name is taken, so the run has to look again at what the plans relied on.
    const auto forgotten = state.plan_save_payload(3, "photo.jpg");
    const auto taken = state.plan_save_payload(1, "taken.txt");
    ASSERT_TRUE(forgotten && taken);
    ASSERT_TRUE(state.forget_payload(3).has_value());
    write_text(destination / "taken.txt", "someone else's");
    // Lost content is a failure of the item, while a taken name below is a skip. In both cases the
    // run itself succeeds and the outcome sits on its item.
    EXPECT_EQ(outcome_of(state.confirm_save_payload(forgotten->plan.id, forgotten->plan.revision)),
              "failed: This content is no longer saved.");
    EXPECT_EQ(outcome_of(state.confirm_save_payload(taken->plan.id, taken->plan.revision)),
              "skipped: A file with this name already exists at the destination. Nothing was replaced.");
    EXPECT_EQ(read_text(destination / "taken.txt"), "someone else's");
    EXPECT_FALSE(std::filesystem::exists(destination / "photo.jpg"));

    // The destination's folder is not made again.
    const auto planned = state.plan_save_payload(1, "late.txt");
    ASSERT_TRUE(planned.has_value());
    // With the whole folder gone, the run must fail with the system's message for a missing path.
    // Creating the folder again would write to a place that the user may have removed on purpose.
    std::filesystem::remove_all(destination.path());
    EXPECT_EQ(outcome_of(state.confirm_save_payload(planned->plan.id, planned->plan.revision)),
              "failed: Could not save to the destination: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(destination.path()));
    std::filesystem::create_directories(destination.path());
}

TEST_F(LinkStateTest, ClosingASessionForgetsThePayloadsThatCameThroughIt) {
    const OpenedSession first = open();
    const OpenedSession second = open();
    // The payloads of the two sessions are interleaved, so dropping 1 and 3 while keeping 2 shows
    // that they are picked by session and not by position.
    for (const auto& [id, session] : std::vector<std::pair<std::uint64_t, std::string>>{
             {1, first.session_id}, {2, second.session_id}, {3, first.session_id}})
        TransferRegistryTestFace::deliver(state, {.payload_id = id, .session_id = session});
    ASSERT_TRUE(state.close_session(first.session_id).has_value());
    const std::vector<ReceivedPayload> left = state.payload_snapshot();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].payload_id, 2U);
}

TEST_F(LinkStateTest, ASessionTheHubClosesForInactivityTakesItsPayloads) {
    const OpenedSession idle = open();
    hub_clock->advance_ms(1'000'000);
    const OpenedSession active = open();
    for (const auto& [id, session] : std::vector<std::pair<std::uint64_t, std::string>>{
             {1, idle.session_id}, {2, active.session_id}, {3, idle.session_id}})
        TransferRegistryTestFace::deliver(state, {.payload_id = id, .session_id = session});
    // The idle session is now 1,000,000 + 800,001 = 1,800,001 ms old, one past its 1,800,000 ms
    // half hour. The active one has had 800,001 ms.
    hub_clock->advance_ms(800'001);  // the first session's half hour has passed, not the second's
    // The test asks for nothing between the clock's jump and this snapshot, so the snapshot must
    // already reflect the closing without sessions() being called first.
    const std::vector<ReceivedPayload> left = state.payload_snapshot();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].payload_id, 2U);
    EXPECT_EQ(state.sessions()->size(), 1U);
}

// Nothing lists the payloads after the hub closed their session for inactivity: a save is
// neither planned nor run, and the payload cannot be marked saved.
TEST_F(LinkStateTest, APayloadOfASessionClosedWhileIdleCannotBeSavedUnlisted) {
    zelvo::testing::TempDir destination;
    ASSERT_TRUE(state.set_destination(destination.path()).has_value());
    const OpenedSession idle = open();
    TransferRegistryTestFace::deliver(
        state, {.payload_id = 1, .kind = PayloadKind::Text, .session_id = idle.session_id, .content = "olá\n"});
    TransferRegistryTestFace::deliver(
        state, {.payload_id = 2, .kind = PayloadKind::Text, .session_id = idle.session_id, .content = "adeus\n"});
    const auto planned = state.plan_save_payload(1, "early.txt");
    ASSERT_TRUE(planned.has_value()) << refusal(planned);
    hub_clock->advance_ms(1'800'001);
    // Confirming is the first call after the session's time ran out. The plan was made while the
    // payload was still there, so holding a plan does not keep its content alive.
    EXPECT_EQ(outcome_of(state.confirm_save_payload(planned->plan.id, planned->plan.revision)),
              "failed: This content is no longer saved.");
    // Payload 2 had no plan before the session ran out, which covers planning and marking as well
    // as the confirmation above.
    EXPECT_EQ(refusal(state.plan_save_payload(2, "late.txt")), content_gone);
    EXPECT_EQ(refusal(state.payload_action(2, PayloadAction::Save)), content_gone);
    EXPECT_FALSE(std::filesystem::exists(destination / "early.txt"));
}

TEST_F(LinkStateTest, AForwardIsATicketThatIsNeverDelivered) {
    const std::string blocker =
        "Forwarding to another Zelvo app is waiting for the Editor's PDF mode and the integration between apps. The "
        "file is saved and you can open it yourself.";
    EXPECT_EQ(refusal(state.forward_photo(7, LinkHandoffTarget::House)), "This transfer no longer exists.");
    // No file is written at this stored path, and the forward below still succeeds: a ticket
    // records the transfer and does not need its bytes.
    TransferRegistryTestFace::receive(state, {.transfer_id = 7, .name = "scan.pdf", .stored_path = data / "t7"});
    link_clock->advance_ms(40);
    const auto first = state.forward_photo(7, LinkHandoffTarget::House);
    ASSERT_TRUE(first.has_value()) << refusal(first);
    // The ticket takes the transfer's id as its own and the link clock's time, 40. It stays
    // undelivered and carries the blocker sentence for the user.
    EXPECT_EQ(*first, (HandoffTicket{.ticket_id = 7,
                                     .transfer_id = 7,
                                     .name = "scan.pdf",
                                     .target = LinkHandoffTarget::House,
                                     .created_ms = 40,
                                     .delivered = false,
                                     .blocker = blocker}));
    link_clock->advance_ms(5);
    ASSERT_TRUE(state.forward_photo(7, LinkHandoffTarget::EditorPdf).has_value());
    const std::vector<HandoffTicket> tickets = state.handoff_snapshot();
    // A second forward of the same file adds a ticket and does not replace the first. Both have
    // ticket_id 7, so target and time tell them apart: this one was made at 40 + 5 = 45.
    ASSERT_EQ(tickets.size(), 2U);
    EXPECT_EQ(tickets[1].ticket_id, 7U);
    EXPECT_EQ(tickets[1].created_ms, 45U);
    EXPECT_EQ(json::to_value(tickets[1]).dump(),
              R"({"ticketId":7,"transferId":7,"name":"scan.pdf","target":"editor_pdf","createdMs":45,)"
              R"("delivered":false,"blocker":")" +
                  blocker + R"("})");

    state.poison_for_test();
    EXPECT_EQ(state.handoff_snapshot(), std::vector<HandoffTicket>{});
    EXPECT_EQ(refusal(state.forward_photo(7, LinkHandoffTarget::House)),
              "The internal state of Zelvo became unavailable.");
    // No payload 1 was delivered in this test, yet the refusal is about the internal state and not
    // about missing content, so the state is checked before the payload is looked up.
    EXPECT_EQ(refusal(state.payload_action(1, PayloadAction::Save)), "The internal state of Zelvo became unavailable.");
}

TEST_F(LinkStateTest, ThePhotoOfferOfTheIntentBusTakesAFileTheLinkReceived) {
    TransferRegistryTestFace::receive(state, {.transfer_id = 4, .name = "a.jpg", .stored_path = data / "t4.jpg"});
    TransferRegistryTestFace::receive(state, {.transfer_id = 9, .name = "b.jpg", .stored_path = data / "t9.jpg"});
    IntentBus bus{std::make_shared<ManualClock>(0)};
    // The pointer shares ownership with an empty shared_ptr, so it refers to the fixture's state
    // without owning it and will not delete it. The state must therefore outlive these apps.
    const IntentApps apps{.link = std::shared_ptr<LinkIntentPort>(std::shared_ptr<void>(), &state)};
    const auto offered = offer_photo(bus, apps, {9});
    ASSERT_TRUE(offered.has_value()) << render(offered.error());
    // The offer's label is the file name of the stored path, "t9.jpg", and not the received name
    // "b.jpg".
    EXPECT_EQ(json::to_value(offered.value())["offer"]["items"][0]["label"], "t9.jpg");
    EXPECT_EQ(render(offer_photo(bus, apps, {5}).error()), "This transfer does not exist in this session.");
}

}  // namespace
}  // namespace zelvo::apps::link::testing
