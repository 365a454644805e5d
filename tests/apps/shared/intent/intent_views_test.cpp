// The requests of the intent commands, read strictly, and the key order of every reply.
#include <gtest/gtest.h>

#include "apps/shared/intent/intent_replies.hpp"
#include "core/json_read.hpp"
#include "intents_support.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::keys_of;

// Folds both results of a strict read into one string, "read" or the error's message, so a table
// can hold successes and failures in the same column and test them with one matcher.
template <class T>
std::string read_fault(std::string_view text) {
    auto read = json::read_text<T>(text);
    return read ? std::string("read") : read.error().message;
}

// Each request type is tried in both written forms: an object by key and an array by position.
// Besides the forms that read, the tables hold the ways a request is refused: an extra, missing or
// repeated field, an unknown name, a wrong type, and an array too long or too short.
TEST(IntentRequests, ARequestIsReadStrictlyAsAnObjectOrAnArray) {
    // The array form takes fields by position, so one element too many is "trailing characters"
    // and an empty array is "invalid length 0". A party may also be written as an object with one
    // key and a null value. Names match by case: "Editor" is unknown where "editor" reads.
    const struct {
        std::string_view text;
        std::string fault;  // "read" when it reads
    } party_cases[] = {
        {R"({"party":"editor"})", "read"},
        {R"(["editor"])", "read"},
        {R"({"party":{"editor":null}})", "read"},
        {R"({"party":"editor","extra":1})", "unknown field `extra`"},
        {R"({})", "missing field `party`"},
        {R"({"party":"Editor"})", "unknown variant `Editor`"},
        {R"({"party":"editor","party":"files"})", "duplicate field `party`"},
        {R"(["editor","files"])", "trailing characters"},
        {R"([])", "invalid length 0"},
        {R"("editor")", "invalid type"},
    };
    for (const auto& c : party_cases) {
        SCOPED_TRACE(c.text);
        // The expected text need only occur within the message, so a case does not depend on what
        // else the reader adds around it.
        EXPECT_THAT(read_fault<PartyRequest>(c.text), HasSubstr(c.fault));
    }
    // The table shows only that this form reads; reading it again shows that it gives the right
    // party.
    const auto party = json::read_text<PartyRequest>(R"({"party":{"editor":null}})");
    ASSERT_TRUE(party.has_value());
    EXPECT_EQ(party->party, IntentParty::Editor);

    // The revision has to be a whole number from zero up: both -1 and 1.5 are refused. An empty
    // token list reads, but a missing one does not, so reading a request does not tell whether
    // there is anything to offer.
    const struct {
        std::string_view text;
        std::string fault;
    } files_cases[] = {
        {R"({"kind":"add_folder_to_plan","revision":3,"tokens":["a","b"]})", "read"},
        {R"(["prepare_documents",1,[]])", "read"},
        {R"({"kind":"add_folder_to_plan","revision":-1,"tokens":[]})", "invalid"},
        {R"({"kind":"add_folder_to_plan","revision":1.5,"tokens":[]})", "invalid type"},
        {R"({"kind":"add_folder_to_plan","revision":1})", "missing field `tokens`"},
        {R"({"kind":"addFolderToPlan","revision":1,"tokens":[]})", "unknown variant `addFolderToPlan`"},
    };
    for (const auto& c : files_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT(read_fault<OfferFilesRequest>(c.text), HasSubstr(c.fault));
    }
    // By position the elements are kind, revision and tokens, and the tokens keep the order they
    // were written in.
    const auto files = json::read_text<OfferFilesRequest>(R"(["add_folder_to_plan",3,["a","b"]])");
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->kind, IntentKind::AddFolderToPlan);
    EXPECT_EQ(files->revision, 3u);
    EXPECT_THAT(files->tokens, ElementsAre("a", "b"));

    // A request without fields takes both empty forms and is still strict: a stray key or element
    // is refused, not ignored.
    EXPECT_EQ(read_fault<EmptyRequest>("{}"), "read");
    EXPECT_EQ(read_fault<EmptyRequest>("[]"), "read");
    EXPECT_THAT(read_fault<EmptyRequest>(R"({"party":"files"})"), HasSubstr("unknown field `party`"));
    EXPECT_THAT(read_fault<EmptyRequest>("[1]"), HasSubstr("trailing characters"));

    // The camel-case key `preparationId` has to land in `preparation_id`.
    const auto focus = json::read_text<AcceptInFocusRequest>(R"({"intentId":"x","revision":2,"preparationId":9})");
    ASSERT_TRUE(focus.has_value());
    EXPECT_EQ(focus->preparation_id, 9u);
    // Numbers are not taken from strings: "9" is refused where 9 reads.
    EXPECT_THAT(read_fault<AcceptInFocusRequest>(R"({"intentId":"x","revision":2,"preparationId":"9"})"),
                HasSubstr("invalid type: string"));
    // A time in milliseconds such as 1700000000000 is far above the 32-bit limit of 4294967295, so
    // this also shows that the field is wide enough.
    const auto agenda = json::read_text<AcceptInAgendaRequest>(R"(["x",4,1700000000000])");
    ASSERT_TRUE(agenda.has_value());
    EXPECT_EQ(agenda->now_ms, 1'700'000'000'000u);
}

TEST(IntentReplies, EveryReplyKeepsItsKeyOrder) {
    const RecordReference reference{IntentParty::House, "k1", 0, 1, "Filter — Boiler", "Every 6 months"};
    // Seven values go in and thirteen keys come out. The requirement, both display names, the
    // payload, the item count and the confirmation text are worked out when the offer is written.
    const IntentOfferView offer{"0011",
                                IntentKind::MaintenanceReminder,
                                IntentParty::House,
                                IntentParty::Agenda,
                                {IntentItemView{"Filter — Boiler", IntentPayloadKind::Reference, reference}},
                                IntentState::Offered,
                                900'000};
    const json::Value offer_value = json::to_value(offer);
    EXPECT_THAT(keys_of(offer_value),
                ElementsAre("intentId", "kind", "requirement", "source", "sourceName", "target", "targetName",
                            "payload", "items", "itemCount", "state", "confirmation", "expiresInMs"));
    EXPECT_EQ(offer_value, json::Value::parse(R"({"intentId":"0011","kind":"maintenance_reminder","requirement":"IN-03",
        "source":"house","sourceName":"Zelvo Home","target":"agenda","targetName":"Zelvo Agenda","payload":"reference",
        "items":[{"label":"Filter — Boiler","payload":"reference","reference":{"origin":"house","originId":"k1",
        "originRevision":0,"schemaVersion":1,"label":"Filter — Boiler","detail":"Every 6 months"}}],"itemCount":1,
        "state":"offered","confirmation":"Zelvo Home proposes a reminder for this maintenance. The Agenda keeps a reference to the task, not a second copy of it.",
        "expiresInMs":900000})"));
    // Nested objects have a key order of their own, which the check of the outer keys does not
    // reach.
    EXPECT_THAT(keys_of(offer_value["items"][0]["reference"]),
                ElementsAre("origin", "originId", "originRevision", "schemaVersion", "label", "detail"));

    // An item without a reference leaves the key out; it does not write a null.
    const json::Value file_item = json::to_value(IntentItemView{"a.pdf", IntentPayloadKind::Files, std::nullopt});
    EXPECT_THAT(keys_of(file_item), ElementsAre("label", "payload"));

    // Comparing the dumped text checks values and key order at once. The zero in `itemsChanged`
    // and the notice are supplied by the reply, not by its caller.
    const json::Value decline = json::to_value(DeclineReply{"0011", IntentKind::AddFolderToPlan});
    EXPECT_EQ(
        decline.dump(),
        R"({"intentId":"0011","kind":"add_folder_to_plan","requirement":"IN-04","itemsChanged":0,"notice":"Proposal cancelled. The source files and records stayed exactly as they were and the next step did not begin."})");

    EXPECT_EQ(json::to_value(EditorExportView{"e1", "out.pdf", true, 5}).dump(),
              R"({"exportId":"e1","label":"out.pdf","stillPresent":true,"expiresInMs":5})");
    EXPECT_THAT(keys_of(json::to_value(OfferReply{offer, "sent"})), ElementsAre("offer", "notice"));

    // This reply gives source and target by display name alone, without the `source` and `target`
    // keys an offer has.
    const json::Value handles = json::to_value(HandlesAccepted{
        "0011", IntentKind::DeliverCopy, IntentParty::Editor, IntentParty::Link, {"t1"}, {"copy.pdf"}, 3, "n"});
    EXPECT_EQ(
        handles.dump(),
        R"({"intentId":"0011","kind":"deliver_copy","requirement":"IN-01","sourceName":"Zelvo Editor","targetName":"Zelvo Link","tokens":["t1"],"labels":["copy.pdf"],"revision":3,"notice":"n"})");

    const AcceptedIntent accepted{"0011", {}, IntentKind::PrepareDocuments, IntentParty::Files, IntentParty::Editor};
    // One result was opened and the other refused. Whichever of the two members is unset leaves no
    // key, so a reader can tell the cases apart by the key present.
    std::vector<DocumentResult> results{{.label = "a.pdf", .opened = json::Value{{"session", "s"}, {"payload", 1}}},
                                        {.label = "b.pdf", .refusal = "too big"}};
    const EditorAcceptReply editor{accepted.intent_id, accepted.kind, accepted.source, results, 1, 1, "n"};
    EXPECT_EQ(
        json::to_value(editor).dump(),
        R"({"intentId":"0011","kind":"prepare_documents","requirement":"IN-01","sourceName":"Zelvo Files","results":[{"label":"a.pdf","opened":{"session":"s","payload":1}},{"label":"b.pdf","refusal":"too big"}],"openedCount":1,"refusedCount":1,"notice":"n"})");

    const AcceptedIntent exported{"0011", {}, IntentKind::IncludeDataExport, IntentParty::Focus, IntentParty::Backup};
    const std::vector<RecordReference> sources{reference};
    // The kind is passed in but has no key here; the reply shows the requirement instead.
    EXPECT_THAT(keys_of(json::to_value(DataExportAcceptReply{exported.intent_id, exported.kind, sources, "n"})),
                ElementsAre("intentId", "requirement", "sources", "notice"));
    EXPECT_EQ(json::to_value(IntentState::Expired), json::Value("expired"));
}

}  // namespace
}  // namespace zelvo::apps
