// The plan previews on temporary folders: the common steps, each kind's plan and answer,
// archive names, and what the files state records for the start.
#include "apps/files/previews.hpp"
#include "support/hand_zip.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/files/files_state.hpp"
#include "apps/files/history.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/handles/handles.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using testing::HandEntry;
using testing::write_hand_zip;

using std::filesystem::path;
using Answer = std::expected<json::Value, std::string>;

// Runs the preview functions on real files in a temporary folder and compares the JSON a page
// would get, or the failure text, with literal expectations. The fixture holds the handle store,
// the plan store and the files state that the previews share. Its helpers create a file or folder
// and issue a token for it, and its wrappers pass such tokens to a preview and turn the outcome
// into an Answer. Many tests then use the plan id in that answer to look up what the files state
// recorded. Tokens belong to the selection revision current when they were issued, so renewing the
// selection makes earlier ones unusable.
constexpr std::string_view nothing_to_do = "There is nothing to do in this plan.";

// A value that cannot be written gives a marker text, so the comparison fails with something
// readable instead of an exception.
std::string answer_json(const json::Value& value) { return json::write_compact(value).value_or("<not writable>"); }

// The answer as the page receives it, or the failure text.
template <class T>
Answer written(std::expected<T, std::string> outcome) {
    // Failures pass through unchanged, so the tests see the exact text a preview returned.
    if (!outcome) return std::unexpected(std::move(outcome).error());
    return json::to_value(*outcome);
}

// The failure text, or the answer marked as one.
std::string failure_of(const Answer& answer) { return answer ? "answered " + answer_json(*answer) : answer.error(); }

// GoogleTest builds a new fixture for each test, so handles, plans and recorded kinds start empty
// and the selection starts at revision 1, the default of the wrappers below.
class Previews : public ::testing::Test {
protected:
    // Authorises the temporary root. Without a root, compress answers that no folders have been
    // selected yet, as the fresh state in the compress test shows.
    Previews() { files->lock().value()->roots = std::vector<path>{root.path()}; }

    // A token is tied to the app and to a kind, so a folder token handed in where a file is
    // expected is refused as the wrong kind.
    std::string token(const path& target, HandleKind kind) {
        return handles.issue(app_work::AppId::Files, kind, target, handle_lifetime_ms).value();
    }
    std::string file(const std::string& name, const std::string& content = "x") {
        testing::write_text(root / name, content);
        return token(root / name, HandleKind::File);
    }
    std::string folder(const std::string& name) {
        std::filesystem::create_directories(root / name);
        return token(root / name, HandleKind::Folder);
    }
    // Returns a copy, so nothing refers into the state once the call ends. The lookup throws when
    // the preview recorded nothing for this id, which fails the test.
    PlanKind kind_of(const json::Value& plan) {
        return files->lock().value()->plans.at(plan.at("id").get<std::uint64_t>());
    }

    // The mode is fixed to Copy; only the conflict policy varies between tests.
    Answer transfer(std::vector<std::string> tokens, std::string destination, ConflictPolicy policy,
                    std::uint64_t revision = 1) {
        return written(preview_transfer(
            handles, plans, *files, {std::move(tokens), std::move(destination), revision, TransferMode::Copy, policy}));
    }
    Answer compress(std::vector<std::string> tokens, std::string destination, std::string name,
                    std::uint64_t revision = 1) {
        return written(preview_compress(handles, plans, *files,
                                        {std::move(tokens), std::move(destination), revision, std::move(name)}));
    }
    Answer extract(std::string archive, std::string destination, bool overwrite, std::uint64_t revision = 1) {
        return written(
            preview_extract(handles, plans, *files, {std::move(archive), std::move(destination), revision, overwrite}));
    }
    Answer recycle(std::vector<std::string> tokens, std::uint64_t revision = 1) {
        return written(preview_recycle(handles, plans, *files, {std::move(tokens), revision}));
    }
    // The one rule is the prefix "new-", so a.txt is to become new-a.txt.
    Answer rename(std::vector<std::string> tokens, std::string folder_token, std::uint64_t revision = 1) {
        return written(
            preview_rename(handles, plans, *files,
                           {std::move(tokens),
                            std::move(folder_token),
                            revision,
                            {json::read<RenameRule>(json::Value::parse(R"(["addPrefix","new-"])")).value()}}));
    }

    // Members are built in this order and destroyed in reverse: files is created from data.path(),
    // so data has to come first and outlives the state stored in it.
    testing::TempDir data;
    testing::TempDir root;
    HandleStore handles;
    PlanStore plans;
    std::shared_ptr<FilesState> files =
        FilesState::create(data.path(), nullptr, std::make_shared<platform::FakeEnvironment>());
};

TEST_F(Previews, CommonStepsRefuseInOrderAndStoreNothing) {
    const std::string a = file("a.txt");
    ASSERT_EQ(handles.renew_selection(app_work::AppId::Files).value(), 2U);  // a and out now belong to revision 1
    // Issued after the renewal, so b and dest belong to revision 2 and are accepted in the cases
    // below.
    const std::string b = file("b.txt");
    const std::string dest = folder("dest");
    const std::string changed = "The selection has changed. Review the list before continuing.";
    const std::string unknown = testing::english_key("backend.shared.handles.thisItemIsNo");
    const std::string wrong_kind =
        render(HandleError{.code = HandleError::Code::WrongKind, .expected = HandleKind::File}.message());
    // The preview is kept as a function and runs only in the loop, after all tokens and expected
    // texts exist.
    struct Case {
        std::string name;
        std::function<Answer()> preview;
        std::string failure;
    };
    // Each case mixes good and bad input so that the text tells which check came first. With
    // revision 1 the token "bad" is never reported as unknown, and extract with a folder as
    // archive and "bad" as destination reports the archive's wrong kind. An empty selection is
    // refused only once revision and folder are accepted.
    const std::vector<Case> cases{
        // A stale revision is refused before any token is looked at.
        {"transfer, revision one behind", [&] { return transfer({"bad"}, "bad", ConflictPolicy::Skip, 1); }, changed},
        {"compress, revision one behind", [&] { return compress({"bad"}, "bad", "a", 1); }, changed},
        {"extract, revision one behind", [&] { return extract("bad", "bad", false, 1); }, changed},
        {"recycle, revision one behind", [&] { return recycle({"bad"}, 1); }, changed},
        {"rename, revision one behind", [&] { return rename({"bad"}, "bad", 1); }, changed},
        // The folder first, then the files in order.
        {"transfer, unknown folder", [&] { return transfer({"bad"}, "bad", ConflictPolicy::Skip, 2); }, unknown},
        {"transfer, file of the older selection",
         [&] {
             // b is valid, so the refusal can only come from a, which was issued before the
             // renewal.
             return transfer({b, a}, dest, ConflictPolicy::Skip, 2);
         },
         unknown},
        {"recycle, a folder token as a file",
         [&] {
             // b passes as a file; dest is a live token too, but for a folder.
             return recycle({b, dest}, 2);
         },
         wrong_kind},
        {"extract, archive before destination", [&] { return extract(dest, "bad", false, 2); }, wrong_kind},
        {"rename, unknown file",
         [&] {
             return rename({b, "bad"}, dest, 2);
         },
         unknown},
        {"transfer, nothing selected", [&] { return transfer({}, dest, ConflictPolicy::Skip, 2); },
         std::string(nothing_to_do)},
        {"recycle, nothing selected", [&] { return recycle({}, 2); }, std::string(nothing_to_do)},
        {"rename, nothing selected", [&] { return rename({}, dest, 2); }, std::string(nothing_to_do)},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.preview()), c.failure) << c.name;
    // Not one refusal left a recorded plan behind.
    EXPECT_TRUE(files->lock().value()->plans.empty());
}

TEST_F(Previews, ArchiveNamesAreTrimmedCheckedAndEndInZip) {
    // Exactly the longest name allowed. The limit applies before .zip is added, so the result may
    // have 204 characters, while one more n is refused.
    const std::string two_hundred(200, 'n');
    // Trimming covers Unicode spaces such as U+00A0 and U+3000, not only ASCII ones. An ending
    // .zip in any letter case is kept as typed, and notes.zip.bak gets a further .zip because only
    // the end counts. Two dots in a row are refused even inside a name.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  holiday photos  ", "holiday photos.zip"},
        {"\u00A0\tnotes\u3000", "notes.zip"},
        {"Backup.ZIP", "Backup.ZIP"},
        {"notes.zip.bak", "notes.zip.bak.zip"},
        {two_hundred, two_hundred + ".zip"},
        {std::string(199, 'n') + "é", std::string(199, 'n') + "é.zip"},  // characters, not bytes
        {two_hundred + "n", "The file name is too long."},
        {"a..b", "The file name must be only a name, not a path."},
        {"..", "The file name must be only a name, not a path."},
        {"c:name", "The file name must be only a name, not a path."},
        {"sub/name", "The file name must be only a name, not a path."},
        {"sub\\name", "The file name must be only a name, not a path."},
        {"   ", "Give the file a name."},
        {"", "Give the file a name."},
    };
    for (const auto& [name, expected] : cases) {
        const auto checked = validate_archive_name(name);
        // One column serves for both results: the accepted name or the refusal text.
        EXPECT_EQ(checked ? *checked : checked.error(), expected) << name;
    }
}

TEST_F(Previews, CompressPlansOneItemInsideTheRoots) {
    const std::string a = file("a.txt", "aaa");
    const std::string b = file("b.txt", "bb");
    const std::string dest = folder("dest");
    const auto plan = compress({a, b}, dest, " bundle ").value();
    // The raw string needs the delimiter j because the label ends in a bracket followed by a
    // quote, which would close a plain raw string early. The 5 bytes are the 3 of a.txt plus the 2
    // of b.txt.
    EXPECT_EQ(
        answer_json(plan.at("items")),
        R"j([{"id":1,"action":"compress","label":"Archive bundle.zip in the folder dest (2 files)","destinationLabel":"bundle.zip","bytes":5,"blockedReason":null}])j");
    EXPECT_EQ(compress({a}, dest, "one").value().at("items")[0].at("label"),
              "Archive one.zip in the folder dest (1 file)");
    EXPECT_EQ(plan.at("revision"), 1);
    EXPECT_EQ(plan.at("app"), "files");
    // The recorded folder is the root that holds both sources, not the destination; with no
    // sources, below, it is the destination instead.
    EXPECT_EQ(kind_of(plan), PlanKind(CompressPlan{{root / "a.txt", root / "b.txt"}, root.path()}));

    // Nothing selected is still one item: the interface shows it and the run refuses it.
    const auto empty = compress({}, dest, "empty").value();
    EXPECT_EQ(
        answer_json(empty.at("items")),
        R"j([{"id":1,"action":"compress","label":"Archive empty.zip in the folder dest (0 files)","destinationLabel":"empty.zip","bytes":0,"blockedReason":null}])j");
    EXPECT_EQ(kind_of(empty), PlanKind(CompressPlan{{}, root / "dest"}));

    testing::TempDir elsewhere;
    // The token itself is valid, so the refusal comes from the folder lying outside the authorised
    // roots.
    const std::string outside = token(elsewhere.path(), HandleKind::Folder);
    EXPECT_EQ(failure_of(compress({a}, outside, "x")),
              "This folder is outside the authorized folders. Select it first.");
    // Opened on the same data folder, but the roots the fixture set on its own state are not seen
    // here. Tokens and revision are still good, so only the missing roots can cause the refusal.
    auto fresh = FilesState::create(data.path(), nullptr, std::make_shared<platform::FakeEnvironment>());
    EXPECT_EQ(failure_of(written(preview_compress(handles, plans, *fresh, {{a}, dest, 1, "x"}))),
              "You have not yet selected folders for Zelvo Files to work with.");
}

TEST_F(Previews, TransferAnswersPlanPreviewAndThePolicysLabel) {
    const std::string a = file("a.txt", "12345");
    const std::string dest = folder("dest");
    // The name is taken at the destination, so each policy has a conflict to settle.
    testing::write_text(root / "dest" / "a.txt", "old");
    struct Case {
        ConflictPolicy policy;
        std::string label;
        std::string destination_label;
        std::optional<std::string> blocked;
    };
    // Only Skip blocks the item. KeepBoth picks the free name "a (2).txt", and Overwrite keeps the
    // name without a blocking reason.
    const std::vector<Case> cases{
        {ConflictPolicy::Skip, "Do not handle the ones that already exist", "a.txt",
         "A file with this name already exists at the destination."},
        {ConflictPolicy::KeepBoth, "Keep both", "a (2).txt", std::nullopt},
        {ConflictPolicy::Overwrite, "Replace the ones that already exist", "a.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto answer = transfer({a, a}, dest, c.policy).value();  // the same token twice: two items
        EXPECT_EQ(answer.at("policyLabel"), c.label);
        const auto& items = answer.at("plan").at("items");
        ASSERT_EQ(items.size(), 2U);
        EXPECT_EQ(items[1].at("id"), 2);
        EXPECT_EQ(items[0].at("destinationLabel"), c.destination_label);
        // Turns a JSON null into an empty optional, so blocked and free items go through one
        // comparison.
        EXPECT_EQ(items[0].at("blockedReason").is_null()
                      ? std::nullopt
                      : std::optional(items[0].at("blockedReason").get<std::string>()),
                  c.blocked);
        // The plan and the preview in one answer must show the same items, or the page would show
        // something other than what runs.
        EXPECT_EQ(answer.at("preview").at("items"), items);
        EXPECT_FALSE(answer.at("preview").at("space").at("availableBytes").is_null());
        EXPECT_EQ(kind_of(answer.at("plan")), PlanKind(TransferPlan{.mode = TransferMode::Copy, .policy = c.policy}));
    }

    // A destination whose free space cannot be read blocks nothing for space.
    std::filesystem::remove_all(root / "dest");
    const auto unknown = transfer({a}, dest, ConflictPolicy::Skip).value();
    EXPECT_EQ(answer_json(unknown.at("preview").at("space")),
              R"({"requiredBytes":5,"availableBytes":null,"fits":null})");
    EXPECT_TRUE(unknown.at("plan").at("items")[0].at("blockedReason").is_null());
}

TEST_F(Previews, ExtractJudgesTheArchiveByItsNameAndKeepsRefusedEntriesAsBlockedItems) {
    write_hand_zip(root / "a.ZIP", {HandEntry("docs/"), HandEntry("docs/one.txt", "1"), HandEntry("two.txt", "22")});
    // A real archive under another ending: it is refused for its name alone, while a.ZIP passes
    // despite its capitals.
    write_hand_zip(root / "zip.bin", {HandEntry("one.txt", "1")});
    write_hand_zip(root / "folders.zip", {HandEntry("a/"), HandEntry("a/b/")});
    const std::string dest = folder("dest");
    testing::write_text(root / "dest" / "two.txt", "old");

    const auto kept = extract(token(root / "a.ZIP", HandleKind::File), dest, false).value();
    // Files come before folders, yet each id is the entry's place in the archive counted from 1,
    // so docs/ is listed last with id 1. The blocked two.txt has no destination label.
    EXPECT_EQ(
        answer_json(kept.at("plan").at("items")),
        R"([{"id":2,"action":"extract","label":"docs/one.txt","destinationLabel":"one.txt","bytes":1,"blockedReason":null},)"
        R"({"id":3,"action":"extract","label":"two.txt","destinationLabel":null,"bytes":2,)"
        R"("blockedReason":"A file with this name already exists in the destination."},)"
        R"({"id":1,"action":"extract","label":"docs/","destinationLabel":"docs","bytes":0,"blockedReason":null}])");
    EXPECT_EQ(kept.at("inspection").at("entries").size(), 3U);
    // The entry refused is two.txt, which already exists in dest; it stays in the plan as a
    // blocked item.
    EXPECT_EQ(kept.at("inspection").at("refused"), 1);
    const auto replacing = extract(token(root / "a.ZIP", HandleKind::File), dest, true).value();
    EXPECT_TRUE(replacing.at("plan").at("items")[1].at("blockedReason").is_null());
    const PlanKind recorded = kind_of(replacing.at("plan"));
    const auto& kind = std::get<ExtractPlan>(recorded);
    EXPECT_EQ(kind.archive, root / "a.ZIP");
    EXPECT_TRUE(kind.overwrite);
    // Of the listing the plan keeps each entry's place in the archive and declared size.
    EXPECT_EQ(kind.reviewed, (ExtractWorker::ReviewedEntries{{1, {0, 0, true}}, {2, {1, 1}}, {3, {2, 2}}}));

    EXPECT_EQ(failure_of(extract(token(root / "zip.bin", HandleKind::File), dest, false)),
              "Zelvo only extracts ZIP files. This format is not handled here.");
    // Folders alone are something to do; a folder already there is not made again.
    const auto folders = extract(token(root / "folders.zip", HandleKind::File), dest, false).value();
    EXPECT_EQ(folders.at("plan").at("items").size(), 2U);
    std::filesystem::create_directories(root / "dest" / "a" / "b");
    // Both folders now exist, so no item is left and the plan is refused.
    EXPECT_EQ(failure_of(extract(token(root / "folders.zip", HandleKind::File), dest, false)), nothing_to_do);
    testing::write_text(root / "broken.zip", "not an archive");
    // The name passes here, so the failure comes from opening the content.
    EXPECT_EQ(failure_of(extract(token(root / "broken.zip", HandleKind::File), dest, false)),
              "Zelvo could not open this file. It may be damaged.");

    std::vector<HandEntry> many;
    // One file more than the 5000 allowed.
    for (int i = 0; i < 5001; ++i) many.emplace_back("f" + std::to_string(i));
    write_hand_zip(root / "many.zip", many);
    // The inspection stops at the file a plan could not take, and says the limit.
    EXPECT_EQ(failure_of(extract(token(root / "many.zip", HandleKind::File), dest, false)),
              "This archive has more than 5000 files, more than Zelvo extracts at a time. Nothing further was read.");
}

TEST_F(Previews, RecycleAndRenamePlanEachSelectedItem) {
    const std::string a = file("a.txt", "aaaa");
    const auto recycled = recycle({a}).value();
    // The item has no destination label, and its size is the 4 bytes of a.txt.
    EXPECT_EQ(
        answer_json(recycled.at("items")),
        R"([{"id":1,"action":"recycle","label":"a.txt","destinationLabel":null,"bytes":4,"blockedReason":null}])");
    EXPECT_EQ(kind_of(recycled), PlanKind(RecyclePlan{}));

    // A folder that cannot be listed still gives a plan; collisions inside the batch show.
    const std::string gone = folder("gone");
    // The token was issued while the folder existed and is still accepted afterwards; only listing
    // the folder fails.
    std::filesystem::remove(root / "gone");
    const auto renamed = rename({a, a}, gone).value();
    // Selecting a.txt twice gives two items that both want new-a.txt, so the first is blocked as
    // well. A rename shows 0 bytes although the file holds 4.
    EXPECT_EQ(answer_json(renamed.at("plan").at("items")[0]),
              R"({"id":1,"action":"rename","label":"a.txt","destinationLabel":"new-a.txt","bytes":0,)"
              R"("blockedReason":"Two items would have the same name."})");
    EXPECT_EQ(renamed.at("batch").at("rows").size(), 2U);
    EXPECT_EQ(kind_of(renamed.at("plan")), PlanKind(RenamePlan{}));

    std::vector<std::string> many;
    for (int i = 0; i < 2500; ++i) many.push_back(file("f" + std::to_string(i) + ".txt"));
    const auto first_2000 = rename(many, token(root.path(), HandleKind::Folder)).value();
    // A rename plan stops at 2000 items and drops the other 500 without a failure, unlike extract,
    // which refuses an archive over its limit.
    EXPECT_EQ(first_2000.at("plan").at("items").size(), 2000U);
}

TEST_F(Previews, HistoryCommandsReadTheStoredEntriesAndUseTheOldestOfAnId) {
    EXPECT_EQ(answer_json(written(history_list(*files)).value()), R"({"entries":[],"maximum":200})");
    const auto entry = [](std::uint64_t id, HistoryKind kind) {
        return json::to_value(HistoryEntry{.id = id, .kind = kind, .moves = {{"/a", "/b", 0, std::nullopt}}});
    };
    // Two entries share id 3, the copy stored first, and the record with only an id cannot be read
    // as an entry.
    ASSERT_THAT(files->store().save_collection(
                    "history", 0,
                    {entry(3, HistoryKind::Copy), entry(3, HistoryKind::Move), json::Value::parse(R"({"id":4})")}),
                testing::HasValue());
    // The unreadable record is left out and does not make the listing fail.
    EXPECT_EQ(written(history_list(*files)).value().at("entries").size(), 2U);
    const std::string copy_note = "A copy cannot be undone: you can delete the copy you made.";
    // The copy's reason shows that the first stored entry of id 3 was used and not the move. Here
    // the reason is part of a successful answer, while preview_undo returns the same text as its
    // failure.
    EXPECT_EQ(written(evaluate_history_undo(*files, {3})).value().at("reason"), copy_note);
    EXPECT_EQ(failure_of(written(preview_undo(plans, *files, {3}))), copy_note);
    // To undo, the unreadable record with id 4 counts as gone.
    EXPECT_EQ(failure_of(written(evaluate_history_undo(*files, {4}))), "This operation is no longer in the history.");
    EXPECT_TRUE(files->lock().value()->plans.empty());
}

}  // namespace
}  // namespace zelvo::apps::files
