// The acceptances: the bus says yes first, then the target app does its own work.
#include <gtest/gtest.h>

#include "apps/shared/intent/intent_acceptance.hpp"
#include "intents_support.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps {
namespace {

using ::testing::ElementsAre;
using testing::english;
using testing::english_key;

// Runs the accept functions against an IntentBus and a HandleStore, with fake apps behind the
// ports. Each test offers a proposal on the bus, answers it through one accept function, then
// reads the reply as JSON or the refusal as English text. The bus settles a proposal before the
// target app does its work, so a failure in that work leaves it Accepted and it cannot be answered
// a second time. A wrong party or a missing port is refused earlier and leaves it Offered.
// Proposals and handles share one manual clock, so time moves only when a test advances it.
constexpr std::uint64_t mib = 1024 * 1024;

// Googletest builds a new fixture for each test, so proposals, handles and recorded calls do not
// carry over. Members are initialised in declaration order: the clock has to come before the bus
// and the handle store, and the fakes before apps, which is filled from them.
class AcceptTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(10'000);
    IntentBus bus{clock};
    HandleStore handles{clock};
    testing::TempDir folder;
    std::shared_ptr<testing::FakeFiles> files = std::make_shared<testing::FakeFiles>();
    std::shared_ptr<testing::FakeBackup> backup = std::make_shared<testing::FakeBackup>();
    std::shared_ptr<testing::FakeEditor> editor = std::make_shared<testing::FakeEditor>();
    std::shared_ptr<testing::FakeHouse> house = std::make_shared<testing::FakeHouse>();
    std::shared_ptr<testing::FakeAgenda> agenda = std::make_shared<testing::FakeAgenda>();
    // Takes a path inside the temporary folder, so folder has to be declared above it.
    std::shared_ptr<testing::FakeFocus> focus = std::make_shared<testing::FakeFocus>(folder / "data");
    // The fixture keeps its own pointers to the same fakes, so a failure, event or link set on a
    // fake in the middle of a test is what the next accept call meets.
    IntentApps apps{
        .files = files, .backup = backup, .editor = editor, .house = house, .agenda = agenda, .focus = focus};

    // Uses EXPECT and not ASSERT because googletest's fatal assertions need a function that
    // returns void. A refused offer therefore records a failure and returns an empty id, and the
    // test carries on with it.
    std::string offer(IntentParty source, IntentKind kind, std::vector<IntentItem> items) {
        auto view = bus.offer(source, kind, std::move(items));
        EXPECT_TRUE(view.has_value()) << (view ? "" : view.error().describe());
        return view ? view->intent_id : std::string();
    }
    // Creates the file on disk with the given size, because the editor's budget is worked out from
    // real sizes. The last field is the folder flag, which dir() sets to true.
    IntentItem file(const std::string& name, std::uintmax_t size = 0) {
        testing::make_file(folder / name, size);
        return IntentFile{name, folder / name, false};
    }
    // Only names a path and creates nothing on disk; the tests compare that path with what the
    // Files or Backup fake was given.
    IntentItem dir(const std::string& name) { return IntentFile{name, folder / name, true}; }
    // The bus tells a proposal's state only to its source or target. Any other party makes value()
    // throw, which googletest reports as a failure of the test.
    IntentState state(const std::string& id, IntentParty party) { return bus.state_of(id, party).value(); }
};

// Gives "accepted" on success, so one string comparison covers both outcomes and a mismatch prints
// the actual refusal. The ASSERT lines use it as their failure message for the same reason.
template <class Reply>
std::string refusal(const AcceptResult<Reply>& result) {
    return result ? "accepted" : english(result.error());
}
// The reply as the page receives it.
template <class Reply>
json::Value written(const AcceptResult<Reply>& result) {
    // value() throws on a refusal, so callers assert has_value() before they call this.
    return json::to_value(result.value());
}

// The id k-1 is what ties this reference to the link the House fake shares in the agenda test.
const RecordReference maintenance{IntentParty::House, "k-1", 0, 1, "Filter — Boiler", "Every 6 months"};
// Its 3, "Dentist" and "Mon" differ from the event stored under ev-7 in the focus test, which lets
// that test tell a live read from a copy of the reference.
const RecordReference appointment{IntentParty::Agenda, "ev-7", 3, 1, "Dentist", "Mon"};

TEST_F(AcceptTest, HandlesAreRefusedToTheEditorAndToTheSource) {
    const std::string id = offer(IntentParty::Editor, IntentKind::DeliverCopy, {file("copy.pdf")});
    // The Editor is the source here, so the wrong-party text would also apply, but the Editor's
    // own refusal comes first. The proposal stays Offered, so Link can still take it.
    EXPECT_EQ(refusal(accept_handles(bus, handles, apps, {id, IntentParty::Editor})),
              "The Editor confirms proposals via its own copy.");
    EXPECT_EQ(state(id, IntentParty::Link), IntentState::Offered);
    const std::string to_editor = offer(IntentParty::Files, IntentKind::PrepareDocuments, {file("a.pdf")});
    // Now the Editor is the rightful target and gets the same text: this refusal depends on who
    // answers, not on that app's role in the proposal.
    EXPECT_EQ(refusal(accept_handles(bus, handles, apps, {to_editor, IntentParty::Editor})),
              "The Editor confirms proposals via its own copy.");
    EXPECT_EQ(refusal(accept_handles(bus, handles, apps, {to_editor, IntentParty::Files})),
              "This proposal is from another Zelvo app and cannot be answered here.");
    EXPECT_EQ(state(to_editor, IntentParty::Editor), IntentState::Offered);
}

TEST_F(AcceptTest, ACopyAcceptedByLinkBecomesALinkFileForThirtyMinutes) {
    const std::string id = offer(IntentParty::Editor, IntentKind::DeliverCopy, {file("copy.pdf")});
    const auto accepted = accept_handles(bus, handles, apps, {id, IntentParty::Link});
    ASSERT_TRUE(accepted.has_value()) << refusal(accepted);
    const json::Value reply = written(accepted);
    EXPECT_EQ(reply["kind"], "deliver_copy");
    EXPECT_EQ(reply["sourceName"], "Zelvo Editor");
    EXPECT_EQ(reply["targetName"], "Zelvo Link");
    EXPECT_EQ(reply["labels"], json::Value::parse(R"(["copy.pdf"])"));
    // The reply carries the handle store's current generation for Link, read here after the token
    // was issued.
    EXPECT_EQ(reply["revision"], handles.current_generation(app_work::AppId::Link).value());
    EXPECT_EQ(reply["notice"],
              "1 item from «Zelvo Editor» became available in this app. Nothing was copied or "
              "changed in the source app.");
    ASSERT_EQ(reply["tokens"].size(), 1u);
    const std::string token = reply["tokens"][0].get<std::string>();
    // The page gets a token and the path stays in the handle store. The token is bound to the app
    // it was issued for, so House cannot resolve the same string.
    EXPECT_EQ(handles.resolve(token, app_work::AppId::Link, HandleKind::File).value(),
              HandleTarget(folder / "copy.pdf"));
    EXPECT_FALSE(handles.resolve(token, app_work::AppId::House, HandleKind::File).has_value());
    // The end of the lifetime is exclusive. Issued at 10,000 ms, the handle still resolves at
    // 10,000 + handle_lifetime_ms - 1 and is Expired one millisecond later.
    clock->advance_ms(handle_lifetime_ms - 1);
    EXPECT_TRUE(handles.resolve(token, app_work::AppId::Link, HandleKind::File).has_value());
    clock->advance_ms(1);
    EXPECT_EQ(handles.resolve(token, app_work::AppId::Link, HandleKind::File).error().code, HandleError::Code::Expired);
}

TEST_F(AcceptTest, FoldersGoToTheFilesRootsOrTheBackupSources) {
    const std::string plan = offer(IntentParty::Files, IntentKind::AddFolderToPlan, {dir("photos")});
    const auto adopted = accept_handles(bus, handles, apps, {plan, IntentParty::Backup});
    ASSERT_TRUE(adopted.has_value()) << refusal(adopted);
    // One call holding one path: the folder reaches the Backup port as a list, not as one call per
    // folder.
    EXPECT_THAT(backup->calls, ElementsAre(ElementsAre(folder / "photos")));
    // The folder was offered under the label "photos", yet the reply says "backup-photos" and
    // "source photos". Tokens and labels for folders come from the app's port, not from the
    // proposal.
    EXPECT_EQ(written(adopted)["tokens"], json::Value::parse(R"(["backup-photos"])"));
    EXPECT_EQ(written(adopted)["labels"], json::Value::parse(R"(["source photos"])"));
    EXPECT_EQ(written(adopted)["revision"], 7);
    EXPECT_EQ(written(adopted)["notice"],
              english_key("backend.apps.intents.itemSFromBecame", {{"tokens", "1"}, {"source", "Zelvo Files"}}));

    // Issued before the new root is taken, to show below that this handle stops resolving although
    // the clock has not moved and its lifetime is not over. Once the roots change, a page has to
    // use the new tokens and revision.
    const std::string before =
        handles.issue(app_work::AppId::Files, HandleKind::File, folder / "x", handle_lifetime_ms).value();
    const std::string review = offer(IntentParty::Media, IntentKind::ReviewOutputFolder, {dir("renders")});
    const auto rooted = accept_handles(bus, handles, apps, {review, IntentParty::Files});
    ASSERT_TRUE(rooted.has_value()) << refusal(rooted);
    EXPECT_THAT(files->calls, ElementsAre(ElementsAre(folder / "renders")));
    EXPECT_EQ(written(rooted)["revision"], handles.current_generation(app_work::AppId::Files).value());
    EXPECT_EQ(written(rooted)["labels"], json::Value::parse(R"(["root renders"])"));
    EXPECT_EQ(written(rooted)["sourceName"], "Zelvo Media");
    EXPECT_FALSE(handles.resolve(before, app_work::AppId::Files, HandleKind::File).has_value());

    // The fake now refuses every root. The bus has already said yes by the time the port is asked,
    // so the proposal ends as Accepted with nothing adopted, and trying again takes a new offer
    // from Media.
    files->failure = Message::fixed("Not a valid root.");
    const std::string again = offer(IntentParty::Media, IntentKind::ReviewOutputFolder, {dir("renders")});
    EXPECT_EQ(refusal(accept_handles(bus, handles, apps, {again, IntentParty::Files})), "Not a valid root.");
    EXPECT_EQ(state(again, IntentParty::Files), IntentState::Accepted);
}

TEST_F(AcceptTest, ARecordReferenceTakenAsHandlesStaysAccepted) {
    // Backup is the right target but this is the wrong accept function for a record. The payload
    // is examined only after the bus has accepted, so the mistake uses up the proposal: the
    // correct function, accept_data_export, then finds it already accepted.
    const std::string id = offer(IntentParty::House, IntentKind::IncludeDataExport, {maintenance});
    EXPECT_EQ(refusal(accept_handles(bus, handles, apps, {id, IntentParty::Backup})),
              "This pass only accepts folders; records are confirmed via their own copy.");
    EXPECT_TRUE(backup->calls.empty());
    EXPECT_EQ(refusal(accept_data_export(bus, {id})), "This proposal has already been accepted. Nothing was repeated.");

    // The same mistake with the Agenda as target gives a different text, since only some targets
    // take folders at all. The state ends as Accepted here too.
    const std::string reminder = offer(IntentParty::House, IntentKind::MaintenanceReminder, {maintenance});
    EXPECT_EQ(refusal(accept_handles(bus, handles, apps, {reminder, IntentParty::Agenda})),
              "This proposal is a reference to a record and is confirmed another way.");
    EXPECT_EQ(state(reminder, IntentParty::Agenda), IntentState::Accepted);
}

TEST_F(AcceptTest, TheEditorOpensWithinA48MiBBudget) {
    // The budget is spent in list order. Of 48 MiB, a.pdf takes 30 and leaves 18; b.pdf needs 20,
    // is refused and takes nothing; c.pdf and d.pdf then use the remaining 18. A refusal does not
    // stop the documents after it from being tried.
    const std::string id = offer(IntentParty::Files, IntentKind::PrepareDocuments,
                                 {file("a.pdf", 30 * mib), file("b.pdf", 20 * mib), file("c.pdf", 10 * mib),
                                  file("d.pdf", 8 * mib), file("e.pdf", 8 * mib + 1)});
    const auto accepted = accept_in_editor(bus, apps, {id});
    ASSERT_TRUE(accepted.has_value()) << refusal(accepted);
    // Spliced unescaped into the JSON below, which works because the sentence has no double quotes
    // or backslashes.
    const std::string over = "This document did not fit in this opening. Open it from the Editor's recent list.";
    // 48 MiB - 30 - 10 leaves 8 MiB: the 8 MiB file fits exactly, the next byte does not.
    EXPECT_EQ(written(accepted)["results"], json::Value::parse(R"([
        {"label":"a.pdf","opened":{"session":"s-a.pdf","payload":{"name":"a.pdf"}}},
        {"label":"b.pdf","refusal":")" + over + R"("},
        {"label":"c.pdf","opened":{"session":"s-c.pdf","payload":{"name":"c.pdf"}}},
        {"label":"d.pdf","opened":{"session":"s-d.pdf","payload":{"name":"d.pdf"}}},
        {"label":"e.pdf","refusal":")" + over + R"("}])"));
    // The call as a whole succeeds even with refused documents; each refusal sits in that
    // document's own result, and the counts only sum them up.
    EXPECT_EQ(written(accepted)["openedCount"], 3);
    EXPECT_EQ(written(accepted)["refusedCount"], 2);
    EXPECT_EQ(written(accepted)["notice"],
              "3 documents opened and 2 refused, each with the reason beside it. Originals "
              "were not changed.");
    EXPECT_EQ(written(accepted)["sourceName"], "Zelvo Files");
}

TEST_F(AcceptTest, ADocumentTheEditorCannotOpenUsesNoBudget) {
    const IntentItem big = file("big.pdf", 40 * mib);
    // Marks the path in the fake, so it stays unopenable for both proposals in this test.
    editor->unopenable.insert(folder / "big.pdf");
    const std::string id = offer(IntentParty::Link, IntentKind::TreatPhoto, {big});
    const auto refused = accept_in_editor(bus, apps, {id});
    ASSERT_TRUE(refused.has_value()) << refusal(refused);
    EXPECT_EQ(written(refused)["results"][0]["refusal"], "The Editor cannot open big.pdf");
    EXPECT_EQ(written(refused)["notice"],
              english_key("backend.apps.intents.documentSOpenedAnd", {{"openedCount", "0"}, {"refusedCount", "1"}}));

    // If the refused big.pdf were charged, 48 - 40 would leave 8 MiB and other.pdf, also 40 MiB,
    // could not open. Two documents opening shows that only an opened document uses the budget.
    const std::string next = offer(IntentParty::Files, IntentKind::PrepareDocuments,
                                   {big, file("other.pdf", 40 * mib), file("missing.pdf")});
    // Deleted after the offer, so the size can no longer be read when the proposal is accepted.
    // Such a document is not refused for budget, and the fake opens it.
    std::filesystem::remove(folder / "missing.pdf");  // no size: left to the editor
    const auto mixed = accept_in_editor(bus, apps, {next});
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(written(mixed)["openedCount"], 2);
    EXPECT_TRUE(written(mixed)["results"][1].contains("opened"));

    // With no refusals the notice has a shorter form that leaves out the refused count.
    const std::string all = offer(IntentParty::Link, IntentKind::TreatPhoto, {file("p.jpg", 1)});
    const auto opened = accept_in_editor(bus, apps, {all});
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(written(opened)["notice"], "1 document opened. Originals were not changed.");
    EXPECT_EQ(refusal(accept_in_editor(bus, apps, {all})),
              "This proposal has already been accepted. Nothing was repeated.");
}

TEST_F(AcceptTest, TheAgendaReceivesTheMaintenanceAsTheHouseSharesItNow) {
    // The House and the Agenda order their fields differently: "Boiler" comes before "Filter" here
    // and after it in MaintenanceLinkInput. The date {2027, 1, 5} has to arrive as the zero-padded
    // text "2027-01-05".
    house->links = {{"k-1", "com.zelvo.house", "Boiler", "Filter", "Every 6 months", "Keep it clean", {2027, 1, 5}}};
    const std::string id = offer(IntentParty::House, IntentKind::MaintenanceReminder, {maintenance});
    const auto accepted = accept_in_agenda(bus, apps, {id, 12, 1'700'000'000'000});
    ASSERT_TRUE(accepted.has_value()) << refusal(accepted);
    EXPECT_EQ(written(accepted)["added"], 1);
    ASSERT_EQ(agenda->received.size(), 1u);
    EXPECT_EQ(agenda->received[0].revision, 12u);
    EXPECT_EQ(agenda->received[0].now_ms, 1'700'000'000'000u);
    EXPECT_THAT(agenda->received[0].links,
                ElementsAre(MaintenanceLinkInput{"k-1", "com.zelvo.house", "Filter", "Boiler", "Every 6 months",
                                                 "2027-01-05", "Keep it clean"}));

    // The refusal comes from this setting and not from comparing revision 11 with anything, and
    // the agenda's own text is passed through unchanged.
    agenda->failure = Message::fixed("The agenda has changed in another tab. Reload before saving.");
    const std::string stale = offer(IntentParty::House, IntentKind::MaintenanceReminder, {maintenance});
    EXPECT_EQ(refusal(accept_in_agenda(bus, apps, {stale, 11, 0})),
              "The agenda has changed in another tab. Reload before saving.");

    // The agenda's failure is still set, so seeing the House's text proves that the live link is
    // looked up first and the agenda is never asked. The source still sees the proposal as
    // Accepted.
    house->links.clear();
    const std::string gone = offer(IntentParty::House, IntentKind::MaintenanceReminder, {maintenance});
    agenda->received.clear();
    EXPECT_EQ(refusal(accept_in_agenda(bus, apps, {gone, 12, 0})),
              "This maintenance is no longer shared by Zelvo Home. Nothing was created.");
    EXPECT_TRUE(agenda->received.empty());
    EXPECT_EQ(state(gone, IntentParty::House), IntentState::Accepted);

    // The list of links is still empty as well. A House that cannot answer reports its own reason,
    // which is kept apart from a maintenance that is no longer shared.
    house->failure = Message::fixed("Open the inventory first.");
    const std::string closed = offer(IntentParty::House, IntentKind::MaintenanceReminder, {maintenance});
    EXPECT_EQ(refusal(accept_in_agenda(bus, apps, {closed, 12, 0})), "Open the inventory first.");
    EXPECT_TRUE(agenda->received.empty());
}

TEST_F(AcceptTest, FocusRecordsTheAppointmentAsTheAgendaHoldsItNow) {
    agenda->events.emplace("ev-7", EventSummary{"ev-7", "Dentist (moved)", "Tue", 8});
    focus->revision = 4;
    const std::string id = offer(IntentParty::Agenda, IntentKind::PrepareFocusSession, {appointment});
    const auto accepted = accept_in_focus(bus, apps, {id, 4, 77});
    ASSERT_TRUE(accepted.has_value()) << refusal(accepted);
    // The label and revision 8 come from the event as it stands now, not from the reference's
    // "Dentist" and 3. The raw string needs the j delimiter because the text contains a closing
    // parenthesis followed by a quote, which would end a plain one.
    EXPECT_EQ(*accepted, json::Value::parse(
                             R"j({"id":77,"origin":{"eventId":"ev-7","eventRevision":8,"label":"Dentist (moved)"}})j"));

    // The caller sends revision 3 while Focus is at 4. Focus makes this check itself, after the
    // bus has accepted, so the proposal is used up.
    const std::string stale = offer(IntentParty::Agenda, IntentKind::PrepareFocusSession, {appointment});
    EXPECT_EQ(refusal(accept_in_focus(bus, apps, {stale, 3, 77})),
              "These preparations changed in another tab. Reload before saving.");
    EXPECT_EQ(state(stale, IntentParty::Focus), IntentState::Accepted);

    agenda->events.clear();
    const std::string gone = offer(IntentParty::Agenda, IntentKind::PrepareFocusSession, {appointment});
    EXPECT_EQ(refusal(accept_in_focus(bus, apps, {gone, 4, 77})), "This appointment no longer exists in the agenda.");
    // The first and the stale attempt reached Focus. The third did not, because the appointment is
    // looked up in the agenda before Focus is called.
    EXPECT_EQ(focus->calls.size(), 2u);
}

TEST_F(AcceptTest, DataExportsAreAnsweredAsOffered) {
    const RecordReference export_ref{IntentParty::Focus,        "com.zelvo.focus#data", 5, 1,
                                     "Histórico do Zelvo Foco", "2 record(s)"};
    const std::string id = offer(IntentParty::Focus, IntentKind::IncludeDataExport, {export_ref});
    // Takes no apps argument: nothing is looked up, so the sources in the reply are the references
    // exactly as they were offered.
    const auto accepted = accept_data_export(bus, {id});
    ASSERT_TRUE(accepted.has_value()) << refusal(accepted);
    EXPECT_EQ(written(accepted)["intentId"], id);
    EXPECT_EQ(written(accepted)["requirement"], "IN-05");
    EXPECT_EQ(written(accepted)["sources"][0], json::to_value(export_ref));
    EXPECT_EQ(written(accepted)["notice"],
              "These exports are declared in the plan with their source schema and revision. The data is read when "
              "the copy runs, not now.");

    const std::string plan = offer(IntentParty::Files, IntentKind::AddFolderToPlan, {dir("photos")});
    EXPECT_EQ(refusal(accept_data_export(bus, {plan})), "This proposal is a folder and is confirmed by another copy.");
    // This proposal is already accepted, yet the Agenda is told it is the wrong party. The party
    // is checked before the state, so an outsider does not learn how a proposal was settled.
    EXPECT_EQ(refusal(accept_in_agenda(bus, apps, {id, 0, 0})),
              "This proposal is from another Zelvo app and cannot be answered here.");
}

TEST_F(AcceptTest, AnAppThatHasNotLandedTakesNothingAndTheProposalStaysOffered) {
    // No port is set, so each accept function has to notice that before it asks the bus to settle
    // the proposal.
    const IntentApps none;
    const std::string unavailable = "The internal state of Zelvo is unavailable.";
    const std::string documents = offer(IntentParty::Files, IntentKind::PrepareDocuments, {file("a.pdf")});
    const std::string review = offer(IntentParty::Media, IntentKind::ReviewOutputFolder, {dir("out")});
    const std::string plan = offer(IntentParty::Files, IntentKind::AddFolderToPlan, {dir("photos")});
    const std::string reminder = offer(IntentParty::House, IntentKind::MaintenanceReminder, {maintenance});
    const std::string session = offer(IntentParty::Agenda, IntentKind::PrepareFocusSession, {appointment});

    EXPECT_EQ(refusal(accept_in_editor(bus, none, {documents})), unavailable);
    EXPECT_EQ(refusal(accept_handles(bus, handles, none, {review, IntentParty::Files})), unavailable);
    EXPECT_EQ(refusal(accept_handles(bus, handles, none, {plan, IntentParty::Backup})), unavailable);
    // The agenda is present but the House is not. A reminder needs both, since the live link is
    // read from one and written to the other; a focus session likewise needs Focus besides the
    // agenda.
    EXPECT_EQ(refusal(accept_in_agenda(bus, IntentApps{.agenda = agenda}, {reminder, 1, 0})), unavailable);
    EXPECT_EQ(refusal(accept_in_focus(bus, IntentApps{.agenda = agenda}, {session, 1, 1})), unavailable);
    EXPECT_EQ(bus.pending_for(IntentParty::Editor).value().size(), 1u);
    for (const auto& [id, target] : {std::pair{documents, IntentParty::Editor}, std::pair{review, IntentParty::Files},
                                     std::pair{plan, IntentParty::Backup}, std::pair{reminder, IntentParty::Agenda},
                                     std::pair{session, IntentParty::Focus}}) {
        EXPECT_EQ(state(id, target), IntentState::Offered);
    }
    // The link and the house need no port: they only get identifiers.
    const std::string copy = offer(IntentParty::Editor, IntentKind::AttachPhoto, {file("pic.png")});
    EXPECT_EQ(refusal(accept_handles(bus, handles, none, {copy, IntentParty::House})), "accepted");
}

}  // namespace
}  // namespace zelvo::apps
