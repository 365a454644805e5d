// The backup commands through the real zelvo-invoke, on a plans collection, version folders
// and app records the test writes: the version list and search, copies with a stop beside a
// running one, both verifications, and the data snapshot with its preview and restore; and the
// plan commands with their dialogs answered from the door's input, the schedule and its tick.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <tuple>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "apps/backup/archive_import.hpp"
#include "apps/backup/plan_records.hpp"
#include "apps/shared/record_store.hpp"
#include "archive_fixtures.hpp"
#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "core/json_read.hpp"
#include "support/invoke_call.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"
#include "support/unprivileged_user.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::apps::backup {
namespace {

using zelvo::testing::TempDir;

using zelvo::testing::answer_of;
// The request is raw JSON, either an object with named fields or an array in field order. The
// tests use both forms on purpose, because the commands accept both and report errors differently
// for each.
constexpr auto call = &zelvo::testing::request_line;
// Puts an id in front of an ordinary request line by dropping its opening brace and writing a new
// one: a line that starts {"cmd" becomes {"id":1,"cmd". This needs a line that begins with a brace
// directly followed by its first member. Tagged lines let a test match replies that arrive in
// another order than the requests.
std::string tagged(int id, std::string_view command, std::string_view request) {
    return R"({"id":)" + std::to_string(id) + "," + call(command, request).substr(1);
}

// An item as the house app stores it, its members in the store's order.
json::Value house_item(std::string id) {
    // Only the id varies, so two items with the same id compare equal and a whole record can be
    // checked against what a snapshot or a store gives back.
    return json::Value::object({{"createdAtMs", 1}, {"id", std::move(id)}, {"name", "Caldeira"}, {"updatedAtMs", 1}});
}

// Sends one batch of requests over three prepared version folders and two stored plans, then
// compares the raw answer lines. Comparing text and not parsed values makes the order of the
// members and the exact wording part of what is checked.
TEST(BackupInvoke, ListsAndSearchesVersions) {
    TempDir data;
    TempDir destination;
    PlanRecord revoked = testing::saved_plan("revoked", destination.path().string());
    // The plan stays in the collection with its authorisation marked as revoked. Its answer must
    // therefore differ from the one for "nowhere", which is not stored at all: one speaks of a
    // withdrawn authorisation, the other of a plan that no longer exists.
    revoked.authorisation->revoked = true;
    const RecordStore store(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    // Revision 0 is what a save passes for a collection not yet written in this data folder. A
    // second save of the same collection has to pass 1, as the data restore further down does.
    ASSERT_TRUE(store
                    .save_collection("plans", 0,
                                     {write_plan_record(testing::saved_plan("plano-1", destination.path().string())),
                                      write_plan_record(revoked)})
                    .has_value());
    // The commands find versions through the same stored destination and plan id, so the folders
    // written below must sit where the resolved plan says. Writing them anywhere else would give
    // an empty list and not an error in this setup.
    const ResolvedPlan plan = testing::saved_plan("plano-1", destination.path().string()).resolve();
    // Two of the three paths contain "fotos", once as a capitalised folder name and once inside a
    // file name. The query "  FOTOS " has to find both, which shows that it is trimmed, ignores
    // case and looks at the whole relative path; notas.txt is left out.
    testing::write_version(plan.versions_dir(),
                           testing::manifest_of("v000010", {"Fotos/praia.jpg", "arquivo/fotos-2024.png", "notas.txt"}));
    testing::write_version(plan.versions_dir(), testing::manifest_of("v000009", {"a.txt"}));
    // This record beside the manifest is what lifts v000009 to "recovery_rehearsed" in the list.
    // v000010 gets no such file and so stays at "copied".
    zelvo::testing::write_text(plan.versions_dir() / "v000009" / "verification.json",
                               R"({"level":"recovery_rehearsed","checkedAtMs":9,"intact":true})");
    // A version folder without a manifest stands for a copy that was cut short. It is still
    // listed, with zero counts and "unfinished" true, but a search in it is refused.
    std::filesystem::create_directories(plan.versions_dir() / "old");

    // The language goes first because the later answers carry sentences. The extra field "other"
    // is tolerated by the list command, ".." is answered as a version that does not exist, and the
    // last request lacks "query": its error concerns the arguments although v1 does not exist
    // either, so the shape of a request is checked before the version is looked up.
    const auto answers = zelvo::testing::invoke_lines(
        data.path(),
        {
            R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
            call("zelvo_backup_list_versions", R"({"planId":"plano-1","other":1})"),
            call("zelvo_backup_search_version", R"({"planId":"plano-1","versionId":"v000010","query":"  FOTOS "})"),
            call("zelvo_backup_search_version", R"(["plano-1","old",""])"),
            call("zelvo_backup_search_version", R"(["plano-1","..",""])"),
            call("zelvo_backup_list_versions", R"(["nowhere"])"),
            call("zelvo_backup_list_versions", R"({"planId":"revoked"})"),
            call("zelvo_backup_search_version", R"({"planId":"plano-1","versionId":"v1"})"),
        });
    // Shared by the two versions that have no verification record, the unfinished one included:
    // the level says what was verified and does not depend on whether the copy is complete.
    const std::string copied =
        R"("level":"copied","levelLabel":"Copied","levelSentence":"The files were written and read back at the )"
        R"(time of the copy. They have not been verified since.")";
    // One answer per request, in the order sent. Both manifests carry the creation time 5000, so
    // time cannot put v000009 before v000010; the expected list has them by ascending id. Their
    // totalBytes of 1 and 3 are the one-byte entries added up.
    const std::vector<std::string> expected = {
        R"({"ok":true})",
        R"({"ok":[{"versionId":"old","createdAtMs":0,"complete":false,"entryCount":0,"skippedCount":0,)"
        R"("totalBytes":0,"unfinished":true,)" +
            copied +
            R"(},)"
            R"({"versionId":"v000009","createdAtMs":5000,"complete":true,"entryCount":1,"skippedCount":0,)"
            R"("totalBytes":1,"unfinished":false,"level":"recovery_rehearsed","levelLabel":"Recovery rehearsed",)"
            R"("levelSentence":"This version was actually restored to a rehearsal folder and compared byte by byte. )"
            R"(The rehearsal folder was deleted afterwards."},)"
            R"({"versionId":"v000010","createdAtMs":5000,"complete":true,"entryCount":3,"skippedCount":0,)"
            R"("totalBytes":3,"unfinished":false,)" +
            copied + R"(}]})",
        R"({"ok":[{"relativePath":"Fotos/praia.jpg","bytes":1,"modifiedMs":7},)"
        R"({"relativePath":"arquivo/fotos-2024.png","bytes":1,"modifiedMs":7}]})",
        R"({"err":"This version was left unfinished and cannot be used. The previous version is still whole."})",
        R"({"err":"Version .. does not exist in this plan."})",
        R"({"err":"This plan no longer exists."})",
        R"({"err":"You withdrew this plan's authorisation. Choose the folders again to use it again."})",
        R"({"err":"invalid args `request` for command `zelvo_backup_search_version`: missing field `query`"})",
    };
    EXPECT_EQ(answers, expected);
}

// Follows one plan through a single session: a copy stopped halfway, a full copy, both
// verifications, and a snapshot of the house app's records that is previewed and restored. The
// steps build on each other, since v000001 remains as the stopped version and v000002 is the one
// the later commands use.
TEST(BackupInvoke, CopiesStopsVerifiesSnapshotsAndRestores) {
    TempDir data;
    TempDir destination;
    TempDir sources;
    // Long enough to copy that a stop sent once its copy has begun arrives before it ends.
    {
        std::ofstream(sources / "a.bin").close();
        // Growing an empty file fills it with zeros, so the test gets 67,108,864 bytes of source
        // without holding a buffer of that size.
        std::filesystem::resize_file(sources / "a.bin", 64ULL * 1024 * 1024);
    }
    // The stop below counts on this file being reached after a.bin. A name that came first would
    // already be copied when the stop arrives, and the list of cancelled entries would be empty.
    zelvo::testing::write_text(sources / "b.txt", "bravo");
    PlanRecord plan = testing::saved_plan("plano", destination.path().string());
    plan.source_roots = {sources.path().string()};
    const RecordStore plans(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    ASSERT_TRUE(plans.save_collection("plans", 0, {write_plan_record(plan)}).has_value());
    // The house records live in the same data folder under another app id, which is where the
    // snapshot command picks them up. The test keeps this store open to change and read the
    // records behind the session's back.
    const RecordStore house(data.path(), app_work::AppId::House, app_collection_names(app_work::AppId::House));
    ASSERT_TRUE(house.save_collection("items", 0, {house_item("i1")}).has_value());
    const auto versions = PlanRecord(plan).resolve().versions_dir();

    // The stop must reach the process in which the copy is running, so the requests share one
    // session. A ready batch of lines could not wait for a.bin to appear between the copy and the
    // stop.
    zelvo::testing::InvokeSession session(data.path(), {});
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // Sent without waiting for the answer, because ask would hold the test until the copy had
    // ended. The ids tell the two outstanding replies apart.
    session.send(tagged(1, "zelvo_backup_run_copy", R"({"planId":"plano"})"));
    // The stop goes once the copy of a.bin has begun, so it meets b.txt still waiting.
    ASSERT_TRUE(zelvo::testing::eventually(
        [&] { return std::filesystem::exists(versions / "v000001" / "files" / "00-fotos" / "a.bin"); }));
    session.send(tagged(2, "zelvo_backup_stop_copy", R"(["plano"])"));
    // The stop is answered first, although it was sent second: it reports that a running copy was
    // told to stop and does not wait for that copy's own answer.
    EXPECT_EQ(session.next_reply(), R"({"id":2,"ok":true})");
    const auto stopped = json::Value::parse(session.next_reply());
    // A stopped copy answers as "ok" with cancelled true and complete false, not as an error, and
    // it keeps the version id it had taken.
    EXPECT_EQ(stopped["id"], 1);
    EXPECT_EQ(stopped["ok"]["versionId"], "v000001");
    EXPECT_EQ(stopped["ok"]["cancelled"], true);
    EXPECT_EQ(stopped["ok"]["complete"], false);
    // The entries name files that were not copied; the full copy below answers with an empty list.
    // So a.bin, already under way when the stop came, was finished, and b.txt is the one left out.
    EXPECT_EQ(stopped["ok"]["entries"],
              json::Value::parse(R"([{"relativePath":"00-fotos/b.txt","outcome":"cancelled",)"
                                 R"("message":"It was not copied because the copy was stopped."}])"));
    // With no copy running there is nothing to stop. That is answered with false and not with an
    // error, so a stop that comes too late does no harm to the caller.
    EXPECT_EQ(session.ask(call("zelvo_backup_stop_copy", R"({"planId":"plano"})")), R"({"ok":false})");

    const json::Value copied = answer_of(session.ask(call("zelvo_backup_run_copy", R"({"planId":"plano"})")));
    // The stopped v000001 keeps its number and the new run takes v000002. The total is 67,108,864
    // bytes of a.bin plus the 5 bytes of "bravo", which makes 67,108,869.
    EXPECT_EQ(copied, json::Value::parse(R"({"versionId":"v000002","complete":true,"cancelled":false,"copied":2,)"
                                         R"("skipped":0,"failed":0,"totalBytes":67108869,"entries":[]})"));
    // The order matters for the level: the plain verification gives "integrity_verified", and the
    // rehearsal after it raises the same version to "recovery_rehearsed". Both must match the two
    // files of the copy.
    for (const char* rehearse : {"false", "true"}) {
        const json::Value verified = answer_of(
            session.ask(call("zelvo_backup_verify_version",
                             std::string(R"({"planId":"plano","versionId":"v000002","rehearse":)") + rehearse + "}")));
        EXPECT_EQ(verified["intact"], true);
        EXPECT_EQ(verified["matched"], 2);
        // The std::string on one side makes this a comparison of text; two const char pointers
        // would compare addresses.
        EXPECT_EQ(verified["level"], rehearse == std::string("true") ? "recovery_rehearsed" : "integrity_verified");
    }
    // In array form the request needs its three elements. Leaving out the last is refused and does
    // not fall back to a verification without rehearsal.
    EXPECT_EQ(session.ask(call("zelvo_backup_verify_version", R"(["plano","v000002"])")),
              R"({"err":"invalid args `request` for command `zelvo_backup_verify_version`: invalid length 2, )"
              R"(expected struct BackupVerifyRequest with 3 elements"})");

    // Selecting "house" leaves the other two apps out, and the answer lists them by their display
    // names, so a reader of the bundle can see what it does not hold.
    const json::Value bundle = answer_of(session.ask(
        call("zelvo_backup_snapshot_data",
             R"({"planId":"plano","versionId":"v000002","selection":{"apps":["house"],"includePrivate":false}})")));
    EXPECT_EQ(bundle["apps"][0]["snapshot"]["collections"][0]["records"], json::Value::array({house_item("i1")}));
    EXPECT_EQ(bundle["excludedApps"], json::Value::parse(R"(["Zelvo Agenda","Zelvo Focus"])"));
    // The answer and the file in the version folder must be the same bundle, because the preview
    // and the restore below work from the version and not from this answer.
    EXPECT_EQ(json::Value::parse(zelvo::testing::read_text(versions / "v000002" / "zelvo-dados.json")), bundle);

    // The first save moved the collection from revision 0 to 1, so 1 is passed here. Emptying the
    // items is what makes the restore visible: without it the record would be there whether or not
    // anything was restored.
    ASSERT_TRUE(house.save_collection("items", 1, {}).has_value());
    const json::Value preview =
        answer_of(session.ask(call("zelvo_backup_preview_data_restore", R"(["plano","v000002"])")));
    // The preview sets what is stored now against what the version holds: no current records and
    // one incoming.
    EXPECT_EQ(preview[0]["collections"][0],
              json::Value::parse(R"({"collection":"items","currentRecords":0,"incomingRecords":1})"));
    const json::Value restored = answer_of(session.ask(call("zelvo_backup_restore_data", R"(["plano","v000002"])")));
    EXPECT_EQ(restored[0]["app"], "house");
    EXPECT_EQ(restored[0]["refusal"], nullptr);
    // Read through the test's own store and not through the session, so the record is known to be
    // on disk.
    EXPECT_EQ(house.load_collection("items")->records.size(), 1u);
    // The stopped version was never given a data snapshot, so there is nothing to restore from it,
    // and the answer says so and does not report an empty success.
    EXPECT_EQ(session.ask(call("zelvo_backup_restore_data", R"(["plano","v000001"])")),
              R"({"err":"This version did not save Zelvo logs."})");
    EXPECT_EQ(session.finish(), 0);
}

// A version's data snapshot with one collection changed on the backup disk: that collection
// keeps what it holds here and the answer says why, while the app's other collections and the
// other apps' parts are restored.
TEST(BackupInvoke, ADataRestoreRefusesRecordsThatDoNotReadAsTheAppsOwn) {
    TempDir data;
    TempDir destination;
    const PlanRecord plan = testing::saved_plan("plano", destination.path().string());
    const RecordStore plans(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    ASSERT_TRUE(plans.save_collection("plans", 0, {write_plan_record(plan)}).has_value());
    const auto version = PlanRecord(plan).resolve().versions_dir() / "v000001";
    // The manifest alone is enough here: it marks v000001 as complete, so the snapshot can be
    // added to it. The files it names are not written, since no step of this test reads or
    // verifies them.
    testing::write_version(version.parent_path(), testing::manifest_of("v000001", {"a.txt"}));
    const RecordStore house(data.path(), app_work::AppId::House, app_collection_names(app_work::AppId::House));
    // Two records, because one of the cases below has its refusal count them: "while 2 are stored
    // now".
    ASSERT_TRUE(house.save_collection("items", 0, {house_item("i1"), house_item("i2")}).has_value());

    // An empty list of apps selects every app, unlike the single "house" in the test above, and
    // this gives the three parts checked below. No language is set, because just the shape of this
    // answer is looked at.
    const std::string snapshot = zelvo::testing::invoke_lines(
        data.path(),
        {call("zelvo_backup_snapshot_data",
              R"({"planId":"plano","versionId":"v000001","selection":{"apps":[],"includePrivate":false}})")})[0];
    ASSERT_TRUE(answer_of(snapshot).is_object()) << snapshot;
    const json::Value taken = json::Value::parse(zelvo::testing::read_text(version / "zelvo-dados.json"));
    // The cases pick their part by position and change its first collection. These checks stop the
    // test if the order differs, since a case would otherwise damage another app's records and
    // fail with a misleading message.
    ASSERT_EQ(taken["apps"].size(), 3u);
    ASSERT_EQ(taken["apps"][0]["snapshot"]["collections"][0]["collection"], "items");
    ASSERT_EQ(taken["apps"][2]["snapshot"]["collections"][0]["collection"], "preparations");

    // Each case replaces the records of one collection and names the sentence expected for it.
    // Records are counted from 1 in those sentences. The middle two use well-formed items: in one
    // i1 stands both first and third, in the other the copy is empty while records are stored, and
    // each is still refused as a whole.
    const struct {
        std::string_view name;
        std::size_t part;     // the app's part changed, and its first collection
        app_work::AppId app;  // the part's
        json::Value records;  // what the disk now holds as that collection's
        std::string refusal;
    } cases[] = {
        {"not items", 0, app_work::AppId::House, json::Value::parse(R"([{"id":"same","oops":1}])"),
         "“items” was not restored: record 1 in this copy is not a valid record of this app."},
        {"one id twice", 0, app_work::AppId::House,
         json::Value::array({house_item("i1"), house_item("i3"), house_item("i1")}),
         "“items” was not restored: the identifier “i1” appears more than once in this copy."},
        {"no items", 0, app_work::AppId::House, json::Value::array(),
         "“items” was not restored: this copy holds none of its records, while 2 are stored now, so nothing was lost."},
        {"not preparations", 2, app_work::AppId::Focus, json::Value::parse(R"([{"id":"p1"}])"),
         "“preparations” was not restored: record 1 in this copy is not a valid record of this app."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the untouched snapshot each time, so the change made for one case does not
        // reach the next.
        json::Value changed = taken;
        // A reference into `changed`: assigning the records through it edits the document that is
        // written to the disk below.
        json::Value& collection = changed["apps"][c.part]["snapshot"]["collections"][0];
        collection["records"] = c.records;
        const RecordStore own(data.path(), c.app, app_collection_names(c.app));
        // Copied before the restore runs, as it is the measure of what the refused collection must
        // still hold afterwards. It is read afresh for each case, so an earlier case that restored
        // other collections does not disturb it.
        const std::vector<json::Value> held = own.load_collection(collection["collection"].get<std::string>())->records;
        zelvo::testing::write_text(version / "zelvo-dados.json", changed.dump());
        // Each case runs its own batch, so the language has to be set again for the refusal to
        // come in English. Its answer is the first of the two, and the restore's is the second.
        const auto answers =
            zelvo::testing::invoke_lines(data.path(), {R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
                                                       call("zelvo_backup_restore_data", R"(["plano","v000001"])")});
        ASSERT_EQ(answers.size(), 2u);
        const json::Value outcomes = answer_of(answers[1]);
        ASSERT_TRUE(outcomes.is_array()) << answers[1];
        ASSERT_EQ(outcomes.size(), 3u);
        for (std::size_t part = 0; part < outcomes.size(); ++part) {
            // Builds the names expected as restored from the changed document itself. A collection
            // is left out when both its part and its name are those of the case; testing the name
            // alone would also drop a collection of the same name in another app. For "not items",
            // part 0 loses "items" while parts 1 and 2 are expected in full.
            json::Value restored = json::Value::array();
            for (const auto& each : changed["apps"][part]["snapshot"]["collections"])
                if (part != c.part || each["collection"] != collection["collection"])
                    restored.push_back(each["collection"]);
            EXPECT_EQ(outcomes[part]["app"], changed["apps"][part]["app"]);
            // The refusal of one collection is reported under refusedCollections. The part's own
            // refusal stays null even for the changed app, because its other collections did go
            // through.
            EXPECT_EQ(outcomes[part]["refusal"], nullptr);
            EXPECT_EQ(outcomes[part]["restoredCollections"], restored);
            EXPECT_EQ(outcomes[part]["refusedCollections"],
                      part == c.part ? json::Value::array({json::Value::object(
                                           {{"collection", collection["collection"]}, {"reason", c.refusal}})})
                                     : json::Value::array());
        }
        // Compares whole records and not their number, which would not notice one record swapped
        // for another.
        EXPECT_EQ(own.load_collection(collection["collection"].get<std::string>())->records, held);
    }
}

// The answer with every picked folder's token written "ID" and the plan's id "PLAN".
std::string masked(const std::string& line) {
    // Lets answers that carry generated tokens and ids be compared as fixed text. Tokens are
    // matched together with their quotes, as 32 to 64 lower-case hex digits. A plan id needs two
    // groups of digits: "plano-17-3" becomes "PLAN", while a fixed id such as "plano-1" is left as
    // it is.
    return std::regex_replace(std::regex_replace(line, std::regex("\"[0-9a-f]{32,64}\""), "\"ID\""),
                              std::regex("plano-[0-9]+-[0-9]+"), "PLAN");
}

// The dialog line that answers the next dialog with these folders.
std::string dialog(std::initializer_list<std::filesystem::path> paths) {
    // Two folders give {"dialog":["/x/a","/x/b"]}. The line must be sent before the command that
    // opens the dialog, because that command takes the waiting answer. An empty list means that
    // nothing was chosen.
    json::Value chosen = json::Value::array();
    for (const auto& path : paths) chosen.push_back(path.string());
    return json::Value::object({{"dialog", chosen}}).dump();
}

// Runs retention and then a restore in one session. Both go in two steps, a plan that shows what
// would happen and a run that must repeat the plan's id and revision, and the test tries each run
// once with values that do not fit before the one that does.
TEST(BackupInvoke, RetiresAndRestoresCopiedVersions) {
    TempDir data;
    TempDir destination;
    TempDir sources;
    zelvo::testing::write_text(sources / "a.txt", "alfa");
    PlanRecord plan = testing::saved_plan("plano", destination.path().string());
    plan.source_roots = {sources.path().string()};
    const RecordStore plans(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    ASSERT_TRUE(plans.save_collection("plans", 0, {write_plan_record(plan)}).has_value());
    const auto versions = PlanRecord(plan).resolve().versions_dir();

    zelvo::testing::InvokeSession session(data.path(), {});
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // Makes v000001 to v000003, one more than the policy below keeps, so that exactly one version
    // is due to be retired.
    for (int copy = 0; copy < 3; ++copy)
        EXPECT_EQ(answer_of(session.ask(call("zelvo_backup_run_copy", R"({"planId":"plano"})")))["complete"], true);
    // Without a policy the command refuses and does not answer with an empty plan, so a caller
    // cannot mistake "off" for "nothing to do".
    EXPECT_EQ(session.ask(call("zelvo_backup_plan_retention", R"(["plano"])")),
              R"({"err":"Automatic clean-up is off. Nothing was deleted or tidied."})");
    // With three versions and keepVersions 2, v000001 is over the limit, v000002 is within it, and
    // v000003 is kept for being the most recent. Setting the policy moves nothing yet: the answer
    // is a preview, and v000001 is still there for the plan below.
    EXPECT_EQ(
        session.ask(
            call("zelvo_backup_set_retention", R"({"planId":"plano","policy":{"enabled":true,"keepVersions":2}})")),
        R"({"ok":{"enabled":true,"decisions":[)"
        R"({"versionId":"v000001","retire":true,"reason":"Would be retired because more than 2 versions are kept."},)"
        R"({"versionId":"v000002","retire":false,"reason":"This is within your defined rules."},)"
        R"({"versionId":"v000003","retire":false,"reason":"This is the most recent version and is never removed."}],)"
        R"("retiring":1,"keeping":2,"sentence":"Active rules: keep the 2 most recent versions. The most recent and )"
        R"(last verified versions are never removed."}})");
    EXPECT_EQ(answer_of(session.ask(call("zelvo_backup_retention_preview", R"({"planId":"plano"})")))["retiring"], 1);
    // Retiring is a move and not a deletion, which is why the item has the action "move" and a
    // destination. The plan's id and revision, both 1, are what the run must send back.
    EXPECT_EQ(session.ask(call("zelvo_backup_plan_retention", R"({"planId":"plano"})")),
              R"({"ok":{"id":1,"revision":1,"app":"backup","items":[{"id":1,"action":"move","label":"v000001",)"
              R"("destinationLabel":"v000001","bytes":0,"blockedReason":null}]}})");
    // The plan stands at revision 1, so a confirmation for revision 2 is refused. The refusal does
    // not use the plan up: the same id runs right after with the correct revision.
    EXPECT_EQ(session.ask(call("zelvo_backup_run_retention", R"({"retentionPlanId":1,"revision":2})")),
              R"({"err":"O conjunto mudou depois de teres confirmado. Revê o plano e confirma de novo."})");
    const json::Value report =
        answer_of(session.ask(call("zelvo_backup_run_retention", R"({"retentionPlanId":1,"revision":1})")));
    EXPECT_EQ(report["items"],
              json::Value::parse(R"([{"itemId":1,"label":"v000001","outcome":"done","message":null}])"));
    // The retired version is still whole under "retired", with its files readable at the same
    // paths inside it.
    EXPECT_EQ(zelvo::testing::read_text(versions / "retired" / "v000001" / "files" / "00-fotos" / "a.txt"), "alfa");
    // Three copies less the retired one leave two. The "retired" folder sits among the versions,
    // yet it is not listed as one, whereas the first test shows that another folder without a
    // manifest is listed as unfinished.
    EXPECT_EQ(answer_of(session.ask(call("zelvo_backup_list_versions", R"(["plano"])"))).size(), 2U);
    // This command refuses a field it does not know, while the list command in the first test lets
    // one pass. A changed setting should not be accepted with part of it ignored.
    EXPECT_EQ(session.ask(call("zelvo_backup_set_retention", R"({"planId":"plano","policy":{"enabled":true},"x":1})")),
              R"({"err":"invalid args `request` for command `zelvo_backup_set_retention`: unknown field `x`, )"
              R"(expected `planId` or `policy`"})");

    const auto target = destination / "recuperado";
    // A restore into a chosen folder needs that choice first. The session holds it, so the same
    // kind of request is accepted once the dialog has been answered.
    EXPECT_EQ(session.ask(call("zelvo_backup_plan_restore", R"(["plano","v000003",[],"overwrite"])")),
              R"({"err":"First, select folders using the button."})");
    // The folder does not exist yet; it is named by the dialog, and the restore creates what it
    // needs. The pick answers with the folder's label and not its path.
    session.ask(dialog({target}));
    EXPECT_EQ(session.ask(call("zelvo_backup_pick_restore_destination", "{}")), R"({"ok":"recuperado"})");
    // An empty "wanted" asks for every file of the version. This plan gets id 2 because the
    // retention plan of this session took 1, and its 4 bytes are those of "alfa".
    EXPECT_EQ(session.ask(call("zelvo_backup_plan_restore",
                               R"({"planId":"plano","versionId":"v000003","wanted":[],"policy":"new_folder_only"})")),
              R"({"ok":{"id":2,"revision":1,"app":"backup","items":[{"id":1,"action":"restore","label":"a.txt",)"
              R"("destinationLabel":"recuperado/00-fotos/a.txt","bytes":4,"blockedReason":null}]}})");
    // The id and revision fit, but the policy is not the one the preview was made with, so the run
    // is refused. What was shown must hold for what is written; the plan can still be run under
    // its own policy, as the next request does.
    EXPECT_EQ(session.ask(call("zelvo_backup_run_restore", R"(["plano","v000003",2,1,"overwrite"])")),
              R"({"err":"The preview of this restore changed after it was shown. Review it again before confirming, )"
              R"(so that nothing is written under other rules."})");
    const json::Value restored = answer_of(session.ask(
        call("zelvo_backup_run_restore",
             R"({"planId":"plano","versionId":"v000003","restorePlanId":2,"revision":1,"policy":"new_folder_only"})")));
    EXPECT_EQ(restored["items"],
              json::Value::parse(R"([{"itemId":1,"label":"a.txt","outcome":"done","message":null}])"));
    // The folder 00-fotos takes its name from the label "fotos" in the plan record, not from the
    // temporary folder the file was copied from.
    EXPECT_EQ(zelvo::testing::read_text(target / "00-fotos" / "a.txt"), "alfa");
    EXPECT_EQ(session.finish(), 0);
}

// The way the page takes: a version copied and exported into a folder chosen in the dialog,
// its archive chosen in the dialog, imported into another chosen folder, and a file of it
// restored where it was after the source lost it.
TEST(BackupInvoke, ImportsAnArchiveChosenInTheDialogAndRestoresAFileWhereItWas) {
    TempDir data;
    TempDir destination;
    TempDir sources;
    TempDir exported;
    // A subfolder, spaces, accents and a symbol in one name, so that the path is tested through
    // copy, archive, import, the "wanted" list and the restore.
    zelvo::testing::write_text(sources / "Notas" / "Olá mundo ✓.txt", "olá");
    zelvo::testing::write_text(sources / "b.txt", "bravo");
    PlanRecord plan = testing::saved_plan("plano", destination.path().string());
    plan.source_roots = {sources.path().string()};
    const RecordStore plans(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    ASSERT_TRUE(plans.save_collection("plans", 0, {write_plan_record(plan)}).has_value());

    zelvo::testing::InvokeSession session(data.path(), {});
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    EXPECT_EQ(answer_of(session.ask(call("zelvo_backup_run_copy", R"({"planId":"plano"})")))["complete"], true);
    // Creates the folder, queues it as the dialog's answer and returns the token of the pick.
    // Commands that write to or read from a chosen place take such a token instead of a path.
    const auto folder_token = [&](const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        session.ask(dialog({folder}));
        return answer_of(session.ask(call("zelvo_backup_pick_archive_folder", "{}")))["tokens"][0];
    };
    const json::Value export_folder = folder_token(exported.path());
    EXPECT_EQ(answer_of(session.ask(call(
                  "zelvo_backup_export_archive",
                  json::Value::array({"plano", "v000001", export_folder, "uma frase longa"}).dump())))["entryCount"],
              2);

    // An empty choice is reported as an error of the pick, so no token exists that a later import
    // could use by mistake.
    session.ask(R"({"dialog":[]})");
    EXPECT_EQ(session.ask(call("zelvo_backup_pick_archive", "{}")), R"({"err":"Nothing was selected."})");
    // Taken before the archive's dialog line is queued. Both go through dialogs, and a waiting
    // answer is used by the next pick, so each line has to stand directly before its own command.
    const json::Value import_folder = folder_token(exported / "importado");
    session.ask(dialog({exported / "v000001.zelvoarq"}));
    const json::Value archive = answer_of(session.ask(call("zelvo_backup_pick_archive", "{}")));
    EXPECT_EQ(archive["labels"], json::Value::parse(R"(["v000001.zelvoarq"])"));
    const json::Value imported = answer_of(
        session.ask(call("zelvo_backup_import_archive",
                         json::Value::array({archive["tokens"][0], import_folder, "uma frase longa"}).dump())));
    EXPECT_EQ(imported["restored"], 2);
    EXPECT_EQ(imported["intact"], true);

    // Removes one of the two source files, so the restore below has something to bring back while
    // b.txt stays in place.
    std::filesystem::remove(sources / "Notas" / "Olá mundo ✓.txt");
    // The wanted file is named by its path inside the version, with the 00-fotos prefix.
    // "where_they_were" takes the target from the plan's source folders, so no restore destination
    // is picked in this session.
    const json::Value preview = answer_of(
        session.ask(call("zelvo_backup_plan_restore",
                         R"({"planId":"plano","versionId":"v000001","wanted":["00-fotos/Notas/Olá mundo ✓.txt"],)"
                         R"("policy":"new_folder_only","into":"where_they_were"})")));
    // Here the label begins with the source folder's real name and not with 00-fotos, because the
    // file goes back to the source and not into a copy of the version's layout.
    const std::string landing = sources.path().filename().string() + "/Notas/Olá mundo ✓.txt";
    EXPECT_EQ(preview["items"][0]["destinationLabel"], landing);
    // The id and revision come from the preview just shown, and the policy and the target repeat
    // its values; a run that differs from its preview is refused, as the test before shows for the
    // policy.
    const json::Value restored = answer_of(session.ask(
        call("zelvo_backup_run_restore", json::Value::array({"plano", "v000001", preview["id"], preview["revision"],
                                                             "new_folder_only", "where_they_were"})
                                             .dump())));
    EXPECT_EQ(restored["items"][0]["outcome"], "done");
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(zelvo::testing::read_text(sources / "Notas" / "Olá mundo ✓.txt"), "olá");
    EXPECT_EQ(zelvo::testing::read_text(exported / "importado" / "00-fotos" / "Notas" / "Olá mundo ✓.txt"), "olá");
    EXPECT_EQ(zelvo::testing::read_text(exported / "importado" / "00-fotos" / "b.txt"), "bravo");
}

// The folder and archive handles come from the test door's own command: no command of the app
// issues one for a destination or an archive.
TEST(BackupInvoke, ExportsACopiedVersionAndImportsItBack) {
    TempDir data;
    TempDir destination;
    TempDir sources;
    TempDir exported;
    zelvo::testing::write_text(sources / "a.txt", "alfa");
    zelvo::testing::write_text(sources / "sub" / "b.txt", "bravo");
    PlanRecord plan = testing::saved_plan("plano", destination.path().string());
    plan.source_roots = {sources.path().string()};
    const RecordStore plans(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    ASSERT_TRUE(plans.save_collection("plans", 0, {write_plan_record(plan)}).has_value());

    // Uses the testing build of the door, because test_issue_backup_handle is what turns a path
    // into a handle here without a dialog.
    zelvo::testing::InvokeSession session(data.path(), {}, ZELVO_INVOKE_TESTING_PATH);
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    EXPECT_EQ(answer_of(session.ask(call("zelvo_backup_run_copy", R"({"planId":"plano"})")))["complete"], true);
    // The path is put into the JSON as it stands, which works as long as the temporary path has no
    // quote or backslash in it.
    const json::Value token = answer_of(session.ask(
        R"({"cmd":"test_issue_backup_handle","args":{"kind":"folder","path":")" + exported.path().string() + R"("}})"));
    const auto request = [&](std::string_view passphrase) {
        return json::Value::object({{"planId", "plano"},
                                    {"versionId", "v000001"},
                                    {"destinationToken", token},
                                    {"passphrase", passphrase}})
            .dump();
    };
    // "curta demais" has 5 + 1 + 6 = 12 characters and so just meets the minimum, while "curta"
    // with 5 does not. Six characters of the answer are compared, exactly the length of {"ok":,
    // since the rest is not the point here.
    EXPECT_EQ(session.ask(call("zelvo_backup_export_archive", request("curta demais"))).substr(0, 6), R"({"ok":)");
    EXPECT_EQ(session.ask(call("zelvo_backup_export_archive", request("curta"))),
              R"({"err":"Choose a password with at least 12 characters. It protects everything in the file."})");
    EXPECT_EQ(
        session.ask(call("zelvo_backup_export_archive", R"(["plano","v000001","desconhecido","uma frase longa"])")),
        R"({"err":"This item is no longer recognized by Zelvo. Choose again."})");
    // The folder token has already served one export and is still recognised: the refusal concerns
    // the version, not the token.
    EXPECT_EQ(session.ask(call("zelvo_backup_export_archive",
                               R"(["plano","v000009",)" + token.dump() + R"(,"uma frase longa"])")),
              R"({"err":"Version v000009 does not exist in this plan."})");
    // The number has twelve digits and would be long enough as text. It is refused for its type,
    // so a password sent as a number is not quietly converted.
    EXPECT_EQ(
        session.ask(call("zelvo_backup_export_archive", R"(["plano","v000001",)" + token.dump() + R"(,123456789012])")),
        R"({"err":"invalid args `request` for command `zelvo_backup_export_archive`: invalid type: integer, )"
        R"(expected a string"})");

    // Back in through an archive handle, into a new folder and into one with other files.
    const auto issued = [&](std::string_view kind, const std::filesystem::path& path) {
        return answer_of(session.ask(R"({"cmd":"test_issue_backup_handle","args":{"kind":")" + std::string(kind) +
                                     R"(","path":")" + path.string() + R"("}})"));
    };
    const json::Value archive_token = issued("file", exported / "v000001.zelvoarq");
    const auto import_request = [&](const std::filesystem::path& folder, std::string_view passphrase) {
        // The archive token is reused by each import below, while the folder gets a fresh handle
        // each time because the target changes.
        return json::Value::array({archive_token, issued("folder", folder), passphrase}).dump();
    };
    // The folder "novo" does not exist before the import. The 9 content bytes are "alfa" with 4
    // and "bravo" with 5, and the archive still knows the version and the plan it came from.
    const json::Value imported =
        answer_of(session.ask(call("zelvo_backup_import_archive", import_request(exported / "novo", "curta demais"))));
    EXPECT_EQ(imported.dump(), R"({"versionId":"v000001","planId":"plano","entryCount":2,"restored":2,)"
                               R"("contentBytes":9,"intact":true,"mismatched":[],"repairs":[]})");
    // One file stands where the archive has its own a.txt and is replaced. The other has no
    // counterpart in the archive and must be left alone.
    zelvo::testing::write_text(exported / "existente" / "00-fotos" / "a.txt", "antigo");
    zelvo::testing::write_text(exported / "existente" / "outro.txt", "outro");
    EXPECT_EQ(answer_of(session.ask(call("zelvo_backup_import_archive",
                                         import_request(exported / "existente", "curta demais"))))["restored"],
              2);
    // This password has 14 characters, so it passes the length rule and fails at opening the
    // archive. The refusal has to come before anything is written, which the check for the folder
    // "outro" after the session confirms.
    EXPECT_EQ(session.ask(call("zelvo_backup_import_archive", import_request(exported / "outro", "palavra errada"))),
              R"({"err":"The password does not open this archive. There is no other way to open it, and Zelvo )"
              R"(kept no copy of the password."})");
    EXPECT_EQ(session.finish(), 0);
    for (const char* folder : {"novo", "existente"}) {
        EXPECT_EQ(zelvo::testing::read_text(exported / folder / "00-fotos" / "a.txt"), "alfa");
        EXPECT_EQ(zelvo::testing::read_text(exported / folder / "00-fotos" / "sub" / "b.txt"), "bravo");
    }
    EXPECT_EQ(zelvo::testing::read_text(exported / "existente" / "outro.txt"), "outro");
    EXPECT_FALSE(std::filesystem::exists(exported / "outro"));

    // Opens the exported file with the reader of the test fixtures and not with the import
    // command, so an export and an import that shared the same mistake would not pass unnoticed.
    const std::string archive = zelvo::testing::read_text(exported / "v000001.zelvoarq");
    const auto opened = testing::open_with_reader({archive.begin(), archive.end()}, "curta demais");
    ASSERT_TRUE(opened.has_value()) << render(opened.error().message());
    EXPECT_EQ(opened->files,
              (std::map<std::string, std::string>{{"00-fotos/a.txt", "alfa"}, {"00-fotos/sub/b.txt", "bravo"}}));
}

// Every file below `root` by its path's bytes with its content and permission bits, and
// every folder with its bits.
std::map<std::string, std::string> tree_with_modes(const std::filesystem::path& root) {
    // Maps each relative path to a text that ends in its mode, such as "secret 0600" for a file or
    // "folder 0700" for a folder, so two trees can be compared with one ==. The root itself has no
    // entry, so its own mode does not count.
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Four octal digits leave room for the set-user-ID, set-group-ID and sticky bits: 06777
        // shows as 6777 and cannot be taken for 0777.
        const auto bits = fmt::format(" {:04o}", static_cast<unsigned>(entry.symlink_status().permissions()));
        // The native path keeps the bytes as they are, which the names that are not UTF-8 depend
        // on.
        const std::string name = entry.path().lexically_relative(root).native();
        found[name] = entry.is_directory() ? "folder" + bits : zelvo::testing::read_text(entry.path()) + bits;
    }
    return found;
}

// A home as people have it: names with colons, names other systems reserve, a trailing dot,
// a tab and a newline, a backslash, bytes that are not UTF-8, private and shared modes. The
// copy holds every file, both verifications pass, the export takes them all, and a restore
// where they were brings each back byte for byte with its modes, a key made set-user-ID and
// open to all on the backup disk coming back as private as it was.
TEST(BackupInvoke, AHomeOfOrdinaryLinuxNamesBacksUpVerifiesExportsAndRestoresWhole) {
    namespace fs = std::filesystem;
    TempDir data;
    TempDir destination;
    TempDir sources;
    TempDir exported;
    // Parents stand before their children, and the modes differ from folder to folder, so a
    // restore that gave each folder one default mode would be noticed.
    const std::pair<std::string, fs::perms> folders[] = {
        {"Pictures", fs::perms(0700)}, {"code", fs::perms(0750)},           {"code/src", fs::perms(0755)},
        {".ssh", fs::perms(0700)},     {"pasta\tcom tab", fs::perms(0755)}, {"dados\xff", fs::perms(0750)},
    };
    // Each hex escape is followed by a character that is not a hex digit, the slash after \xff and
    // the dot after \xe9. A letter from a to f there would be read as part of the escape.
    const std::tuple<std::string, std::string, fs::perms> files[] = {
        {"Pictures/Screenshot from 2019-03-15 14:23:45.png", "png", fs::perms(0644)},
        {"code/src/aux.c", "int main(void);", fs::perms(0640)},
        {"code/build.sh", "#!/bin/sh\n", fs::perms(0755)},
        {"con.txt", "con", fs::perms(0600)},
        {"trail.", "ponto", fs::perms(0644)},
        {"pasta\tcom tab/a\tb.txt", "tab", fs::perms(0644)},
        {"linha\nnova.txt", "newline", fs::perms(0600)},
        {"barra\\invertida.txt", "backslash", fs::perms(0644)},
        {"caf\xe9.txt", "latin-1", fs::perms(0644)},
        {"dados\xff/nota.txt", "bytes", fs::perms(0640)},
        {".ssh/id_ed25519", "secret", fs::perms(0600)},
    };
    for (const auto& [name, bits] : folders) fs::create_directories(sources / name);
    for (const auto& [name, content, bits] : files) {
        zelvo::testing::write_text(sources / name, content);
        // Modes are set explicitly after writing, so the umask of the test's process does not
        // decide them.
        fs::permissions(sources / name, bits);
    }
    for (const auto& [name, bits] : folders) fs::permissions(sources / name, bits);
    const auto home = tree_with_modes(sources.path());
    // 11 files and 6 folders make 17 entries. The check makes sure the file system took every name
    // as a distinct one before the backup is judged by this map.
    ASSERT_EQ(home.size(), std::size(files) + std::size(folders));
    PlanRecord plan = testing::saved_plan("plano", destination.path().string());
    plan.source_roots = {sources.path().string()};
    const RecordStore plans(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    ASSERT_TRUE(plans.save_collection("plans", 0, {write_plan_record(plan)}).has_value());
    // The place of the copied files in the backup, needed later to change the mode of the stored
    // key.
    const auto stored = PlanRecord(plan).resolve().versions_dir() / "v000001" / "files" / "00-fotos";

    zelvo::testing::InvokeSession session(data.path(), {}, ZELVO_INVOKE_TESTING_PATH);
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    const json::Value copied = answer_of(session.ask(call("zelvo_backup_run_copy", R"({"planId":"plano"})")));
    EXPECT_EQ(copied["complete"], true);
    // Every file counts as copied and the list of entries is empty, so no name was skipped, failed
    // or reported with a remark.
    EXPECT_EQ(copied["copied"], std::size(files));
    EXPECT_EQ(copied["entries"], json::Value::array());
    for (const char* rehearse : {"false", "true"}) {
        const json::Value verified = answer_of(
            session.ask(call("zelvo_backup_verify_version",
                             std::string(R"({"planId":"plano","versionId":"v000001","rehearse":)") + rehearse + "}")));
        EXPECT_EQ(verified["intact"], true) << verified.dump();
        EXPECT_EQ(verified["matched"], std::size(files));
    }
    const json::Value folder_token = answer_of(session.ask(
        R"({"cmd":"test_issue_backup_handle","args":{"kind":"folder","path":")" + exported.path().string() + R"("}})"));
    // The count of entries shows that the archive format took the unusual names too, and none was
    // left out on export.
    const json::Value archive =
        answer_of(session.ask(call("zelvo_backup_export_archive",
                                   json::Value::array({"plano", "v000001", folder_token, "uma frase longa"}).dump())));
    EXPECT_EQ(archive["entryCount"], std::size(files));

    // Adds set-user-ID, set-group-ID and full access for everyone to the stored key. The restored
    // key must have 0600 again, so its mode cannot be taken from the file on the backup disk.
    fs::permissions(stored / ".ssh" / "id_ed25519", fs::perms(06777));
    // Empties the source folder but keeps the folder itself, since the restore goes back into it.
    for (const auto& entry : fs::directory_iterator(sources.path())) fs::remove_all(entry.path());
    const json::Value preview = answer_of(
        session.ask(call("zelvo_backup_plan_restore", R"({"planId":"plano","versionId":"v000001","wanted":[],)"
                                                      R"("policy":"new_folder_only","into":"where_they_were"})")));
    // One item per file; the folders are not items of their own. None may be blocked, as a blocked
    // one would be a name the copy accepted but the restore could not put back.
    ASSERT_EQ(preview["items"].size(), std::size(files));
    for (const json::Value& item : preview["items"]) EXPECT_EQ(item["blockedReason"], nullptr) << item.dump();
    const json::Value restored = answer_of(session.ask(
        call("zelvo_backup_run_restore", json::Value::array({"plano", "v000001", preview["id"], preview["revision"],
                                                             "new_folder_only", "where_they_were"})
                                             .dump())));
    for (const json::Value& item : restored["items"]) EXPECT_EQ(item["outcome"], "done") << item.dump();
    // Compares names, contents and modes in one step. It also covers the folders: they were
    // deleted with the files, so the restore had to make them again with their own modes, although
    // its list names files.
    EXPECT_EQ(tree_with_modes(sources.path()), home);

    // The archive opens again elsewhere with every file as it was.
    const auto issued = [&](std::string_view kind, const fs::path& path) {
        return answer_of(session.ask(R"({"cmd":"test_issue_backup_handle","args":{"kind":")" + std::string(kind) +
                                     R"(","path":")" + path.string() + R"("}})"));
    };
    const json::Value imported = answer_of(session.ask(call(
        "zelvo_backup_import_archive", json::Value::array({issued("file", exported / "v000001.zelvoarq"),
                                                           issued("folder", exported / "importado"), "uma frase longa"})
                                           .dump())));
    EXPECT_EQ(imported["restored"], std::size(files));
    EXPECT_EQ(session.finish(), 0);
    // The import is checked for its names and contents; modes are compared above, for the restore.
    for (const auto& [name, content, bits] : files)
        EXPECT_EQ(zelvo::testing::read_text(exported / "importado" / "00-fotos" / name), content);
}

// An archive of these files, sealed with "palavra-passe longa", at `path`.
void write_archive(const std::filesystem::path& path, const std::map<std::string, std::string>& files) {
    // Sealed by the test fixtures and not by the app's export, so the import can be tested on
    // chosen contents without a plan or a version. The password must be the one
    // import_through_handles sends.
    const auto bytes = testing::seal_archive(testing::parts_of(files));
    zelvo::testing::write_text(path, std::string(bytes.begin(), bytes.end()));
}

// The import of `archive` into `folder` through the test door's handles: its answer line.
std::string import_through_handles(zelvo::testing::InvokeSession& session, const std::filesystem::path& archive,
                                   const std::filesystem::path& folder) {
    // Issues a new file handle and a new folder handle at each call, so one session can import
    // several archives into several folders without keeping tokens between calls.
    const auto issued = [&](std::string_view kind, const std::filesystem::path& path) {
        return answer_of(session.ask(R"({"cmd":"test_issue_backup_handle","args":{"kind":")" + std::string(kind) +
                                     R"(","path":")" + path.string() + R"("}})"));
    };
    return session.ask(
        call("zelvo_backup_import_archive",
             json::Value::array({issued("file", archive), issued("folder", folder), "palavra-passe longa"}).dump()));
}

// Another account plants a recovery folder of the import's naming beside a person's Documents
// in a folder everyone may write in, its journal saying the thesis was set aside there. The
// next import beside it leaves the thesis and the planted folder as they are.
TEST(BackupInvoke, AnImportLeavesAJournalAnotherAccountPlantedBesideItAlone) {
    namespace fs = std::filesystem;
    TempDir data;
    TempDir archives;
    TempDir above;
    // The other account has to pass through the temporary folder to reach the shared one inside
    // it.
    zelvo::testing::open_to_every_user(above.path());
    const fs::path shared = above / "partilha";
    fs::create_directories(shared);
    // Mode 01777 is that of /tmp: everyone may create entries, and the sticky bit keeps other
    // accounts from renaming or removing what is not theirs. It is set separately because the mode
    // of a new folder depends on the umask.
    fs::permissions(shared, fs::perms(01777));
    zelvo::testing::write_text(shared / "Documents" / "thesis.odt", "a minha tese");
    const fs::path planted = shared / ".zelvo-import-0123456789abcdef0123456789abcdef.recovery";
    // What is written inside belongs to the other account. That ownership is what sets this folder
    // apart from one the import made itself, as its name and its journal have the form of a real
    // one.
    zelvo::testing::as_unprivileged_user([&] {
        fs::create_directory(planted);
        zelvo::testing::write_text(planted / "placement.journal",
                                   R"({"destination":"Documents","name":"446f63756d656e7473"})"
                                   "\n"
                                   R"({"slot":"000000.orig","relativePath":"thesis.odt"})"
                                   "\n");
        // The content differs from the thesis, so if the journal were followed, reading thesis.odt
        // afterwards would show it.
        zelvo::testing::write_text(planted / "000000.orig", "o ficheiro de outra conta");
    });
    write_archive(archives / "a.zelvoarq", {{"nota.txt", "nota"}});

    zelvo::testing::InvokeSession session(data.path(), {}, ZELVO_INVOKE_TESTING_PATH);
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // The destination lies beside the planted folder, so the import works in the very folder where
    // it would come across it.
    const json::Value imported = answer_of(import_through_handles(session, archives / "a.zelvoarq", shared / "novo"));
    EXPECT_EQ(imported["restored"], 1);
    // An empty list says that no earlier import was repaired. The files checked after the session
    // show that both sides were indeed left as they were, and that the import itself still did its
    // work.
    EXPECT_EQ(imported["repairs"], json::Value::array());
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(zelvo::testing::read_text(shared / "Documents" / "thesis.odt"), "a minha tese");
    EXPECT_EQ(zelvo::testing::read_text(planted / "000000.orig"), "o ficheiro de outra conta");
    EXPECT_EQ(zelvo::testing::read_text(shared / "novo" / "nota.txt"), "nota");
}

// An import killed after its first file took an original's place; the hub's next start puts
// the original back, and the next import's answer says so, once.
TEST(BackupInvoke, TheNextImportTellsWhatTheStartsRepairDid) {
    namespace fs = std::filesystem;
    TempDir data;
    TempDir archives;
    TempDir parent;
    const std::map<std::string, std::string> originals{{"a.txt", "alfa antiga"}, {"b.txt", "bravo antigo"}};
    // Contents differ between the originals and the archive for both names, so each later read
    // tells which of the two is in place.
    for (const auto& [name, content] : originals) zelvo::testing::write_text(parent / "recuperado" / name, content);
    write_archive(archives / "novo.zelvoarq", {{"a.txt", "alfa nova"}, {"b.txt", "bravo novo"}});
    write_archive(archives / "outro.zelvoarq", {{"c.txt", "charlie"}});
    // Stopped before its third rename: a.txt set aside and the new one in its place.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips destructors. An ordinary exit path back through
    // the test would have its TempDir objects delete the folders the parent is still using.
    if (child == 0) {
        // The hook stops the child by itself just before the chosen rename, so the moment does not
        // depend on timing. The import is given the imports folder of this data folder, the same
        // one the session below starts on, and that is how the start can find the unfinished work.
        faults::run_before_call(faults::point_of(faults::FsOp::Rename), 3, [] { ::raise(SIGSTOP); });
        (void)import_portable_archive(archives / "novo.zelvoarq", parent / "recuperado", "palavra-passe longa",
                                      data / "apps" / "backup" / "imports");
        ::_exit(0);
    }
    int status = 0;
    // WUNTRACED makes the wait return for a stopped child as well; without it the parent would
    // wait for an end that does not come.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    // A child that ran to its end instead would mean the third rename was never reached, and the
    // rest of the test would prove nothing. SIGKILL then ends the stopped process without letting
    // it tidy up, as a crash would.
    ASSERT_TRUE(WIFSTOPPED(status));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // Confirms the half-done state, with the new file in the original's place. Without this,
    // finding "alfa antiga" at the end could also mean that nothing had happened.
    ASSERT_EQ(zelvo::testing::read_text(parent / "recuperado" / "a.txt"), "alfa nova");

    zelvo::testing::InvokeSession session(data.path(), {}, ZELVO_INVOKE_TESTING_PATH);
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // Another archive goes into another folder, so the repair it reports can only be the one of
    // the import that was killed.
    const json::Value first = answer_of(import_through_handles(session, archives / "outro.zelvoarq", parent / "c"));
    // Worded at the start, before the page chose a language: in the reference one.
    EXPECT_EQ(first["repairs"],
              json::Value::array({"It is not possible to do this: a recuperação ficou incompleta em recuperado "
                                  "dentro do destino; os originais foram repostos."}));
    // The same archive again, into a third folder: the news of the repair was given with the first
    // answer and is not repeated.
    const json::Value second = answer_of(import_through_handles(session, archives / "outro.zelvoarq", parent / "d"));
    EXPECT_EQ(second["repairs"], json::Value::array());
    EXPECT_EQ(session.finish(), 0);
    for (const auto& [name, content] : originals)
        EXPECT_EQ(zelvo::testing::read_text(parent / "recuperado" / name), content);
}

// A selection made in the dialog is replaced by a folder that comes from the files app through an
// offer. The revision of the selection shows the change, and a plan defined with the older
// revision is refused.
TEST(BackupInvoke, AFolderOfferedByTheFilesAppReplacesThePickedSources) {
    TempDir data;
    TempDir folders;
    for (const char* folder : {"Fotos", "Docs", "Backup"}) std::filesystem::create_directories(folders / folder);
    zelvo::testing::InvokeSession session(data.path(), {});
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    session.ask(dialog({folders / "Docs"}));
    // The first pick of a session answers with revision 2. The number is what the plan definition
    // must repeat.
    EXPECT_EQ(answer_of(session.ask(call("zelvo_backup_pick_sources", "{}")))["revision"], 2);
    session.ask(dialog({folders / "Fotos"}));
    // The files app has its own dialog, revision and tokens. They are passed to the offer below,
    // and the backup app receives the folder by accepting the offer's intentId.
    const json::Value roots = answer_of(session.ask(call("zelvo_files_choose_roots", "{}")));
    const json::Value offered =
        answer_of(session.ask(call("zelvo_intents_offer_files", json::Value::object({{"kind", "add_folder_to_plan"},
                                                                                     {"revision", roots["revision"]},
                                                                                     {"tokens", roots["rootTokens"]}})
                                                                    .dump())));
    const json::Value accepted = answer_of(session.ask(
        call("zelvo_intents_accept_handles",
             json::Value::object({{"intentId", offered["offer"]["intentId"]}, {"party", "backup"}}).dump())));
    // One label means that the offered folder took the place of Docs and was not added to it, and
    // the revision moves from 2 to 3 just as it would for another pick.
    EXPECT_EQ(accepted["labels"], json::Value::parse(R"(["Fotos"])"));
    EXPECT_EQ(accepted["revision"], 3);
    session.ask(dialog({folders / "Backup"}));
    EXPECT_EQ(session.ask(call("zelvo_backup_pick_destination", "{}")), R"({"ok":"Backup"})");
    // Revision 2 belongs to the selection with Docs. Refusing it keeps a plan from being made of
    // folders other than those last shown; the same request with 3 succeeds.
    EXPECT_EQ(session.ask(call("zelvo_backup_define_plan", R"(["n",[],"one_off",2])")),
              R"({"err":"The selection has changed. Review the list before continuing."})");
    EXPECT_EQ(answer_of(session.ask(call("zelvo_backup_define_plan", R"(["n",[],"one_off",3])")))["sourceLabels"],
              json::Value::parse(R"(["Fotos"])"));
    EXPECT_EQ(session.finish(), 0);
}

// A folder picked for an archive, between the new plan's folders and its definition, leaves
// the plan's folders and their selection as they were, and its handle takes the export.
TEST(BackupInvoke, AFolderPickedForAnArchiveLeavesTheNewPlansFoldersAlone) {
    // Picks an archive folder in the middle of making a plan, first without choosing anything and
    // then with a choice. Neither may touch the sources, the destination or the revision that the
    // plan definition relies on.
    TempDir data;
    TempDir folders;
    for (const char* folder : {"Fotos", "Arquivos", "Backup"}) std::filesystem::create_directories(folders / folder);
    zelvo::testing::write_text(folders / "Fotos" / "praia.jpg", "sol");
    zelvo::testing::InvokeSession session(data.path(), {});
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    session.ask(dialog({folders / "Fotos"}));
    const json::Value sources = answer_of(session.ask(call("zelvo_backup_pick_sources", "{}")));
    session.ask(dialog({folders / "Backup"}));
    EXPECT_EQ(session.ask(call("zelvo_backup_pick_destination", "{}")), R"({"ok":"Backup"})");
    session.ask(R"({"dialog":[]})");
    EXPECT_EQ(session.ask(call("zelvo_backup_pick_archive_folder", "{}")), R"({"err":"Nothing was selected."})");
    session.ask(dialog({folders / "Arquivos"}));
    const json::Value archive_folder = answer_of(session.ask(call("zelvo_backup_pick_archive_folder", "{}")));
    EXPECT_EQ(archive_folder["labels"], json::Value::parse(R"(["Arquivos"])"));

    // Sends the revision answered by the pick of the sources, which was before both archive
    // dialogs. Its acceptance shows that those did not count as a change of the selection.
    const json::Value plan = answer_of(
        session.ask(call("zelvo_backup_define_plan",
                         json::Value::array({"n", json::Value::array(), "one_off", sources["revision"]}).dump())));
    EXPECT_EQ(plan["sourceLabels"], json::Value::parse(R"(["Fotos"])"));
    const json::Value plan_id = plan["id"];
    // A one-off plan has an id and can be copied within the session like a saved one; nothing is
    // stored by the test itself here.
    EXPECT_EQ(answer_of(session.ask(call("zelvo_backup_run_copy", json::Value::array({plan_id}).dump())))["complete"],
              true);
    // The archive folder's token was issued before the plan existed and still works after it. The
    // single entry is praia.jpg.
    EXPECT_EQ(answer_of(session.ask(
                  call("zelvo_backup_export_archive",
                       json::Value::array({plan_id, "v000001", archive_folder["tokens"][0], "uma frase longa"})
                           .dump())))["entryCount"],
              1);
    EXPECT_TRUE(std::filesystem::exists(folders / "Arquivos" / "v000001.zelvoarq"));
    EXPECT_EQ(session.finish(), 0);
}

// Takes a plan through its life in two sessions: picked, defined and scheduled in the first, then
// copied by the schedule and revoked in the second. The plan's id is kept outside the first block
// because it links the two.
TEST(BackupInvoke, PicksDefinesSchedulesListsAndRevokes) {
    TempDir data;
    TempDir folders;
    for (const char* folder : {"Fotos", "Docs", "Backup"}) std::filesystem::create_directories(folders / folder);
    zelvo::testing::write_text(folders / "Fotos" / "praia.jpg", "sol");
    std::string plan_id;
    {
        zelvo::testing::InvokeSession session(data.path(), {});
        EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
        // Nothing has been picked yet, so there is no selection a plan could be defined on, and
        // revision 0 is answered as a changed selection.
        EXPECT_EQ(session.ask(call("zelvo_backup_define_plan", R"(["n",[],"saved",0])")),
                  R"({"err":"The selection has changed. Review the list before continuing."})");
        // The folders are given as Fotos, Docs and come back as Docs, Fotos. The labels follow the
        // sorted order, not the order of the dialog.
        session.ask(dialog({folders / "Fotos", folders / "Docs"}));
        EXPECT_EQ(masked(session.ask(call("zelvo_backup_pick_sources", "{}"))),
                  R"({"ok":{"tokens":["ID","ID"],"labels":["Docs","Fotos"],"revision":2}})");
        // Of several folders the destination is the first in sorted order.
        session.ask(dialog({folders / "Docs", folders / "Backup"}));
        EXPECT_EQ(session.ask(call("zelvo_backup_pick_destination", "{}")), R"({"ok":"Backup"})");
        // A null answer counts as a dialog closed without a choice and gives the same error as an
        // empty list.
        session.ask(R"({"dialog":null})");
        EXPECT_EQ(session.ask(call("zelvo_backup_pick_restore_destination", "{}")),
                  R"({"err":"Nothing was selected."})");
        EXPECT_EQ(session.ask(call("zelvo_backup_define_plan", R"({"name":"n","exclusions":[],"persistence":"saved",)"
                                                               R"("revision":2,"more":1})")),
                  R"({"err":"invalid args `request` for command `zelvo_backup_define_plan`: unknown field `more`, )"
                  R"(expected one of `name`, `exclusions`, `persistence`, `revision`"})");

        // The refused request before this one left the selection as it was, so revision 2 still
        // holds. The spaces around the name are trimmed, as the expected "Casa" shows.
        const std::string defined =
            session.ask(call("zelvo_backup_define_plan",
                             R"({"name":" Casa ","exclusions":["*.tmp"],"persistence":"saved","revision":2})"));
        plan_id = answer_of(defined)["id"].get<std::string>();
        // The creation time comes from the clock, so it is copied from the answer into the
        // expected text and is not itself checked. Two pieces use the delimiter x because they
        // contain a closing parenthesis followed by a quote, which would end a plain raw string.
        EXPECT_EQ(masked(defined),
                  R"({"ok":{"id":"PLAN","name":"Casa","sourceLabels":["Docs","Fotos"],"destinationLabel":"Backup",)"
                  R"("exclusions":["*.tmp"],"persistence":"saved","scopeSentence":"This plan reads «Docs», «Fotos» )"
                  R"(and only writes to «Backup». Nothing is deleted from the source.","preservedMetadata":[)"
                  R"("file content","modification date","read, write and execute permissions"],)"
                  R"("notPreservedMetadata":["the file's owner and group","extended attributes and permissions given )"
                  R"x(to particular people","symbolic links (noted, not copied)","hard links (each name becomes a )x"
                  R"x(copy of its own)","last access date"],"createdAtMs":)x" +
                      std::to_string(answer_of(defined)["createdAtMs"].get<std::uint64_t>()) + "}}");

        // The tail of a request: it starts with the comma after the plan id and closes both the
        // schedule and the request. The times are minutes of the day, so 0 is midnight and 720 is
        // noon.
        const std::string schedule =
            R"(,"schedule":{"enabled":true,"dailyMinutes":[0,720],"catchUp":"run_once_on_return"}})";
        // A day has 24 × 60 = 1440 minutes, counted from 0, so 1439 is the last valid one and 1440
        // is refused.
        EXPECT_EQ(session.ask(call("zelvo_backup_set_schedule",
                                   R"({"planId":")" + plan_id +
                                       R"(","schedule":{"enabled":true,"dailyMinutes":[1440],"catchUp":"ask"}})")),
                  R"({"err":"It is not possible to do this: this time does not exist."})");
        const json::Value status =
            answer_of(session.ask(call("zelvo_backup_set_schedule", R"({"planId":")" + plan_id + '"' + schedule)));
        EXPECT_EQ(status["dailyMinutes"], json::Value::parse("[0,720]"));
        EXPECT_EQ(status["missed"], json::Value::array());
        EXPECT_EQ(status["catchUp"], "run_once_on_return");
        // The enabled schedule has the worker running. The status is asked for again after the
        // revocation below, when no plan is left for it to serve.
        EXPECT_EQ(session.ask(call("zelvo_backup_schedule_worker_status", "[]")),
                  R"({"ok":{"attached":true,"running":true,"lastFailure":null}})");
        const json::Value capabilities = answer_of(session.ask(call("zelvo_backup_capabilities", "{}")));
        EXPECT_EQ(capabilities["maxPlans"], 32);
        EXPECT_EQ(capabilities["levels"][1],
                  json::Value::parse(R"({"level":"integrity_verified","label":"Integrity verified","sentence":)"
                                     R"("Every file of this version was read again just now and still matches what )"
                                     R"(the manifest declares."})"));
        EXPECT_EQ(session.finish(), 0);
    }

    // The program was closed for a day: at the next start the first tick makes one copy.
    const RecordStore store(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    // The app has saved this collection several steps ago, so the revision is loaded and not
    // assumed. The first session has ended by now, so it cannot save between this load and the
    // save below.
    auto stored = store.load_collection("plans");
    ASSERT_TRUE(stored.has_value());
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // One millisecond less than a full day ago, so midnight and noon have each come round about
    // once since. At 15:00, for example, both of today's times were missed, and
    // "run_once_on_return" makes a single copy of them.
    stored->records[0]["lastAttemptMs"] = now - 86'400'000 + 1;
    ASSERT_TRUE(store.save_collection("plans", stored->revision, stored->records).has_value());

    zelvo::testing::InvokeSession session(data.path(), {});
    EXPECT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // The worker's own first tick and this one may meet: whichever decides first copies.
    const json::Value tick = answer_of(session.ask(call("zelvo_backup_run_schedule_tick", "{}")));
    // An empty list means the worker's tick had already taken the plan. The outcome is therefore
    // checked if this tick did the work, and the wait below covers the other case.
    if (!tick["plans"].empty()) {
        EXPECT_EQ(tick["plans"][0]["outcome"], json::Value::parse(R"({"completed":{"version_id":"v000001"}})"));
    }
    json::Value listed;
    // Repeats the list until the copy shows as completed, since the worker may still be making it.
    // The last answer stays in `listed` for the checks that follow.
    ASSERT_TRUE(zelvo::testing::eventually([&] {
        listed = answer_of(session.ask(call("zelvo_backup_list_plans", "{}")));
        return listed[0]["schedule"]["lastCompletedVersion"] == "v000001";
    }));
    EXPECT_EQ(listed[0]["authorised"], true);
    EXPECT_EQ(listed[0]["running"], false);
    // Both missed times are settled by the one copy, so none is left open for the user.
    EXPECT_EQ(listed[0]["schedule"]["missed"], json::Value::array());
    // The stored times come back with the plan, so the page's form opens with them.
    EXPECT_EQ(listed[0]["schedule"]["dailyMinutes"], json::Value::parse("[0,720]"));
    const json::Value revoked =
        answer_of(session.ask(call("zelvo_backup_revoke_authorisation", R"({"planId":")" + plan_id + R"("})")));
    EXPECT_EQ(revoked["authorised"], false);
    // The plan that was revoked was the one with a schedule, so the worker stops running but stays
    // attached and reports no failure.
    EXPECT_EQ(session.ask(call("zelvo_backup_schedule_worker_status", "{}")),
              R"({"ok":{"attached":true,"running":false,"lastFailure":null}})");
    // Withdrawing the authorisation ends the use of the folders and leaves the copies already made
    // on the backup disk.
    EXPECT_TRUE(
        std::filesystem::exists(folders / "Backup" / "zelvo-salvaguarda" / plan_id / "versions" / "v000001" / "files"));
    EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace zelvo::apps::backup
