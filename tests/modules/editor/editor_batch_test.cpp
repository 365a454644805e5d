// Batch writes on real folders: planning's refusals and marks, the run's outcomes when the
// folder or its files change under it, cancelling and the exit's cancel; and the four
// commands through the real zelvo-invoke with the folder dialog answered from its input.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "modules/editor/editor_batch.hpp"
#include "modules/editor/editor_fixtures.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The encoder writes the trailing "=" padding, which matters because planning refuses base64 that
// lacks it.
std::string b64(std::string_view text) { return encode_base64(bytes_of(text)); }

// The name carries no extension: with the Txt format, item "taken" is planned as taken.txt. The
// default content is one byte because an empty payload is refused, so cases about names or folders
// need not supply any.
BatchItemInput item(std::string name, std::string content = "x") {
    return {std::move(name), EditorExportFormat::Txt, b64(content)};
}

std::string refusal(const EditorFileError& error) { return render(error.message()); }

// Members are initialised in the order they are declared, so `data` must stay above `folder`,
// whose path is built from it.
struct BatchFixture {
    zelvo::testing::TempDir data;
    fs::path folder = data / "out";
    EditorBatches batches{nullptr};
    BatchFixture() { fs::create_directories(folder); }

    // Grants a new token on each call and dereferences it unchecked, so it is meant for moments
    // when a grant is accepted. That includes while a batch is prepared or running, but not after
    // cancel_all; the test of that refusal calls grant_folder itself.
    std::string token() { return *batches.grant_folder(folder); }
    // Takes a fresh token for each plan, since planning spends the token even when it refuses the
    // items.
    std::expected<BatchPlan, EditorFileError> plan(std::vector<BatchItemInput> items) {
        return batches.plan({token(), std::move(items)});
    }
    // `started` is a pair: `first` is what the writer works from, and `second` keeps the batch
    // marked as running while it lives. Both go when this returns, so the batch has ended by the
    // time the caller sees the result.
    BatchWriteResult run(const std::string& id) {
        auto started = batches.start(id);
        EXPECT_TRUE(started);
        return write_batch_items(id, started->first);
    }
};

TEST(EditorBatch, PlanningRefusesOrMarksEachItem) {
    // These share one name, so in an empty folder the first is ready and the other 1999 collide.
    // The plan is still accepted, because collisions are marks on items and not refusals.
    const std::vector<BatchItemInput> two_thousand(2000, item("a"));
    const struct {
        std::string_view name;
        // A function rather than a stored vector, so that the 64 MiB payload is built when its
        // case runs. An accepted case calls it twice, once to plan and once for the expected
        // count, so it must return the same number of items each time.
        std::function<std::vector<BatchItemInput>()> items;
        std::string refused;  // empty: planned
    } cases[] = {
        {"no item", [] { return std::vector<BatchItemInput>{}; }, "The batch does not have a valid number of items"},
        {"one item", [] { return std::vector{item("a")}; }, ""},
        {"2000 items", [&] { return two_thousand; }, ""},
        {"2001 items",
         [&] {
             // Copied first, because the shared vector is const and the 2000-item case uses it as
             // it stands.
             auto items = two_thousand;
             items.push_back(item("b"));
             return items;
         },
         "The batch does not have a valid number of items"},
        {"empty content",
         [] {
             auto i = item("a");
             i.base64.clear();
             return std::vector{i};
         },
         "The content the editor sent is invalid"},
        {"no padding",
         [] {
             auto i = item("a", "xy");
             // "xy" encodes as "eHk=". Dropping the "=" leaves text that a lenient decoder would
             // still accept, so the case shows that padding is required.
             i.base64 = "eHk";
             return std::vector{i};
         },
         "The content the editor sent is invalid"},
        {"64 MiB and one byte in all",
         [] {
             // 67108863 bytes plus 2 make 67108865, one more than 64 MiB. Each item alone stays
             // below that size, so it is the sum that gets refused.
             return std::vector{item("a", std::string(67108864 - 1, 'a')), item("b", "bb")};
         },
         "The batch's total payload exceeds the supported limit"},
    };
    for (const auto& c : cases) {
        // An accepted plan occupies its EditorBatches until it is run or cancelled, so a fixture
        // shared between cases would refuse the next one as busy.
        BatchFixture f;
        const auto planned = f.plan(c.items());
        if (c.refused.empty()) {
            ASSERT_TRUE(planned) << c.name << ": " << refusal(planned.error());
            // Every item of an accepted plan is either ready or a collision, so the two counts add
            // up to the number sent.
            EXPECT_EQ(planned->ready_count + planned->collision_count, c.items().size()) << c.name;
        } else {
            ASSERT_FALSE(planned) << c.name;
            EXPECT_EQ(refusal(planned.error()), c.refused) << c.name;
        }
    }
}

TEST(EditorBatch, NamesEqualButForAsciiCaseCollideAndExistingFilesStay) {
    BatchFixture f;
    zelvo::testing::write_text(f.folder / "taken.txt", "old");
    // "Relatorio" and "relatorio" differ by ASCII case and count as one name, so the second
    // collides. "É" and "é" differ outside ASCII and stay two names, both ready. "taken" meets the
    // file written above.
    const auto plan = *f.plan({item("Relatorio"), item("relatorio"), item("É"), item("é"), item("taken")});
    std::vector<BatchPlanStatus> statuses;
    for (const auto& planned : plan.items) statuses.push_back(planned.status);
    constexpr auto ready = BatchPlanStatus::Ready;
    constexpr auto collision = BatchPlanStatus::Collision;
    EXPECT_EQ(statuses, (std::vector{ready, collision, ready, ready, collision}));
    EXPECT_EQ(plan.items[1].detail, "The name already exists or repeats in the batch; this item will not be replaced.");
    EXPECT_EQ(plan.ready_count, 3U);

    // Written between planning and running, so an item planned as ready finds its name in use when
    // its turn comes.
    zelvo::testing::write_text(f.folder / "é.txt", "came later");
    const BatchWriteResult result = f.run(plan.operation_id);
    // Collisions, whether planned or met while writing, do not stop the batch; the other items are
    // still written.
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.items[0].status, BatchWriteStatus::Written);
    EXPECT_EQ(result.items[0].detail, "File saved safely.");
    EXPECT_EQ(result.items[1].detail, "The destination was taken or repeated in the plan; nothing was replaced.");
    EXPECT_EQ(result.items[3].status, BatchWriteStatus::Collision);
    // The detail tells this late collision from a planned one, although both have the same status.
    EXPECT_EQ(result.items[3].detail, "The destination was taken before writing; nothing was replaced.");
    EXPECT_EQ(zelvo::testing::read_text(f.folder / "é.txt"), "came later");
    EXPECT_EQ(zelvo::testing::read_text(f.folder / "taken.txt"), "old");
    EXPECT_EQ(zelvo::testing::read_text(f.folder / "Relatorio.txt"), "x");
    // No temporary file is left beside the written ones.
    for (const auto& entry : fs::directory_iterator(f.folder))
        EXPECT_FALSE(entry.path().string().ends_with(".zelvobatchtmp")) << entry.path();
}

TEST(EditorBatch, AFolderThatChangedFailsTheItemAndCancelsTheRest) {
    const struct {
        std::string_view name;
        std::function<void(const fs::path& folder)> change;
    } cases[] = {
        {"replaced by a link",
         [](const fs::path& folder) {
             // The link leads to the very folder that was chosen, and the batch is refused all the
             // same: a path that still resolves is not enough.
             fs::rename(folder, folder.string() + "-moved");
             fs::create_directory_symlink(folder.string() + "-moved", folder);
         }},
        {"renamed, another folder in its place",
         [](const fs::path& folder) {
             // Here the path holds a real folder without any link, but not the one that was
             // granted.
             fs::rename(folder, folder.string() + "-moved");
             fs::create_directory(folder);
         }},
    };
    for (const auto& c : cases) {
        BatchFixture f;
        const auto plan = *f.plan({item("a"), item("b")});
        // The change comes after planning, which accepted the folder, so it is the run that has to
        // notice it.
        c.change(f.folder);
        const BatchWriteResult result = f.run(plan.operation_id);
        // Nobody called cancel: the run reports itself cancelled because the first item's failure
        // stops the remaining ones.
        EXPECT_TRUE(result.cancelled) << c.name;
        EXPECT_EQ(result.items[0].status, BatchWriteStatus::Failed) << c.name;
        EXPECT_EQ(result.items[0].detail, "The destination folder changed or contains a link; the batch was stopped.");
        EXPECT_EQ(result.items[1].status, BatchWriteStatus::Cancelled) << c.name;
        // In the first case this path goes through the link, so it also shows that nothing reached
        // the moved folder.
        EXPECT_FALSE(fs::exists(f.folder / "a.txt")) << c.name;
    }
}

TEST(EditorBatch, TokensAreSpentOnceAndTheFirstAsTextIsEvicted) {
    BatchFixture f;
    const std::string spent = f.token();
    // The refusal is about the item count, yet it spends the token: the next call, with a valid
    // item, finds it gone.
    EXPECT_EQ(refusal(f.batches.plan({spent, {}}).error()), "The batch does not have a valid number of items");
    EXPECT_EQ(refusal(f.batches.plan({spent, {item("a")}}).error()),
              "The folder chosen for the batch is no longer available");
    // An empty token and one of 97 characters are refused as malformed, with another text than a
    // well-formed token that is no longer held.
    for (const std::string& bad : {std::string(), std::string(97, 't')})
        EXPECT_EQ(refusal(f.batches.plan({bad, {item("a")}}).error()), "The batch folder token is invalid");

    std::vector<std::string> tokens;
    for (int i = 0; i < 16; ++i) tokens.push_back(f.token());
    // Eviction goes by text order and not by age, so a sorted copy is needed to tell which token
    // will be lost.
    std::vector<std::string> sorted = tokens;
    std::ranges::sort(sorted);
    (void)f.token();  // the 17th pushes out the one that sorts first
    EXPECT_EQ(refusal(f.batches.plan({sorted.front(), {item("a")}}).error()),
              "The folder chosen for the batch is no longer available");
    // The accepted plan is left in place on purpose: it is what makes the next call fail as busy.
    EXPECT_TRUE(f.batches.plan({sorted.back(), {item("a")}}));
    // One batch at a time; a refusal for that leaves the token usable.
    EXPECT_EQ(refusal(f.batches.plan({sorted[1], {item("b")}}).error()),
              "A batch is already prepared or running, or the Editor is closing.");
}

TEST(EditorBatch, CancelDropsAPlanOrStopsARunAndExitCancelsAll) {
    BatchFixture f;
    const auto planned = *f.plan({item("a")});
    // Cancelling a plan that has not started removes it at once, so its id is unknown to both
    // cancel and start afterwards.
    EXPECT_TRUE(f.batches.cancel(planned.operation_id));
    EXPECT_EQ(refusal(f.batches.cancel(planned.operation_id).error()), "The batch operation no longer exists");
    EXPECT_EQ(refusal(f.batches.start(planned.operation_id).error()), "The batch operation no longer exists");

    const auto running = *f.plan({item("a"), item("b")});
    // The pair is kept here instead of going through run(), so that the batch stays running while
    // the test plans and cancels beside it.
    auto started = *f.batches.start(running.operation_id);
    EXPECT_EQ(refusal(f.plan({item("c")}).error()),
              "A batch is already prepared or running, or the Editor is closing.");
    // Cancelling a running batch marks it, and the writer then reports the items it has not saved
    // as cancelled.
    EXPECT_TRUE(f.batches.cancel(running.operation_id));
    const BatchWriteResult result = write_batch_items(running.operation_id, started.first);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.items[1].detail, "The batch was cancelled before this item was saved.");
    { auto ended = std::move(started.second); }

    const auto last = *f.plan({item("d")});
    EXPECT_TRUE(f.batches.cancel_all());
    // The plan still exists, as the cancel below proves; start refuses because cancel_all has
    // closed the batches to new work.
    EXPECT_EQ(refusal(f.batches.start(last.operation_id).error()),
              "A batch is already prepared or running, or the Editor is closing.");
    EXPECT_EQ(refusal(f.batches.grant_folder(f.folder).error()),
              "A batch is already prepared or running, or the Editor is closing.");
    EXPECT_TRUE(f.batches.cancel(last.operation_id));  // cancelling still works
    // After this, cancel_all returns an error instead of true, so it has to come last.
    f.batches.poison_running_for_test();
    EXPECT_EQ(refusal(f.batches.cancel_all().error()), "The editor's data folder is not available");
}

TEST(EditorBatch, APlanWhoseItemsAllCollideIsKeptAndWritesNothing) {
    BatchFixture f;
    zelvo::testing::write_text(f.folder / "a.txt", "old");
    // "a" meets the file on disk and "A" is the same name but for case, so no item is left to
    // write.
    const auto plan = *f.plan({item("a"), item("A")});
    EXPECT_EQ(plan.ready_count, 0U);
    EXPECT_EQ(plan.collision_count, 2U);
    // Started by hand so that the running batch outlasts the write; run() would end it before the
    // next plan is tried.
    auto started = *f.batches.start(plan.operation_id);
    const BatchWriteResult result = write_batch_items(plan.operation_id, started.first);
    EXPECT_FALSE(result.cancelled);
    for (const auto& written : result.items) EXPECT_EQ(written.status, BatchWriteStatus::Collision);
    EXPECT_EQ(zelvo::testing::read_text(f.folder / "a.txt"), "old");
    // Planning is refused while the batch runs and accepted once its pass has ended.
    EXPECT_FALSE(f.plan({item("b")}));
    { auto ended = std::move(started.second); }
    EXPECT_TRUE(f.plan({item("b")}));
}

// The arguments default to an empty object, since a default-constructed Json would be sent as
// null. dump() without an indent keeps the request on one line.
std::string batch_call(std::string_view command, const Json& args = Json::object()) {
    return Json{{"cmd", command}, {"args", args}}.dump();
}

TEST(EditorBatchInvoke, PicksPlansRunsAndCancels) {
    zelvo::testing::TempDir data;
    fs::create_directories(data / "out");
    zelvo::testing::InvokeSession hub(data.path(), {});
    (void)hub.ask(R"({"dialog":null})");
    // The null queued above stands for a dialog closed without a choice, which is answered with
    // null and not with an error.
    EXPECT_EQ(hub.ask(batch_call("editor_pick_batch_folder")), R"({"ok":null})");
    (void)hub.ask(Json{{"dialog", {(data / "out").string()}}}.dump());
    const std::string token = Json::parse(hub.ask(batch_call("editor_pick_batch_folder")))["ok"]["token"];
    EXPECT_TRUE(token.starts_with("ebf_")) << token;
    // The outer braces make an array holding one object, the shape `items` has even for a single
    // file.
    const Json items = {{{"fileName", "Carta"}, {"format", "md"}, {"base64", b64("# Olá")}}};
    const Json plan = Json::parse(hub.ask(
        batch_call("editor_begin_batch_write", {{"request", {{"folderToken", token}, {"items", items}}}})))["ok"];
    const std::string id = plan["operationId"];
    EXPECT_TRUE(id.starts_with("ebw_")) << plan.dump();
    // Compared as text, which also fixes the order of the keys. The planned name already has the
    // extension that the "md" format gives it.
    EXPECT_EQ(
        plan["items"].dump(),
        R"([{"index":0,"fileName":"Carta.md","status":"ready","detail":"Pronto para guardar na pasta escolhida."}])");
    EXPECT_EQ(
        hub.ask(batch_call("editor_run_batch_write", {{"operationId", id}})),
        R"({"ok":{"operationId":")" + id +
            R"(","cancelled":false,"items":[{"index":0,"fileName":"Carta.md","status":"written","detail":"Ficheiro guardado em segurança."}]}})");
    EXPECT_EQ(zelvo::testing::read_text(data / "out" / "Carta.md"), "# Olá");
    // A batch that has run to its end is forgotten, so its id can no longer be cancelled.
    EXPECT_EQ(hub.ask(batch_call("editor_cancel_batch", {{"operationId", id}})),
              R"({"err":"a operação de lote já não existe"})");
    EXPECT_EQ(hub.finish(), 0);
}

}  // namespace
}  // namespace zelvo::editor
