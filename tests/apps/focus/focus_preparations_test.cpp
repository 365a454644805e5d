// Preparations on a real store: the limits at each boundary, saving with material tokens
// (merged, never removed), duplicating, deleting, the chosen files turned into tokens, and
// the agenda origin the intent bus attaches.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/focus/focus_preparations.hpp"
#include "apps/focus/focus_state.hpp"
#include "core/clock.hpp"
#include "core/json_read.hpp"
#include "focus_fixture.hpp"
#include "services/handles/handles.hpp"
#include "support/english_messages.hpp"
#include "support/json_values.hpp"

namespace zelvo::apps::focus {
namespace {

using testing::refusal;
using zelvo::testing::english;
using zelvo::testing::parsed;

// Repeats whole pieces, so a character of several bytes stays intact and times counts characters.
// std::string(n, c) could only repeat a single byte.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Like every other focus request, the preparation requests read as arrays of their values in
// field order, the trailing optional ones left out.
TEST(FocusPreparationRequests, ReadAlsoAsArraysOfTheirValues) {
    // The order is id, revision, goal, planned time, template flag, tasks, tokens. Tasks read as
    // arrays too, and [0, "b"] leaves out its last value, so that task is not done.
    const auto full = json::read<SavePreparationRequest>(
        parsed(R"([4, 2, "Ler", 60000, true, [[7, "a", true], [0, "b"]], ["token"]])"));
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->id, 4U);
    EXPECT_EQ(full->revision, 2U);
    EXPECT_EQ(full->goal, "Ler");
    EXPECT_EQ(full->planned_ms, 60'000U);
    EXPECT_TRUE(full->is_template);
    ASSERT_EQ(full->tasks.size(), 2U);
    EXPECT_EQ(full->tasks[0].id, 7U);
    EXPECT_TRUE(full->tasks[0].done);
    EXPECT_EQ(full->tasks[1].text, "b");
    EXPECT_FALSE(full->tasks[1].done);
    EXPECT_EQ(full->material_tokens, std::vector<std::string>{"token"});

    // Three values are the shortest form that reads; the four after the goal take their defaults.
    const auto shortest = json::read<SavePreparationRequest>(parsed(R"([0, 1, "Ler"])"));
    ASSERT_TRUE(shortest) << shortest.error().message;
    EXPECT_EQ(shortest->planned_ms, std::nullopt);
    EXPECT_TRUE(shortest->tasks.empty());

    const auto named = json::read<PreparationRequest>(parsed("[3, 9]"));
    ASSERT_TRUE(named) << named.error().message;
    EXPECT_EQ(named->preparation_id, 3U);
    EXPECT_EQ(named->revision, 9U);

    // One value short of the required ones is refused. The message names the full number of
    // fields, so the save request speaks of 7 elements although 3 are enough.
    EXPECT_EQ(json::read<PreparationRequest>(parsed("[3]")).error().message,
              "invalid length 1, expected struct PreparationRequest with 2 elements");
    EXPECT_EQ(json::read<SavePreparationRequest>(parsed("[0, 1]")).error().message,
              "invalid length 2, expected struct SavePreparationRequest with 7 elements");
}

// Runs the preparation functions on the fixture's real state, with a handle store on a clock of
// its own. Tokens therefore age only when a test moves handle_clock. save() follows the path of a
// request: tokens become materials first, then the preparation is written.
class FocusPreparationTest : public ::testing::Test, protected testing::FocusFixture {
protected:
    // Declared before handles, which is built from it; members are initialised in the order of
    // their declaration.
    std::shared_ptr<ManualClock> handle_clock = std::make_shared<ManualClock>(1'000);
    HandleStore handles{handle_clock};

    // Creates the parent folders, so a name may hold one, as in "d0/f.txt". The content is 9 bytes
    // long, since the ú takes two, and a later test compares that size.
    std::filesystem::path file(const std::string& name) {
        const auto path = data / "files" / name;
        std::filesystem::create_directories(path.parent_path());
        zelvo::testing::write_text(path, "conteúdo");
        return path;
    }
    // The token lasts 1,800,000 ms from the clock's present time. Passing another app gives a
    // token that Focus must not accept. The result is dereferenced unchecked, so the path has to
    // be one the store issues a handle for.
    std::string token(const std::filesystem::path& path, app_work::AppId app = app_work::AppId::Focus) {
        return *handles.issue(app, HandleKind::File, path, 1'800'000);
    }
    // A refused token returns here before anything is written, which is why the revision stays as
    // it was after such a save.
    std::expected<PreparationView, Message> save(SavePreparationRequest request) {
        auto materials = materials_from_tokens(*state, handles, request.material_tokens);
        if (!materials) return std::unexpected(materials.error());
        return save_preparation_request(*state, request, std::move(*materials));
    }
    std::uint64_t revision() { return list_preparations(*state)->revision; }
};

TEST_F(FocusPreparationTest, RefusesEachLimitAtItsBoundary) {
    const MaterialRecord material{.id = 1, .label = "a", .path = "/a"};
    // Passes every limit, so a case that changes one field is refused for that field alone.
    const Preparation valid{.goal = "Objetivo", .tasks = {{1, "t", false}}, .materials = {material}};
    struct Case {
        std::string name;
        Preparation preparation;
        std::string text;  // empty: accepted
    };
    // Changes a copy, so no case sees the change of another.
    auto with = [&](auto change) {
        Preparation preparation = valid;
        change(preparation);
        return preparation;
    };
    // Most limits come as a pair, the last value accepted and the first refused. The goal of 200
    // uses a character of four bytes, 800 bytes in all, which shows that characters are counted
    // and not bytes.
    const std::vector<Case> cases = {
        {"goal of 200 four-byte characters", with([](Preparation& p) { p.goal = repeated("\U0001F600", 200); }), ""},
        {"goal of 201", with([](Preparation& p) { p.goal = repeated("é", 201); }),
         "The goal has a maximum of 200 characters."},
        {"blank goal", with([](Preparation& p) { p.goal = " \t "; }), "Write the session goal."},
        {"40 tasks", with([](Preparation& p) {
             // The 40 tasks share the id 1 and are still accepted: validate_preparation does not
             // compare ids. Repeated ids are refused on the way through a save, as the next test
             // shows.
             p.tasks.assign(40, MicroTask{1, "t", false});
         }),
         ""},
        {"41 tasks", with([](Preparation& p) {
             p.tasks.assign(41, MicroTask{1, "t", false});
         }),
         "A preparation has a maximum of 40 microtasks."},
        {"blank task", with([](Preparation& p) { p.tasks[0].text = "  "; }), "A microtask without text is useless."},
        {"task of 161", with([](Preparation& p) { p.tasks[0].text = std::string(161, 't'); }),
         "Each microtask has a maximum of 160 characters."},
        {"40 materials", with([&](Preparation& p) { p.materials.assign(40, material); }), ""},
        {"41 materials", with([&](Preparation& p) { p.materials.assign(41, material); }),
         "A preparation associates a maximum of 40 materials."},
        {"59,999 ms", with([](Preparation& p) { p.planned_ms = 59'999; }),
         "The estimated duration must be between 1 minute and 24 hours."},
        {"60,000 ms", with([](Preparation& p) { p.planned_ms = 60'000; }), ""},
        {"86,400,000 ms", with([](Preparation& p) { p.planned_ms = 86'400'000; }), ""},
        {"86,400,001 ms", with([](Preparation& p) { p.planned_ms = 86'400'001; }),
         "The estimated duration must be between 1 minute and 24 hours."},
    };
    for (const Case& c : cases) {
        const auto checked = validate_preparation(c.preparation);
        // The error is read only when there is one; an accepted preparation gives the empty string
        // that the table uses for it.
        EXPECT_EQ(checked ? std::string() : english(checked.error()), c.text) << c.name;
    }
}

// A task's id is what a session marks it done by and carry-forward picks it by, so a save
// that would give two tasks one id is refused; an id of 0 takes the task's place in the list.
TEST_F(FocusPreparationTest, RefusesTwoTasksOfOneId) {
    // Places count from 1 and are not the next free number: ids 9 and 0 give 9 and 2. With 2 and 0
    // the second task also becomes 2, so the save is refused.
    const struct {
        const char* name;
        std::vector<TaskInput> tasks;
        std::vector<std::uint64_t> ids;  // empty: refused
    } cases[] = {
        {"ids given twice", {{.id = 5, .text = "a"}, {.id = 5, .text = "b"}}, {}},
        {"a place taken by a given id", {{.id = 2, .text = "a"}, {.id = 0, .text = "b"}}, {}},
        {"places", {{.id = 0, .text = "a"}, {.id = 0, .text = "b"}}, {1, 2}},
        {"given and places", {{.id = 9, .text = "a"}, {.id = 0, .text = "b"}}, {9, 2}},
    };
    for (const auto& c : cases) {
        // Read anew for each case, because an accepted save raises the revision and a fixed number
        // would be stale for the next one.
        const std::uint64_t before = revision();
        const auto saved = save({.revision = before, .goal = "Ler", .tasks = c.tasks});
        if (c.ids.empty()) {
            EXPECT_EQ(refusal(saved), "Two microtasks have the same number. The preparation was not saved.") << c.name;
            EXPECT_EQ(revision(), before) << c.name;
            continue;
        }
        ASSERT_TRUE(saved) << c.name << ": " << english(saved.error());
        std::vector<std::uint64_t> ids;
        for (const MicroTask& task : saved->tasks) ids.push_back(task.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST_F(FocusPreparationTest, SavesMergingMaterialsAndKeepsUnreadableRecords) {
    EXPECT_EQ(list_preparations(*state)->revision, 0U);
    // Puts a plain string among the preparations and brings the collection to revision 1. The
    // string takes no id, so the first preparation saved still gets 1.
    store("preparations", {json::Value("não é uma preparação")});
    const auto a = file("a.pdf");
    // The ids 0, 7 and 0 are stored as 1, 7 and 3, the zeros taking their places in the list.
    const auto created = save({.revision = 1,
                               .goal = "Estudar",
                               .tasks = {{.id = 0, .text = "um"}, {.id = 7, .text = "dois"}, {.id = 0, .text = "três"}},
                               .material_tokens = {token(a)}});
    ASSERT_TRUE(created) << english(created.error());
    EXPECT_EQ(created->id, 1U);
    EXPECT_EQ(created->tasks, (std::vector<MicroTask>{{1, "um", false}, {7, "dois", false}, {3, "três", false}}));
    EXPECT_EQ(created->materials.at(0).status, MaterialStatus::Available);

    // An update adds only new paths and numbers them on; a stale revision is refused.
    EXPECT_EQ(refusal(save({.id = 1, .revision = 1, .goal = "x"})),
              "These preparations changed in another tab. Reload before saving.");
    const auto b = file("b.txt");
    // The token for a.pdf names a path the preparation already has, so two materials result and
    // not three. Tasks are replaced instead of merged: this request has none, and none remain.
    const auto updated =
        save({.id = 1, .revision = 2, .goal = "Estudar mais", .material_tokens = {token(a), token(b)}});
    ASSERT_TRUE(updated) << english(updated.error());
    ASSERT_EQ(updated->materials.size(), 2U);
    EXPECT_EQ(updated->materials[1].label, "b.txt");
    EXPECT_EQ(updated->materials[1].id, created->materials[0].id + 1);
    EXPECT_TRUE(updated->tasks.empty());

    // The revisions so far are 1 from the fixture's store, 2 from the create and 3 from the
    // update. The copy makes it 4, so the delete that still says 3 is refused.
    const auto copy = duplicate_preparation(*state, {.preparation_id = 1, .revision = 3});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id, 2U);
    EXPECT_EQ(refusal(delete_preparation(*state, {.preparation_id = 1, .revision = 3})),
              "These preparations changed in another tab. Reload before deleting.");
    // The revision is current here, so it is the missing id that gets refused.
    EXPECT_EQ(refusal(delete_preparation(*state, {.preparation_id = 9, .revision = 4})),
              "This preparation no longer exists.");
    EXPECT_EQ(*delete_preparation(*state, {.preparation_id = 1, .revision = 4}), 1U);

    const auto stored = state->store().load_collection("preparations");
    // What remains is the unreadable string, still in first place, and the copy.
    ASSERT_EQ(stored->records.size(), 2U);
    EXPECT_EQ(stored->records[0], json::Value("não é uma preparação"));

    // A material that moves is unavailable, and the preparation stays.
    std::filesystem::rename(a, data / "files" / "moved.pdf");
    // The unreadable record is not listed, so entry 0 is the copy. It took over both materials;
    // only a.pdf was moved, so one is unavailable.
    const auto listed = list_preparations(*state);
    EXPECT_EQ(listed->preparations.at(0).unavailable_materials, 1U);
    EXPECT_EQ(listed->preparations.at(0).materials.at(0).note,
              "This material is no longer where it was. The preparation was kept.");
}

// A new preparation needs an id above those stored. One past the largest std::uint64_t would wrap
// to 0, so creating and duplicating are both refused, while an update needs no new id and still
// works.
TEST_F(FocusPreparationTest, TheLargestIdStoredIsNeverFollowedByTheSameOne) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    store("preparations", {Preparation{.id = largest, .goal = "Último"}.to_stored()});
    EXPECT_EQ(refusal(save({.revision = 1, .goal = "Novo"})), "The preparation was not saved.");
    EXPECT_EQ(refusal(duplicate_preparation(*state, {.preparation_id = largest, .revision = 1})),
              "The preparation was not saved.");
    // Still the revision that store() left, so neither refusal wrote anything.
    EXPECT_EQ(revision(), 1U);
    const auto updated = save({.id = largest, .revision = 1, .goal = "Ainda editável"});
    ASSERT_TRUE(updated) << english(updated.error());
    EXPECT_EQ(list_preparations(*state)->preparations.size(), 1U);
}

TEST_F(FocusPreparationTest, RefusesTokensTheHandleStoreRefuses) {
    const auto a = file("a.pdf");
    const std::string mine = token(a);
    const std::string theirs = token(a, app_work::AppId::Files);
    // The expected text comes from the handle store itself, so this checks that its message is
    // passed on unchanged, whatever its wording.
    EXPECT_EQ(refusal(save({.revision = 0, .goal = "x", .material_tokens = {theirs}})),
              english(handles.resolve(theirs, app_work::AppId::Focus, HandleKind::File).error().message()));
    // The token was issued at 1,000 ms for 1,800,000 ms, so this is one millisecond past its end.
    handle_clock->set_ms(1'000 + 1'800'001);
    EXPECT_EQ(refusal(save({.revision = 0, .goal = "x", .material_tokens = {mine}})),
              english(HandleError{.code = HandleError::Code::Expired}.message()));
    EXPECT_EQ(revision(), 0U);
}

TEST_F(FocusPreparationTest, ChoosesFilesFromAtMostSixteenFolders) {
    std::vector<std::filesystem::path> paths;
    // Each file has a folder of its own, so 17 files mean 17 base folders, and the refusal is
    // about the folders.
    for (int folder = 0; folder < 17; ++folder) paths.push_back(file("d" + std::to_string(folder) + "/f.txt"));
    std::ranges::sort(paths);
    EXPECT_EQ(refusal(adopt_chosen_materials(*state, handles, paths, state->environment())),
              "This app works with a maximum of 16 base folders.");
    std::filesystem::create_directories(data / "folder");
    // The link lies in the files folder, which exists because file() made it above. What counts is
    // the folder behind the link, so it is refused as a material.
    std::filesystem::create_symlink(data / "folder", data / "files" / "link");
    EXPECT_EQ(refusal(adopt_chosen_materials(*state, handles, {data / "files" / "link"}, state->environment())),
              "A material is a file. Choose files.");

    // Sorted as text, d10 to d16 come before d2, so this drops d9/f.txt. The 16 folders left are
    // exactly the limit.
    paths.pop_back();
    const auto chosen = adopt_chosen_materials(*state, handles, paths, state->environment());
    ASSERT_TRUE(chosen) << english(chosen.error());
    EXPECT_EQ(chosen->material_tokens.size(), 16U);
    EXPECT_EQ(chosen->material_labels.front(), "f.txt");
    // A save takes the remembered material, its id included.
    const auto materials = materials_from_tokens(*state, handles, std::span(chosen->material_tokens).first(1));
    ASSERT_TRUE(materials);
    EXPECT_EQ(materials->at(0).path, paths.front().string());
    // The size is counted in bytes, 9 for these 8 characters.
    EXPECT_EQ(materials->at(0).bytes, std::string("conteúdo").size());
}

TEST_F(FocusPreparationTest, AttachesAnAgendaOriginThatAnUpdateKeepsAndADuplicateDrops) {
    ASSERT_TRUE(save({.revision = 0, .goal = "Reunião"}));
    // The arguments are the revision and then the preparation's id, both plain integers that the
    // compiler would let a caller swap. Here revision 0 is stale because the save made it 1; in
    // the next call the revision is right and the id 5 is unknown.
    EXPECT_EQ(refusal(attach_origin_to_preparation(*state, 0, 1, {})),
              "These preparations changed in another tab. Reload before saving.");
    EXPECT_EQ(refusal(attach_origin_to_preparation(*state, 1, 5, {})), "This preparation no longer exists.");
    const AgendaOrigin origin{.event_id = "ev", .event_revision = 8, .label = "Planeamento"};
    const auto attached = attach_origin_to_preparation(*state, 1, 1, origin);
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->agenda_origin, origin);
    // The request carries no origin, so the one kept comes from the stored preparation. Attaching
    // raised the revision to 2 and this save raises it to 3.
    EXPECT_EQ(save({.id = 1, .revision = 2, .goal = "Reunião 2"})->agenda_origin, origin);
    EXPECT_EQ(duplicate_preparation(*state, {.preparation_id = 1, .revision = 3})->agenda_origin, std::nullopt);
}

}  // namespace
}  // namespace zelvo::apps::focus
