// The link page in zelvo's own window, as a new user pairs a phone: the receive folder chosen
// through the dialog, a session for files opened with its pairing link, code and fingerprint
// read on the page, a device paired by its code and remembered, two files picked and offered
// to it with the offer's review line, the device revoked and the session closed and listed as
// closed. Through the link's test face (ZELVO_SIM_LINK_RECEIVED) a file is listed as received,
// planned for saving, saved, and its bytes found in the receive folder. The open session and
// the overview are photographed, and the open session checked by axe-core.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

const std::string page_helpers = tab_helpers("com.zelvo.link", R"([data-link="busy"])");

// Opening the tab reads the overview: no session, and the file the test face put in.
constexpr std::string_view open_page = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.link"]'))).click();
    await waitFor(() => q('[data-link="no-sessions"]') || failure());
    if (failure()) throw new Error(failure().textContent);
    await idle();
    return { about: q('[data-link="about"]').textContent, received: all('[data-link-received]').map((file) => file.dataset.linkReceived),
             transfers: q('[data-link="no-transfers"]') !== null, payloads: q('[data-link="no-payloads"]') !== null };)";

constexpr std::string_view choose_destination = R"(
    await press('[data-link="choose-destination"]');
    const shown = await waitFor(() => q('[data-link="destination"][data-chosen="yes"]'));
    return { text: shown.textContent };)";

constexpr std::string_view open_session = R"(
    await press('[data-link="open-transfer"]');
    const opened = await waitFor(() => q('[data-link-opened]'));
    const thisMachineOnly = q('[data-pairing="this-machine-only"]')?.textContent ?? null;
    if (thisMachineOnly !== null) return { thisMachineOnly, pairing: !!q('[data-link="pair-code"]') || !!q('.qr-code') };
    return { payload: q('[data-link="payload"]').textContent, code: q('[data-link="code"]').dataset.code,
             fingerprint: q('[data-link="fingerprint"]').textContent, consent: q('[data-link="consent"]').textContent,
             trustStep: q('[data-link="trust-step"]').textContent, qr: q('.qr-code path').getAttribute('d').length > 0,
             sessions: all('[data-link-session]').length, thisMachineOnly };)";

// The code the session shows is the one the phone would show back.
constexpr std::string_view pair_on_page = R"(
    enter(q('[data-link="pair-code"]'), q('[data-link="code"]').dataset.code);
    enter(q('[data-link="pair-name"]'), 'Telemóvel da Ana');
    await press('[data-link="pair"]');
    await waitFor(() => q('[data-link-device="Telemóvel da Ana"]'));)";

// Where the page's link names this computer alone, no phone can open it and the page shows no
// code to pair with: the phone's side is played by the link's own commands. The page's session is
// closed, another opened and paired with its code, and the page reads the link again.
constexpr std::string_view pair_through_the_link = R"(
    const call = (cmd, args) => new Promise((resolve, reject) => {
      const id = 3e9 + Math.floor(Math.random() * 1e6);
      const settle = (event) => {
        const settlement = JSON.parse(event.detail);
        if (settlement.id !== id) return;
        document.removeEventListener('zelvo:ipc-settle', settle);
        if (settlement.ok) resolve(settlement.value);
        else reject(new Error(JSON.stringify(settlement.value)));
      };
      document.addEventListener('zelvo:ipc-settle', settle);
      document.dispatchEvent(new CustomEvent('zelvo:ipc-call', { detail: JSON.stringify({ id, cmd, args }) }));
    });
    await press('[data-link="close-session"]');
    await waitFor(() => q('[data-link-closed]'));
    const opened = await call('zelvo_link_open_session', { request: { scope: 'transfer' } });
    await call('zelvo_link_pair_device', { request: { sessionId: opened.sessionId, code: opened.code, displayName: 'Telemóvel da Ana' } });
    await press('[data-link="refresh"]');
    await waitFor(() => q('[data-link-device="Telemóvel da Ana"]'));)";

constexpr std::string_view remember = R"(
    await press('[data-link-device="Telemóvel da Ana"] [data-link="remember"]');
    await waitFor(() => q('[data-link-trusted="Telemóvel da Ana"]'));
    return { remembered: q('[data-link-device="Telemóvel da Ana"] [data-link="remembered"]') !== null,
             trusted: all('[data-link-trusted]').map((each) => each.dataset.linkTrusted) };)";

constexpr std::string_view offer_files = R"(
    (await waitFor(() => q('.link-offers .chooser button'))).click();
    await waitFor(() => q('[data-link="offer"]:not([disabled])') || q('.link-offers [role="alert"]'));
    await press('[data-link="offer"]');
    const review = await waitFor(() => q('[data-link="review"]'));
    const offer = q('[data-link-offer]');
    return { review: review.textContent, state: offer.dataset.state, text: offer.textContent };)";

constexpr std::string_view revoke_and_close = R"(
    await press('[data-link-device="Telemóvel da Ana"] [data-link="revoke"]');
    const revoked = await waitFor(() => !q('[data-link-device="Telemóvel da Ana"]'));
    await press('[data-link="close-session"]');
    const closed = await waitFor(() => q('[data-link-closed]'));
    return { revoked, closed: closed.textContent, open: all('[data-link-session]').length, opened: q('[data-link-opened]') !== null };)";

constexpr std::string_view save_received = R"(
    q('.link-received tbody input[type="checkbox"]').click();
    await press('[data-link="plan-save"]');
    const dialog = await waitFor(() => $('.plan-dialog') || failure());
    if (!dialog.classList.contains('plan-dialog')) throw new Error(dialog.textContent);
    const items = planItemsOf(dialog);
    (await waitFor(() => $('.plan-dialog [data-plan="confirm"]:not([disabled])'))).click();
    await waitFor(() => !$('.plan-dialog') || $('.plan-dialog [role="alert"]'));
    if ($('.plan-dialog')) throw new Error($('.plan-dialog [role="alert"]').textContent);
    await idle();
    return { items };)";

// The texts the link and the shell give the page, left out of the language check.
constexpr std::string_view link_theirs =
    ".page-header-titles, .module-note, .toast-text, .link-sessions .workspace-note, [data-link=\"consent\"], "
    "[data-link=\"trust-step\"], .link-guarantees, [data-link=\"honest\"], .link-trusted .workspace-note, "
    "[data-link=\"review\"], [data-link-offer], [data-link-device], [data-link-trusted] strong, [data-link-received], "
    ".link-verbs, [data-link=\"control-notice\"], .link-control .workspace-note + .workspace-note, .chooser-state, "
    "code, select, .error-text";

class ZelvoLinkPage : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(received_folder);
        write_text(first, "primeiro ficheiro\n");
        write_text(second, "segundo ficheiro\n");
        write_text(arrived, std::string(report));
        // The folder dialog answers the receive folder, then the file dialog the two files.
        start_answering({received_folder, first.string() + "\t" + second.string()},
                        {{"ZELVO_SIM_LINK_RECEIVED", arrived.string()}});
    }

    static constexpr std::string_view report = "o relatório que o telemóvel enviou\n";
    const TempDir files;
    const TempDir phone;
    const fs::path received_folder = files / "Recebidos";
    const fs::path first = files / "notas.txt";
    const fs::path second = files / "lista.txt";
    const fs::path arrived = phone / "relatorio.txt";
};

TEST_F(ZelvoLinkPage, PairsADeviceOffersFilesAndSavesWhatWasReceived) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(page_helpers, body, "zelvo-link-failure.png");
    };

    const Json opened = step(open_page);
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["received"], Json{"relatorio.txt"});
    EXPECT_TRUE(opened["transfers"]);
    EXPECT_TRUE(opened["payloads"]);
    run->photograph("zelvo-link-overview.png");

    const Json destination = step(choose_destination);
    ASSERT_FALSE(destination.contains("error")) << destination.dump(2);
    EXPECT_NE(destination["text"].get<std::string>().find("Recebidos"), std::string::npos) << destination.dump(2);
    EXPECT_EQ(destination["text"].get<std::string>().find(files.path().string()), std::string::npos) << "no path shown";

    // The fingerprint shown is the pairing link's, in groups of four.
    const Json session = step(open_session);
    ASSERT_FALSE(session.contains("error")) << session.dump(2);
    // A link naming this computer's own address alone is one no phone can open: the page says
    // so and shows neither its code nor its pairing fields.
    const bool phone_can_open = session["thisMachineOnly"].is_null();
    if (!phone_can_open) {
        EXPECT_NE(session["thisMachineOnly"].get<std::string>().find("127.0.0.1"), std::string::npos)
            << session.dump(2);
        EXPECT_EQ(session["pairing"], false) << session.dump(2);
    } else {
        const std::string payload = session["payload"];
        const std::string readable = session["fingerprint"];
        std::smatch found;
        ASSERT_TRUE(std::regex_search(payload, found, std::regex("&f=([0-9a-f]{64})$"))) << payload;
        EXPECT_TRUE(std::regex_match(readable, std::regex("([0-9a-f]{4} ){15}[0-9a-f]{4}"))) << readable;
        EXPECT_EQ(std::regex_replace(readable, std::regex(" "), ""), found[1].str());
        EXPECT_NE(payload.find("c=" + session["code"].get<std::string>()), std::string::npos) << payload;
        EXPECT_TRUE(session["qr"]);
        EXPECT_FALSE(session["consent"].get<std::string>().empty());
        EXPECT_FALSE(session["trustStep"].get<std::string>().empty());
        EXPECT_EQ(session["sessions"], 1);
    }
    run->photograph("zelvo-link-session.png");
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    const Json paired =
        step(std::string(phone_can_open ? pair_on_page : pair_through_the_link) + std::string(remember));
    ASSERT_FALSE(paired.contains("error")) << paired.dump(2);
    EXPECT_TRUE(paired["remembered"]);
    EXPECT_EQ(paired["trusted"], Json{"Telemóvel da Ana"});

    const Json offered = step(offer_files);
    ASSERT_FALSE(offered.contains("error")) << offered.dump(2);
    EXPECT_FALSE(offered["review"].get<std::string>().empty());
    EXPECT_EQ(offered["state"], "offered");
    EXPECT_NE(offered["text"].get<std::string>().find("notas.txt"), std::string::npos) << offered.dump(2);
    EXPECT_NE(offered["text"].get<std::string>().find("lista.txt"), std::string::npos) << offered.dump(2);

    const Json closed = step(revoke_and_close);
    ASSERT_FALSE(closed.contains("error")) << closed.dump(2);
    EXPECT_EQ(closed["open"], 0);
    EXPECT_FALSE(closed["opened"]);
    EXPECT_NE(closed["closed"].get<std::string>().find("Sessão fechada."), std::string::npos) << closed.dump(2);

    const Json saved = step(save_received);
    ASSERT_FALSE(saved.contains("error")) << saved.dump(2);
    EXPECT_EQ(saved["items"].size(), 1U) << saved.dump(2);
    EXPECT_EQ(read_text(received_folder / "relatorio.txt"), report);

    // Our texts read in one language, in Portuguese and then in English.
    const std::string to_english = english_on_tab("com.zelvo.link") + R"(
    await waitFor(() => q('[data-link="refresh"]')?.textContent === 'Read again');
    await idle();
    return {};)";
    ASSERT_NO_FATAL_FAILURE(expect_one_language_each(step, link_theirs, to_english, 30));

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
