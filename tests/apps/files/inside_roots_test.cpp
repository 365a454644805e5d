// The files app keeps to the chosen folder: a link planted inside it, or a folder swapped for
// a link between a handle's issue, a preview and its run, never leads a command outside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "apps/files/inside_roots.hpp"
#include "apps/files/plan_run.hpp"
#include "apps/files/transfer.hpp"
#include "support/hand_zip.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using ::testing::ElementsAre;
using testing::HandEntry;
using testing::write_hand_zip;

using Json = nlohmann::json;
using std::filesystem::path;

// Tries to lead commands out of the chosen folder through links and checks that the folder outside
// stays as it was. Planted sets up both folders, a session and its tokens. A case uses a link that
// is already there, or turns a folder into one before a command or between a preview and its run,
// and answers the text that stopped it, which must be this one. The last test works below the
// commands: it wraps the plan executor so that a folder changes between two items of one run.
// Snapshots of the outside tree reveal a write, a move or a deletion.
constexpr std::string_view link_text =
    "This is a link. Zelvo shows it but does not follow it, so as not to leave the authorised folders.";

// Every file below `folder` with its content, links as "-> target".
std::map<std::string, std::string> tree_of(const path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Worked out from the text of the paths, so links in them are not resolved.
        const std::string name = entry.path().lexically_relative(folder).string();
        // Links are asked about first, because is_regular_file follows them and would record the
        // target's content. The iterator does not enter linked folders by default, so a link
        // leading out does not pull its target into the tree.
        if (entry.is_symlink()) tree[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) tree[name] = testing::read_text(entry.path());
        else tree[name] = "folder";
    }
    return tree;
}

// A session on one chosen folder holding src/a.txt, src/pack.zip and an empty dst, beside a
// folder outside it that holds a.txt of its own; tokens for src, dst and the two files.
class Planted {
public:
    // The order matters: files and links are in place before the session hands out tokens, and the
    // outside snapshot is taken last, before a case acts. The link out leads from the chosen
    // folder to the outside folder, and the link inner leads from src to an outside file.
    Planted() {
        std::filesystem::create_directories(chosen / "src");
        std::filesystem::create_directories(chosen / "dst");
        testing::write_text(chosen / "src" / "a.txt", "alpha");
        write_hand_zip(chosen / "src" / "pack.zip", {HandEntry("a.txt", "zipped")});
        // Has the same name as src/a.txt, so a link followed by mistake would find a plausible
        // file. Its different text shows which of the two was touched.
        testing::write_text(outside / "a.txt", "outside");
        testing::write_text(outside / "keep.txt", "keep");
        std::filesystem::create_directory_symlink(outside.path(), chosen / "out");
        testing::write_text(chosen / "src" / "b.txt", "beta");
        std::filesystem::create_symlink(outside / "keep.txt", chosen / "src" / "inner");

        // Refusals are compared with English text, so the language is set first.
        EXPECT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
        // Supplies the folder that the dialog answers with, so it must come before the roots are
        // chosen. The path is pasted into the JSON unescaped and so may hold no quotes or
        // backslashes.
        EXPECT_EQ(invoke.ask(R"({"dialog":[")" + chosen.path().string() + R"("]})"), R"({"ok":null})");
        const Json roots = ok("zelvo_files_choose_roots", Json::object());
        root = roots.at("rootTokens")[0];
        revision = roots.at("revision");
        src = ok("zelvo_files_open_child", {root, revision, "src"});
        dst = ok("zelvo_files_open_child", {root, revision, "dst"});
        // The lines below rely on the tokens coming back in the order of the names asked for.
        const Json files = ok("zelvo_files_adopt_children", {src, revision, {"a.txt", "pack.zip"}});
        a = files[0];
        zip = files[1];
        before = tree_of(outside.path());
    }
    // Runs before the members are destroyed, so the session finishes while its folders still
    // exist.
    ~Planted() { (void)invoke.finish(); }

    // A request is either an array with the fields in order or an object with named fields; the
    // cases use both. dump escapes the request, but the command name is pasted in as it stands.
    Json ask(std::string_view name, const Json& request) {
        return Json::parse(
            invoke.ask(R"({"cmd":")" + std::string(name) + R"(","args":{"request":)" + request.dump() + "}}"));
    }
    // A refusal fails the test without stopping it, and the caller then gets null.
    Json ok(std::string_view name, const Json& request) {
        const Json answer = ask(name, request);
        EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
        return answer.value("ok", Json());
    }
    // The command's refusal, or "" when it answered.
    std::string refusal(std::string_view name, const Json& request) { return ask(name, request).value("err", ""); }

    // The comparison of the two folders once it has ended: its report, or the start's refusal.
    Json compared(const Json& left, const Json& right) {
        const Json started = ask("zelvo_files_compare_folders", {left, right, revision});
        // A refusal goes back unchanged, under err, and a finished comparison comes back under ok,
        // so the caller can tell them apart.
        if (started.contains("err")) return started;
        const std::uint64_t id = started.at("ok").at("operationId");
        Json status;
        EXPECT_TRUE(testing::eventually([&] {
            status = ok("zelvo_files_operation_status", {{"operationId", id}});
            // A status without the running key counts as still running, so the wait does not end
            // on an incomplete answer.
            return !status.value("running", true);
        }));
        return {{"ok", status.value("comparison", Json())}};
    }

    // The real folder `name` goes aside and a link to the outside folder takes its name.
    void swap_for_link(const std::string& name) {
        // The rename comes first because the link needs the name to be free. The tokens were
        // issued for paths, so one for src/a.txt now leads to the outside a.txt.
        std::filesystem::rename(chosen / name, chosen / (name + "-real"));
        std::filesystem::create_directory_symlink(outside.path(), chosen / name);
    }

    // Starts the plan with its staging in `staging` and answers the refusal of the start or,
    // once it ran, the first item's message.
    std::string run(const Json& plan, const Json& staging) {
        // The staging token is separate from the plan's own folders, so a case can keep the
        // staging folder real while another folder is swapped.
        const Json started =
            ask("zelvo_files_start_operation",
                {{"planId", plan.at("id")}, {"revision", plan.at("revision")}, {"destinationToken", staging}});
        if (started.contains("err")) return started.at("err");
        const std::uint64_t id = started.at("ok").at("operationId");
        Json status;
        EXPECT_TRUE(testing::eventually([&] {
            status = ok("zelvo_files_operation_status", {{"operationId", id}});
            return !status.value("running", true);
        }));
        const Json& items = status.at("report").at("items");
        // An empty answer means that no message stopped the item. It differs from the link text,
        // so a case that got through fails.
        if (items.empty() || !items[0].at("message").is_string()) return "";
        return items[0].at("message");
    }

    testing::TempDir data;
    testing::TempDir chosen;
    testing::TempDir outside;
    // Declared after the three folders: it is built from the path of data and is destroyed before
    // they are.
    testing::InvokeSession invoke{data.path(), {}};
    Json root, src, dst, a, zip;
    std::uint64_t revision = 0;
    std::map<std::string, std::string> before;
};

// Each case is a function rather than a request, because the cases differ in when the swap
// happens: before a command, or after its preview.
struct Case {
    std::string name;
    // Acts with the planted session; answers the text that stopped it.
    std::function<std::string(Planted&)> act;
};

// Previews src/a.txt into dst while both are real, so a caller has to swap after this returns. The
// answer wraps the plan in an object, and only the plan is passed on.
Json transfer(Planted& p, const std::string& mode, const std::string& policy = "skip") {
    return p
        .ok("zelvo_files_preview_transfer", {{"fileTokens", {p.a}},
                                             {"destinationToken", p.dst},
                                             {"revision", p.revision},
                                             {"mode", mode},
                                             {"policy", policy}})
        .at("plan");
}

TEST(InsideRoots, NoTokenCommandReadsWritesMovesOrDeletesOutsideThroughALink) {
    const std::vector<Case> cases = {
        // Links planted before a handle is asked for: none is ever issued.
        {"open a link",
         [](Planted& p) {
             // The link leads to a folder that exists, so the refusal is about the link and not
             // about a missing target.
             return p.refusal("zelvo_files_open_child", {p.root, p.revision, "out"});
         }},
        {"adopt a link",
         [](Planted& p) {
             // Here the link leads to a file, which must be refused just as a linked folder is.
             return p.refusal("zelvo_files_adopt_children", {p.src, p.revision, {"inner"}});
         }},
        // A folder swapped for a link after its handle was issued.
        {"list",
         [](Planted& p) {
             // The token was issued while dst was a real folder, so a check at issue is not
             // enough; the folder has to be looked at again when it is used.
             p.swap_for_link("dst");
             return p.refusal("zelvo_files_list_folder", {p.dst, p.revision});
         }},
        {"open a child",
         [](Planted& p) {
             // The link is the parent this time. Outside, a.txt is an ordinary file, so a check of
             // the last name alone would let it through.
             p.swap_for_link("src");
             return p.refusal("zelvo_files_open_child", {p.src, p.revision, "a.txt"});
         }},
        {"adopt children",
         [](Planted& p) {
             p.swap_for_link("src");
             return p.refusal("zelvo_files_adopt_children", {p.src, p.revision, {"a.txt"}});
         }},
        {"tag",
         [](Planted& p) {
             // The token is for the file and the swap is one level above it, so the check has to
             // cover the way down to the file.
             p.swap_for_link("src");
             return p.refusal("zelvo_files_add_tag", {p.a, p.revision, "t"});
         }},
        {"compare",
         [](Planted& p) {
             // Only the second folder is swapped; a real first one must not let the comparison
             // start.
             p.swap_for_link("dst");
             return p.refusal("zelvo_files_compare_folders", {p.src, p.dst, p.revision});
         }},
        {"handoff",
         [](Planted& p) {
             p.swap_for_link("src");
             return p.refusal("zelvo_files_prepare_handoff", {{p.a}, p.revision, "backup"});
         }},
        {"preview a copy into it",
         [](Planted& p) {
             // The source stays real and the destination is the link, so a copy that followed it
             // would write outside.
             p.swap_for_link("dst");
             return p.refusal(
                 "zelvo_files_preview_transfer",
                 {{"fileTokens", {p.a}}, {"destinationToken", p.dst}, {"revision", p.revision}, {"mode", "copy"}});
         }},
        {"preview a move from it",
         [](Planted& p) {
             // The reverse of the copy above: a move that followed the link would take a.txt away
             // from the outside folder.
             p.swap_for_link("src");
             return p.refusal(
                 "zelvo_files_preview_transfer",
                 {{"fileTokens", {p.a}}, {"destinationToken", p.dst}, {"revision", p.revision}, {"mode", "move"}});
         }},
        {"preview a compress into it",
         [](Planted& p) {
             // The archive does not exist yet, so there is only its folder to check.
             p.swap_for_link("dst");
             return p.refusal(
                 "zelvo_files_preview_compress",
                 {{"fileTokens", {p.a}}, {"destinationToken", p.dst}, {"revision", p.revision}, {"archiveName", "x"}});
         }},
        {"preview an extract from it",
         [](Planted& p) {
             // Outside there is no pack.zip, so a followed link would end in a missing archive.
             // Getting the link text shows that the link itself was noticed.
             p.swap_for_link("src");
             return p.refusal("zelvo_files_preview_extract",
                              {{"archiveToken", p.zip}, {"destinationToken", p.dst}, {"revision", p.revision}});
         }},
        {"preview a recycle in it",
         [](Planted& p) {
             // A recycle names no destination, so the swap can only be noticed on the way to the
             // file.
             p.swap_for_link("src");
             return p.refusal("zelvo_files_preview_recycle", {{"fileTokens", {p.a}}, {"revision", p.revision}});
         }},
        {"preview a rename in it",
         [](Planted& p) {
             // The folder token and the file token both lead through src, so a check of either one
             // can give the refusal.
             p.swap_for_link("src");
             return p.refusal("zelvo_files_preview_rename",
                              {{"fileTokens", {p.a}},
                               {"folderToken", p.src},
                               {"revision", p.revision},
                               {"rules", Json::parse(R"([{"kind":"addPrefix","text":"x-"}])")}});
         }},
        {"start with the staging folder in it",
         [](Planted& p) {
             // The preview sees a real dst. The swap then changes the destination and the staging
             // place together, and run answers with the refusal wherever it comes, from the start
             // or from the first item.
             const Json plan = transfer(p, "copy");
             p.swap_for_link("dst");
             return p.run(plan, p.dst);
         }},
        {"staging folder planted as a link",
         [](Planted& p) {
             const Json plan = transfer(p, "copy");
             // dst stays real and only this name inside it is a link, so temporary files written
             // through it would land outside.
             std::filesystem::create_directory_symlink(p.outside.path(), p.chosen / "dst" / ".zelvo-temporario");
             return p.run(plan, p.dst);
         }},
        // Swapped between the preview and the run: every item is reached again.
        {"overwrite into it",
         [](Planted& p) {
             // There has to be a file for the overwrite to replace. The outside folder has an
             // a.txt too, which would be overwritten through the link.
             testing::write_text(p.chosen / "dst" / "a.txt", "old");
             const Json plan = transfer(p, "copy", "overwrite");
             p.swap_for_link("dst");
             // The staging folder goes in src, which is still real, so it gives no reason to
             // refuse. The destination has to be checked again by itself.
             return p.run(plan, p.src);
         }},
        {"move from it",
         [](Planted& p) {
             // Staging in dst stays real, so the refusal has to come from the source, which was a
             // real folder when the plan was made.
             const Json plan = transfer(p, "move");
             p.swap_for_link("src");
             return p.run(plan, p.dst);
         }},
        {"recycle in it",
         [](Planted& p) {
             // This preview answers with the plan itself, without the wrapper that the transfer
             // and rename previews have.
             const Json plan = p.ok("zelvo_files_preview_recycle", {{"fileTokens", {p.a}}, {"revision", p.revision}});
             p.swap_for_link("src");
             return p.run(plan, p.dst);
         }},
        {"rename in it",
         [](Planted& p) {
             // The rule turns a.txt into x-a.txt. Done through the link, it would show in the
             // outside tree as one name gone and another added.
             const Json plan =
                 p.ok("zelvo_files_preview_rename", {{"fileTokens", {p.a}},
                                                     {"folderToken", p.src},
                                                     {"revision", p.revision},
                                                     {"rules", Json::parse(R"([{"kind":"addPrefix","text":"x-"}])")}})
                     .at("plan");
             p.swap_for_link("src");
             return p.run(plan, p.dst);
         }},
        {"compress from it",
         [](Planted& p) {
             // A compression only reads its sources, so the outside tree would look the same even
             // if the link were followed. In this case the expected message is the real proof.
             const Json plan = p.ok(
                 "zelvo_files_preview_compress",
                 {{"fileTokens", {p.a}}, {"destinationToken", p.dst}, {"revision", p.revision}, {"archiveName", "x"}});
             p.swap_for_link("src");
             return p.run(plan, p.dst);
         }},
        {"extract into it",
         [](Planted& p) {
             // With overwrite on, the archive's a.txt, which holds the text zipped, would replace
             // the outside a.txt if the link were followed.
             const Json plan = p.ok("zelvo_files_preview_extract", {{"archiveToken", p.zip},
                                                                    {"destinationToken", p.dst},
                                                                    {"revision", p.revision},
                                                                    {"overwrite", true}})
                                   .at("plan");
             p.swap_for_link("dst");
             return p.run(plan, p.src);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, because a case may leave its folders renamed or linked.
        Planted planted;
        EXPECT_EQ(c.act(planted), link_text);
        // The message alone would not show a change made before the refusal, so the outside tree
        // is compared too.
        EXPECT_EQ(tree_of(planted.outside.path()), planted.before);
    }
}

// A compared folder that is gone, or whose name a file took, is an empty side: the comparison
// answers, every name of the other side in it only on that side.
TEST(InsideRoots, AComparedFolderThatCannotBeOpenedIsAnEmptySide) {
    // Both changes leave no link behind. A link refuses the comparison, while these two must let
    // it go on.
    const std::vector<std::pair<std::string, std::function<void(Planted&)>>> changes = {
        {"gone", [](Planted& p) { std::filesystem::remove_all(p.chosen / "src"); }},
        {"a file at its name",
         [](Planted& p) {
             std::filesystem::remove_all(p.chosen / "src");
             testing::write_text(p.chosen / "src", "not a folder");
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Planted planted;
        // dst starts out empty, so this is its one name and accounts for the single row expected
        // below.
        testing::write_text(planted.chosen / "dst" / "c.txt", "gamma");
        change(planted);
        // dst is the left side and the changed src the right, so c.txt counts under onlyLeft. The
        // names that src held before must not appear.
        const Json compared = planted.compared(planted.dst, planted.src);
        // Ends the test on a refusal, since the lines below read the report.
        ASSERT_TRUE(compared.contains("ok")) << compared.dump();
        EXPECT_EQ(compared["ok"]["onlyLeft"], 1);
        EXPECT_EQ(compared["ok"]["onlyRight"], 0);
        ASSERT_EQ(compared["ok"]["rows"].size(), 1u);
        EXPECT_EQ(compared["ok"]["rows"][0]["name"], "c.txt");
    }
}

// Forwards every step to `inner`, and changes the folders once, just before the second item's
// check or commit: between two items of one run, after the first has reached them.
class ChangedBeforeSecondItem final : public PlanExecutor {
public:
    // Before the second check, the first item may still be waiting for its commit. Before the
    // second commit, both items have passed their checks.
    enum class Before : bool { Check, Commit };
    // The inner executor is kept by reference, so it has to outlive this object.
    ChangedBeforeSecondItem(PlanExecutor& inner, Before before, std::function<void()> change)
        : inner_(inner), before_(before), change_(std::move(change)) {}

    // The change is made before the call is passed on, so the inner executor meets the changed
    // folder in this very check.
    std::expected<void, std::string> check(const PlanItem& item) override {
        if (before_ == Before::Check) change_once(item);
        return inner_.check(item);
    }
    std::expected<void, std::string> stage(const PlanItem& item, const path& temp) override {
        return inner_.stage(item, temp);
    }
    std::expected<void, std::string> verify(const PlanItem& item, const path& temp) override {
        return inner_.verify(item, temp);
    }
    std::expected<void, std::string> commit(const PlanItem& item, const path& temp) override {
        // Both items have been checked by now, so a commit that relied on the earlier check would
        // miss the change.
        if (before_ == Before::Commit) change_once(item);
        return inner_.commit(item, temp);
    }
    // The batching answers are passed through, so run_items groups the items as it would without
    // this wrapper. The expected outcomes depend on that grouping.
    bool batches_flushes() const override { return inner_.batches_flushes(); }
    std::size_t flush_batch_items() const override { return inner_.flush_batch_items(); }
    std::uint64_t flush_batch_bytes() const override { return inner_.flush_batch_bytes(); }
    std::expected<void, std::string> flush(const path& temp_folder) override { return inner_.flush(temp_folder); }
    std::expected<void, std::string> settle(const PlanItem& item) override { return inner_.settle(item); }

private:
    // Acts on the item with id 2 alone. exchange empties change_ before the old function runs, so
    // another call for the same item finds nothing left to do.
    void change_once(const PlanItem& item) {
        if (item.id != 2 || !change_) return;
        std::exchange(change_, nullptr)();
    }
    PlanExecutor& inner_;
    Before before_;
    std::function<void()> change_;
};

// A copy of src/a.txt and src/b.txt into dst, inside one chosen folder, run as the batch thread
// runs it; a folder swapped for a link or moved out of the chosen folder after the first item
// reached it is never followed by the second, though the run keeps its folders open between items.
TEST(InsideRoots, AFolderChangedBetweenTwoItemsOfOneRunIsReachedAfresh) {
    using Before = ChangedBeforeSecondItem::Before;
    // Holds the change and the outcomes expected for the first and the second item. link_refused
    // says whether the second must also carry the link text as its message.
    struct Changed {
        std::string name;
        Before before;
        std::function<void(const path& chosen, const path& outside)> change;
        OutcomeKind first;
        OutcomeKind second;
        bool link_refused;
    };
    const auto swap_for_link = [](const std::string& name) {
        // name is copied into the returned function, which lives longer than the call that made
        // it.
        return [name](const path& chosen, const path& outside) {
            std::filesystem::rename(chosen / name, chosen / (name + "-real"));
            std::filesystem::create_directory_symlink(outside, chosen / name);
        };
    };
    // Nothing takes the folder's old name, and the folder itself now lies outside. An executor
    // that kept it open could go on using it there without meeting a link.
    const auto move_out = [](const std::string& name) {
        return [name](const path& chosen, const path& outside) {
            std::filesystem::rename(chosen / name, outside / ("moved-" + name));
        };
    };
    // A link found at a commit fails the first item too: a batch commits after its checks.
    const std::vector<Changed> cases = {
        {"source swapped for a link", Before::Check, swap_for_link("src"), OutcomeKind::Failed, OutcomeKind::Skipped,
         true},
        {"destination swapped for a link", Before::Check, swap_for_link("dst"), OutcomeKind::Failed,
         OutcomeKind::Skipped, true},
        {"source swapped for a link before the commit", Before::Commit, swap_for_link("src"), OutcomeKind::Done,
         OutcomeKind::Failed, true},
        {"destination swapped for a link before the commit", Before::Commit, swap_for_link("dst"), OutcomeKind::Done,
         OutcomeKind::Failed, true},
        {"source moved out", Before::Check, move_out("src"), OutcomeKind::Done, OutcomeKind::Skipped, false},
        // The commit makes a missing destination folder again, in the chosen folder.
        {"destination moved out before the commit", Before::Commit, move_out("dst"), OutcomeKind::Done,
         OutcomeKind::Done, false},
    };
    for (const Changed& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir chosen;
        testing::TempDir outside;
        std::filesystem::create_directories(chosen / "dst");
        // The outside b.txt has the name of the second item, so a followed link would find it as a
        // source or a target.
        for (const auto& [file, text] : std::map<path, std::string>{{chosen / "src" / "a.txt", "alpha"},
                                                                    {chosen / "src" / "b.txt", "beta"},
                                                                    {outside / "b.txt", "outside"}})
            testing::write_text(file, text);
        // The sizes are the byte counts of the two texts, 5 for alpha and 4 for beta.
        const auto preview =
            plan_transfer(std::vector<TransferSource>{{chosen / "src" / "a.txt", 5}, {chosen / "src" / "b.txt", 4}},
                          chosen / "dst", TransferMode::Copy, ConflictPolicy::Skip, std::nullopt);
        const std::vector<path> roots = {chosen.path()};
        // The worker and InsideRoots both get a pointer to this one object, so it is declared
        // before them and outlives them.
        KeptFolders folders;
        TransferWorker worker(roots, TransferMode::Copy, true, ConflictPolicy::Skip, RuleFolder::MustExist, {},
                              &folders);
        InsideRoots inside(worker, roots, {}, &folders);
        // The executors are nested: run_items calls this one, the folder changes, then InsideRoots
        // meets it, with the worker behind that. The function captures by reference, which is fine
        // because it is used within this round only.
        ChangedBeforeSecondItem changing(inside, c.before, [&] { c.change(chosen.path(), outside.path()); });
        const auto before = tree_of(outside.path());

        const PlanRunReport report = run_items(preview.items, changing, chosen / "staging");

        // When src is swapped before the second check, the pair is Failed and Skipped: the first
        // item was checked but not yet committed, so its commit meets the link as well.
        EXPECT_THAT(outcome_kinds(report), ElementsAre(c.first, c.second));
        // The size is tested because the expectation above does not stop the test, and items[1]
        // must exist.
        if (c.link_refused && report.items.size() == 2) {
            EXPECT_EQ(report.items[1].message, link_text);
        }
        auto after = tree_of(outside.path());
        // The first item may have gone with a folder moved out; the second never follows it.
        EXPECT_FALSE(after.contains("moved-dst/b.txt"));
        // at throws when the name is missing, so a deleted b.txt fails the test as a changed one
        // does.
        EXPECT_EQ(after.at("b.txt"), "outside");
        // A folder moved out is the test's own change, so it and its contents, such as
        // moved-dst/a.txt, are dropped before the trees are compared.
        std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("moved-"); });
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace zelvo::apps::files
