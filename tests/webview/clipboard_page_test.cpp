// The clipboard page in zelvo's own window, on the display's real clipboard: opening the tab
// starts nothing; collecting started, a text that xclip puts on the clipboard is listed,
// pinned, and copied back over another copy, read back with `xclip -o`; a snippet with a
// placeholder saved, filled in through the page's form and its text read back the same way.
// A longer text copied elsewhere while the history is shown joins it without moving the row
// already there or its buttons. The history is photographed, checked by axe-core, and its
// texts read in one language;
// collecting stopped, the window closes with nothing running.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

const std::string page_helpers = tab_helpers("com.zelvo.clipboard", R"([data-clipboard="busy"])");

constexpr std::string_view open_page = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.clipboard"]'))).click();
    await waitFor(() => q('[data-clipboard-state]') || failure());
    if (failure()) throw new Error(failure().textContent);
    await idle();
    return { state: q('[data-clipboard-state]').dataset.clipboardState, label: q('[data-clipboard="state-label"]').textContent,
             start: q('[data-clipboard="start"]') !== null, entries: all('[data-clipboard-entry]').length };)";

constexpr std::string_view start_collecting = R"(
    await press('[data-clipboard="start"]');
    await waitFor(() => q('[data-clipboard-state="collecting"]'));
    return { label: q('[data-clipboard="state-label"]').textContent };)";

constexpr std::string_view listed_and_pinned = R"(
    const row = () => q('[data-clipboard-entry="copiado com o xclip: ação"]')?.closest('tr');
    await waitFor(row);
    await press('[data-clipboard="pin"]', row());
    await waitFor(() => row().querySelector('[data-clipboard="pinned"]'));
    return { source: row().textContent, entries: all('[data-clipboard-entry]').length };)";

constexpr std::string_view copy_other_then_back = R"(
    enter(q('[data-clipboard="copy-text-text"]'), 'outro texto');
    await press('[data-clipboard="copy-text"]');
    return {};)";

constexpr std::string_view copy_back = R"(
    const row = q('[data-clipboard-entry="copiado com o xclip: ação"]').closest('tr');
    await press('[data-clipboard="copy-entry"]', row);
    return {};)";

// The row of the first entry and where its copy button stands, kept in the page for the step
// after the next copy.
constexpr std::string_view hold_first_row = R"(
    const row = q('[data-clipboard-entry="copiado com o xclip: ação"]').closest('tr');
    const box = row.querySelector('[data-clipboard="copy-entry"]').getBoundingClientRect();
    const order = all('[data-clipboard-entry]').map((entry) => entry.dataset.clipboardEntry);
    window.heldRow = { row, left: box.left, width: box.width, order };
    return {};)";

// Once the longer entry is listed: the same row element (not drawn anew), its button where it
// was across and as wide, and the new entry on top of the rows as they were.
std::string first_row_kept(std::string_view longer) {
    return R"(
    const longer = ')" +
           std::string(longer) + R"(';
    const order = () => all('[data-clipboard-entry]').map((entry) => entry.dataset.clipboardEntry);
    await waitFor(() => order().includes(longer));
    const row = q('[data-clipboard-entry="copiado com o xclip: ação"]').closest('tr');
    const box = row.querySelector('[data-clipboard="copy-entry"]').getBoundingClientRect();
    return { same: row === window.heldRow.row, moved: box.left - window.heldRow.left, resized: box.width - window.heldRow.width,
             order: order(), expected: [longer, ...window.heldRow.order] };)";
}

constexpr std::string_view save_and_fill = R"(
    enter(q('[data-clipboard="snippet-title"]'), 'Saudação');
    enter(q('[data-clipboard="snippet-body"]'), 'Olá {{ nome }}, hoje é {{data}}.');
    await press('[data-clipboard="save-snippet"]');
    await waitFor(() => q('[data-clipboard-snippet="Saudação"]'));
    await press('[data-clipboard="use"]', q('[data-clipboard-snippet="Saudação"]'));
    const field = await waitFor(() => $('.clipboard-fill [data-clipboard-field="nome"]'));
    const fields = [...document.querySelectorAll('.clipboard-fill [data-clipboard-field]')].map((each) => each.dataset.clipboardField);
    const local = [...document.querySelectorAll('.clipboard-fill [data-clipboard-local]')].map((each) => each.dataset.clipboardLocal);
    enter(field, 'Ana');
    await press('[data-clipboard="fill"]', $('.clipboard-fill'));
    const filled = await waitFor(() => q('[data-clipboard="filled"]'));
    return { fields, local, filled: filled.value, dialog: $('.clipboard-fill') !== null };)";

// What the clipboard and the shell give the page, left out of the language check.
constexpr std::string_view clipboard_theirs =
    ".page-header-titles, .module-note, .toast-text, [data-clipboard=\"state-label\"], "
    "[data-clipboard=\"explanation\"], [data-clipboard=\"background\"], [data-clipboard-entry], "
    ".clipboard-history td, [data-clipboard-snippet], .error-text, textarea, select";

class ZelvoClipboardPage : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        if (HasFatalFailure()) return;
        write_text(copied, "copiado com o xclip: ação");
        start();
    }

    [[nodiscard]] std::string clipboard_text() const {
        return output_of({"xclip", "-o", "-selection", "clipboard"}, *display);
    }

    const TempDir files;
    const fs::path copied = files / "copiado.txt";
    const fs::path copied_longer = files / "mais-comprido.txt";
};

TEST_F(ZelvoClipboardPage, CollectsPinsCopiesBackAndFillsASnippet) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(page_helpers, body, "zelvo-clipboard-failure.png");
    };

    const Json opened = step(open_page);
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["state"], "off");
    EXPECT_EQ(opened["label"], "Desligado");
    EXPECT_TRUE(opened["start"]);
    EXPECT_EQ(opened["entries"], 0);

    const Json started = step(start_collecting);
    ASSERT_FALSE(started.contains("error")) << started.dump(2);
    EXPECT_EQ(started["label"], "A recolher");

    // xclip owns the clipboard until another owner takes it.
    auto xclip = ChildProcess::start({"xclip", "-quiet", "-selection", "clipboard", copied.string()},
                                     {.environment = {{"DISPLAY", display->display()}}});
    ASSERT_TRUE(xclip.has_value()) << xclip.error();
    const Json pinned = step(listed_and_pinned);
    ASSERT_FALSE(pinned.contains("error")) << pinned.dump(2);
    EXPECT_EQ(pinned["entries"], 1);
    run->photograph("zelvo-clipboard-history.png");
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    const Json other = step(copy_other_then_back);
    ASSERT_FALSE(other.contains("error")) << other.dump(2);
    EXPECT_EQ(clipboard_text(), "outro texto");
    const Json back = step(copy_back);
    ASSERT_FALSE(back.contains("error")) << back.dump(2);
    EXPECT_EQ(clipboard_text(), "copiado com o xclip: ação");

    ASSERT_FALSE(step(hold_first_row).contains("error"));
    const std::string longer(
        "um texto bem mais comprido do que os outros, copiado noutro programa enquanto o histórico está à vista");
    write_text(copied_longer, longer);
    auto other_owner = ChildProcess::start({"xclip", "-quiet", "-selection", "clipboard", copied_longer.string()},
                                           {.environment = {{"DISPLAY", display->display()}}});
    ASSERT_TRUE(other_owner.has_value()) << other_owner.error();
    const Json kept = step(first_row_kept(longer));
    ASSERT_FALSE(kept.contains("error")) << kept.dump(2);
    EXPECT_TRUE(kept["same"]) << "the row already shown was drawn anew";
    EXPECT_EQ(kept["moved"], 0) << "the row's button moved across";
    EXPECT_EQ(kept["resized"], 0) << "the row's button changed size";
    EXPECT_EQ(kept["order"], kept["expected"]) << kept.dump(2);

    const Json filled = step(save_and_fill);
    ASSERT_FALSE(filled.contains("error")) << filled.dump(2);
    EXPECT_EQ(filled["fields"], Json{"nome"});
    EXPECT_EQ(filled["local"], Json{"data"});
    EXPECT_FALSE(filled["dialog"]);
    const std::string text = filled["filled"];
    EXPECT_TRUE(std::regex_match(text, std::regex("Olá Ana, hoje é [0-9]{4}-[0-9]{2}-[0-9]{2}\\.")));
    EXPECT_EQ(clipboard_text(), text);

    // Our texts read in one language, in Portuguese and then in English.
    const std::string to_english = english_on_tab("com.zelvo.clipboard") + R"(
    await waitFor(() => q('[data-clipboard="copy-text"]')?.textContent === 'Copy the text');
    await idle();
    return {};)";
    ASSERT_NO_FATAL_FAILURE(expect_one_language_each(step, clipboard_theirs, to_english, 30));

    const Json stopped = step(R"(
    await press('[data-clipboard="stop"]');
    await waitFor(() => q('[data-clipboard-state="off"]'));
    return {};)");
    ASSERT_FALSE(stopped.contains("error")) << stopped.dump();
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// Closing the window while the history collects asks what to do, naming the work that runs:
// the dialog is cancelled, and the hub quits once the collection stops.
TEST_F(ZelvoClipboardPage, TheQuitDialogNamesTheCollectionThatHoldsTheExit) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(page_helpers, body, "zelvo-clipboard-failure.png");
    };
    ASSERT_FALSE(step(open_page).contains("error"));
    ASSERT_FALSE(step(start_collecting).contains("error"));

    const Json asked = step(R"(
    $('[data-action="close"]').click();
    const work = await waitFor(() => $('#exit-work li') && $('#exit-work'));
    return { count: $('#exit-text').textContent, work: [...work.querySelectorAll('li')].map((line) => line.textContent),
             module: $('[data-sidebar-module="com.zelvo.clipboard"]')?.textContent ?? null };)");
    ASSERT_FALSE(asked.contains("error")) << asked.dump(2);
    EXPECT_EQ(asked["count"], "Há 1 operação em curso.");
    ASSERT_EQ(asked["work"].size(), 1U) << asked.dump(2);
    EXPECT_TRUE(asked["work"][0].get<std::string>().starts_with("Um trabalho em curso em Zelvo ")) << asked.dump(2);

    const Json stopped = step(R"(
    $('[data-exit="cancel"]').click();
    await waitFor(() => !$('#exit-dialog'));
    await press('[data-clipboard="stop"]');
    await waitFor(() => q('[data-clipboard-state="off"]'));
    return {};)");
    ASSERT_FALSE(stopped.contains("error")) << stopped.dump();
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
