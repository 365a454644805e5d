// The house page in zelvo's own window, as a new user keeps a boiler: the inventory opened by
// the page itself, the item created with its purchase, its invoice (a PDF the test writes)
// attached as the inventory's own copy and found in the data folder, a monthly check added with
// its coming dates, recorded as done, offered to the agenda and accepted on the agenda's page,
// the inventory exported as a readable file into a folder chosen through the dialog and read on
// disk, and an exchange document chosen through the dialog imported. The overview and the
// item's detail are photographed, and the detail checked by axe-core. At the next start the page
// shows the inventory again without being asked.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

// A small PDF of one empty page; only its bytes matter here.
constexpr std::string_view invoice_pdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// The files under `folder` whose bytes are `bytes`.
std::vector<fs::path> files_holding(const fs::path& folder, std::string_view bytes) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && read_text(entry.path()) == bytes) found.push_back(entry.path());
    return found;
}

constexpr std::string_view page_helpers = R"(
    const tab = () => $('[data-tab-panel="com.zelvo.house"]');
    const q = (selector) => tab()?.querySelector(selector) ?? null;
    const dialog = (name) => $(`[data-house-dialog="${name}"]`);
    const enter = (field, value) => {
      field.value = String(value);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new Event('change', { bubbles: true }));
    };
    const fill = (root, values) => {
      for (const [name, value] of Object.entries(values)) enter(root.querySelector(`[data-house-field="${name}"]`), value);
    };
    const failure = () => q('[role="alert"]') || $('.modal [role="alert"]');
    const notices = () => [...document.querySelectorAll('.toast-text')].map((toast) => toast.textContent);
    // Saves the open form dialog `name` and waits for it to close.
    const save = async (name) => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      dialog(name).querySelector('[data-house="save"]').click();
      await waitFor(() => !dialog(name) || dialog(name).querySelector('[role="alert"]'));
      if (dialog(name)) throw new Error(dialog(name).querySelector('[role="alert"]').textContent);
    };
    // The open plan dialog's items, then its confirmation.
    const planned = async () => {
      const shown = await waitFor(() => $('.plan-dialog') || failure());
      if (!shown.classList.contains('plan-dialog')) throw new Error(shown.textContent);
      return planItemsOf(shown);
    };
    const confirmPlan = async () => {
      (await waitFor(() => $('.plan-dialog [data-plan="confirm"]:not([disabled])'))).click();
      await waitFor(() => !$('.plan-dialog') || $('.plan-dialog [role="alert"]'));
      if ($('.plan-dialog')) throw new Error($('.plan-dialog [role="alert"]').textContent);
    };
    const idle = () => waitFor(() => !q('[data-house="busy"]'));
)";

// Opening the tab opens the inventory.
constexpr std::string_view open_inventory = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.house"]'))).click();
    await waitFor(() => q('.house-inventory') || failure());
    if (failure()) throw new Error(failure().textContent);
    return { empty: q('.house-inventory').textContent.includes('Ainda não há objetos') };)";

// After a restart: the house's tab, brought back by the start or opened from home, shows the
// inventory kept before, and nobody pressed its opening button.
constexpr std::string_view reopened_inventory = R"(
    const restored = await waitFor(() => $('[data-tab-id="com.zelvo.house"] .tab-title') || $('[data-open-module="com.zelvo.house"]'));
    restored.click();
    await waitFor(() => q('.house-inventory [data-house-item]') || failure());
    if (failure()) throw new Error(failure().textContent);
    return { names: [...tab().querySelectorAll('.house-inventory [data-house-item]')].map((item) => item.textContent) };)";

constexpr std::string_view create_item = R"(
    q('[data-house="new-item"]').click();
    const form = await waitFor(() => dialog('item'));
    fill(form, { name: 'Caldeira', category: 'Aquecimento', room: 'Cozinha', brand: 'Termo', model: 'T-24',
                 serialNumber: 'SN-0042', supplier: 'Loja do Bairro', purchaseDate: '2024-03-15', price: '1299,9', currency: 'eur' });
    await save('item');
    const detail = await waitFor(() => q('[data-house-detail]'));
    await idle();
    const facts = Object.fromEntries([...detail.querySelectorAll('.house-facts div')]
      .map((row) => [row.querySelector('dt').textContent, row.querySelector('dd').textContent]));
    const row = [...tab().querySelectorAll('.house-inventory tbody tr')].map((tr) => tr.textContent);
    return { title: detail.querySelector('h3').textContent, facts, rows: row,
             provenance: detail.querySelector('[data-provenance="price"]').dataset.state };)";

// The search finds the item by a part of its brand typed in capitals, and nothing for a
// word it does not hold; clearing it shows every item again.
constexpr std::string_view search_items = R"(
    const names = () => [...tab().querySelectorAll('.house-inventory tbody [data-house-item]')].map((item) => item.textContent);
    const search = async (text) => {
      enter(q('[data-house="search"]'), text);
      q('.house-search button[type="submit"]').click();
      await waitFor(() => q('.house-inventory').dataset.foundFor === text);
      return { names: names(), empty: q('.house-inventory .state')?.textContent ?? null };
    };
    return { found: await search('TERMO'), none: await search('frigorífico'), all: await search('') };)";

constexpr std::string_view attach_invoice = R"(
    const documents = q('.house-documents');
    documents.querySelector('.chooser button').click();
    await waitFor(() => documents.querySelector('.chooser-state').textContent.includes('fatura.pdf'));
    documents.querySelector('[name="house-mode"][value="internal_copy"]').click();
    await waitFor(() => !documents.querySelector('[data-house="plan-attachment"]').disabled);
    documents.querySelector('[data-house="plan-attachment"]').click();
    const items = await planned();
    await confirmPlan();
    const shown = await waitFor(() => q('[data-document="fatura.pdf"]'));
    await idle();
    return { items, mode: shown.dataset.mode, attached: q('[data-house="attached"]')?.textContent ?? null,
             texts: [...shown.querySelectorAll('span')].map((span) => span.textContent) };)";

// A monthly check, started on the purchase date.
constexpr std::string_view add_monthly_task = R"(
    q('[data-house="new-task"]').click();
    const form = await waitFor(() => dialog('task'));
    fill(form, { 'task-name': 'Revisão', 'task-anchor': '2024-03-15', 'task-consumables': 'Filtro' });
    // Each field of the form stands on its own, apart from the next.
    const box = (name) => form.querySelector(`[data-house-field="${name}"]`).closest('label').getBoundingClientRect();
    const fieldsApart = box('task-consumables').top >= box('task-anchor').bottom;
    choose('[data-house-dialog="task"] [data-house="rule-unit"]', 'months');
    enter(form.querySelector('[data-house="rule-every"]'), 1);
    await waitFor(() => form.querySelector('[data-house="rule-reads"]').textContent === 'Todos os meses');
    await save('task');
    const task = await waitFor(() => q('[data-task-name="Revisão"]'));
    await idle();
    return { fieldsApart, rule: task.querySelector('[data-house="rule-description"]').textContent,
             next: task.querySelector('[data-house="next-due"]')?.textContent ?? null,
             dates: [...task.querySelectorAll('[data-date]')].map((date) => date.dataset.date) };)";

constexpr std::string_view complete_task = R"(
    const task = q('[data-task-name="Revisão"]');
    const before = task.querySelector('[data-house="next-due"]').textContent;
    task.querySelector('[data-house="complete"]').click();
    const notice = await waitFor(() => notices().find((text) => text.startsWith('Manutenção registada')) || failure());
    if (failure()) throw new Error(failure().textContent);
    await idle();
    const after = await waitFor(() => q('[data-task-name="Revisão"]'));
    return { notice, before, next: after.querySelector('[data-house="next-due"]').textContent,
             dates: [...after.querySelectorAll('[data-date]')].map((date) => date.dataset.date) };)";

constexpr std::string_view remind_in_agenda = R"(
    q('[data-task-name="Revisão"] [data-house="remind"]').click();
    const notice = await waitFor(() => notices().find((text) => text.includes('Zelvo Agenda')) || failure());
    if (failure()) throw new Error(failure().textContent);
    await idle();
    q('[data-house="agenda-links"]').click();
    const links = await waitFor(() => q('[data-house="links"]'));
    return { notice, links: links.textContent };)";

constexpr std::string_view export_readable = R"(
    const exporting = q('[data-house="export"]');
    exporting.scrollIntoView();
    exporting.querySelector('.chooser button').click();
    await waitFor(() => exporting.querySelector('.chooser-state').textContent === 'Exportação');
    exporting.querySelector('[name="house-export-format"][value="readable"]').click();
    await waitFor(() => !exporting.querySelector('[data-house="plan-export"]').disabled);
    exporting.querySelector('[data-house="plan-export"]').click();
    const items = await planned();
    await confirmPlan();
    const report = await waitFor(() => exporting.querySelector('[data-house="export-report"]'));
    return { items, outcomes: [...report.querySelectorAll('[data-outcome]')].map((item) => item.dataset.outcome) };)";

// An exchange document chosen in the hub's own dialog and imported: its item joins the list.
constexpr std::string_view import_document = R"(
    const importing = q('[data-house="import"]');
    importing.scrollIntoView();
    importing.querySelector('.chooser button').click();
    await waitFor(() => importing.querySelector('.chooser-state').textContent === 'troca.json');
    (await waitFor(() => importing.querySelector('[data-house="import-run"]:not([disabled])'))).click();
    const answer = await waitFor(() => importing.querySelector('[data-house="import-report"], [role="alert"]'));
    if (answer.getAttribute('role') === 'alert') throw new Error(answer.textContent);
    await idle();
    return { names: [...tab().querySelectorAll('.house-inventory [data-house-item]')].map((item) => item.textContent) };)";

// The texts of the house page that are not ours: the catalogue's, the backend's labels,
// sentences and notices, and what the person wrote.
constexpr std::string_view house_theirs =
    ".page-header-titles, .module-note, .toast-text, .house-inventory td, .house-upcoming, [data-house-detail] h3, "
    ".house-facts dd, [data-house=\"coverage\"], [data-provenance] dd, [data-document] span, .chooser-state, "
    "[data-task-name] strong, [data-house=\"rule-description\"], [data-house=\"schedule-note\"], "
    "[data-outcome] span, .inbox li, select, .error-text";

class ZelvoHousePage : public DrivenWindowTest {};

TEST_F(ZelvoHousePage, KeepsAnItemWithItsInvoiceAndUpkeepAndExportsItReadable) {
    const TempDir tree;
    const fs::path papers = tree / "Papéis";
    const fs::path exports = tree / "Exportação";
    fs::create_directories(papers);
    fs::create_directories(exports);
    const fs::path invoice = papers / "fatura.pdf";
    write_text(invoice, std::string(invoice_pdf));
    const fs::path exchange = papers / "troca.json";
    write_text(exchange, R"({"schemaVersion":1,"appId":"com.zelvo.house","exclusions":{},"exclusionNotes":[],)"
                         R"("data":{"items":[{"id":"item-0123456789abcdef-1","name":"Frigorífico","createdAtMs":1,)"
                         R"("updatedAtMs":1}]}})");

    ASSERT_NO_FATAL_FAILURE(start_answering({invoice, exports, exchange}));
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(page_helpers, body, "zelvo-house-failure.png");
    };

    const Json opened = step(open_inventory);
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["empty"], true);

    const Json item = step(create_item);
    ASSERT_FALSE(item.contains("error")) << item.dump(2);
    EXPECT_EQ(item["title"], "Caldeira");
    // Money as Portuguese writes it, a no-break space before the sign.
    EXPECT_EQ(item["facts"]["Preço"], "1299,90\u00a0€") << item.dump(2);
    EXPECT_EQ(item["facts"]["Fornecedor"], "Loja do Bairro");
    EXPECT_EQ(item["provenance"], "user_entered");
    ASSERT_EQ(item["rows"].size(), 1u) << item.dump(2);

    const Json searched = step(search_items);
    ASSERT_FALSE(searched.contains("error")) << searched.dump(2);
    EXPECT_EQ(searched["found"]["names"], Json{"Caldeira"}) << searched.dump(2);
    EXPECT_EQ(searched["none"]["names"], Json::array()) << searched.dump(2);
    EXPECT_EQ(searched["none"]["empty"], "Nenhum objeto corresponde à pesquisa.") << searched.dump(2);
    EXPECT_EQ(searched["all"]["names"], Json{"Caldeira"}) << searched.dump(2);

    const Json attached = step(attach_invoice);
    ASSERT_FALSE(attached.contains("error")) << attached.dump(2);
    ASSERT_EQ(attached["items"].size(), 1u) << attached.dump(2);
    EXPECT_EQ(attached["items"][0]["label"], "fatura.pdf");
    EXPECT_TRUE(attached["items"][0]["blocked"].is_null()) << attached.dump(2);
    EXPECT_EQ(attached["mode"], "internal_copy");
    EXPECT_EQ(attached["attached"], "Anexado: fatura.pdf");
    // The copy is the inventory's own, in the data folder; the original stays where it was.
    const auto copies = files_holding(home.data(), invoice_pdf);
    ASSERT_EQ(copies.size(), 1u) << "copies of the invoice in the data folder";
    EXPECT_NE(copies[0].filename(), "fatura.pdf") << "a copy is named by its record, never by the picked name";
    EXPECT_EQ(copies[0].extension(), ".pdf");
    EXPECT_EQ(read_text(invoice), invoice_pdf);

    const Json task = step(add_monthly_task);
    ASSERT_FALSE(task.contains("error")) << task.dump(2);
    ASSERT_GE(task["dates"].size(), 2u) << task.dump(2);
    EXPECT_TRUE(task["fieldsApart"]) << "the task form's fields run into one another";
    // Monthly dates on the day of the anchor.
    for (const auto& date : task["dates"]) EXPECT_TRUE(date.get<std::string>().ends_with("-15")) << task.dump(2);
    EXPECT_NE(task["next"], nullptr) << task.dump(2);
    run->photograph("zelvo-house-item.png");
    // The item in detail, with a document and a task, has no serious accessibility fault.
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    const Json completed = step(complete_task);
    ASSERT_FALSE(completed.contains("error")) << completed.dump(2);
    // Done today, the next date is a month from today: past every date foreseen before, and
    // the backend's sentence names it, as a Portuguese reader writes a date (day/month/year).
    ASSERT_FALSE(completed["dates"].empty()) << completed.dump(2);
    const std::string next = completed["dates"][0].get<std::string>();
    const std::string next_as_written = next.substr(8, 2) + "/" + next.substr(5, 2) + "/" + next.substr(0, 4);
    EXPECT_NE(completed["notice"].get<std::string>().find(next_as_written), std::string::npos) << completed.dump(2);
    EXPECT_GT(completed["dates"][0].get<std::string>(), task["dates"][0].get<std::string>()) << completed.dump(2);

    const Json reminded = step(remind_in_agenda);
    ASSERT_FALSE(reminded.contains("error")) << reminded.dump(2);
    EXPECT_NE(reminded["links"].get<std::string>().find("Revisão, Caldeira"), std::string::npos) << reminded.dump(2);
    // The agenda's page shows the offer in its inbox and accepts it: the reminder is then in the
    // agenda on the task's next date.
    const Json accepted = step(std::string(R"(
    const next = ')") + completed["dates"][0].get<std::string>() +
                               R"(';
    $('[data-tab-id="home"] .tab-title').click();
    (await waitFor(() => $('[data-open-module="com.zelvo.agenda"]'))).click();
    const agenda = await waitFor(() => $('[data-tab-panel="com.zelvo.agenda"]:not([hidden]) .agenda[data-agenda-busy=""]'));
    const offer = await waitFor(() => agenda.querySelector('.inbox [data-intent]'));
    const offered = offer.textContent;
    offer.querySelector('button').click();
    await waitFor(() => !agenda.querySelector('.inbox [data-intent]') || agenda.querySelector('[role="alert"]'));
    if (agenda.querySelector('[role="alert"]')) throw new Error(agenda.querySelector('[role="alert"]').textContent);
    const day = Date.parse(`${next}T00:00:00Z`);
    const view = await new Promise((resolve) => {
      const id = 2e9 + Math.floor(Math.random() * 1e6);
      const settle = (event) => {
        const settlement = JSON.parse(event.detail);
        if (settlement.id !== id) return;
        document.removeEventListener('zelvo:ipc-settle', settle);
        resolve(settlement);
      };
      document.addEventListener('zelvo:ipc-settle', settle);
      document.dispatchEvent(new CustomEvent('zelvo:ipc-call', { detail: JSON.stringify({ id, cmd: 'zelvo_agenda_view',
        args: { request: { windowStartUtcMs: day - 2 * 86400000, windowEndUtcMs: day + 2 * 86400000 } } }) }));
    });
    $('[data-tab-id="com.zelvo.house"] .tab-title').click();
    await waitFor(() => $('[data-tab-panel="com.zelvo.house"]:not([hidden])'));
    return { offered, view: JSON.stringify(view) };)");
    ASSERT_FALSE(accepted.contains("error")) << accepted.dump(2);
    EXPECT_NE(accepted["offered"].get<std::string>().find("Zelvo Casa"), std::string::npos) << accepted.dump(2);
    EXPECT_NE(accepted["view"].get<std::string>().find("Revisão — Caldeira"), std::string::npos) << accepted.dump(2);

    const Json exported = step(export_readable);
    ASSERT_FALSE(exported.contains("error")) << exported.dump(2);
    ASSERT_EQ(exported["items"].size(), 1u) << exported.dump(2);
    EXPECT_TRUE(exported["items"][0]["blocked"].is_null()) << exported.dump(2);
    EXPECT_EQ(exported["outcomes"], Json{"done"}) << exported.dump(2);
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(exports)) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    // The plan named the file it would write.
    const std::string name = written[0].filename().string();
    EXPECT_TRUE(exported["items"][0]["label"] == name || exported["items"][0]["detail"] == "→ " + name)
        << name << " in " << exported.dump(2);
    const std::string readable = read_text(written[0]);
    for (const char* expected : {"Caldeira", "Loja do Bairro", "Revisão", "fatura.pdf"})
        EXPECT_NE(readable.find(expected), std::string::npos) << expected << " in\n" << readable;

    const Json imported = step(import_document);
    ASSERT_FALSE(imported.contains("error")) << imported.dump(2);
    EXPECT_EQ(imported["names"], (Json{"Caldeira", "Frigorífico"})) << imported.dump(2);
    ASSERT_FALSE(step("q('[data-house=\"import\"]').scrollIntoView(); return {};").contains("error"));
    run->photograph("zelvo-house-import.png");

    // Our texts read in one language, in Portuguese and then in English.
    const Json english_in_portuguese = step(texts_in_other_language("tab()", house_theirs, "en-US"));
    EXPECT_EQ(english_in_portuguese["other"], Json::array()) << english_in_portuguese.dump(2);
    const Json overview = step("q('.page-header').scrollIntoView(); return {};");
    EXPECT_FALSE(overview.contains("error")) << overview.dump(2);
    run->photograph("zelvo-house-overview.png");
    const Json switched = step(english_on_tab("com.zelvo.house") + R"(
    await waitFor(() => q('[data-house="new-item"]').textContent === 'New item');
    return {};)");
    ASSERT_FALSE(switched.contains("error")) << switched.dump();
    const Json portuguese_in_english = step(texts_in_other_language("tab()", house_theirs, "pt-PT"));
    EXPECT_EQ(portuguese_in_english["other"], Json::array()) << portuguese_in_english.dump(2);
    EXPECT_GT(portuguese_in_english["count"].get<int>(), 30);
    EXPECT_EQ(run->close(), 0) << read_text(home.log());

    run.reset();
    auto again = DrivenZelvo::start(*display, home);
    ASSERT_TRUE(again.has_value()) << again.error();
    run.emplace(std::move(*again));
    const Json reopened = step(reopened_inventory);
    ASSERT_FALSE(reopened.contains("error")) << reopened.dump(2);
    EXPECT_EQ(reopened["names"], (Json{"Caldeira", "Frigorífico"}))
        << "the inventory was not there again after a restart";
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
