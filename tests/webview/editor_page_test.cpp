// The editor page in zelvo's own window, as a new user keeps a document: opening the tab
// writes nothing; a new document gets a title, a heading and a paragraph typed into it, is
// saved into the folder the dialog answers, closed and opened again through the dialog with
// its text; it is exported as plain text, found on disk with that text, photographed and
// checked by axe-core. An edit left unsaved gets its recovery copy within the minute; after a
// restart the page offers the copy and reads it back into a new document with the unsaved text.
// The page reads in one language, in Portuguese and then in English. A PDF another program
// wrote opens as its pages, is saved as a project and opens again with them, and its pages are
// exported as a PDF and as a JPEG image. A word written regular, bold and italic reaches an
// exported PNG image in those three faces. A Word file with tables, nested lists and code and an
// Excel file with dates, number formats and truth values, made by pandoc and openpyxl, are saved
// back over themselves and read back by the same tools as they were.
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string editor_page_helpers = tab_helpers("com.zelvo.editor", R"([data-editor="busy"])") + R"(
    const textOf = (field) => ('value' in field ? field.value : field.textContent);
    const blockTexts = () => all('[data-editor="block-text"]').map(textOf);
    const editorState = () => q('[data-editor-state]')?.dataset.editorState ?? null;
    // Each page of a PDF project shown, once all are decoded: its image's width over its height,
    // and whether it is blue where the page's square is and white elsewhere.
    const drawnPages = async () => {
      const images = await waitFor(() => {
        const shown = all('[data-editor-page] img');
        return shown.length > 0 && shown.every((image) => image.complete && image.naturalWidth > 0) ? shown : null;
      });
      // Shown is not yet decoded for drawing elsewhere.
      await Promise.all(images.map((image) => image.decode()));
      // An image the engine has decoded may still draw as nothing for a moment on a busy
      // machine: each is read once it draws opaque where the page is.
      const readings = images.map((image) => () => {
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        const at = (x, y) => [...context.getImageData(Math.round(x * canvas.width), Math.round(y * canvas.height), 1, 1).data];
        const [red, green, blue, alpha] = at(0.15, 0.8);
        const paper = at(0.8, 0.2);
        if (alpha === 0 && paper[3] === 0) return null;
        return { ratio: Math.round((100 * image.naturalWidth) / image.naturalHeight) / 100,
                 square: blue > 200 && red < 60 && green < 60 && paper.slice(0, 3).every((value) => value > 230) ? true : [red, green, blue, ...paper] };
      });
      return waitFor(() => {
        const read = readings.map((reading) => reading());
        return read.every((page) => page !== null) ? read : null;
      });
    };
)";

// The introduction shows on the first run only.
constexpr std::string_view skip_introduction = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();)";

constexpr std::string_view open_editor = R"(
    (await waitFor(() => $('[data-open-module="com.zelvo.editor"]'))).click();
    await waitFor(() => q('[data-editor-listed="yes"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    await idle();
    return { noneOpen: q('[data-editor="none-open"]') !== null, noRecent: q('[data-editor="no-recent"]') !== null,
             recoveries: all('[data-editor-recovery]').length };)";

constexpr std::string_view write_and_save = R"(
    await press('[data-editor="new-document"]');
    enter(await waitFor(() => q('[data-editor="title"]')), 'Notas da reunião');
    // Each change shown before the next, as between two keys.
    await waitFor(() => q('[data-editor-tab="Notas da reunião"]'));
    enter(q('[data-editor="block-text"]'), 'Decidimos mudar a reunião para quinta-feira.');
    await press('[data-editor="add-heading"]');
    const texts = all('[data-editor="block-text"]');
    enter(texts[texts.length - 1], 'Próximos passos');
    await waitFor(() => editorState() === 'unsaved');
    await press('[data-editor="save"]');
    await waitFor(() => editorState() === 'saved');
    return { state: q('[data-editor-state]').textContent, tab: q('[role="tab"][aria-selected="true"]').textContent };)";

constexpr std::string_view close_and_reopen = R"(
    await press('[data-editor="close"]');
    await waitFor(() => q('[data-editor="none-open"]'));
    await press('[data-editor="open"]');
    const title = await waitFor(() => q('[data-editor="title"]'));
    return { title: title.value, blocks: blockTexts(), state: editorState(),
             recent: all('[data-editor-recent]').map((row) => row.dataset.editorRecent) };)";

constexpr std::string_view export_text = R"(
    choose('[data-editor="export-format"]', 'txt');
    await press('[data-editor="export"]');
    return {};)";

constexpr std::string_view leave_unsaved = R"(
    enter(q('[data-editor="block-text"]'), 'Texto que ficou por guardar.');
    await waitFor(() => editorState() === 'unsaved');
    return {};)";

constexpr std::string_view restore_copy = R"(
    await press('[data-editor="restore"]', await waitFor(() => q('[data-editor-recovery]')));
    const title = await waitFor(() => q('[data-editor="title"]'));
    return { title: title.value, blocks: blockTexts(), state: editorState() };)";

constexpr std::string_view open_pdf = R"(
    await press('[data-editor="open"]');
    await waitFor(() => q('[data-editor-kind="pdf"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    return { pages: await drawnPages(), tab: q('[role="tab"][aria-selected="true"]').textContent };)";

constexpr std::string_view save_close_and_reopen_pdf = R"(
    await press('[data-editor="save"]');
    await waitFor(() => editorState() === 'saved');
    await press('[data-editor="close"]');
    await waitFor(() => q('[data-editor="none-open"]'));
    await press('[data-editor="open"]');
    await waitFor(() => q('[data-editor-kind="pdf"]'));
    return { pages: await drawnPages(), tab: q('[role="tab"][aria-selected="true"]').textContent, state: editorState() };)";

constexpr std::string_view export_pdf_and_jpeg = R"(
    choose('[data-editor="export-format"]', 'pdf');
    await press('[data-editor="export"]');
    choose('[data-editor="export-format"]', 'jpeg');
    enter(await waitFor(() => q('[data-editor="export-page"]')), '2');
    await press('[data-editor="export"]');
    return {};)";

// What the backend, the shell and the person give the page, left out of the language check.
constexpr std::string_view editor_theirs =
    ".page-header-titles, .module-note, .toast-text, .error-text, input, textarea, select, "
    "[data-editor=\"block-text\"], "
    "[data-editor-tab], [data-editor-state], [data-editor-recent] td:first-child, [data-editor-recovery] span";

// The files under the data folder whose path names the editor.
std::vector<std::string> editor_files_under(const fs::path& data) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(data, error))
        if (entry.path().string().find("editor") != std::string::npos) found.push_back(entry.path().string());
    return found;
}

std::size_t recovery_copies_under(const fs::path& data) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(data, error))
        if (entry.is_regular_file() && entry.path().parent_path().filename() == "recovery" &&
            entry.path().extension() == ".json")
            ++count;
    return count;
}

class ZelvoEditorPage : public DrivenWindowTest {
protected:
    Json step(std::string_view body) {
        return DrivenWindowTest::step(editor_page_helpers, body, "zelvo-editor-failure.png");
    }

    const TempDir folder;
    const fs::path saved = folder / "Notas da reunião.zdoc";
    const fs::path exported = folder / "Notas da reunião.txt";
};

// A PDF of two pages, 300 by 400 and 500 by 250 points, each with a blue square.
std::string two_page_pdf() {
    const std::string drawing = "0 0 1 rg 20 20 100 100 re f\n";
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 250] /Contents 5 0 R >>",
        fmt::format("<< /Length {} >>\nstream\n{}endstream", drawing.size(), drawing),
    };
    std::string pdf = "%PDF-1.4\n";
    std::string table = fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (std::size_t index = 0; index < objects.size(); ++index) {
        table += fmt::format("{:010} 00000 n \n", pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", index + 1, objects[index]);
    }
    const auto at = pdf.size();
    return pdf + table +
           fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, at);
}

TEST_F(ZelvoEditorPage, SavesReopensExportsAndRecoversADocument) {
    // Save As, the open dialog, then the export's save dialog.
    const std::vector<fs::path> answers{saved, saved, exported};
    start_answering(answers);
    const Json opened = step(std::string(skip_introduction) + std::string(open_editor));
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_TRUE(opened["noneOpen"]);
    EXPECT_TRUE(opened["noRecent"]);
    EXPECT_EQ(opened["recoveries"], 0);
    EXPECT_EQ(editor_files_under(home.data()), std::vector<std::string>{});

    const Json written = step(write_and_save);
    ASSERT_FALSE(written.contains("error")) << written.dump(2);
    EXPECT_EQ(written["tab"], "Notas da reunião.zdoc");
    EXPECT_TRUE(fs::is_regular_file(saved));

    const Json reopened = step(close_and_reopen);
    ASSERT_FALSE(reopened.contains("error")) << reopened.dump(2);
    EXPECT_EQ(reopened["title"], "Notas da reunião");
    EXPECT_EQ(reopened["blocks"], (Json{"Decidimos mudar a reunião para quinta-feira.", "Próximos passos"}));
    EXPECT_EQ(reopened["state"], "saved");
    EXPECT_EQ(reopened["recent"], Json{"Notas da reunião.zdoc"});

    const Json exporting = step(export_text);
    ASSERT_FALSE(exporting.contains("error")) << exporting.dump(2);
    ASSERT_TRUE(fs::is_regular_file(exported));
    EXPECT_EQ(read_text(exported), "Decidimos mudar a reunião para quinta-feira.\n\nPróximos passos\n");
    run->photograph("zelvo-editor-document.png");
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    const Json unsaved = step(leave_unsaved);
    ASSERT_FALSE(unsaved.contains("error")) << unsaved.dump(2);
    // The page writes its copy within a minute of the edit.
    ASSERT_TRUE(eventually([&] { return recovery_copies_under(home.data()) > 0; }, 75s));
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
    run.reset();

    start_answering(answers);
    const Json again = step(open_editor);
    ASSERT_FALSE(again.contains("error")) << again.dump(2);
    EXPECT_EQ(again["recoveries"], 1);
    const Json restored = step(restore_copy);
    ASSERT_FALSE(restored.contains("error")) << restored.dump(2);
    EXPECT_EQ(restored["title"], "Notas da reunião");
    EXPECT_EQ(restored["blocks"], (Json{"Texto que ficou por guardar.", "Próximos passos"}));
    EXPECT_EQ(restored["state"], "unsaved");

    const std::string to_english = english_on_tab("com.zelvo.editor") + R"(
    await waitFor(() => q('[data-editor="save"]')?.textContent === 'Save');
    return {};)";
    ASSERT_NO_FATAL_FAILURE(
        expect_one_language_each([&](std::string_view body) { return step(body); }, editor_theirs, to_english, 30));
}

// A Word file the page wrote itself, opened, edited and saved with Ctrl+S over itself: opened
// again, it shows the edit, and no file of the editor's own was made beside it.
TEST_F(ZelvoEditorPage, SavesAnOpenedWordFileOverItselfWithCtrlS) {
    const fs::path word = folder / "Carta.docx";
    start_answering({word, word, word});
    ASSERT_FALSE(step(std::string(skip_introduction) + std::string(open_editor)).contains("error"));
    const Json written = step(R"(
    await press('[data-editor="new-document"]');
    enter(await waitFor(() => q('[data-editor="title"]')), 'Carta');
    enter(q('[data-editor="block-text"]'), 'Primeira versão.');
    choose('[data-editor="export-format"]', 'docx');
    await press('[data-editor="export"]');
    if (failure()) throw new Error(failure().textContent);
    // The document itself was never saved: closing it asks, and its edits are let go.
    await press('[data-editor="close"]');
    (await waitFor(() => $('[data-editor="close-discard"]'))).click();
    await waitFor(() => q('[data-editor="none-open"]'));
    return {};)");
    ASSERT_FALSE(written.contains("error")) << written.dump(2);
    ASSERT_TRUE(eventually([&] { return fs::is_regular_file(word); })) << written.dump(2) << read_text(home.log());
    const auto first_size = fs::file_size(word);

    const Json opened = step(R"(
    await press('[data-editor="open"]');
    await waitFor(() => q('[data-editor-tab="Carta.docx"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    const field = await waitFor(() => all('[data-editor="block-text"]').find((each) => textOf(each) === 'Primeira versão.'));
    enter(field, 'Segunda versão, guardada no próprio ficheiro.');
    await waitFor(() => editorState() === 'unsaved');
    field.focus();
    return { tab: q('[role="tab"][aria-selected="true"]').textContent };)");
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    const std::string window = output_of({"xdotool", "search", "--onlyvisible", "--name", "^Zelvo$"}, *display);
    ASSERT_FALSE(window.empty()) << "no window named Zelvo";
    (void)output_of({"xdotool", "windowfocus", "--sync", window.substr(0, window.find('\n'))}, *display);
    (void)output_of({"xdotool", "key", "ctrl+s"}, *display);
    const Json reread = step(R"(
    await waitFor(() => editorState() === 'saved' || failure());
    if (failure()) throw new Error(failure().textContent);
    await press('[data-editor="close"]');
    await waitFor(() => q('[data-editor="none-open"]'));
    await press('[data-editor="open"]');
    await waitFor(() => all('[data-editor="block-text"]').length > 0 || failure());
    if (failure()) throw new Error(failure().textContent);
    const blocks = blockTexts();
    return { edited: blocks.includes('Segunda versão, guardada no próprio ficheiro.'), before: blocks.includes('Primeira versão.'),
             blocks, state: editorState() };)");
    ASSERT_FALSE(reread.contains("error")) << reread.dump(2);
    EXPECT_EQ(reread["edited"], true) << reread.dump(2);
    EXPECT_EQ(reread["before"], false) << reread.dump(2);
    EXPECT_EQ(reread["state"], "saved");
    EXPECT_NE(fs::file_size(word), first_size);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Carta.docx"});
    run->photograph("zelvo-editor-docx-saved.png");
}

// A document as an office suite holds one: two tables (the first with a header row), lists
// nested three deep and code within a paragraph.
constexpr std::string_view stock_markdown = R"(# Inventário

Contado com `wc -l` em **março**.

| Peça | Quantidade | Sala |
|------|------------|------|
| cadeira | 12 | norte |
| mesa | 50 | sul |

1. armazém
    - prateleira alta
        - caixas
    - chão
2. escritório

  ------- -------
  chave   gaveta
  ------- -------
)";

bool is_list_item(std::string_view line) {
    const auto text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    return text.starts_with("-   ") || (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) &&
                                        text.find(".  ") != std::string::npos);
}

// Markdown pandoc wrote with the blank lines between a list's items left out: whether a list
// reads tight or loose is the spacing of its paragraphs' style, which the editor does not carry.
std::string tight_lists(const std::string& markdown) {
    std::vector<std::string> lines;
    std::istringstream stream(markdown);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    std::string kept;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const bool between_items = lines[at].empty() && at > 0 && at + 1 < lines.size() &&
                                   is_list_item(lines[at - 1]) && is_list_item(lines[at + 1]);
        if (!between_items) kept += lines[at] + '\n';
    }
    return kept;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A Word file pandoc wrote, opened, one cell of a table edited and saved over itself: pandoc
// reads the saved file as it read the original, with the edit, its two tables, nested lists and
// code all there.
TEST_F(ZelvoEditorPage, SavesBackAWordFileWithItsTablesListsAndCodeAsPandocReadsThem) {
    const fs::path markdown = folder / "inventario.md";
    const fs::path word = folder / "Inventário.docx";
    std::ofstream(markdown) << stock_markdown;
    (void)output_of({"pandoc", markdown.string(), "-o", word.string()}, *display);
    ASSERT_TRUE(fs::is_regular_file(word)) << "pandoc wrote no document";
    const auto pandoc = [&](std::string_view to) {
        return output_of({"pandoc", "-f", "docx", "-t", std::string(to), word.string()}, *display);
    };
    const std::string before = tight_lists(pandoc("gfm"));
    ASSERT_EQ(occurrences(pandoc("json"), R"("t":"Table")"), 2u);
    ASSERT_NE(before.find(" 50 "), std::string::npos) << before;

    start_answering({word});
    ASSERT_FALSE(step(std::string(skip_introduction) + std::string(open_editor)).contains("error"));
    const Json edited = step(R"(
    await press('[data-editor="open"]');
    await waitFor(() => q('[data-editor="table"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    enter(all('[data-editor="table-cell"]').find((cell) => cell.textContent === '50'), '75');
    await waitFor(() => editorState() === 'unsaved');
    await press('[data-editor="save"]');
    await waitFor(() => editorState() === 'saved' || failure());
    if (failure()) throw new Error(failure().textContent);
    return { tables: all('[data-editor="table"]').length, notice: q('[data-editor="unkept"]') !== null };)");
    ASSERT_FALSE(edited.contains("error")) << edited.dump(2);
    EXPECT_EQ(edited["tables"], 2);
    EXPECT_EQ(edited["notice"], false);
    std::string expected = before;
    expected.replace(expected.find(" 50 "), 4, " 75 ");
    EXPECT_EQ(tight_lists(pandoc("gfm")), expected);
    EXPECT_EQ(occurrences(pandoc("json"), R"("t":"Table")"), 2u);
}

// Each cell of a workbook as openpyxl reads it: its type, value and number format.
constexpr std::string_view openpyxl_cells = R"(
import json, sys, openpyxl
cells = {}
for sheet in openpyxl.load_workbook(sys.argv[1]).worksheets:
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                value = cell.value.isoformat() if hasattr(cell.value, 'isoformat') else cell.value
                cells[sheet.title + '!' + cell.coordinate] = [type(cell.value).__name__, value, cell.number_format]
print(json.dumps(cells, sort_keys=True))
)";

// A workbook openpyxl wrote, with dates, number formats, truth values and a formula, opened,
// one date typed in the page's language and saved over itself: openpyxl reads each cell back
// with its type, value and format, the typed date a date. The formula shows its result, and
// the formula itself while its cell has the focus.
TEST_F(ZelvoEditorPage, SavesBackAnExcelFileWithItsDatesFormatsAndTruthValues) {
    const fs::path book = folder / "Contas.xlsx";
    (void)output_of({"/usr/bin/python3", "-c", R"(
import datetime, sys, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = 'Contas'
sheet['A1'] = datetime.datetime(2024, 3, 5); sheet['A1'].number_format = 'dd/mm/yyyy'
sheet['B1'] = 1234.5; sheet['B1'].number_format = '#,##0.00'
sheet['B2'] = 0.25; sheet['B2'].number_format = '0%'
sheet['C1'] = True
sheet['D1'] = 'texto'
sheet['E1'] = '=B1*2'
book.save(sys.argv[1])
)",
                     book.string()},
                    *display);
    ASSERT_TRUE(fs::is_regular_file(book)) << "openpyxl wrote no workbook";
    const auto cells = [&] {
        return Json::parse(output_of({"/usr/bin/python3", "-c", std::string(openpyxl_cells), book.string()}, *display));
    };
    Json expected = cells();
    ASSERT_EQ(expected["Contas!A1"], (Json{"datetime", "2024-03-05T00:00:00", "dd/mm/yyyy"}));

    start_answering({book});
    ASSERT_FALSE(step(std::string(skip_introduction) + std::string(open_editor)).contains("error"));
    const Json edited = step(R"(
    await press('[data-editor="open"]');
    const date = await waitFor(() => q('[data-editor-cell="A1"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    const shown = date.value;
    const formula = q('[data-editor-cell="E1"]');
    const result = formula.value;
    formula.focus();
    const editing = await waitFor(() => formula.value.startsWith('=') && formula.value);
    formula.blur();
    const left = await waitFor(() => !formula.value.startsWith('=') && formula.value);
    enter(q('[data-editor-cell="A2"]'), '06/03/2024');
    await waitFor(() => editorState() === 'unsaved');
    await press('[data-editor="save"]');
    await waitFor(() => editorState() === 'saved' || failure());
    if (failure()) throw new Error(failure().textContent);
    return { shown, result, editing, left };)");
    ASSERT_FALSE(edited.contains("error")) << edited.dump(2);
    EXPECT_EQ(edited["shown"], "05/03/2024");
    EXPECT_EQ(edited["result"], "2469");
    EXPECT_EQ(edited["editing"], "=B1*2");
    EXPECT_EQ(edited["left"], "2469");
    expected["Contas!A2"] = Json{"datetime", "2024-03-06T00:00:00", "yyyy-mm-dd"};
    EXPECT_EQ(cells(), expected);
}

// Keys pressed in the real window: Ctrl+B makes the selected word bold, Ctrl+Z takes it back
// and Ctrl+Shift+Z does it again; the bar makes the paragraph a bulleted list. Written as a
// Word file and opened again, the document shows the bold word and the list.
TEST_F(ZelvoEditorPage, FormatsWithKeysAndTheBarAndKeepsTheFormattingInAWordFile) {
    const fs::path word = folder / "Lista.docx";
    start_answering({word, word});
    ASSERT_FALSE(step(std::string(skip_introduction) + std::string(open_editor)).contains("error"));
    const Json typed = step(R"(
    await press('[data-editor="new-document"]');
    enter(await waitFor(() => q('[data-editor="title"]')), 'Lista');
    const field = q('[data-editor="block-text"]');
    enter(field, 'Comprar pão fresco');
    field.focus();
    const range = document.createRange();
    range.setStart(field.firstChild, 8);
    range.setEnd(field.firstChild, 11);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    return {};)");
    ASSERT_FALSE(typed.contains("error")) << typed.dump(2);
    const std::string window = output_of({"xdotool", "search", "--onlyvisible", "--name", "^Zelvo$"}, *display);
    ASSERT_FALSE(window.empty()) << "no window named Zelvo";
    (void)output_of({"xdotool", "windowfocus", "--sync", window.substr(0, window.find('\n'))}, *display);
    // The key reaches the page through the X server and the web process: the text is read once
    // it reads as expected, or when the wait ends.
    const auto after_key = [&](std::string_view key, const std::string& expected) {
        (void)output_of({"xdotool", "key", std::string(key)}, *display);
        return step("const expected = " + Json(expected).dump() + R"(;
        const text = () => q('[data-editor="block-text"]').innerHTML;
        await waitFor(() => text() === expected, 5000).catch(() => undefined);
        return text();)");
    };
    EXPECT_EQ(after_key("ctrl+b", "Comprar <b>pão</b> fresco"), "Comprar <b>pão</b> fresco");
    EXPECT_EQ(after_key("ctrl+z", "Comprar pão fresco"), "Comprar pão fresco");
    EXPECT_EQ(after_key("ctrl+shift+z", "Comprar <b>pão</b> fresco"), "Comprar <b>pão</b> fresco");
    const Json listed = step(R"(
    q('[data-editor="block-text"]').focus();
    await press('[data-editor="bullets"]');
    choose('[data-editor="export-format"]', 'docx');
    await press('[data-editor="export"]');
    await press('[data-editor="close"]');
    (await waitFor(() => $('[data-editor="close-discard"]'))).click();
    await waitFor(() => q('[data-editor="none-open"]'));
    return {};)");
    ASSERT_FALSE(listed.contains("error")) << listed.dump(2);
    ASSERT_TRUE(eventually([&] { return fs::is_regular_file(word); })) << read_text(home.log());

    const Json reopened = step(R"(
    await press('[data-editor="open"]');
    const field = await waitFor(() => q('[data-editor="block-text"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    return { html: field.innerHTML, bullet: field.classList.contains('editor-list-bullet'), state: editorState() };)");
    ASSERT_FALSE(reopened.contains("error")) << reopened.dump(2);
    EXPECT_EQ(reopened["html"], "Comprar <b>pão</b> fresco") << reopened.dump(2);
    EXPECT_EQ(reopened["bullet"], true) << reopened.dump(2);
    EXPECT_EQ(reopened["state"], "saved") << "a file just opened has no edits";
    run->photograph("zelvo-editor-formatted-docx.png");
}

// One line of ink on an exported page: its rows, its ink (the darkness of its pixels added up)
// and its lean, how far right of its lower half's ink its upper half's ink sits, in pixels.
struct InkLine {
    std::size_t top = 0;
    std::size_t bottom = 0;
    double ink = 0;
    double lean = 0;
};

// The lines of ink on a page of grey pixels, `width` to a row, top to bottom: runs of rows that
// hold a dark pixel.
std::vector<InkLine> ink_lines(const std::string& grey, std::size_t width) {
    const std::size_t height = grey.size() / width;
    const auto darkness = [&](std::size_t x, std::size_t y) {
        return 255.0 - static_cast<unsigned char>(grey[y * width + x]);
    };
    const auto dark_row = [&](std::size_t y) {
        for (std::size_t x = 0; x < width; ++x)
            if (darkness(x, y) > 128) return true;
        return false;
    };
    // Where the ink of rows `from` to `to` sits on the row, on average.
    const auto centre = [&](std::size_t from, std::size_t to, double& ink) {
        double weighted = 0;
        ink = 0;
        for (std::size_t y = from; y < to; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                weighted += darkness(x, y) * static_cast<double>(x);
                ink += darkness(x, y);
            }
        return ink > 0 ? weighted / ink : 0;
    };
    std::vector<InkLine> lines;
    for (std::size_t y = 0; y < height; ++y) {
        if (!dark_row(y)) continue;
        InkLine line{.top = y};
        while (y < height && dark_row(y)) ++y;
        line.bottom = y;
        const std::size_t middle = (line.top + line.bottom) / 2;
        double upper_ink = 0;
        double lower_ink = 0;
        line.lean = centre(line.top, middle, upper_ink) - centre(middle, line.bottom, lower_ink);
        line.ink = upper_ink + lower_ink;
        lines.push_back(line);
    }
    return lines;
}

// A word written regular, then bold, then italic, exported as a PNG image: read back as grey
// pixels, the page holds three lines; the bold one holds clearly more ink than the regular one,
// and the italic one leans to the right where the regular one stands upright.
TEST_F(ZelvoEditorPage, ExportsBoldAndItalicWordsAsTheyShowOnThePage) {
    const fs::path image = folder / "Estilos.png";
    start_answering({image});
    ASSERT_FALSE(step(std::string(skip_introduction) + std::string(open_editor)).contains("error"));
    const Json styled = step(R"(
    await press('[data-editor="new-document"]');
    enter(await waitFor(() => q('[data-editor="title"]')), 'Estilos');
    for (const [index, mark] of [[0, null], [1, 'bold'], [2, 'italic']]) {
      if (index > 0) await press('[data-editor="add-paragraph"]');
      const field = await waitFor(() => all('[data-editor="block-text"]')[index]);
      enter(field, 'Negrito');
      if (!mark) continue;
      field.focus();
      const range = document.createRange();
      range.selectNodeContents(field);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      await press(`[data-editor="${mark}"]`);
      await waitFor(() => all('[data-editor="block-text"]')[index].querySelector(mark === 'bold' ? 'b' : 'i'));
    }
    choose('[data-editor="export-format"]', 'png');
    await press('[data-editor="export"]');
    return { fields: all('[data-editor="block-text"]').map((field) => field.innerHTML) };)");
    ASSERT_FALSE(styled.contains("error")) << styled.dump(2);
    EXPECT_EQ(styled["fields"], (Json{"Negrito", "<b>Negrito</b>", "<i>Negrito</i>"}));
    ASSERT_TRUE(eventually([&] { return fs::is_regular_file(image); }, 10s)) << read_text(home.log());

    // The image's width stands in its header; its pixels come back through ffmpeg, one byte each.
    const std::string png = read_text(image);
    ASSERT_GT(png.size(), 24u);
    std::size_t width = 0;
    for (std::size_t at = 16; at < 20; ++at) width = width * 256 + static_cast<unsigned char>(png[at]);
    const std::string grey =
        output_of({"ffmpeg", "-v", "error", "-i", image.string(), "-f", "rawvideo", "-pix_fmt", "gray", "-"}, *display);
    ASSERT_GT(width, 0u);
    ASSERT_EQ(grey.size() % width, 0u);
    ASSERT_FALSE(grey.empty());
    const std::vector<InkLine> lines = ink_lines(grey, width);
    ASSERT_EQ(lines.size(), 3u);
    const InkLine& regular = lines[0];
    const InkLine& bold = lines[1];
    const InkLine& italic = lines[2];
    EXPECT_GT(bold.ink, 1.2 * regular.ink) << "regular " << regular.ink << ", bold " << bold.ink;
    EXPECT_GT(italic.lean, regular.lean + 1.0) << "regular " << regular.lean << ", italic " << italic.lean;
    run->photograph("zelvo-editor-styles.png");
    std::error_code kept;
    fs::copy_file(image, fs::path(ZELVO_E2E_ARTIFACTS) / "zelvo-editor-styles-export.png",
                  fs::copy_options::overwrite_existing, kept);
}

TEST_F(ZelvoEditorPage, ShowsAPdfAsItsPagesAndKeepsThemInAProject) {
    const fs::path pdf = folder / "Fatura.pdf";
    const fs::path project = folder / "Fatura.zpdf";
    const fs::path as_pdf = folder / "Fatura exportada.pdf";
    const fs::path as_jpeg = folder / "Fatura.jpg";
    std::ofstream(pdf, std::ios::binary) << two_page_pdf();
    // The open dialog, Save As (an imported file is saved as a new project), the open dialog
    // again, then the two exports' save dialogs.
    start_answering({pdf, project, project, as_pdf, as_jpeg});
    const Json editor = step(std::string(skip_introduction) + std::string(open_editor));
    ASSERT_FALSE(editor.contains("error")) << editor.dump(2);
    const Json opened = step(open_pdf);
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["tab"], "Fatura.pdf");
    const Json drawn = Json::parse(R"([{"ratio": 0.75, "square": true}, {"ratio": 2, "square": true}])");
    EXPECT_EQ(opened["pages"], drawn);

    const Json reopened = step(save_close_and_reopen_pdf);
    ASSERT_FALSE(reopened.contains("error")) << reopened.dump(2);
    EXPECT_TRUE(fs::is_regular_file(project));
    EXPECT_EQ(reopened["tab"], "Fatura.zpdf");
    EXPECT_EQ(reopened["pages"], drawn);
    EXPECT_EQ(reopened["state"], "saved");
    run->photograph("zelvo-editor-pdf.png");

    const Json exporting = step(export_pdf_and_jpeg);
    ASSERT_FALSE(exporting.contains("error")) << exporting.dump(2);
    ASSERT_TRUE(eventually([&] { return fs::is_regular_file(as_jpeg); }, 10s));
    EXPECT_TRUE(read_text(as_pdf).starts_with("%PDF-"));
    EXPECT_TRUE(read_text(as_jpeg).starts_with("\xFF\xD8\xFF"));
}

}  // namespace
}  // namespace zelvo::testing
