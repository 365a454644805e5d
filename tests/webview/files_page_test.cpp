// The files page in zelvo's own window, on a tree the test makes (nested folders, names
// beyond ASCII, a link, a ZIP archive): the base folder is chosen through the dialog's
// answers, then the page browses, searches, copies two files to another folder through the
// plan dialog, moves a file and undoes the move from the history, compresses and extracts.
// The browser, a plan dialog and the history are photographed for review.
#include <fstream>

#include <gtest/gtest.h>

#include "apps/files/zip_fixtures.hpp"
#include "webview/driven_zelvo.hpp"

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
    apps::files::write_hand_zip(root / "arquivo.zip", {{"leia-me ü.txt", "dentro do arquivo\n"}});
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
      for (const name of files) q(`[data-check="${name}"]`).click();
      await waitFor(() => !q('[data-files="adopt"]').disabled);
      q('[data-files="adopt"]').click();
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

constexpr std::string_view browse = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.files"]'))).click();
    await waitFor(() => $('[data-tab-panel="com.zelvo.files"] [data-rendered="true"]'));
    q('[data-files="choose-roots"]').click();
    await waitFor(() => q('[data-entry="Documentos"]'));
    const top = [...tab().querySelectorAll('[data-entry]')].map((row) => [row.dataset.entry, row.dataset.kind]);
    const root = q('[data-root="0"]').textContent;
    const counts = q('.files-listing-counts').textContent;
    await open('Documentos', 'relatório.txt');
    return { root, top, counts, documents: names('[data-entry]'), trail: q('.files-trail').dataset.folder };)";

constexpr std::string_view search = R"(
    await section('search');
    await type(q('[data-search="name"]'), 'o');
    await type(q('[data-search="extensions"]'), 'txt');
    q('[data-files="search"]').click();
    const stop = await waitFor(() => q('.files-search-stop') || q('[role="alert"]'));
    if (!stop.classList.contains('files-search-stop')) return { error: stop.textContent };
    const trails = Object.fromEntries([...tab().querySelectorAll('[data-hit]')]
      .map((row) => [row.dataset.hit, row.querySelector('.files-trail').textContent]));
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

TEST(ZelvoFilesPage, BrowsesSearchesCopiesUndoesAMoveCompressesAndExtracts) {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    const TempDir tree;
    const fs::path root = tree / "Raiz ñ";
    make_tree(root);
    const fs::path answers = home.path() / "dialog-answers.txt";
    std::ofstream(answers) << root.string() << "\n";
    auto run = DrivenZelvo::start(*display, home, {{"ZELVO_WEBVIEW_AUTOMATION_DIALOGS", answers.string()}});
    ASSERT_TRUE(run.has_value()) << run.error();
    const auto step = [&](std::string_view body) { return run->run_script(guarded_page_steps(page_helpers, body), home); };
    const auto photograph = [&](std::string_view name) { run->photograph(name); };

    // The chosen folder by its label, its items as the backend lists them: the link is shown
    // as a link and never opened.
    const Json browsed = step(browse);
    ASSERT_FALSE(browsed.contains("error")) << browsed.dump(2);
    EXPECT_EQ(browsed["root"], "Raiz ñ");
    const auto entry = [](std::string_view name, std::string_view kind) { return Json::array({name, kind}); };
    EXPECT_EQ(browsed["top"], Json::array({entry("Destino", "folder"), entry("Documentos", "folder"),
                                           entry("Fotos", "folder"), entry("atalho", "link"),
                                           entry("arquivo.zip", "file")}));
    EXPECT_EQ(browsed["documents"], (Json{"Sub", "notas ção.md", "relatório.txt"}));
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

}  // namespace
}  // namespace zelvo::testing
