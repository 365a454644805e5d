// The agenda page in zelvo's own window: a weekly series is made and seen in the week view at
// its hour, one of its occurrences opened (its details in sight) and deleted; the appointment dialog keeps its place
// and its buttons' when it shows a refusal, covers the page whole and holds its fields; a small calendar file the test
// writes is imported through the file dialog's answer and its appointments shown; the agenda is exported into a folder
// where the calendar file is found; and a meeting with two people and two dates is voted on, a date chosen, and its
// appointment shown. The week view and the meeting are photographed for review.
#include <fstream>

#include <gtest/gtest.h>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

// Two appointments in March 2027: one at a time in UTC, one over a whole day.
constexpr std::string_view calendar_text =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Teste//Agenda//PT\r\n"
    "BEGIN:VEVENT\r\nUID:consulta-1@teste\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:20270310T100000Z\r\n"
    "DTEND:20270310T110000Z\r\nSUMMARY:Consulta\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:feriado-2@teste\r\nDTSTAMP:20270101T000000Z\r\nDTSTART;VALUE=DATE:20270311\r\n"
    "DTEND;VALUE=DATE:20270312\r\nSUMMARY:Feriado local\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

constexpr std::string_view page_helpers = R"(
    const tab = () => $('[data-tab-panel="com.zelvo.agenda"]');
    const q = (selector) => tab()?.querySelector(selector) ?? null;
    const all = (selector) => [...tab().querySelectorAll(selector)];
    // A value given as a person types it; the page has drawn it by the next frame.
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const type = async (field, value) => {
      field.value = value;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new Event('change', { bubbles: true }));
      await frame();
    };
    const pick = async (select, value) => {
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      await frame();
    };
    const idle = () => waitFor(() => q('.agenda')?.dataset.agendaBusy === '');
    const goTo = async (date) => {
      await idle();
      await type(q('[data-agenda="go-to"]'), date);
      await waitFor(() => q(`[data-day="${date}"]`) && q('.agenda').dataset.agendaBusy === '');
    };
    // The agenda opened from home, working in Lisbon's zone.
    const openInLisbon = async () => {
      (await waitFor(() => $('[data-onboarding="skip"]'))).click();
      (await waitFor(() => $('[data-open-module="com.zelvo.agenda"]'))).click();
      await waitFor(() => q('.agenda'));
      await idle();
      if (q('[data-agenda="zone"]').value !== 'Europe/Lisbon') {
        await pick(q('[data-agenda="zone"]'), 'Europe/Lisbon');
        await waitFor(() => q('[data-agenda="zone"]').value === 'Europe/Lisbon' && q('.agenda').dataset.agendaBusy === '');
      }
    };
    const titlesOn = (date) => all(`[data-day="${date}"] [data-title]`).map((item) => item.dataset.title);
    const week = (from) => Object.fromEntries(all('[data-day]').filter((day) => day.dataset.day >= from)
      .map((day) => [day.dataset.day, [...day.querySelectorAll('[data-title]')].map((item) => item.dataset.title)])
      .filter(([, titles]) => titles.length > 0));
)";

constexpr std::string_view open_and_make_series = R"(
    await openInLisbon();
    await goTo('2027-03-01');
    q('[data-agenda="new-event"]').click();
    const editor = await waitFor(() => $('.agenda-editor'));
    await type(editor.querySelector('[data-event="title"]'), 'Ginásio');
    await type(editor.querySelector('[data-event="start-date"]'), '2027-03-01');
    await type(editor.querySelector('[data-event="start-time"]'), '18:00');
    await type(editor.querySelector('[data-event="end-date"]'), '2027-03-01');
    await type(editor.querySelector('[data-event="end-time"]'), '19:00');
    await pick(editor.querySelector('[data-event="repeat"]'), 'weekly');
    await pick(await waitFor(() => editor.querySelector('[data-event="repeat-end"]')), 'count');
    await type(await waitFor(() => editor.querySelector('[data-event="count"]')), '4');
    editor.querySelector('[data-event="save"]').click();
    await waitFor(() => !$('.agenda-editor') && titlesOn('2027-03-01').length > 0);
    return { mode: q('[data-agenda-mode]').dataset.agendaMode, shown: week('2027-03-01') };)";

// Where the series' first occurrence stands in the week's hour grid, in hours from midnight.
constexpr std::string_view week_hours = R"(
    const day = q('[data-day="2027-03-01"]');
    const area = day.querySelector('.agenda-hour-area');
    const item = day.querySelector('[data-title="Ginásio"]');
    item.scrollIntoView({ block: 'center' });
    await frame();
    const grid = area.getBoundingClientRect();
    const box = item.getBoundingClientRect();
    const hour = grid.height / 24;
    return { hours: all('[data-hour]').length, from: (box.top - grid.top) / hour, length: box.height / hour };)";

// The appointment dialog opened over the meetings (a long page now), whose button to create one
// is disabled: every control of the page under the dialog is hidden by it, its zone choice ends
// inside it, and a refused save (no title) shows inside it while the dialog and its buttons stay
// where they were, and on the page's error line, in sight at the page's end.
constexpr std::string_view dialog_in_place = R"(
    await idle();
    q('[data-meeting="create"]').scrollIntoView({ block: 'center' });
    q('[data-agenda="new-event"]').click();
    const editor = await waitFor(() => $('.agenda-editor'));
    await frame();
    const box = editor.getBoundingClientRect();
    const inside = (x, y) => x > box.left && x < box.right && y > box.top && y < box.bottom;
    const showingThrough = [...document.querySelectorAll('button, input, select')].filter((control) => {
      if (editor.contains(control)) return false;
      const at = control.getBoundingClientRect();
      const x = at.left + at.width / 2;
      const y = at.top + at.height / 2;
      return at.width > 0 && inside(x, y) && !editor.contains(document.elementFromPoint(x, y));
    }).map((control) => control.dataset.meeting ?? control.dataset.agenda ?? control.textContent);
    const zone = editor.querySelector('[data-event="zone"]').getBoundingClientRect();
    const save = () => editor.querySelector('[data-event="save"]').getBoundingClientRect().top;
    const before = { top: box.top, save: save() };
    editor.querySelector('[data-event="save"]').click();
    const refusal = await waitFor(() => editor.querySelector('[role="alert"]'));
    await frame();
    const after = { top: editor.getBoundingClientRect().top, save: save() };
    // The page's own line says it too, in sight with the page scrolled to its end.
    const main = $('.shell-main');
    main.scrollTop = main.scrollHeight;
    await frame();
    const pageLine = q('.workspace > [role="alert"]');
    const line = pageLine.getBoundingClientRect();
    const below = $('.tabbar').getBoundingClientRect().bottom;
    const pageSays = line.top >= below - 1 && line.bottom <= innerHeight ? pageLine.textContent : null;
    const result = { showingThrough, zoneOut: Math.max(0, zone.right - box.right), widerThanShown: editor.scrollWidth - editor.clientWidth,
                     refusal: refusal.textContent, pageSays, moved: after.top - before.top, saveMoved: after.save - before.save };
    editor.querySelector('[data-event="cancel"]').click();
    await waitFor(() => !$('.agenda-editor'));
    return result;)";

constexpr std::string_view delete_one = R"(
    await waitFor(() => innerWidth <= 1024 && innerHeight <= 700);
    await goTo('2027-03-08');
    (await waitFor(() => q('[data-day="2027-03-08"] [data-title="Ginásio"]'))).click();
    await waitFor(() => q('.agenda-chosen'));
    // The page brings the details into sight once they are drawn, which a busy machine delays.
    const inSight = () => {
      const shown = q('.agenda-chosen').getBoundingClientRect();
      return shown.top >= $('.tabbar').getBoundingClientRect().bottom - 1 && shown.bottom <= innerHeight;
    };
    const detailsInSight = await waitFor(inSight, 5000).then(() => true, () => false);
    (await waitFor(() => q('[data-agenda="delete-event"]:not([disabled])'))).click();
    const dialog = await waitFor(() => $('.agenda-delete'));
    const scopes = [...dialog.querySelectorAll('[data-scope]')].map((choice) => choice.dataset.scope);
    dialog.querySelector('[data-scope="this_occurrence"]').click();
    dialog.querySelector('[data-agenda="confirm-delete"]').click();
    await waitFor(() => !$('.agenda-delete') && titlesOn('2027-03-08').length === 0 && q('.agenda').dataset.agendaBusy === '');
    const after = titlesOn('2027-03-08');
    await goTo('2027-03-15');
    const next = titlesOn('2027-03-15');
    await goTo('2027-03-22');
    const last = titlesOn('2027-03-22');
    await goTo('2027-03-29');
    return { scopes, after, next, last, beyond: titlesOn('2027-03-29'), detailsInSight };)";

constexpr std::string_view import_calendar = R"(
    await goTo('2027-03-08');
    q('[data-agenda="import-calendar"]').click();
    const dialog = await waitFor(() => $('.agenda-import'));
    const candidates = [...dialog.querySelectorAll('[data-candidate]')].map((item) => [item.dataset.candidate, item.dataset.action]);
    dialog.querySelector('[data-agenda="confirm-import"]').click();
    await waitFor(() => !$('.agenda-import') && titlesOn('2027-03-10').length > 0 && titlesOn('2027-03-11').length > 0);
    return { candidates, shown: week('2027-03-08') };)";

constexpr std::string_view export_calendar = R"(
    await idle();
    q('[data-agenda="export-calendar"]').click();
    const dialog = await waitFor(() => $('.plan-dialog'));
    const items = [...dialog.querySelectorAll('.plan-label')].map((item) => item.textContent);
    const blocked = [...dialog.querySelectorAll('.plan-blocked')].map((item) => item.textContent);
    (await waitFor(() => $('.plan-dialog [data-plan="confirm"]:not([disabled])'))).click();
    const report = await waitFor(() => q('[data-agenda="export-report"]'));
    return { items, blocked, outcomes: [...report.querySelectorAll('[data-outcome]')].map((item) => item.dataset.outcome) };)";

constexpr std::string_view plan_meeting = R"(
    await idle();
    await type(q('[data-meeting="title"]'), 'Jantar');
    (await waitFor(() => q('[data-meeting="create"]:not([disabled])'))).click();
    const meeting = await waitFor(() => q('[data-meeting-detail="Jantar"]'));
    for (const name of ['Ana', 'Rui']) {
      await type(q('[data-meeting="person"]'), name);
      (await waitFor(() => q('[data-meeting="add-person"]:not([disabled])'))).click();
      await waitFor(() => q(`[data-person="${name}"]`) && q('.agenda').dataset.agendaBusy === '');
    }
    for (const date of ['2027-03-17', '2027-03-18']) {
      await type(q('[data-meeting="date"]'), date);
      await type(q('[data-meeting="date-start"]'), '19:00');
      await type(q('[data-meeting="date-end"]'), '21:00');
      await waitFor(() => !q('[data-meeting="add-date"]').disabled);
      q('[data-meeting="add-date"]').click();
      await waitFor(() => q(`[data-option="${date}"]`) && q('.agenda').dataset.agendaBusy === '');
    }
    const votes = [['2027-03-17', 'Ana', 'available'], ['2027-03-17', 'Rui', 'unavailable'],
                   ['2027-03-18', 'Ana', 'available'], ['2027-03-18', 'Rui', 'if_needed']];
    for (const [date, name, answer] of votes) {
      const tally = () => q(`[data-option="${date}"] .agenda-tally`)?.textContent;
      const before = tally();
      await pick(q(`[data-option="${date}"] [data-vote="${name}"]`), answer);
      await waitFor(() => tally() !== before && q('.agenda').dataset.agendaBusy === '');
    }
    const tallies = Object.fromEntries(all('[data-option]').map((option) =>
      [option.dataset.option, option.querySelector('.agenda-tally').dataset.complete]));
    (await waitFor(() => q('[data-option="2027-03-18"] [data-meeting="choose-date"]:not([disabled])'))).click();
    await waitFor(() => q('[data-option="2027-03-18"]').dataset.chosen === 'true' && q('.agenda').dataset.agendaBusy === '');
    meeting.scrollIntoView();
    // A date's time and the first person's answer stand apart.
    const option = q('[data-option="2027-03-17"]');
    const gap = option.querySelector('label').getBoundingClientRect().left - option.querySelector('strong').getBoundingClientRect().right;
    return { tallies, gap, people: all('[data-person]').map((person) => person.dataset.person) };)";

// Ana's phone session: the link drawn as a QR code, the device admitted with the code, what the
// phone sees, and the session closed.
constexpr std::string_view phone_session = R"(
    await idle();
    const ana = all('[data-session="participant"] option').find((option) => option.textContent === 'Ana').value;
    await pick(q('[data-session="participant"]'), ana);
    await type(q('[data-session="address"]'), '192.168.1.20');
    (await waitFor(() => q('[data-session="open"]:not([disabled])'))).click();
    const code = (await waitFor(() => q('[data-session-code]'))).dataset.sessionCode;
    const qr = q('.qr-code path').getAttribute('d').length > 0;
    await type(q('[data-session="phone-code"]'), code);
    await type(q('[data-session="device"]'), 'Telemóvel da Ana');
    (await waitFor(() => q('[data-session="admit"]:not([disabled])'))).click();
    (await waitFor(() => q('[data-session="phone-view"]:not([disabled])'))).click();
    const seen = await waitFor(() => q('.agenda-phone-view'));
    const phone = seen.textContent;
    const presence = await waitFor(() => q('[data-presence="Ana"]')?.textContent);
    (await waitFor(() => q('[data-session="close"]:not([disabled])'))).click();
    await waitFor(() => !q('[data-session="close"]') && q('.agenda').dataset.agendaBusy === '');
    return { qr, phone, presence, closed: !q('.agenda-offer') };)";

constexpr std::string_view meeting_appointment = R"(
    await goTo('2027-03-18');
    await waitFor(() => titlesOn('2027-03-18').includes('Jantar'));
    return { shown: week('2027-03-15') };)";

// A new appointment whose start date gets the keyboard: the page is opened in Lisbon's zone on
// April 2027 and the editor's start date field is given the focus, its text chosen.
constexpr std::string_view open_editor_on_start_date = R"(
    await openInLisbon();
    await goTo('2027-04-01');
    q('[data-agenda="new-event"]').click();
    const editor = await waitFor(() => $('.agenda-editor'));
    await type(editor.querySelector('[data-event="title"]'), 'Dentista');
    const start = editor.querySelector('[data-event="start-date"]');
    start.focus();
    start.select();
    return { placeholder: start.placeholder, focused: document.activeElement?.dataset.event ?? null };)";

// What the editor's date and time fields show, and which one has the keyboard.
constexpr std::string_view editor_fields = R"(
    await frame();
    const editor = $('.agenda-editor');
    const value = (name) => editor.querySelector(`[data-event="${name}"]`).value;
    const line = editor.querySelector('[data-event="start-date"]').parentElement.querySelector('.field-line');
    return { startDate: value('start-date'), startTime: value('start-time'), endDate: value('end-date'), endTime: value('end-time'),
             focused: document.activeElement?.dataset.event ?? null, line: line?.textContent ?? null };)";

constexpr std::string_view save_and_find = R"(
    $('.agenda-editor [data-event="save"]').click();
    await waitFor(() => !$('.agenda-editor'));
    await goTo('2027-04-05');
    await waitFor(() => titlesOn('2027-04-05').includes('Dentista'));
    return { shown: week('2027-04-05'),
             occurrences: all('[data-day="2027-04-05"] [data-occurrence]').map((item) => item.dataset.occurrence.replace(/^[^@]*@/, '')) };)";

// An appointment seventeen minutes from now whose reminder, a quarter of an hour before, falls
// due one to two minutes on; saved, and another page (focus) shown at once, long before then.
constexpr std::string_view remind_then_leave = R"(
    await openInLisbon();
    const lisbon = (ms) => Object.fromEntries(new Intl.DateTimeFormat('en-GB', { timeZone: 'Europe/Lisbon', hourCycle: 'h23',
      year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' })
      .formatToParts(new Date(ms)).map((part) => [part.type, part.value]));
    const at = (ms) => { const p = lisbon(ms); return { date: `${p.year}-${p.month}-${p.day}`, time: `${p.hour}:${p.minute}` }; };
    const start = at(Date.now() + 17 * 60_000);
    const end = at(Date.now() + 47 * 60_000);
    q('[data-agenda="new-event"]').click();
    const editor = await waitFor(() => $('.agenda-editor'));
    await type(editor.querySelector('[data-event="title"]'), 'Consulta marcada');
    await type(editor.querySelector('[data-event="start-date"]'), start.date);
    await type(editor.querySelector('[data-event="start-time"]'), start.time);
    await type(editor.querySelector('[data-event="end-date"]'), end.date);
    await type(editor.querySelector('[data-event="end-time"]'), end.time);
    editor.querySelector('[data-event="add-reminder"]').click();
    await waitFor(() => editor.querySelector('[data-event="reminder"]'));
    editor.querySelector('[data-event="save"]').click();
    await waitFor(() => !$('.agenda-editor'));
    $('[data-tab-id="home"] .tab-title').click();
    (await waitFor(() => $('[data-open-module="com.zelvo.focus"]'))).click();
    await waitFor(() => $('[data-tab-panel="com.zelvo.focus"]:not([hidden])'));
    return { shown: $('[data-tab-panel="com.zelvo.agenda"]').hidden ? 'focus' : 'agenda' };)";

// The shell's notice of the reminder, once the backend's sweep of the minute found it.
constexpr std::string_view notice_said = R"(
    const notice = () => [...document.querySelectorAll('.toast')].find((toast) => toast.textContent.includes('Consulta marcada'));
    const said = await waitFor(() => notice(), 20000).catch(() => null);
    return { said: said?.querySelector('.toast-text').textContent ?? null, lasting: said?.dataset.lasting ?? null };)";

// The agenda's tab (restored after a start) shown again, and the reminders it lists.
constexpr std::string_view reminders_on_agenda = R"(
    // Asked until the shell, which may still be restoring its tabs, shows it.
    await waitFor(() => {
      $('[data-tab-id="com.zelvo.agenda"] .tab-title')?.click();
      return $('[data-tab-panel="com.zelvo.agenda"]:not([hidden]) .agenda-reminders');
    });
    const listed = () => all('[data-reminder-due], [data-reminder-missed]').map((item) => item.dataset.reminderDue ?? item.dataset.reminderMissed);
    await waitFor(() => listed().length > 0, 20000).catch(() => null);
    q('.agenda-reminders').scrollIntoView({ block: 'center' });
    await frame();
    return { listed: listed() };)";

constexpr std::string_view dismiss_reminder = R"(
    q('[data-reminder-due="Consulta marcada"] [data-reminder="dismiss"]').click();
    await waitFor(() => !q('[data-reminder-due]') && q('.agenda').dataset.agendaBusy === '');
    return { listed: all('[data-reminder-due]').length };)";

class ZelvoAgendaPage : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(exports);
        std::ofstream(calendar, std::ios::binary) << calendar_text;
        // The file dialog answers the calendar file, then the folder dialog the export folder.
        start_answering({calendar, exports});
    }

    const TempDir files;
    const fs::path calendar = files / "março.ics";
    const fs::path exports = files / "Exportações";
};

TEST_F(ZelvoAgendaPage, KeepsASeriesImportsAndExportsCalendarsAndSchedulesAMeeting) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(page_helpers, body, "zelvo-agenda-failure.png");
    };

    // The weekly series on Mondays, four times, in the week view.
    const Json series = step(open_and_make_series);
    ASSERT_FALSE(series.contains("error")) << series.dump(2);
    EXPECT_EQ(series["mode"], "week");
    EXPECT_EQ(series["shown"], (Json{{"2027-03-01", {"Ginásio"}}}));
    const Json hours = step(week_hours);
    ASSERT_FALSE(hours.contains("error")) << hours.dump(2);
    EXPECT_EQ(hours["hours"], 24);
    EXPECT_NEAR(hours["from"].get<double>(), 18.0, 0.05) << "the 18:00 appointment is not at its hour";
    EXPECT_NEAR(hours["length"].get<double>(), 1.0, 0.05) << "the hour-long appointment is not an hour tall";
    run->photograph("zelvo-agenda-week.png");

    // One occurrence goes; the next week's stays. Clicked in a window of a small laptop's screen,
    // its details open in sight.
    ASSERT_FALSE(window_id().empty()) << "no window named Zelvo";
    const auto [width, height] = window_size();
    resize_window(1024, 700);
    const Json deleted = step(delete_one);
    resize_window(width, height);
    ASSERT_FALSE(deleted.contains("error")) << deleted.dump(2);
    EXPECT_EQ(deleted["detailsInSight"], true) << "the appointment's details opened out of sight";
    EXPECT_EQ(deleted["scopes"], (Json{"this_occurrence", "whole_series"}));
    EXPECT_EQ(deleted["after"], Json::array());
    EXPECT_EQ(deleted["next"], Json{"Ginásio"});
    // Four times: the fourth Monday is the last.
    EXPECT_EQ(deleted["last"], Json{"Ginásio"});
    EXPECT_EQ(deleted["beyond"], Json::array());

    // Both appointments of the file are previewed as new and then shown on their days.
    const Json imported = step(import_calendar);
    ASSERT_FALSE(imported.contains("error")) << imported.dump(2);
    EXPECT_EQ(imported["candidates"],
              Json::array({Json::array({"Consulta", "add"}), Json::array({"Feriado local", "add"})}));
    EXPECT_EQ(imported["shown"], (Json{{"2027-03-10", {"Consulta"}}, {"2027-03-11", {"Feriado local"}}}));

    // The plan names one calendar file, which lands in the folder.
    const Json exported = step(export_calendar);
    ASSERT_FALSE(exported.contains("error")) << exported.dump(2);
    ASSERT_EQ(exported["items"].size(), 1U) << exported.dump(2);
    EXPECT_TRUE(exported["items"][0].get<std::string>().ends_with(".ics")) << exported.dump(2);
    EXPECT_EQ(exported["blocked"], Json::array());
    EXPECT_EQ(exported["outcomes"], Json{"done"});
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(exports)) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1U);
    EXPECT_EQ(written[0].extension(), ".ics");
    const std::string text = read_text(written[0]);
    EXPECT_NE(text.find("SUMMARY:Ginásio"), std::string::npos) << text;
    EXPECT_NE(text.find("SUMMARY:Consulta"), std::string::npos) << text;

    // Everyone answered both dates; the chosen one becomes an appointment.
    const Json planned = step(plan_meeting);
    ASSERT_FALSE(planned.contains("error")) << planned.dump(2);
    EXPECT_EQ(planned["people"], (Json{"Ana", "Rui"}));
    EXPECT_EQ(planned["tallies"], (Json{{"2027-03-17", "true"}, {"2027-03-18", "true"}}));
    EXPECT_GE(planned["gap"].get<double>(), 4) << "a date's time runs into the name after it";
    run->photograph("zelvo-agenda-meeting.png");

    const Json dialog = step(dialog_in_place);
    ASSERT_FALSE(dialog.contains("error")) << dialog.dump(2);
    EXPECT_EQ(dialog["showingThrough"], Json::array()) << "controls of the page drawn over the dialog";
    EXPECT_EQ(dialog["zoneOut"], 0) << "the zone choice is cut at the dialog's edge";
    EXPECT_LE(dialog["widerThanShown"].get<double>(), 0) << "the dialog's fields are wider than the dialog";
    EXPECT_FALSE(dialog["refusal"].get<std::string>().empty());
    EXPECT_EQ(dialog["pageSays"], dialog["refusal"]) << "the page's error line is out of sight";
    EXPECT_EQ(dialog["moved"], 0) << "the dialog moved when its refusal came";
    EXPECT_EQ(dialog["saveMoved"], 0) << "the dialog's buttons moved when its refusal came";

    const Json session = step(phone_session);
    ASSERT_FALSE(session.contains("error")) << session.dump(2);
    EXPECT_TRUE(session["qr"]);
    EXPECT_NE(session["phone"].get<std::string>().find("Jantar"), std::string::npos) << session.dump(2);
    EXPECT_FALSE(session["presence"].get<std::string>().empty());
    EXPECT_TRUE(session["closed"]);

    const Json scheduled = step(meeting_appointment);
    ASSERT_FALSE(scheduled.contains("error")) << scheduled.dump(2);
    EXPECT_EQ(scheduled["shown"], (Json{{"2027-03-15", {"Ginásio"}}, {"2027-03-18", {"Jantar"}}}));

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// A person types the dates and times of an appointment in Portuguese with the keyboard: a day
// that does not exist is said beside its field, Tab goes from field to field, the end follows
// the start, and the appointment lands on the day typed.
TEST_F(ZelvoAgendaPage, TakesAnAppointmentsDatesTypedInPortugueseWithTheKeyboard) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(page_helpers, body, "zelvo-agenda-typed-failure.png");
    };
    // Keys pressed together (a chord), then text typed a key at a time, as a person does.
    const auto keys = [&](std::string_view chord, std::string_view text = {}) {
        if (!chord.empty()) {
            ASSERT_TRUE(run->session.press(chord).has_value()) << chord;
        }
        if (!text.empty()) {
            ASSERT_TRUE(run->session.type(text).has_value()) << text;
        }
    };

    const Json opened = step(open_editor_on_start_date);
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["placeholder"], "31/12/2026");
    EXPECT_EQ(opened["focused"], "start-date");

    // The last day of April is the 30th: the field says so once Tab has left it.
    ASSERT_NO_FATAL_FAILURE(keys({}, "31/04/2027"));
    ASSERT_NO_FATAL_FAILURE(keys("Tab"));
    const Json unreal = step(editor_fields);
    ASSERT_FALSE(unreal.contains("error")) << unreal.dump(2);
    EXPECT_EQ(unreal["startDate"], "31/04/2027");
    EXPECT_EQ(unreal["line"], "Não existe o dia 31/04/2027. Escreve a data na forma 31/12/2026.");
    EXPECT_EQ(unreal["focused"], "start-time");
    run->photograph("zelvo-agenda-date-that-does-not-exist.png");

    // Back to the date, typed again; the time after it; the end moves with the start.
    ASSERT_NO_FATAL_FAILURE(keys("Shift+Tab"));
    ASSERT_NO_FATAL_FAILURE(keys("Control+a", "5/4/2027"));
    ASSERT_NO_FATAL_FAILURE(keys("Tab"));
    ASSERT_NO_FATAL_FAILURE(keys("Control+a", "10:30"));
    ASSERT_NO_FATAL_FAILURE(keys("Tab"));
    const Json typed = step(editor_fields);
    ASSERT_FALSE(typed.contains("error")) << typed.dump(2);
    EXPECT_EQ(typed, (Json{{"startDate", "05/04/2027"},
                           {"startTime", "10:30"},
                           {"endDate", "05/04/2027"},
                           {"endTime", "11:30"},
                           {"line", nullptr},
                           {"focused", "end-date"}}));
    run->photograph("zelvo-agenda-typed-dates.png");

    const Json saved = step(save_and_find);
    ASSERT_FALSE(saved.contains("error")) << saved.dump(2);
    EXPECT_EQ(saved["shown"], (Json{{"2027-04-05", {"Dentista"}}}));
    EXPECT_EQ(saved["occurrences"], Json{"2027-04-05T10:30"});

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// A reminder that falls due while another page is shown is said by the shell in a notice that
// stays, listed on the agenda when the person comes back, kept there through the agenda's next
// sweeps and after the hub starts again, until it is dismissed.
TEST_F(ZelvoAgendaPage, KeepsAReminderDueWhileAnotherPageShowsUntilItIsAnswered) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(page_helpers, body, "zelvo-agenda-reminder-failure.png");
    };
    const Json left = step(remind_then_leave);
    ASSERT_FALSE(left.contains("error")) << left.dump(2);
    ASSERT_EQ(left["shown"], "focus");

    // Due within two minutes; the backend sweeps once a minute.
    Json notice;
    for (int tries = 0; tries < 12 && (notice.is_null() || notice["said"].is_null()); ++tries) {
        notice = step(notice_said);
        ASSERT_FALSE(notice.contains("error")) << notice.dump(2);
    }
    EXPECT_NE(notice["said"], nullptr) << "no notice of the reminder while the focus page was shown";
    EXPECT_EQ(notice["lasting"], "true") << notice.dump(2);
    run->photograph("zelvo-agenda-reminder-notice.png");

    const Json back = step(reminders_on_agenda);
    ASSERT_FALSE(back.contains("error")) << back.dump(2);
    EXPECT_EQ(back["listed"], Json{"Consulta marcada"}) << "the reminder is not on the agenda on return";
    run->photograph("zelvo-agenda-reminder-on-return.png");

    ASSERT_EQ(run->close(), 0) << read_text(home.log());
    ASSERT_NO_FATAL_FAILURE(start());
    const Json restarted = step(reminders_on_agenda);
    ASSERT_FALSE(restarted.contains("error")) << restarted.dump(2);
    EXPECT_EQ(restarted["listed"], Json{"Consulta marcada"}) << "the unanswered reminder is gone after a restart";
    run->photograph("zelvo-agenda-reminder-after-restart.png");

    const Json dismissed = step(dismiss_reminder);
    ASSERT_FALSE(dismissed.contains("error")) << dismissed.dump(2);
    EXPECT_EQ(dismissed["listed"], 0);
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
