// The duplicates page in zelvo's own window, as a new user frees space: opening the tab starts
// no scan; a folder is chosen through the dialog automation and scanned, holding three equal
// files, one that differs from them only in its last byte and two that differ only in the
// middle; the equal files form a byte-identical group and the middle pair a probable one with
// no box to tick. Two of the equal files are sent to the Trash after the confirmation and are
// found in the Trash of the test's own XDG_DATA_HOME; the group left has one file, so it goes.
// The groups are photographed and checked by axe-core, and the page reads in one language in
// Portuguese and then in English.
#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

const std::string duplicates_page_helpers = tab_helpers("com.zelvo.duplicates", "[data-duplicates=\"busy\"]") + R"(
    const groupsShown = () => all('[data-duplicates-group]').map((group) => ({
      id: group.dataset.duplicatesGroup, confirmation: group.dataset.confirmation,
      files: [...group.querySelectorAll('tbody tr')].map((row) => row.dataset.row),
      boxes: group.querySelectorAll('tbody input[type="checkbox"]').length }));
)";

// Opening the tab reads the status and leaves it so for a while: no scan, no groups.
constexpr std::string_view duplicates_open_page = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.duplicates"]'))).click();
    await waitFor(() => q('[data-duplicates="idle"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    return { idle: q('[data-duplicates="idle"]') !== null, running: q('[data-duplicates="running"]') !== null,
             groups: all('[data-duplicates-group]').length, startable: !q('[data-duplicates="start"]').disabled };)";

constexpr std::string_view duplicates_scan = R"(
    await press('[data-duplicates="pick"]');
    const folders = all('[data-duplicates-folder]').map((folder) => folder.textContent);
    enter(q('[data-duplicates="minimum"]'), 0);
    await press('[data-duplicates="start"]');
    await waitFor(() => q('[data-duplicates="summary"]') || q('[data-duplicates="failed"]'));
    if (q('[data-duplicates="failed"]')) throw new Error(q('[data-duplicates="failed"]').textContent);
    return { folders, summary: q('[data-duplicates="summary"]').textContent, groups: groupsShown(),
             probable: q('[data-confirmation="sampleOnly"] [data-duplicates="probable"]')?.textContent ?? null };)";

// The identical group's "choose all" takes every file but the first; the confirmation says
// where they go before anything is sent.
constexpr std::string_view duplicates_delete_two = R"(
    const deleteAt = () => { const box = q('[data-duplicates="delete"]').getBoundingClientRect(); return [box.left, box.top]; };
    const before = deleteAt();
    q('[data-confirmation="byteIdentical"] thead input').click();
    await waitFor(() => q('[data-duplicates="chosen"]')?.dataset.count === '2');
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const after = deleteAt();
    const moved = [after[0] - before[0], after[1] - before[1]];
    await press('[data-duplicates="delete"]');
    const dialog = await waitFor(() => $('.plan-dialog'));
    const warning = dialog.querySelector('.plan-warning').textContent;
    const items = [...dialog.querySelectorAll('[data-plan-item]')].map((item) => item.dataset.planItem);
    dialog.querySelector('[data-plan="confirm"]').click();
    await waitFor(() => (!$('.plan-dialog') && q('[data-duplicates="deleted"]')) || $('.plan-dialog [role="alert"]'));
    if ($('.plan-dialog [role="alert"]')) throw new Error($('.plan-dialog [role="alert"]').textContent);
    await waitFor(() => all('[data-duplicates-group]').length === 1);
    return { warning, items, moved, summary: q('[data-duplicates="deleted"]').textContent,
             outcomes: all('[data-duplicates-outcome]').map((item) => [item.dataset.duplicatesOutcome, item.dataset.outcome]),
             groups: groupsShown() };)";

// The texts the backend and the shell give the page, and the paths, left out of the language check.
constexpr std::string_view duplicates_theirs =
    ".page-header-titles, .module-note, .toast-text, .error-text, [data-duplicates=\"probable\"], "
    ".duplicates-path, [data-duplicates-folder], [data-duplicates-outcome] .badge";

// A file of `size` bytes of a fixed pattern; `changed_at` names one byte written differently.
void write_pattern(const fs::path& path, std::size_t size, std::optional<std::size_t> changed_at = std::nullopt) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    if (changed_at) bytes[*changed_at] = '#';
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The original paths the Trash's info files name.
std::set<std::string> trashed_paths(const fs::path& trash) {
    std::set<std::string> paths;
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(trash / "info", none)) {
        const std::string info = read_text(entry.path());
        const auto at = info.find("Path=");
        if (at != std::string::npos) paths.insert(info.substr(at + 5, info.find('\n', at) - at - 5));
    }
    return paths;
}

class ZelvoDuplicatesPage : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        if (HasFatalFailure()) return;
        constexpr std::size_t size = 200 * 1024;
        write_pattern(root / "a.bin", size);
        write_pattern(root / "sub" / "b.bin", size);
        write_pattern(root / "sub" / "c.bin", size);
        write_pattern(root / "d.bin", size, size - 1);
        write_pattern(root / "m1.bin", 300 * 1024, 150 * 1024);
        write_pattern(root / "m2.bin", 300 * 1024);
        // The folder dialog answers the one folder.
        start_answering({root});
    }

    const TempDir files;
    const fs::path root = files / "fotos";
};

TEST_F(ZelvoDuplicatesPage, ScansAFolderAndSendsTwoIdenticalFilesToTheTrash) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(duplicates_page_helpers, body, "zelvo-duplicates-failure.png");
    };

    const Json opened = step(duplicates_open_page);
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_TRUE(opened["idle"]);
    EXPECT_FALSE(opened["running"]);
    EXPECT_EQ(opened["groups"], 0);
    EXPECT_FALSE(opened["startable"]);

    const Json scanned = step(duplicates_scan);
    ASSERT_FALSE(scanned.contains("error")) << scanned.dump(2);
    EXPECT_EQ(scanned["folders"], Json::array({root.string()}));
    const std::string a = (root / "a.bin").string();
    const std::string b = (root / "sub" / "b.bin").string();
    const std::string c = (root / "sub" / "c.bin").string();
    // Largest reclaimable first: the three equal files, then the probable pair, whose files
    // have no box; the file differing in its tail is in no group.
    const Json expected_groups = Json::array({
        {{"id", "1"}, {"confirmation", "byteIdentical"}, {"files", {a, b, c}}, {"boxes", 3}},
        {{"id", "2"},
         {"confirmation", "sampleOnly"},
         {"files", {(root / "m1.bin").string(), (root / "m2.bin").string()}},
         {"boxes", 0}},
    });
    EXPECT_EQ(scanned["groups"], expected_groups) << scanned.dump(2);
    EXPECT_EQ(scanned["summary"], "2 grupos, 400 KB recuperáveis");
    EXPECT_EQ(scanned["probable"],
              "este ficheiro é apenas um duplicado provável; compara-o à mão, o Zelvo nunca o elimina");
    run->photograph("zelvo-duplicates-groups.png");
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    const Json deleted = step(duplicates_delete_two);
    ASSERT_FALSE(deleted.contains("error")) << deleted.dump(2);
    EXPECT_NE(deleted["warning"].get<std::string>().find("vão para o Lixo"), std::string::npos) << deleted.dump(2);
    EXPECT_EQ(deleted["items"], (Json{b, c}));
    EXPECT_EQ(deleted["moved"], Json::array({0, 0})) << "the Trash button moved as files were ticked";
    EXPECT_EQ(deleted["summary"], "2 de 2 foram para o Lixo, 400 KB libertados.");
    EXPECT_EQ(deleted["outcomes"], Json::array({Json::array({b, "recycled"}), Json::array({c, "recycled"})}));
    // The identical group lost two of its three files and went; the probable pair stays.
    ASSERT_EQ(deleted["groups"].size(), 1U) << deleted.dump(2);
    EXPECT_EQ(deleted["groups"][0]["confirmation"], "sampleOnly");

    const fs::path trash = home.data() / "Trash";
    EXPECT_EQ(trashed_paths(trash), (std::set<std::string>{b, c}));
    EXPECT_TRUE(fs::exists(trash / "files" / "b.bin"));
    EXPECT_TRUE(fs::exists(trash / "files" / "c.bin"));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(c));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(root / "d.bin"));

    // Our texts read in one language, in Portuguese and then in English.
    const std::string to_english = english_on_tab("com.zelvo.duplicates") + R"(
    await waitFor(() => q('[data-duplicates="pick"]')?.textContent === 'Choose folders…');
    await waitFor(() => q('[data-duplicates="summary"]'));
    return {};)";
    ASSERT_NO_FATAL_FAILURE(expect_one_language_each(step, duplicates_theirs, to_english, 10));

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
