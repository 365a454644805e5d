// The files page in zelvo's own window, on a tree the test makes (nested folders, names
// beyond ASCII, a link, a ZIP archive): the base folder is chosen through the dialog's
// answers, then the page browses, searches, copies two files to another folder through the
// plan dialog, moves a file and undoes the move from the history, compresses and extracts;
// and a copy is made with the keyboard alone, the page read in Portuguese and in English; the
// chosen files follow a trash and a rename; and a folder dialog closed without a choice leaves the
// page quiet, where a refused choice is shown.
// The browser, a plan dialog and the history are photographed for review.
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include "support/hand_zip.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// root/Documentos/{relatório.txt, notas ção.md, Sub/fundo.txt}, root/Fotos/praia ☀.jpg,
// root/Destino/, root/atalho -> Documentos, root/arquivo.zip.
void make_tree(const fs::path& root) {
    write_file(root / "Documentos" / "relatório.txt", "conteúdo do relatório\n");
    write_file(root / "Documentos" / "notas ção.md", "# notas\n");
    write_file(root / "Documentos" / "Sub" / "fundo.txt", "fundo\n");
    write_file(root / "Fotos" / "praia ☀.jpg", std::string(2048, '\x7f'));
    fs::create_directories(root / "Destino");
    fs::create_directory_symlink("Documentos", root / "atalho");
    testing::write_hand_zip(root / "arquivo.zip", {{"leia-me ü.txt", "dentro do arquivo\n"}});
}

// What every step below starts with: the files tab's panel and helpers on it.
constexpr std::string_view page_helpers = R"(
    const tab = () => $('[data-tab-panel="com.zelvo.files"]');
    const q = (selector) => tab().querySelector(selector);
    const names = (selector) => [...tab().querySelectorAll(selector)].map((row) => row.dataset.entry ?? row.dataset.hit);
    const type = async (field, value) => {
      field.value = value;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new Event('change', { bubbles: true }));
      await new Promise((resolve) => setTimeout(resolve, 100));
    };
    const section = async (name) => {
      q(`[data-files-tab="${name}"]`).click();
      return waitFor(() => q(`[data-files-section="${name}"]`));
    };
    const toRoot = async () => {
      await section('browse');
      q('.files-trail button').click();
      await waitFor(() => q('[data-entry="Documentos"]'));
    };
    const open = async (name, shows) => {
      q(`[data-open="${name}"]`).click();
      await waitFor(() => q(`.files-trail[data-folder$="${name}"]`) && (!shows || q(`[data-entry="${shows}"]`)));
    };
    const adopt = async (...files) => {
      // One box at a time, each shown checked before the next, as a person clicks them.
      for (const name of files) {
        const box = q(`[data-row="${name}"] input[type="checkbox"]`);
        box.click();
        await waitFor(() => box.isConnected && box.checked);
      }
      await waitFor(() => q('.files-chosen')?.textContent === files.join(', '));
    };
    const planShown = async (button) => {
      await waitFor(() => !q(button).disabled);
      q(button).click();
      const dialog = await waitFor(() => $('.plan-dialog'));
      return {
        items: [...dialog.querySelectorAll('[data-plan-item] .plan-label')].map((item) => item.textContent),
        blocked: [...dialog.querySelectorAll('.plan-blocked')].map((item) => item.textContent),
        warnings: [...dialog.querySelectorAll('.plan-warning')].map((item) => item.textContent),
        aside: [...dialog.querySelectorAll('[data-archive-entry]')].map((row) => row.cells[0].textContent),
      };
    };
    const confirmPlan = async () => {
      const before = q('.files-operation')?.dataset.operation;
      (await waitFor(() => $('.plan-dialog [data-plan="confirm"]:not([disabled])'))).click();
      const run = await waitFor(() => {
        const shown = q('.files-operation');
        return shown && shown.dataset.operation !== before && shown.dataset.running === 'false' && shown;
      });
      return [...run.querySelectorAll('[data-outcome]')].map((item) => item.dataset.outcome);
    };
)";

// Past the introduction, the files tab with the tree's root chosen through the dialog.
constexpr std::string_view open_the_root = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.files"]'))).click();
    await waitFor(() => $('[data-tab-panel="com.zelvo.files"] [data-rendered="true"]'));
    q('[data-files="choose-roots"]').click();
    await waitFor(() => q('[data-entry="Documentos"]'));)";

constexpr std::string_view browse = R"(
    const top = [...tab().querySelectorAll('[data-entry]')].map((row) => [row.dataset.entry, row.dataset.kind]);
    const root = q('[data-root="0"]').textContent;
    const counts = q('.files-listing-counts').textContent;
    const icons = tab().querySelectorAll('[data-entry] svg').length;
    await open('Documentos', 'relatório.txt');
    return { root, top, counts, icons, documents: names('[data-entry]'), trail: q('.files-trail').dataset.folder };)";

constexpr std::string_view search = R"(
    await section('search');
    await type(q('[data-search="name"]'), 'o');
    await type(q('[data-search="extensions"]'), 'txt');
    q('[data-files="search"]').click();
    const stop = await waitFor(() => q('.files-search-stop') || q('[role="alert"]'));
    if (!stop.classList.contains('files-search-stop')) return { error: stop.textContent };
    const trails = Object.fromEntries([...tab().querySelectorAll('[data-hit]')]
      .map((row) => [row.dataset.hit, row.closest('tr').querySelector('.files-trail').textContent]));
    return { trails, stop: stop.textContent, complete: stop.dataset.searchComplete };)";

constexpr std::string_view copy_two = R"(
    await section('browse');
    await adopt('notas ção.md', 'relatório.txt');
    await toRoot();
    await open('Destino');
    q('[data-files="set-destination"]').click();
    await waitFor(() => !q('[data-files="transfer"]').disabled);
    return planShown('[data-files="transfer"]');)";

constexpr std::string_view move_one = R"(
    const copied = await confirmPlan();
    await toRoot();
    await open('Fotos', 'praia ☀.jpg');
    await adopt('praia ☀.jpg');
    await toRoot();
    await open('Destino', 'relatório.txt');
    q('[data-files="set-destination"]').click();
    choose('[data-tab-panel="com.zelvo.files"] [data-files="mode"]', 'move');
    const plan = await planShown('[data-files="transfer"]');
    const moved = await confirmPlan();
    const destination = names('[data-entry]');
    await section('history');
    const entry = await waitFor(() => q('[data-history][data-kind="move"]'));
    entry.querySelector('[data-history-evaluate]').click();
    (await waitFor(() => entry.querySelector('[data-history-undo]'))).click();
    const undo = await waitFor(() => $('.plan-dialog') && [...$('.plan-dialog').querySelectorAll('.plan-label')].map((item) => item.textContent));
    return { copied, plan, moved, destination, undo, kinds: [...tab().querySelectorAll('[data-history]')].map((item) => item.dataset.kind) };)";

constexpr std::string_view compress_and_extract = R"(
    const undone = await confirmPlan();
    await toRoot();
    await open('Destino', 'relatório.txt');
    await adopt('notas ção.md', 'relatório.txt');
    q('[data-files="set-destination"]').click();
    await type(q('[data-files="archive-name"]'), 'pacote');
    const compress = await planShown('[data-files="compress"]');
    const compressed = await confirmPlan();
    await toRoot();
    await adopt('arquivo.zip');
    await open('Destino', 'pacote.zip');
    q('[data-files="set-destination"]').click();
    const extract = await planShown('[data-files="extract"]');
    const extracted = await confirmPlan();
    return { undone, compress, compressed, extract, extracted };)";

// zelvo on a display of its own with the tree made under "Raiz ñ", which the folder dialog answers.
class ZelvoFilesPage : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        if (HasFatalFailure()) return;
        make_tree(root);
    }
    // Starts zelvo once the tree is as the test wants it.
    void start() { start_answering({root}); }

    const TempDir tree;
    const fs::path root = tree / "Raiz ñ";
};

TEST_F(ZelvoFilesPage, BrowsesSearchesCopiesUndoesAMoveCompressesAndExtracts) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto step = [&](std::string_view body) {
        return run->run_script(guarded_page_steps(page_helpers, body), home);
    };
    const auto photograph = [&](std::string_view name) { run->photograph(name); };

    // The chosen folder by its label, its items as the backend lists them: the link is shown
    // as a link and never opened.
    const Json browsed = step(std::string(open_the_root) + std::string(browse));
    ASSERT_FALSE(browsed.contains("error")) << browsed.dump(2);
    EXPECT_EQ(browsed["root"], "Raiz ñ");
    const auto entry = [](std::string_view name, std::string_view kind) { return Json::array({name, kind}); };
    // In the order a person reads names, each with its icon.
    EXPECT_EQ(browsed["top"],
              Json::array({entry("arquivo.zip", "file"), entry("atalho", "link"), entry("Destino", "folder"),
                           entry("Documentos", "folder"), entry("Fotos", "folder")}));
    EXPECT_EQ(browsed["icons"], 5);
    EXPECT_EQ(browsed["documents"], (Json{"notas ção.md", "relatório.txt", "Sub"}));
    EXPECT_EQ(browsed["trail"], "Raiz ñ › Documentos");
    photograph("zelvo-files-browser.png");

    // The hits with the folders that lead to them, and the search's own stop message.
    const Json searched = step(search);
    ASSERT_FALSE(searched.contains("error")) << searched.dump(2);
    EXPECT_EQ(searched["trails"], (Json{{"relatório.txt", "Documentos"}, {"fundo.txt", "Documentos › Sub"}}));
    EXPECT_EQ(searched["complete"], "true");
    EXPECT_FALSE(searched["stop"].get<std::string>().empty());

    // Two files copied through the plan dialog land, byte for byte, in the other folder.
    const Json copy_plan = step(copy_two);
    ASSERT_FALSE(copy_plan.contains("error")) << copy_plan.dump(2);
    EXPECT_EQ(copy_plan["items"], (Json{"notas ção.md", "relatório.txt"}));
    EXPECT_EQ(copy_plan["blocked"], Json::array());
    photograph("zelvo-files-plan.png");

    const Json moved = step(move_one);
    ASSERT_FALSE(moved.contains("error")) << moved.dump(2);
    EXPECT_EQ(moved["copied"], (Json{"done", "done"}));
    EXPECT_EQ(read_text(root / "Destino" / "relatório.txt"), "conteúdo do relatório\n");
    EXPECT_EQ(read_text(root / "Destino" / "notas ção.md"), "# notas\n");
    EXPECT_TRUE(fs::exists(root / "Documentos" / "relatório.txt"));
    // The move ran, and its undo plan takes the one file back.
    EXPECT_EQ(moved["moved"], Json{"done"});
    EXPECT_EQ(moved["kinds"], (Json{"move", "copy"}));
    EXPECT_EQ(moved["undo"], Json{"praia ☀.jpg"});
    EXPECT_TRUE(fs::exists(root / "Destino" / "praia ☀.jpg"));
    photograph("zelvo-files-history.png");

    const Json archived = step(compress_and_extract);
    if (archived.contains("error")) photograph("zelvo-files-failure.png");
    ASSERT_FALSE(archived.contains("error")) << archived.dump(2);
    EXPECT_EQ(archived["undone"], Json{"done"});
    EXPECT_EQ(read_text(root / "Fotos" / "praia ☀.jpg"), std::string(2048, '\x7f'));
    EXPECT_FALSE(fs::exists(root / "Destino" / "praia ☀.jpg"));
    EXPECT_EQ(archived["compressed"], Json{"done"});
    EXPECT_EQ(read_text(root / "Destino" / "pacote.zip").substr(0, 2), "PK");
    EXPECT_EQ(archived["extract"]["aside"], Json{"leia-me ü.txt"});
    EXPECT_EQ(archived["extracted"], Json{"done"});
    EXPECT_EQ(read_text(root / "Destino" / "leia-me ü.txt"), "dentro do arquivo\n");

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// The base folder asked for twice: the dialog answers a system folder, then is closed without a
// choice. What the page shows after each, and the settlement of the closed dialog's call as the
// page received it; the test then chooses the tree's root.
constexpr std::string_view choose_refused_closed_chosen = R"(
    const settled = [];
    document.addEventListener('zelvo:ipc-settle', (event) => settled.push(JSON.parse(event.detail)));
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.files"]'))).click();
    await waitFor(() => $('[data-tab-panel="com.zelvo.files"] [data-rendered="true"]'));
    q('[data-files="choose-roots"]').click();
    const refused = (await waitFor(() => q('[role="alert"]'))).textContent;
    q('[data-files="choose-roots"]').click();
    const closed = await waitFor(() => settled.find((answer) => !answer.ok && answer.value !== refused));
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    const shownAfterClose = q('[role="alert"]')?.textContent ?? null;
    return { refused, closed: { value: closed.value, code: closed.code ?? null }, shownAfterClose };)";

TEST_F(ZelvoFilesPage, SaysNothingWhenTheFolderDialogIsClosedWithoutAChoice) {
    ASSERT_NO_FATAL_FAILURE(start_answering({"/proc", "", root}));
    const Json answer = step(page_helpers, choose_refused_closed_chosen, "zelvo-files-dialog-closed-failure.png");
    ASSERT_FALSE(answer.contains("error")) << answer.dump(2);
    EXPECT_FALSE(answer["refused"].get<std::string>().empty()) << answer.dump(2);
    // The refusal keeps its words for the page; the code lets the page stay quiet.
    EXPECT_EQ(answer["closed"], (Json{{"value", "Não foi selecionado nada."}, {"code", "nothing-selected"}}));
    EXPECT_EQ(answer["shownAfterClose"], nullptr);
    run->photograph("zelvo-files-dialog-closed.png");
    // The next choice goes through.
    const Json chosen = step(page_helpers, R"(
        q('[data-files="choose-roots"]').click();
        await waitFor(() => q('[data-entry="Documentos"]'));
        return { shown: q('[role="alert"]')?.textContent ?? null };)",
                             "zelvo-files-dialog-chosen-failure.png");
    EXPECT_EQ(chosen, (Json{{"shown", nullptr}})) << chosen.dump(2);
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// After open_the_root, relatório.txt taken and trashed: the side panel names no file any more
// and offers nothing to do with it; notas ção.md taken and renamed with a prefix: it stays
// chosen under its new name.
constexpr std::string_view trash_then_rename = R"(
    await open('Documentos', 'relatório.txt');
    q('[data-files="set-destination"]').click();
    await adopt('relatório.txt');
    const trash = await planShown('[data-files="recycle"]');
    const trashed = await confirmPlan();
    await waitFor(() => !q('.files-chosen') && !q('[data-files="extract"]'));
    const afterTrash = { hint: q('.files-side .files-note')?.textContent ?? '',
                         checked: [...tab().querySelectorAll('[data-row] input[type="checkbox"]:checked')].length };
    await adopt('notas ção.md');
    q('[data-files="show-rename"]').click();
    (await waitFor(() => q('[data-files="add-rename-rule"]'))).click();
    await type(await waitFor(() => q('[data-rename-field="text"]')), 'x-');
    await waitFor(() => q('[data-rename-row]'));
    const rename = await planShown('[data-files="rename"]');
    const renamed = await confirmPlan();
    await waitFor(() => q('.files-chosen')?.textContent === 'x-notas ção.md');
    return { trash, trashed, afterTrash, rename, renamed, chosen: q('.files-chosen').textContent,
             checked: [...tab().querySelectorAll('[data-row] input[type="checkbox"]:checked')]
               .map((box) => box.closest('[data-row]').dataset.row) };)";

TEST_F(ZelvoFilesPage, TheChosenFilesFollowATrashAndARename) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Json followed = step(page_helpers, std::string(open_the_root) + std::string(trash_then_rename),
                               "zelvo-files-follow-failure.png");
    ASSERT_FALSE(followed.contains("error")) << followed.dump(2);
    EXPECT_EQ(followed["trash"]["items"], Json{"relatório.txt"});
    EXPECT_EQ(followed["trashed"], Json{"done"});
    EXPECT_FALSE(fs::exists(root / "Documentos" / "relatório.txt"));
    EXPECT_FALSE(followed["afterTrash"]["hint"].get<std::string>().empty());
    EXPECT_EQ(followed["afterTrash"]["checked"], 0);
    EXPECT_EQ(followed["rename"]["items"].size(), 1U) << followed.dump(2);
    EXPECT_EQ(followed["renamed"], Json{"done"});
    EXPECT_TRUE(fs::exists(root / "Documentos" / "x-notas ção.md"));
    EXPECT_EQ(followed["chosen"], "x-notas ção.md");
    EXPECT_EQ(followed["checked"], Json{"x-notas ção.md"});
    run->photograph("zelvo-files-follow-rename.png");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// After open_the_root with Destino as the destination, a search for the text files: its hits
// in name order and by size largest first, both chosen and copied to Destino through the plan
// dialog, and the search run again after the copy; then fundo.txt shown in its own folder.
constexpr std::string_view act_on_hits = R"(
    await open('Destino');
    q('[data-files="set-destination"]').click();
    await section('search');
    await type(q('[data-search="name"]'), 'o');
    await type(q('[data-search="extensions"]'), 'txt');
    q('[data-files="search"]').click();
    await waitFor(() => q('.files-search-stop'));
    const hits = () => names('[data-hit]');
    const trailOf = (row) => row.closest('tr').querySelector('.files-trail').textContent;
    const byName = hits();
    q('[data-sort="size"]').click();
    await waitFor(() => q('th[aria-sort="ascending"] [data-sort="size"]'));
    q('[data-sort="size"]').click();
    await waitFor(() => q('th[aria-sort="descending"] [data-sort="size"]'));
    const bySize = hits();
    for (const box of tab().querySelectorAll('.files-search tbody input[type="checkbox"]')) {
      box.click();
      await waitFor(() => box.checked);
    }
    const plan = await planShown('[data-search-action="copy"]');
    const copied = await confirmPlan();
    const again = await waitFor(() => tab().querySelectorAll('[data-hit]').length === 4 &&
      [...tab().querySelectorAll('[data-hit]')].map((row) => `${trailOf(row)}/${row.dataset.hit}`).sort());
    return { byName, bySize, plan: plan.items.sort(), copied, again };)";

constexpr std::string_view show_a_hit = R"(
    const trailOf = (row) => row.closest('tr').querySelector('.files-trail').textContent;
    const fundo = [...tab().querySelectorAll('[data-hit="fundo.txt"]')].find((row) => trailOf(row) === 'Documentos › Sub');
    fundo.closest('tr').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await waitFor(() => q('.files-trail[data-folder="Raiz ñ › Documentos › Sub"]') &&
      q('[data-row="fundo.txt"] input[type="checkbox"]')?.checked && q('.files-chosen')?.textContent === 'fundo.txt');
    return {};)";

TEST_F(ZelvoFilesPage, SortsTheHitsOfASearchCopiesThemAndShowsOneInItsFolder) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Json acted =
        step(page_helpers, std::string(open_the_root) + std::string(act_on_hits), "zelvo-files-hits-failure.png");
    ASSERT_FALSE(acted.contains("error")) << acted.dump(2);
    EXPECT_EQ(acted["byName"], (Json{"fundo.txt", "relatório.txt"}));
    EXPECT_EQ(acted["bySize"], (Json{"relatório.txt", "fundo.txt"}));
    EXPECT_EQ(acted["plan"], (Json{"fundo.txt", "relatório.txt"}));
    EXPECT_EQ(acted["copied"], (Json{"done", "done"}));
    EXPECT_EQ(read_text(root / "Destino" / "relatório.txt"), "conteúdo do relatório\n");
    EXPECT_EQ(read_text(root / "Destino" / "fundo.txt"), "fundo\n");
    EXPECT_EQ(acted["again"], (Json{"Destino/fundo.txt", "Destino/relatório.txt", "Documentos › Sub/fundo.txt",
                                    "Documentos/relatório.txt"}));
    run->photograph("zelvo-files-search-hits.png");
    const Json shown = step(page_helpers, show_a_hit, "zelvo-files-hit-failure.png");
    ASSERT_FALSE(shown.contains("error")) << shown.dump(2);
    run->photograph("zelvo-files-hit-shown.png");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// After open_the_root, a compression of Grande/enorme.bin started and stopped while it runs:
// the progress shown while it runs, the run's outcomes, how long the stop took to end it, and
// the history's entry.
constexpr std::string_view stop_a_compression = R"(
    await open('Grande', 'enorme.bin');
    q('[data-files="set-destination"]').click();
    await adopt('enorme.bin');
    await type(q('[data-files="archive-name"]'), 'grande');
    await planShown('[data-files="compress"]');
    (await waitFor(() => $('.plan-dialog [data-plan="confirm"]:not([disabled])'))).click();
    const stop = await waitFor(() => q('.files-operation[data-running="true"] [data-progress="stop"]:not(:disabled)'));
    const progress = (await waitFor(() => q('.files-operation .progress-count'))).textContent;
    const label = q('.files-operation .progress-label').textContent;
    const asked = Date.now();
    stop.click();
    const run = await waitFor(() => q('.files-operation[data-running="false"]'));
    const tookMs = Date.now() - asked;
    const outcomes = [...run.querySelectorAll('[data-outcome]')].map((item) => item.dataset.outcome);
    await section('history');
    const entry = await waitFor(() => q('[data-history][data-kind="compress"]'));
    return { outcomes, tookMs, progress, label, ended: run.querySelector('.files-op-ended').textContent,
             stopped: entry.querySelector('[data-history-stopped]')?.dataset.historyStopped ?? null };)";

// The compression of a file far too big to finish during the test (64 GiB, sparse) is
// stopped: it ends at once, no archive is left and the history says it was stopped.
TEST_F(ZelvoFilesPage, StopsALongCompressionAtOnceAndLeavesNoArchive) {
    fs::create_directories(root / "Grande");
    std::ofstream(root / "Grande" / "enorme.bin").close();
    fs::resize_file(root / "Grande" / "enorme.bin", std::uintmax_t{64} << 30);
    ASSERT_NO_FATAL_FAILURE(start());
    const Json stopped = step(page_helpers, std::string(open_the_root) + std::string(stop_a_compression),
                              "zelvo-files-stop-failure.png");
    ASSERT_FALSE(stopped.contains("error")) << stopped.dump(2);
    EXPECT_EQ(stopped["outcomes"], Json{"cancelled"}) << stopped.dump(2);
    // While it ran: the bytes of its total with a percent.
    EXPECT_NE(stopped["progress"].get<std::string>().find('%'), std::string::npos) << stopped.dump(2);
    EXPECT_FALSE(fs::exists(root / "Grande" / "grande.zip"));
    EXPECT_EQ(stopped["stopped"], "1") << stopped.dump(2);
    std::cout << "the stop ended the compression after " << stopped["tookMs"] << " ms\n";
    run->photograph("zelvo-files-compression-stopped.png");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// The texts of the files page that are not ours: the catalogue's name, summary and note, the
// backend's notices and run reports, and the names of the person's files and folders.
constexpr std::string_view files_theirs =
    ".page-header-titles, .module-note, .toast-text, [data-entry], .files-trail, .files-chosen, .files-destination, "
    ".files-operation .files-note, .files-op-report span:first-child, select";

// The files page's texts of ours that hold a function word of `other`.
std::string files_texts_in(std::string_view other) {
    return page_steps(texts_in_other_language(R"($('[data-tab-panel="com.zelvo.files"]'))", files_theirs, other));
}

constexpr std::string_view open_files_with_a_root = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.files"]'))).click();
    const panel = await waitFor(() => $('[data-tab-panel="com.zelvo.files"] [data-rendered="true"]'));
    (await waitFor(() => panel.querySelector('[data-files="choose-roots"]'))).click();
    await waitFor(() => panel.querySelector('[data-entry="Destino"]'));
    document.activeElement?.blur();
    return {};)";

// Waits for `check` (an expression on `panel`, the files tab) to hold; answers the focused
// element's description.
std::string once(std::string_view check) {
    return page_steps(std::string(R"(
    const panel = $('[data-tab-panel="com.zelvo.files"]');
    await waitFor(() => )") +
                      std::string(check) + R"();
    const focused = document.activeElement;
    return { focused: focused?.dataset.files ?? focused?.dataset.plan ?? focused?.tagName ?? null, dialog: !!$('.plan-dialog') };)");
}

TEST_F(ZelvoFilesPage, CopiesWithTheKeyboardAloneInEitherLanguage) {
    fs::create_directories(root / "Destino" / ".zelvo-temporario");
    ASSERT_NO_FATAL_FAILURE(start());
    const auto script = [&](std::string_view body) { return run->run_script(page_steps(body), home); };
    const auto press = [&](std::string_view chord) {
        auto pressed = run->session.press(chord);
        ASSERT_TRUE(pressed.has_value()) << chord << ": " << pressed.error();
    };
    // Tab (or Shift+Tab) until the focus is on `selector`, as a person moves through the page.
    const auto tab_to = [&](std::string_view selector, std::string_view key = "Tab") {
        for (int presses = 0; presses < 60; ++presses) {
            const Json at = script("return document.activeElement?.matches(`" + std::string(selector) + "`) ?? false;");
            if (at == true) return;
            press(key);
        }
        FAIL() << key << " never reached " << selector;
    };
    const auto wait = [&](std::string_view check) {
        const Json shown = run->run_script(once(check), home);
        EXPECT_FALSE(shown.contains("error")) << check << ": " << shown.dump();
        return shown;
    };

    const Json opened = script(open_files_with_a_root);
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
    const Json english_in_portuguese = run->run_script(files_texts_in("en-US"), home);
    EXPECT_EQ(english_in_portuguese["other"], Json::array()) << english_in_portuguese.dump();

    // The destination first: open it, take it, back to the base folder.
    tab_to(R"([data-open="Destino"])");
    press("Enter");
    wait(R"(panel.querySelector('.files-trail')?.dataset.folder.endsWith('Destino'))");
    EXPECT_EQ(script("return document.querySelector('[data-tab-panel=\"com.zelvo.files\"] "
                     "[data-entry=\".zelvo-temporario\"]') === null;"),
              true)
        << "our staging folder is never listed";
    tab_to(R"([data-files="set-destination"])");
    press("Enter");
    wait(R"(panel.querySelector('[data-files="set-destination"][aria-pressed="true"]'))");
    tab_to(R"(.files-trail button:first-child)", "Shift+Tab");
    press("Enter");
    wait(R"(panel.querySelector('[data-open="Documentos"]'))");

    // A file chosen with Space; the copy's plan opened with Enter and left with Escape.
    tab_to(R"([data-open="Documentos"])");
    press("Enter");
    wait(R"(panel.querySelector('[data-row="relatório.txt"]'))");
    tab_to(R"([data-row="relatório.txt"] input[type="checkbox"])");
    press("Space");
    wait(R"(panel.querySelector('.files-chosen')?.textContent === 'relatório.txt')");
    tab_to(R"([data-files="transfer"])");
    press("Enter");
    const Json dialog = wait(R"($('.plan-dialog') && $('.plan-dialog').contains(document.activeElement))");
    EXPECT_EQ(dialog["dialog"], true);
    // The dialog's default is drawn in the page's accent, white on colour, not white on nothing.
    EXPECT_EQ(script(R"(return getComputedStyle($('.plan-dialog [data-plan="confirm"]')).backgroundColor;)"),
              "rgb(43, 103, 196)");
    run->photograph("zelvo-files-keyboard-plan.png");
    press("Escape");
    const Json left = wait(R"(!$('.plan-dialog'))");
    EXPECT_EQ(left["focused"], "transfer") << "the focus went back to the button that opened the plan";
    EXPECT_FALSE(fs::exists(root / "Destino" / "relatório.txt"));

    press("Enter");
    wait(R"($('.plan-dialog') && $('.plan-dialog').contains(document.activeElement))");
    press("Enter");
    wait(R"(!$('.plan-dialog') && panel.querySelector('.files-operation[data-running="false"]'))");
    EXPECT_EQ(read_text(root / "Destino" / "relatório.txt"), "conteúdo do relatório\n");
    run->photograph("zelvo-files-browser-pt-PT.png");

    // The same page in English reads in English.
    const Json switched = script(english_on_tab("com.zelvo.files") + R"(
    await waitFor(() => $('[data-files-tab="browse"]').textContent === 'Browse');
    return {};)");
    ASSERT_FALSE(switched.contains("error")) << switched.dump();
    const Json portuguese_in_english = run->run_script(files_texts_in("pt-PT"), home);
    EXPECT_EQ(portuguese_in_english["other"], Json::array()) << portuguese_in_english.dump();
    EXPECT_GT(portuguese_in_english["count"].get<int>(), 10);
    run->photograph("zelvo-files-browser-en-US.png");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
