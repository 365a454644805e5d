// The offer commands' work: from what the interface names to one proposal on the bus.
#include <gtest/gtest.h>

#include "apps/shared/intent/intent_offers.hpp"
#include "intents_support.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps {
namespace {

using testing::english;
using testing::english_key;

// A bus and a handle store on one manual clock, the fake apps, and a temporary folder.
class OfferTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the clock before the bus and store that read it, the
    // folder before the focus fake that uses a path in it, and the fakes before the apps that hold
    // them.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(5'000);
    IntentBus bus{clock};
    HandleStore handles{clock};
    testing::TempDir folder;
    std::shared_ptr<testing::FakeLink> link = std::make_shared<testing::FakeLink>();
    std::shared_ptr<testing::FakeMedia> media = std::make_shared<testing::FakeMedia>();
    std::shared_ptr<testing::FakeHouse> house = std::make_shared<testing::FakeHouse>();
    std::shared_ptr<testing::FakeAgenda> agenda = std::make_shared<testing::FakeAgenda>();
    std::shared_ptr<testing::FakeFocus> focus = std::make_shared<testing::FakeFocus>(folder / "data");
    // The apps share ownership of the fakes, so a test can change a fake through its own pointer
    // and the next offer sees the change.
    IntentApps apps{.media = media, .link = link, .house = house, .agenda = agenda, .focus = focus};

    // A failed issue is recorded and yields an empty string, since ASSERT cannot be used in a
    // function that returns a value.
    std::string issue(app_work::AppId app, HandleKind kind, const std::filesystem::path& path) {
        auto id = handles.issue(app, kind, path, handle_lifetime_ms);
        EXPECT_TRUE(id.has_value());
        return id.value_or("");
    }
    // Names doc0.pdf, doc1.pdf and so on without creating them. Neither issuing an identifier nor
    // offering it needs the file on disk.
    std::vector<std::string> issue_files(std::size_t count) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < count; ++i)
            ids.push_back(
                issue(app_work::AppId::Files, HandleKind::File, folder / ("doc" + std::to_string(i) + ".pdf")));
        return ids;
    }
    // Creates the file before recording it, because offering an editor copy later checks that the
    // file is still there.
    std::string exported(const std::string& name) {
        testing::make_file(folder / name);
        auto view = bus.record_editor_export(folder / name);
        EXPECT_TRUE(view.has_value());
        return view ? view->export_id : "";
    }
};

// Reduces a result to one string, so accepted and refused cases fit in the same table: "offered"
// on success, otherwise the English text of the error.
std::string refusal(const OfferResult& result) { return result ? "offered" : english(result.error()); }
// The reply as the page receives it.
json::Value written(const OfferResult& result) { return json::to_value(result.value()); }

// The first row is wrong in its kind, its revision and its identifier, yet only the kind is
// reported, which fixes the order of the checks. The later rows get past the earlier checks one at
// a time.
TEST_F(OfferTest, FilesOfferChecksKindThenRevisionThenIdentifiers) {
    // One more than the 24 documents a handoff may include, so the table can test both sides of
    // the limit.
    const auto documents = issue_files(25);
    // Read before the folder and media identifiers are issued, yet still current in the rows
    // below: issuing does not move the generation, renew_selection does.
    const auto current = handles.current_generation(app_work::AppId::Files).value();
    const std::string folder_id = issue(app_work::AppId::Files, HandleKind::Folder, folder / "photos");
    const std::string media_id = issue(app_work::AppId::Media, HandleKind::File, folder / "clip.mp4");
    const std::vector<std::string> first24(documents.begin(), documents.begin() + 24);
    // An identifier listed twice counts twice, so folder_id repeated exceeds the limit of 1. A
    // single identifier from another app refuses the whole list, even beside a valid document.
    const struct {
        const char* name;
        OfferFilesRequest request;
        std::string text;
    } cases[] = {
        {"kind of another app",
         {IntentKind::DeliverCopy, current + 5, {"unknown"}},
         "This app cannot propose this handoff."},
        {"revision ahead",
         {IntentKind::PrepareDocuments, current + 1, {documents[0]}},
         "Selection changed in the meantime. Review the list before continuing."},
        {"empty list",
         {IntentKind::PrepareDocuments, current, {}},
         "Select at least one item before proposing a handoff."},
        {"file for a plan",
         {IntentKind::AddFolderToPlan, current, {documents[0]}},
         "This item is not the expected type (folder). Try again."},
        {"two folders",
         {IntentKind::AddFolderToPlan, current, {folder_id, folder_id}},
         "This handoff can include a maximum of 1 item."},
        {"another app's identifier",
         {IntentKind::PrepareDocuments, current, {documents[0], media_id}},
         "This item belongs to another Zelvo app and cannot be used here."},
        {"25 documents",
         {IntentKind::PrepareDocuments, current, documents},
         "This handoff can include a maximum of 24 items."},
        {"24 documents", {IntentKind::PrepareDocuments, current, first24}, "offered"},
        {"one folder", {IntentKind::AddFolderToPlan, current, {folder_id}}, "offered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(offer_files(bus, handles, c.request)), c.text);
    }
    // A stale revision one below the current generation is refused too.
    ASSERT_TRUE(handles.renew_selection(app_work::AppId::Files).has_value());
    EXPECT_EQ(refusal(offer_files(bus, handles, {IntentKind::PrepareDocuments, current, {documents[0]}})),
              "Selection changed in the meantime. Review the list before continuing.");
}

TEST_F(OfferTest, AFilesOfferNamesTheTargetAndLabelsEachItem) {
    // The name has 134 characters, 130 letters and ".pdf". The label keeps the first 120, so the
    // extension is cut off too.
    const std::string long_name = std::string(130, 'r') + ".pdf";
    const std::string id = issue(app_work::AppId::Files, HandleKind::File, folder / long_name);
    const std::string plain = issue(app_work::AppId::Files, HandleKind::File, folder / "notes.txt");
    // Revision 1 is the generation of a store whose selection has never been renewed.
    const auto offered = offer_files(bus, handles, {IntentKind::PrepareDocuments, 1, {id, plain}});
    ASSERT_TRUE(offered.has_value()) << refusal(offered);
    const json::Value offer = written(offered)["offer"];
    EXPECT_EQ(offer["target"], "editor");
    EXPECT_EQ(offer["items"][0]["label"], std::string(120, 'r'));
    EXPECT_EQ(offer["items"][1]["label"], "notes.txt");
    EXPECT_EQ(offer["items"][1]["payload"], "files");
    EXPECT_EQ(written(offered)["notice"],
              "Proposal sent to «Zelvo Editor». Nothing was copied or started: the process only "
              "proceeds when that app confirms.");
    // The bus keeps the paths the identifiers stood for.
    const auto accepted = bus.accept(offer["intentId"].get<std::string>(), IntentParty::Editor);
    ASSERT_TRUE(accepted.has_value());
    // Compares the whole item: the label is only for display, and the accepting app gets the full
    // path, which the page never sent.
    EXPECT_EQ(std::get<IntentFile>(accepted->items[1]), (IntentFile{"notes.txt", folder / "notes.txt", false}));
}

TEST_F(OfferTest, APhotoOfferTakesAReceivedTransfer) {
    // The wanted transfer is second in the list, so it must be found by its number 9 and not by
    // position. Neither file exists on disk; the offer does not need it.
    link->received = {{4, folder / "a.jpg"}, {9, folder / "b.jpg"}};
    const auto offered = offer_photo(bus, apps, {9});
    ASSERT_TRUE(offered.has_value()) << refusal(offered);
    EXPECT_EQ(written(offered)["offer"]["kind"], "treat_photo");
    EXPECT_EQ(written(offered)["offer"]["items"][0]["label"], "b.jpg");
    const std::string unknown = "This transfer does not exist in this session.";
    // 5 lies between the two received numbers, so only an exact match counts.
    EXPECT_EQ(refusal(offer_photo(bus, apps, {5})), unknown);
    // Without the link app nothing was received.
    EXPECT_EQ(refusal(offer_photo(bus, IntentApps{}, {9})), unknown);
}

// The kind chooses the target: DeliverCopy goes to link and AttachPhoto to house. Offering a copy
// does not use up its export, so the same identifier serves both offers.
TEST_F(OfferTest, AnEditorCopyGoesToLinkOrHouseWhileItsFileIsThere) {
    const std::string copy = exported("copy.pdf");
    const auto deliver = offer_editor_copy(bus, {IntentKind::DeliverCopy, copy});
    ASSERT_TRUE(deliver.has_value()) << refusal(deliver);
    EXPECT_EQ(written(deliver)["offer"]["target"], "link");
    const auto attach = offer_editor_copy(bus, {IntentKind::AttachPhoto, copy});
    ASSERT_TRUE(attach.has_value()) << refusal(attach);
    EXPECT_EQ(written(attach)["offer"]["target"], "house");
    // The copy itself is valid here, so the refusal comes from the kind alone.
    EXPECT_EQ(refusal(offer_editor_copy(bus, {IntentKind::PrepareDocuments, copy})),
              "This app cannot propose this handoff.");
    EXPECT_EQ(refusal(offer_editor_copy(bus, {IntentKind::DeliverCopy, "nope"})),
              "This proposal no longer exists. Try again from the source app.");

    // The export is still recorded and has not expired, but the file is looked for again at each
    // offer. A missing file gets its own text, different from that of an unknown or expired
    // export.
    std::filesystem::remove(folder / "copy.pdf");
    EXPECT_EQ(refusal(offer_editor_copy(bus, {IntentKind::DeliverCopy, copy})),
              "This copy is no longer where the Editor wrote it. Export again.");
    const std::string old = exported("old.pdf");
    // Advances by exactly the lifetime: an export recorded at 5000 is already gone at 5000 plus
    // the lifetime, not one millisecond later. old.pdf is still on disk, so age is the only reason
    // for the refusal.
    clock->advance_ms(editor_export_lifetime_ms);
    EXPECT_EQ(refusal(offer_editor_copy(bus, {IntentKind::DeliverCopy, old})),
              "This proposal no longer exists. Try again from the source app.");
}

TEST_F(OfferTest, TheOutputFolderIsOfferedAsChosenEvenWhenGone) {
    // The media app is present but has no folder yet, which is a different refusal from the one
    // given when the app itself is absent.
    EXPECT_EQ(refusal(offer_output_folder(bus, apps)), "You have not chosen an output folder yet.");
    // This path is never created. The offer takes the chosen path as it stands and labels it with
    // its last part, "gone".
    media->folder = folder / "renders" / "gone";
    const auto offered = offer_output_folder(bus, apps);
    ASSERT_TRUE(offered.has_value()) << refusal(offered);
    EXPECT_EQ(written(offered)["offer"]["payload"], "folder");
    EXPECT_EQ(written(offered)["offer"]["items"][0]["label"], "gone");
    EXPECT_EQ(written(offered)["offer"]["target"], "files");
    // The folder is still set, but the app's failure takes precedence and its message reaches the
    // caller unchanged.
    media->failure = Message::fixed("The internal state of Zelvo became unavailable.");
    EXPECT_EQ(refusal(offer_output_folder(bus, apps)), "The internal state of Zelvo became unavailable.");
}

TEST_F(OfferTest, AMaintenanceOfferReferencesTheSharedTask) {
    // The label joins the fourth and third fields, giving "Gutters — Roof", and the detail is the
    // fifth, "Yearly". These links carry no revision number, and the reference has originRevision
    // 0.
    house->links = {{"k-1", "house", "Boiler", "Filter", "Every 6 months\n", "s", {2026, 3, 7}},
                    {"k-2", "house", "Roof", "Gutters", "Yearly", "s", {2026, 9, 1}}};
    const auto offered = offer_maintenance(bus, apps, {"k-2"});
    ASSERT_TRUE(offered.has_value()) << refusal(offered);
    EXPECT_EQ(written(offered)["offer"]["items"][0]["reference"],
              json::Value::parse(R"({"origin":"house","originId":"k-2",
        "originRevision":0,"schemaVersion":1,"label":"Gutters — Roof","detail":"Yearly"})"));
    EXPECT_EQ(written(offered)["notice"],
              english_key("backend.apps.intents.proposalSentToNothing", {{"targetName", "Zelvo Agenda"}}));
    // Keys are compared exactly: "K-2" does not find "k-2".
    EXPECT_EQ(refusal(offer_maintenance(bus, apps, {"K-2"})), "This maintenance is not shared with the Agenda.");
    // The link k-2 is still listed, so this shows that a failure in the house app is passed on and
    // not reported as a task that is not shared.
    house->failure = Message::fixed("Open the inventory first.");
    EXPECT_EQ(refusal(offer_maintenance(bus, apps, {"k-2"})), "Open the inventory first.");
}

TEST_F(OfferTest, AFocusSessionOfferReferencesTheAppointmentAsTheAgendaHoldsIt) {
    // The offer tidies the texts for display: " Dentist\t" loses its outer blanks, and "10:00"
    // becomes "1000" because colons are dropped, while the dash stays. Revision 42 is carried
    // over, so the reference records which state of the appointment was proposed.
    agenda->events.emplace("ev-7", EventSummary{"ev-7", " Dentist\t", "Mon 10:00 – 11:00", 42});
    const auto offered = offer_focus_session(bus, apps, {"ev-7"});
    ASSERT_TRUE(offered.has_value()) << refusal(offered);
    EXPECT_EQ(written(offered)["offer"]["items"][0]["reference"], json::Value::parse(R"({"origin":"agenda",
        "originId":"ev-7","originRevision":42,"schemaVersion":1,"label":"Dentist","detail":"Mon 1000 – 1100"})"));
    EXPECT_EQ(written(offered)["offer"]["target"], "focus");
    EXPECT_EQ(refusal(offer_focus_session(bus, apps, {"ev-8"})), "This appointment no longer exists in the agenda.");
}

TEST_F(OfferTest, ADataExportOfferDescribesTheExportWithoutItsPrivateCollections) {
    // This is the store the focus export reads, so records saved here show up in the offer below.
    const RecordStore store = focus->record_store();
    ASSERT_TRUE(store.save_collection("sessions", 0, {json::Value{{"a", 1}}, json::Value{{"b", 2}}}).has_value());
    // Saving on top of revision 1 brings the collection to revision 2, the originRevision expected
    // for Focus. The single record in alerts is named as left out and is not counted among the 2
    // records.
    ASSERT_TRUE(store.save_collection("sessions", 1, {json::Value{{"a", 1}}, json::Value{{"b", 2}}}).has_value());
    ASSERT_TRUE(store.save_collection("alerts", 0, {json::Value{{"x", 1}}}).has_value());

    // The origin identifier is the app's data name followed by "#data". The counts for House and
    // Agenda come from the snapshots their fakes start with; those for Focus come from the records
    // saved above.
    const struct {
        IntentParty source;
        std::string origin_id;
        std::uint64_t revision;
        std::string label;
        std::string detail;
    } cases[] = {
        {IntentParty::Focus, "com.zelvo.focus#data", 2, "Histórico do Zelvo Foco",
         "2 records in 2 groups, format 1. Left out: alerts."},
        {IntentParty::House, "com.zelvo.house#data", 9, "Dados da Zelvo Casa",
         "6 records in 3 groups, format 1. Left out: repairs, contacts."},
        {IntentParty::Agenda, "com.zelvo.agenda#data", 12, "Dados da Zelvo Agenda",
         "6 records in 3 groups, format 1. Left out: reminder-ledger."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::name_of(c.source));
        const auto offered = offer_data_export(bus, apps, {c.source});
        ASSERT_TRUE(offered.has_value()) << refusal(offered);
        const json::Value offer = written(offered)["offer"];
        EXPECT_EQ(offer["kind"], "include_data_export");
        EXPECT_EQ(offer["source"], json::name_of(c.source));
        EXPECT_EQ(offer["items"][0]["reference"], (json::Value{{"origin", json::name_of(c.source)},
                                                               {"originId", c.origin_id},
                                                               {"originRevision", c.revision},
                                                               {"schemaVersion", 1},
                                                               {"label", c.label},
                                                               {"detail", c.detail}}));
    }
    // One House offer has been made so far, so there is one export call, made with true. This
    // check must stay before the next House offer, which adds another call.
    EXPECT_EQ(house->export_calls, std::vector<bool>{true});

    // An export without any collections is still offered, not refused: both counts are 0, the
    // revision is 0, and the list of omissions reads "none".
    house->snapshot = testing::snapshot_of("com.zelvo.house", {}, {});
    const auto empty = offer_data_export(bus, apps, {IntentParty::House});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(written(empty)["offer"]["items"][0]["reference"]["detail"],
              "0 records in 0 groups, format 1. Left out: none.");
    EXPECT_EQ(written(empty)["offer"]["items"][0]["reference"]["originRevision"], 0);

    // The fixture's apps are all present here, so these parties are refused because they have no
    // data export to propose, not because an app is missing.
    for (const IntentParty other : {IntentParty::Files, IntentParty::Editor, IntentParty::Backup}) {
        SCOPED_TRACE(json::name_of(other));
        EXPECT_EQ(refusal(offer_data_export(bus, apps, {other})), "This app cannot propose this handoff.");
    }
    // This comes last because Focus offers fail from here on. The expected text is built from the
    // store's own error, so the test follows any change in its wording.
    focus->record_store().poison_for_test();
    EXPECT_EQ(refusal(offer_data_export(bus, apps, {IntentParty::Focus})),
              english(StoreError{StoreError::InternalState{}}.message()));
}

TEST_F(OfferTest, AnAppThatHasNotLandedCannotPropose) {
    // A default IntentApps holds no app. The photo offer is not among these cases, as it answers
    // with the text for an unknown transfer.
    const IntentApps none;
    const std::string cannot = "This app cannot propose this handoff.";
    EXPECT_EQ(refusal(offer_output_folder(bus, none)), cannot);
    EXPECT_EQ(refusal(offer_maintenance(bus, none, {"k"})), cannot);
    EXPECT_EQ(refusal(offer_focus_session(bus, none, {"e"})), cannot);
    for (const IntentParty source : {IntentParty::Focus, IntentParty::House, IntentParty::Agenda}) {
        SCOPED_TRACE(json::name_of(source));
        EXPECT_EQ(refusal(offer_data_export(bus, none, {source})), cannot);
    }
    // Looks at the outgoing proposals of every party, so a refused offer that still left something
    // on the bus would be caught whichever app it was filed under.
    for (const IntentParty party : all_intent_parties) {
        EXPECT_TRUE(bus.outgoing_for(party).value().empty());
    }
}

}  // namespace
}  // namespace zelvo::apps
