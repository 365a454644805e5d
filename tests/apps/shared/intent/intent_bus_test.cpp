// The intent bus: offers and their checks, answers by the right party, lazy expiry, the
// pending limit, purging, the editor-export registry, labels and folder collection.
#include <algorithm>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "apps/shared/intent/intent.hpp"
#include "intents_support.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps {
namespace {

using ::testing::ElementsAre;
using testing::english;
using testing::english_key;
using testing::HoldsError;
using testing::HoldsValue;
using ::testing::IsEmpty;

// Tests the IntentBus on its own, along with the helpers that make labels and collect folder
// paths. Proposals start as Offered and leave that state once, by acceptance, refusal or expiry,
// and most checks look at who may cause that and what the others then see. A manual clock starting
// at 1,000,000 ms makes the expiry limits exact to the millisecond. Paths such as /data/a.pdf are
// plain text to the bus and need not exist; only the export registry tests look at the disk.
IntentItem file(const std::string& name) { return IntentFile{name, "/data/" + name, false}; }
IntentItem folder(const std::string& name) { return IntentFile{name, "/data/" + name, true}; }
// The party inside is House even when a test offers the reference as Agenda or Focus. Those offers
// succeed, so the bus does not compare a reference's party with the app that offers it.
IntentItem reference(const std::string& id) {
    return RecordReference{IntentParty::House, id, 3, 1, "label " + id, "d"};
}

// Numbers the items from item0, so no two in a list are equal. Passing file, folder or reference
// chooses the payload, and the count places a list exactly at or just over a limit.
std::vector<IntentItem> repeat(IntentItem (*make)(const std::string&), std::size_t count) {
    std::vector<IntentItem> items;
    for (std::size_t i = 0; i < count; ++i) items.push_back(make("item" + std::to_string(i)));
    return items;
}

// Builds the whole expected error, since the matchers compare complete errors and not only codes.
// Fields that are not named keep their default values.
IntentError wrong_party(IntentKind kind, IntentParty party) {
    return {.code = IntentError::Code::WrongParty, .kind = kind, .party = party};
}
IntentError not_offered(IntentState state) { return {.code = IntentError::Code::NotOffered, .state = state}; }
IntentError not_found() { return IntentError::of(IntentError::Code::NotFound); }

// The clock is declared before the bus because the bus is constructed from it. Tests move time
// through the same shared clock the bus reads.
class BusTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'000'000);
    IntentBus bus{clock};

    std::string offer(IntentParty source, IntentKind kind, std::vector<IntentItem> items) {
        auto view = bus.offer(source, kind, std::move(items));
        EXPECT_TRUE(view.has_value()) << (view ? "" : view.error().describe());
        return view ? view->intent_id : std::string();
    }
    std::string offer_documents() { return offer(IntentParty::Files, IntentKind::PrepareDocuments, {file("a.pdf")}); }
};

TEST_F(BusTest, OfferChecksRunInOrderAndStoreNothingOnFailure) {
    // Where a row breaks two rules, its expected error shows which check runs first: the opening
    // row has both a wrong source and an empty list, and the source wins. The size rows go one
    // over each limit, with 25 files against 24, 2 folders against 1 and 201 references against
    // 200.
    const struct {
        const char* name;
        IntentParty source;
        IntentKind kind;
        std::vector<IntentItem> items;
        IntentError error;
        std::string text;
    } cases[] = {
        {"wrong source before empty list",
         IntentParty::Editor,
         IntentKind::PrepareDocuments,
         {},
         IntentError::cannot_propose(IntentKind::PrepareDocuments, IntentParty::Editor),
         "This app cannot propose this handoff."},
        {"empty list",
         IntentParty::Files,
         IntentKind::PrepareDocuments,
         {},
         IntentError::of(IntentError::Code::NoItems),
         "Select at least one item before proposing a handoff."},
        {"25 documents",
         IntentParty::Files,
         IntentKind::PrepareDocuments,
         repeat(file, 25),
         {.code = IntentError::Code::TooManyItems, .maximum = 24},
         "This handoff can include a maximum of 24 items."},
        {"two folders",
         IntentParty::Files,
         IntentKind::AddFolderToPlan,
         repeat(folder, 2),
         {.code = IntentError::Code::TooManyItems, .maximum = 1},
         "This handoff can include a maximum of 1 item."},
        {"201 exports",
         IntentParty::Focus,
         IntentKind::IncludeDataExport,
         repeat(reference, 201),
         {.code = IntentError::Code::TooManyItems, .maximum = 200},
         "This handoff can include a maximum of 200 items."},
        {"folder among documents",
         IntentParty::Files,
         IntentKind::PrepareDocuments,
         {file("a"), folder("b")},
         {.code = IntentError::Code::WrongPayload, .expected = IntentPayloadKind::Files},
         "This handoff only accepts files."},
        {"file for a plan",
         IntentParty::Files,
         IntentKind::AddFolderToPlan,
         {file("a")},
         {.code = IntentError::Code::WrongPayload, .expected = IntentPayloadKind::Folder},
         "This handoff only accepts one folder."},
        {"file for a reminder",
         IntentParty::House,
         IntentKind::MaintenanceReminder,
         {file("a")},
         {.code = IntentError::Code::WrongPayload, .expected = IntentPayloadKind::Reference},
         "This handoff only accepts a reference to a record, not files."},
        {"media cannot export data",
         IntentParty::Media,
         IntentKind::IncludeDataExport,
         {reference("r")},
         IntentError::cannot_propose(IntentKind::IncludeDataExport, IntentParty::Media),
         "This app cannot propose this handoff."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto offered = bus.offer(c.source, c.kind, c.items);
        EXPECT_THAT(offered, HoldsError(c.error));
        // Reading error() from an offer that succeeded would be undefined behaviour, so the text
        // is compared only after a refusal.
        if (!offered) {
            EXPECT_EQ(english(offered.error().message()), c.text);
        }
    }
    // Looks through every party's list, so a refused offer that was stored under an unexpected
    // target would show up too.
    for (const IntentParty party : all_intent_parties) {
        EXPECT_THAT(bus.pending_for(party), HoldsValue(std::vector<IntentOfferView>{}));
    }
}

TEST_F(BusTest, EveryKindGoesToItsOneTargetWithAFreshIdentifier) {
    // The rows with 24 files and 200 references sit exactly on their limits, so together with the
    // refusals for 25 and 201 they pin the maximum as inclusive. IncludeDataExport is the one kind
    // with several sources, and all three of its rows go to Backup.
    const struct {
        IntentKind kind;
        IntentParty source;
        IntentParty target;
        std::vector<IntentItem> items;
    } cases[] = {
        {IntentKind::PrepareDocuments, IntentParty::Files, IntentParty::Editor, repeat(file, 24)},
        {IntentKind::DeliverCopy, IntentParty::Editor, IntentParty::Link, {file("a")}},
        {IntentKind::TreatPhoto, IntentParty::Link, IntentParty::Editor, {file("a")}},
        {IntentKind::AttachPhoto, IntentParty::Editor, IntentParty::House, {file("a")}},
        {IntentKind::MaintenanceReminder, IntentParty::House, IntentParty::Agenda, {reference("r")}},
        {IntentKind::PrepareFocusSession, IntentParty::Agenda, IntentParty::Focus, {reference("r")}},
        {IntentKind::ReviewOutputFolder, IntentParty::Media, IntentParty::Files, {folder("out")}},
        {IntentKind::AddFolderToPlan, IntentParty::Files, IntentParty::Backup, {folder("f")}},
        {IntentKind::IncludeDataExport, IntentParty::House, IntentParty::Backup, repeat(reference, 200)},
        {IntentKind::IncludeDataExport, IntentParty::Agenda, IntentParty::Backup, {reference("r")}},
        {IntentKind::IncludeDataExport, IntentParty::Focus, IntentParty::Backup, {reference("r")}},
    };
    std::set<std::string> ids;
    for (const auto& c : cases) {
        SCOPED_TRACE(json::name_of(c.kind));
        const auto view = bus.offer(c.source, c.kind, c.items);
        ASSERT_TRUE(view.has_value()) << view.error().describe();
        // 32 lower-case hexadecimal digits can hold 128 bits.
        EXPECT_EQ(view->intent_id.size(), 32u);
        EXPECT_TRUE(
            std::ranges::all_of(view->intent_id, [](char ch) { return std::isxdigit(ch) && !std::isupper(ch); }));
        // insert() reports false in second for a value already in the set, so this fails if two
        // offers share an identifier.
        EXPECT_TRUE(ids.insert(view->intent_id).second);
        EXPECT_EQ(view->source, c.source);
        EXPECT_EQ(view->target, c.target);
        EXPECT_EQ(view->state, IntentState::Offered);
        // The clock has not moved since the offer, so the whole lifetime is left.
        EXPECT_EQ(view->expires_in_ms, intent_lifetime_ms);
        EXPECT_EQ(view->items.size(), c.items.size());
    }
}

TEST_F(BusTest, AViewShowsLabelsAndReferencesButNeverAPath) {
    const RecordReference ref{IntentParty::Agenda, "ev-1", 9, 1, "Dentist", "Mon 10:00-11:00"};
    const auto view = bus.offer(IntentParty::Agenda, IntentKind::PrepareFocusSession, {ref});
    ASSERT_TRUE(view.has_value());
    // Compares the complete item view. A reference is shown in full because it holds no path,
    // while for the folder below the third field is empty and only the label and payload kind are
    // given.
    EXPECT_THAT(view->items, ElementsAre(IntentItemView{"Dentist", IntentPayloadKind::Reference, ref}));
    const auto files = bus.offer(IntentParty::Media, IntentKind::ReviewOutputFolder, {folder("out")});
    ASSERT_TRUE(files.has_value());
    EXPECT_THAT(files->items, ElementsAre(IntentItemView{"out", IntentPayloadKind::Folder, std::nullopt}));
}

TEST_F(BusTest, AProposalExpiresExactlyFifteenMinutesAfterItWasOffered) {
    const std::string early = offer_documents();
    const std::string late = offer_documents();
    const std::string declined = offer_documents();
    ASSERT_TRUE(bus.decline(declined, IntentParty::Files).has_value());

    // All three proposals were offered at 1,000,000 ms, so this is their last valid millisecond.
    // Two are still pending, because the declined one has already left the list, and the remaining
    // time reads 1.
    clock->advance_ms(intent_lifetime_ms - 1);
    EXPECT_THAT(bus.state_of(early, IntentParty::Files), HoldsValue(IntentState::Offered));
    const auto pending = bus.pending_for(IntentParty::Editor);
    ASSERT_TRUE(pending.has_value());
    ASSERT_EQ(pending->size(), 2u);
    EXPECT_EQ(pending->front().expires_in_ms, 1u);
    // Accepting works right up to the last millisecond. This also leaves an accepted proposal to
    // carry across the deadline.
    EXPECT_TRUE(bus.accept(early, IntentParty::Editor).has_value());

    // At exactly 1,000,000 + intent_lifetime_ms the proposal is over. No separate sweep is called:
    // asking for the state is enough for it to be reported as Expired, and from then on neither
    // party can answer it.
    clock->advance_ms(1);
    EXPECT_THAT(bus.state_of(late, IntentParty::Editor), HoldsValue(IntentState::Expired));
    const auto accept = bus.accept(late, IntentParty::Editor);
    EXPECT_THAT(accept, HoldsError(not_offered(IntentState::Expired)));
    EXPECT_EQ(english(accept.error().message()),
              "This proposal expired for safety. Make it again from the app it came from.");
    EXPECT_THAT(bus.decline(late, IntentParty::Files), HoldsError(not_offered(IntentState::Expired)));
    EXPECT_THAT(bus.pending_for(IntentParty::Editor), HoldsValue(std::vector<IntentOfferView>{}));
    // Only offered proposals expire: the accepted and the declined one keep their states.
    EXPECT_THAT(bus.state_of(early, IntentParty::Editor), HoldsValue(IntentState::Accepted));
    EXPECT_THAT(bus.state_of(declined, IntentParty::Editor), HoldsValue(IntentState::Declined));
}

TEST_F(BusTest, ATargetHoldsAtMostThirtyTwoOfferedProposals) {
    std::vector<std::string> ids;
    for (int i = 0; i < 32; ++i) {
        // Even indexes come from Files and odd ones from Link, both aimed at the Editor. The limit
        // counts a target's proposals across all sources, so 16 from each fill it and both sources
        // are then refused.
        ids.push_back(i % 2 == 0 ? offer_documents()
                                 : offer(IntentParty::Link, IntentKind::TreatPhoto, {file("p.jpg")}));
    }
    const auto refused = bus.offer(IntentParty::Link, IntentKind::TreatPhoto, {file("p.jpg")});
    EXPECT_THAT(refused, HoldsError(IntentError{.code = IntentError::Code::TooManyPending, .maximum = 32}));
    EXPECT_EQ(english(refused.error().message()),
              "This app already has 32 proposals pending. Answer one before proposing another.");
    EXPECT_THAT(bus.offer(IntentParty::Files, IntentKind::PrepareDocuments, {file("b")}),
                HoldsError(IntentError{.code = IntentError::Code::TooManyPending, .maximum = 32}));
    // Another target is not affected.
    EXPECT_TRUE(bus.offer(IntentParty::Files, IntentKind::AddFolderToPlan, {folder("f")}).has_value());

    // Each way out of the offered state frees one place.
    ASSERT_TRUE(bus.accept(ids[0], IntentParty::Editor).has_value());
    // Refills the place that was just freed, so the refused offer after it shows that acceptance
    // freed exactly one place and not more.
    ids.push_back(offer_documents());
    EXPECT_FALSE(bus.offer(IntentParty::Files, IntentKind::PrepareDocuments, {file("c")}).has_value());
    // Index 1 is odd, so this is a photo from Link, and Link withdraws it as the source.
    ASSERT_TRUE(bus.decline(ids[1], IntentParty::Link).has_value());
    ids.push_back(offer_documents());
    EXPECT_FALSE(bus.offer(IntentParty::Files, IntentKind::PrepareDocuments, {file("c")}).has_value());
    // The clock stood still through the whole test, so every remaining proposal runs out together.
    // The next offer goes through without a purge, which means expired proposals no longer count
    // towards the limit.
    clock->advance_ms(intent_lifetime_ms);
    EXPECT_TRUE(bus.offer(IntentParty::Files, IntentKind::PrepareDocuments, {file("c")}).has_value());
}

TEST_F(BusTest, OnlyTheTargetAcceptsAndOnlySourceOrTargetDeclineOrAsk) {
    const std::string id = offer(IntentParty::Editor, IntentKind::DeliverCopy, {file("copy.pdf")});
    // Being the source is not enough to accept. Only the target may, and the error names both the
    // kind and the party that tried.
    EXPECT_THAT(bus.accept(id, IntentParty::Editor),
                HoldsError(wrong_party(IntentKind::DeliverCopy, IntentParty::Editor)));
    // None of these is the source or the target of a DeliverCopy proposal. They may not even ask
    // for its state, and their failed attempts leave it Offered for Link.
    for (const IntentParty third : {IntentParty::Files, IntentParty::House, IntentParty::Agenda}) {
        SCOPED_TRACE(json::name_of(third));
        const auto accepted = bus.accept(id, third);
        EXPECT_THAT(accepted, HoldsError(wrong_party(IntentKind::DeliverCopy, third)));
        EXPECT_EQ(english(accepted.error().message()),
                  "This proposal is from another Zelvo app and cannot be answered here.");
        EXPECT_THAT(bus.decline(id, third), HoldsError(wrong_party(IntentKind::DeliverCopy, third)));
        EXPECT_THAT(bus.state_of(id, third), HoldsError(wrong_party(IntentKind::DeliverCopy, third)));
    }
    EXPECT_THAT(bus.state_of(id, IntentParty::Link), HoldsValue(IntentState::Offered));
    // The source withdraws its own proposal.
    EXPECT_THAT(bus.decline(id, IntentParty::Editor), HoldsValue(DeclineReply{id, IntentKind::DeliverCopy}));
    EXPECT_THAT(bus.state_of(id, IntentParty::Link), HoldsValue(IntentState::Declined));

    // The same ending from the other side: the target declines and the source can read the result.
    const std::string refused = offer(IntentParty::Editor, IntentKind::DeliverCopy, {file("copy.pdf")});
    EXPECT_TRUE(bus.decline(refused, IntentParty::Link).has_value());
    EXPECT_THAT(bus.state_of(refused, IntentParty::Editor), HoldsValue(IntentState::Declined));
}

TEST_F(BusTest, ASettledProposalIsAnsweredWithItsStateAndNeverAgain) {
    const std::string accepted = offer_documents();
    const auto first = bus.accept(accepted, IntentParty::Editor);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->intent_id, accepted);
    // Unlike the view returned by offer(), the accepted intent carries the items as they were
    // offered, paths included, because the target needs them to do its work.
    EXPECT_EQ(first->items, std::vector<IntentItem>{file("a.pdf")});
    EXPECT_EQ(first->source, IntentParty::Files);

    const auto twice = bus.accept(accepted, IntentParty::Editor);
    EXPECT_THAT(twice, HoldsError(not_offered(IntentState::Accepted)));
    EXPECT_EQ(english(twice.error().message()), "This proposal has already been accepted. Nothing was repeated.");
    // The source cannot withdraw what the target has already accepted. The error reports the state
    // that was reached, and that state stays as it is.
    const auto decline_after = bus.decline(accepted, IntentParty::Files);
    EXPECT_THAT(decline_after, HoldsError(not_offered(IntentState::Accepted)));
    EXPECT_EQ(english(decline_after.error().message()),
              "This proposal has already been accepted. Nothing was repeated.");

    const std::string declined = offer_documents();
    ASSERT_TRUE(bus.decline(declined, IntentParty::Editor).has_value());
    const auto accept_after = bus.accept(declined, IntentParty::Editor);
    EXPECT_THAT(accept_after, HoldsError(not_offered(IntentState::Declined)));
    EXPECT_EQ(english(accept_after.error().message()), "This proposal was canceled.");
    // Only the wording is checked here; the error is built by hand and does not come from a call
    // to the bus.
    EXPECT_EQ(english(not_offered(IntentState::Offered).message()), "This proposal is still awaiting a response.");

    // Identifiers are matched exactly, so the upper-case form of a real one is unknown. The check
    // needs at least one letter in it; 32 random digits with none have a chance of (10/16)^32,
    // below one in a million.
    std::string upper = accepted;
    std::ranges::transform(upper, upper.begin(), [](char ch) { return static_cast<char>(std::toupper(ch)); });
    for (const std::string& unknown : {std::string("0123456789abcdef0123456789abcdef"), upper, std::string()}) {
        SCOPED_TRACE(unknown);
        const auto missing = bus.accept(unknown, IntentParty::Editor);
        EXPECT_THAT(missing, HoldsError(not_found()));
        EXPECT_EQ(english(missing.error().message()), "This proposal no longer exists. Try again from the source app.");
        EXPECT_THAT(bus.decline(unknown, IntentParty::Editor), HoldsError(not_found()));
        EXPECT_THAT(bus.state_of(unknown, IntentParty::Editor), HoldsError(not_found()));
    }
}

TEST_F(BusTest, OfTwoThreadsAcceptingOneProposalExactlyOneWins) {
    constexpr int threads = 8;
    for (int round = 0; round < 20; ++round) {
        const std::string id = offer_documents();
        // Holds each worker until all eight have arrived, so that their accept calls overlap as
        // closely as possible.
        std::latch start(threads);
        std::array<std::optional<std::expected<AcceptedIntent, IntentError>>, threads> results;
        {
            // The inner scope ends the life of the jthreads, and their destructors join. Without
            // it the results would be read while workers could still be writing them.
            std::vector<std::jthread> workers;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([&, t] {
                    start.arrive_and_wait();
                    // Each worker writes only its own slot, so the array needs no lock. t is
                    // captured by value because the loop variable keeps changing while the workers
                    // run.
                    results[static_cast<std::size_t>(t)] = bus.accept(id, IntentParty::Editor);
                });
            }
        }
        // Every worker has been joined, so every optional holds a result and can be dereferenced.
        const auto winners = std::ranges::count_if(results, [](const auto& result) { return result->has_value(); });
        EXPECT_EQ(winners, 1);
        // The seven losers all have to see the settled state as Accepted. Any other error would
        // mean one of them met a proposal that was only half changed.
        for (const auto& result : results) {
            if (!result->has_value()) {
                EXPECT_EQ(result->error(), not_offered(IntentState::Accepted));
            }
        }
    }
}

TEST_F(BusTest, PurgeRemovesSettledProposalsOnly) {
    const std::string accepted = offer_documents();
    const std::string declined = offer_documents();
    const std::string expired = offer_documents();
    ASSERT_TRUE(bus.accept(accepted, IntentParty::Editor).has_value());
    ASSERT_TRUE(bus.decline(declined, IntentParty::Files).has_value());
    // Expires the third proposal. The accepted and declined ones are settled already, and the one
    // offered after this line starts with a full lifetime.
    clock->advance_ms(intent_lifetime_ms);
    const std::string offered = offer_documents();
    (void)expired;

    // 3 is the accepted, the declined and the expired proposal. A second purge finds nothing, so
    // the count covers only what that call removed.
    EXPECT_THAT(bus.purge_settled(), HoldsValue(std::uint64_t{3}));
    EXPECT_THAT(bus.purge_settled(), HoldsValue(std::uint64_t{0}));
    // Purging also forgets how a proposal ended: its own target now gets NotFound where it would
    // have read Accepted before.
    EXPECT_THAT(bus.state_of(accepted, IntentParty::Editor), HoldsError(not_found()));
    EXPECT_THAT(bus.state_of(offered, IntentParty::Editor), HoldsValue(IntentState::Offered));
}

TEST_F(BusTest, ListsHoldOfferedProposalsOfTheirPartyInIdentifierOrder) {
    std::vector<std::string> to_editor;
    for (int i = 0; i < 6; ++i) to_editor.push_back(offer_documents());
    const std::string photo = offer(IntentParty::Link, IntentKind::TreatPhoto, {file("p.jpg")});
    to_editor.push_back(photo);
    const std::string to_backup = offer(IntentParty::Files, IntentKind::AddFolderToPlan, {folder("f")});
    // Leaves one proposal addressed to the Editor that is no longer Offered, which must be missing
    // from both lists.
    ASSERT_TRUE(bus.accept(to_editor[2], IntentParty::Editor).has_value());
    to_editor.erase(to_editor.begin() + 2);
    // Identifiers are random, so the order of offering says nothing about the order of the list.
    // The expected ids are sorted to match.
    std::ranges::sort(to_editor);

    const auto ids = [](const std::vector<IntentOfferView>& views) {
        std::vector<std::string> out;
        for (const auto& view : views) out.push_back(view.intent_id);
        return out;
    };
    const auto pending = bus.pending_for(IntentParty::Editor);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(ids(*pending), to_editor);

    // Of the six proposals still pending at the Editor, the photo came from Link and is taken out.
    // The folder Files sent to Backup is added, which makes six again, this time grouped by
    // source.
    auto from_files = to_editor;
    std::erase(from_files, photo);
    from_files.push_back(to_backup);
    std::ranges::sort(from_files);
    const auto outgoing = bus.outgoing_for(IntentParty::Files);
    ASSERT_TRUE(outgoing.has_value());
    EXPECT_EQ(ids(*outgoing), from_files);
    // The Editor is only a target in this test, so it has nothing outgoing.
    EXPECT_THAT(bus.outgoing_for(IntentParty::Editor), HoldsValue(std::vector<IntentOfferView>{}));
}

TEST_F(BusTest, APoisonedLockMakesEveryOperationUnavailable) {
    const std::string id = offer_documents();
    // From here on every call has to report Unavailable, reads included. The proposal was offered
    // beforehand, so accept, decline and state_of are refused because of the lock and not because
    // the id is unknown.
    bus.poison_for_test();
    const IntentError unavailable = IntentError::of(IntentError::Code::Unavailable);
    EXPECT_THAT(bus.offer(IntentParty::Files, IntentKind::PrepareDocuments, {file("a")}), HoldsError(unavailable));
    EXPECT_THAT(bus.accept(id, IntentParty::Editor), HoldsError(unavailable));
    EXPECT_THAT(bus.decline(id, IntentParty::Editor), HoldsError(unavailable));
    EXPECT_THAT(bus.state_of(id, IntentParty::Editor), HoldsError(unavailable));
    EXPECT_THAT(bus.pending_for(IntentParty::Editor), HoldsError(unavailable));
    EXPECT_THAT(bus.outgoing_for(IntentParty::Files), HoldsError(unavailable));
    EXPECT_THAT(bus.purge_settled(), HoldsError(unavailable));
    EXPECT_THAT(bus.record_editor_export("/x"), HoldsError(unavailable));
    EXPECT_THAT(bus.editor_exports(), HoldsError(unavailable));
    // No export has the id "x", and a working bus would answer NotFound. Getting Unavailable shows
    // that the lock is checked before the lookup.
    EXPECT_THAT(bus.editor_export_path("x"), HoldsError(unavailable));
    EXPECT_EQ(english(unavailable.message()), "The internal state of Zelvo is unavailable.");
}

TEST(IntentBus, WithoutRandomnessNothingIsOfferedOrRegistered) {
    // Declared before the bus that is given it, so it is destroyed after the bus.
    FailingRandom random;
    IntentBus bus(std::make_shared<ManualClock>(), random);
    // This error carries its own text in place of a code with a fixed sentence, and message()
    // hands that text back unchanged, as the last line of the test confirms.
    const IntentError no_randomness{
        .code = IntentError::Code::Message,
        .text = "The system could not generate a secure identifier. The operation did not go ahead."};
    EXPECT_THAT(bus.offer(IntentParty::Files, IntentKind::PrepareDocuments, {file("a")}), HoldsError(no_randomness));
    // An identifier that could not be made must leave nothing behind, so the list is empty and not
    // holding a proposal without an id.
    EXPECT_THAT(bus.pending_for(IntentParty::Editor), HoldsValue(std::vector<IntentOfferView>{}));
    EXPECT_THAT(bus.record_editor_export("/x"), HoldsError(no_randomness));
    EXPECT_THAT(bus.editor_exports(), HoldsValue(std::vector<EditorExportView>{}));
    EXPECT_EQ(english(no_randomness.message()), no_randomness.text);
}

TEST_F(BusTest, TheEditorExportRegistryKeepsTheNewestSixteenForAnHour) {
    // Inside this test the name folder means the temporary directory and hides the folder() helper
    // above.
    testing::TempDir folder;
    std::vector<std::string> ids;
    // Makes one export more than the registry holds. The clock moves 1 ms after each, so ids[i] is
    // registered at 1,000,000 + i and each export has its own expiry time.
    for (int i = 0; i < 17; ++i) {
        const auto path = folder / ("export" + std::to_string(i) + ".pdf");
        testing::make_file(path);
        const auto view = bus.record_editor_export(path);
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(view->label, "export" + std::to_string(i) + ".pdf");
        EXPECT_TRUE(view->still_present);
        EXPECT_EQ(view->expires_in_ms, editor_export_lifetime_ms);
        EXPECT_EQ(view->export_id.size(), 32u);
        ids.push_back(view->export_id);
        clock->advance_ms(1);
    }
    auto listed = bus.editor_exports();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 16u);
    // The list runs from oldest to newest. The 17th export pushed out ids[0], so ids[1] is now
    // first, and the dropped one is NotFound well before its hour is over.
    EXPECT_EQ(listed->front().export_id, ids[1]);
    EXPECT_EQ(listed->back().export_id, ids[16]);
    EXPECT_THAT(bus.editor_export_path(ids[0]), HoldsError(not_found()));
    EXPECT_THAT(bus.editor_export_path(ids[1]), HoldsValue(folder / "export1.pdf"));

    // Presence is looked up when the list is made, not remembered from registration. Deleting the
    // file only turns the flag off, and the entry keeps its place: index 1 of the list is ids[2],
    // which is export2.pdf.
    std::filesystem::remove(folder / "export2.pdf");
    listed = bus.editor_exports();
    ASSERT_TRUE(listed.has_value());
    EXPECT_FALSE((*listed)[1].still_present);
    EXPECT_TRUE((*listed)[2].still_present);

    // ids[1] was registered at t + 1 and lives until t + 1 + one hour.
    clock->set_ms(1'000'000 + 1 + editor_export_lifetime_ms - 1);
    listed = bus.editor_exports();
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->front().export_id, ids[1]);
    EXPECT_EQ(listed->front().expires_in_ms, 1u);
    // Now exactly one hour has passed since ids[1] was registered, and only that one drops out.
    // ids[2] came a millisecond later and still has 1 ms left, so 15 of the 16 remain.
    clock->advance_ms(1);
    EXPECT_THAT(bus.editor_export_path(ids[1]), HoldsError(not_found()));
    listed = bus.editor_exports();
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->size(), 15u);
}

// Registering a directory succeeds, but mere existence does not count as present.
TEST_F(BusTest, AFolderIsNotAStillPresentExport) {
    testing::TempDir folder;
    const auto view = bus.record_editor_export(folder.path());
    ASSERT_TRUE(view.has_value());
    EXPECT_FALSE(view->still_present);
}

TEST(IntentLabels, LabelsAreSanitisedText) {
    const std::string long_name(200, 'x');
    // Two bytes per character: the cut counts characters, not bytes.
    std::string accented;
    // 130 characters of two bytes each make 260 bytes. The expected label has 120 characters and
    // therefore 240 bytes; a cut at 120 bytes would keep only 60 of them.
    for (int i = 0; i < 130; ++i) accented += "\u00e9";
    std::string accented_120;
    for (int i = 0; i < 120; ++i) accented_120 += "\u00e9";
    // Separators, colons and control characters are removed, while a malformed byte is replaced by
    // U+FFFD. Inner spaces stay as they are. Trimming happens before the cut: 119 letters, a space
    // and a z make 121 characters, the cut drops the z, and the space it exposes stays at the end.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {" a/b:c\\d ", "abcd"},
        {"///", "(unnamed)"},
        {"", "(unnamed)"},
        {" \t\u00a0", "(unnamed)"},
        {"line\none\x7f\xc2\x85", "lineone"},
        {long_name, std::string(120, 'x')},
        {accented, accented_120},
        {"  inner  space  ", "inner  space"},
        {"bad\xff byte", "bad\ufffd byte"},
        {std::string(119, 'y') + " z", std::string(119, 'y') + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(label_from_text(c.in), c.out);
    }
}

TEST(IntentLabels, APathGivesItsFinalName) {
    // A trailing slash or dot is skipped to find the last real name. "/home/.." has no such name,
    // so the whole path is cleaned as text and becomes "home..", and "/" cleaned the same way is
    // empty and turns into "(unnamed)". The cut to 120 characters treats the extension like any
    // other text, so a long name loses its ".txt".
    const struct {
        std::filesystem::path in;
        std::string out;
    } cases[] = {
        {"/home/ana/report.pdf", "report.pdf"},
        {"/home/ana/photos/", "photos"},
        {"/home/ana/photos/.", "photos"},
        {"/", "(unnamed)"},
        {"/home/..", "home.."},
        {"/tmp/a:b.txt", "ab.txt"},
        {"/tmp/" + std::string(150, 'n') + ".txt", std::string(120, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.string());
        EXPECT_EQ(label_from_path(c.in), c.out);
    }
}

TEST(IntentFolders, OnlyFoldersWithAPathAreCollected) {
    // The paths come back in the order of the items, and nothing is looked up on disk, since /data
    // need not exist.
    EXPECT_THAT(collect_folder_paths({folder("a"), folder("b")}),
                HoldsValue(std::vector<std::filesystem::path>{"/data/a", "/data/b"}));
    // One unsuitable item refuses the whole list: the first row starts with a good folder and
    // still returns no paths. An item that is marked as a folder but has no path gets a text of
    // its own, apart from the one for files and records.
    const struct {
        const char* name;
        std::vector<IntentItem> items;
        std::string text;
    } cases[] = {
        {"reference",
         {folder("a"), reference("r")},
         "This pass only accepts folders; records are confirmed via their own copy."},
        {"file", {file("a")}, "This pass only accepts folders; records are confirmed via their own copy."},
        {"folder without path",
         {IntentFile{"x", std::nullopt, true}},
         "This proposal does not contain a valid folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto collected = collect_folder_paths(c.items);
        ASSERT_FALSE(collected.has_value());
        EXPECT_EQ(english(collected.error()), c.text);
    }
}

}  // namespace
}  // namespace zelvo::apps
