// Sessions and pairing over a session hub on a clock the test moves: the limit of eight, what
// an opened session shows (its fingerprint checked against the openssl program), the drop of
// idle sessions with their tickets, the pairing refusals, the names, closing and the exit.
#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "link_fixture.hpp"
#include "support/program_run.hpp"

namespace zelvo::apps::link {
namespace {

using testing::connection_failed;
using testing::LinkStateTest;
using testing::refusal;

// SHA-256 of the certificate as `openssl x509 -fingerprint` gives it, lower case, no colons.
std::string openssl_fingerprint(const transport::TransportCertificate& certificate,
                                const std::filesystem::path& folder) {
    // The certificate travels through a DER file, so the expected fingerprint comes from a
    // separate program and not from the code under test.
    const auto path = folder / "session.der";
    const auto der = certificate.certificate_der();
    zelvo::testing::write_text(path, std::string(der.begin(), der.end()));
    const auto result = zelvo::testing::run_program(
        {"openssl", "x509", "-inform", "DER", "-noout", "-fingerprint", "-sha256", "-in", path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    // openssl prints a label, '=' and colon-separated pairs, so "...=AB:CD" and a line end become
    // "abcd". Without an '=' find gives npos, adding 1 wraps to 0, and the whole output is kept,
    // which then fails the comparison with its text in view.
    std::string fingerprint = result.standard_output.substr(result.standard_output.find('=') + 1);
    std::erase_if(fingerprint, [](char c) { return c == ':' || c == '\n'; });
    std::ranges::transform(fingerprint, fingerprint.begin(), [](char c) { return std::tolower(c); });
    return fingerprint;
}

TEST_F(LinkStateTest, AnOpenedSessionShowsTheAddressTheCodeAndTheCertificatesFingerprint) {
    const OpenedSession opened = open(LinkScope::Present);
    EXPECT_EQ(opened.addresses, std::vector<std::string>{"192.168.1.20"});
    // Built from the answer's own fields, so the payload has to repeat the same id, code and
    // fingerprint that were handed out beside it.
    EXPECT_EQ(opened.pairing_payload,
              "zelvo1://192.168.1.20?s=" + opened.session_id + "&c=" + opened.code + "&f=" + opened.fingerprint);
    const auto certificate = hub->certificate_of(opened.session_id);
    ASSERT_TRUE(certificate.has_value());
    // The first star unwraps the result and the second what it points to, which is why the check
    // for a value has to stop the test first.
    EXPECT_EQ(opened.fingerprint, openssl_fingerprint(**certificate, data.path()));
    // 64 hex digits in 16 groups of four, with 15 spaces between them, make 79 characters.
    EXPECT_EQ(opened.readable_fingerprint.size(), 79U);
    EXPECT_TRUE(std::regex_match(opened.readable_fingerprint, std::regex("([0-9a-f]{4} ){15}[0-9a-f]{4}")));
    EXPECT_EQ(opened.expires_in_ms, 120'000U);
    EXPECT_EQ(opened.consent_sentence,
              "This device will be able to go forward, go back and pause the open presentation. It does not type text "
              "or open programs.");
    EXPECT_TRUE(opened.trust_step.starts_with("On the phone, open the address from the QR code"));
    EXPECT_EQ(ledger_entries(), 1U);
}

TEST_F(LinkStateTest, AfterEightOpenSessionsTheNinthIsRefused) {
    // These answers are dropped on purpose: a session stays open, and keeps its ledger entry,
    // without anyone holding what open() returned.
    for (int session = 0; session < 8; ++session) open();
    const auto ninth = state.open_session(LinkScope::Transfer);
    EXPECT_EQ(refusal(ninth), "Zelvo Link processes a maximum of 8 items at a time.");
    // The count asked for includes the refused session: eight open plus one gives 9 against 8. The
    // two checks below show that the refusal leaves neither a session nor a ticket behind.
    ASSERT_TRUE(ninth.error().requested == 9 && ninth.error().maximum == 8);
    EXPECT_EQ(state.sessions()->size(), 8U);
    EXPECT_EQ(ledger_entries(), 8U);
}

TEST_F(LinkStateTest, ASessionIdleForMoreThanHalfAnHourIsDroppedWithItsTicket) {
    // Two clocks are at work: the link clock dates the session, here 42, while the hub clock
    // measures how long it has been idle. Moving one does not move the other.
    link_clock->set_ms(42);
    const OpenedSession opened = open();
    // Exactly 30 minutes idle is still within the limit, and the single millisecond added further
    // down goes past it. That also shows that listing the sessions does not count as activity, or
    // the listing in between would have restarted the wait.
    hub_clock->advance_ms(1'800'000);
    const auto kept = state.sessions();
    ASSERT_EQ(kept->size(), 1U);
    EXPECT_EQ((*kept)[0].opened_ms, 42U);
    EXPECT_EQ((*kept)[0].certificate_fingerprint, opened.fingerprint);
    EXPECT_EQ(ledger_entries(), 1U);

    hub_clock->advance_ms(1);
    // The listing comes before the ledger check, and by the time it has answered, the ticket is
    // gone together with the session.
    EXPECT_TRUE(state.sessions()->empty());
    EXPECT_EQ(ledger_entries(), 0U);
    // The hub no longer holds it: closing it still fails, as it does for any session gone.
    EXPECT_EQ(refusal(state.close_session(opened.session_id)), connection_failed);
}

TEST_F(LinkStateTest, EveryPairingTheHubRefusesAnswersTheConnectionFailedText) {
    // The defaults describe a pairing that would succeed, and a row changes just what makes it
    // fail. The loop applies the fields in a fixed order: wrong codes, waiting, an earlier
    // pairing, then the attempt that must be refused.
    struct Case {
        std::string_view name;
        std::vector<std::string> wrong_codes{};
        std::uint64_t waited_ms = 0;
        bool paired_before = false;
        bool unknown_session = false;
    };
    // The expired row waits 120'000 ms, the same figure an opened session gives as its lifetime,
    // so a code is already refused at that very millisecond and not one later.
    const std::vector<Case> cases = {
        {.name = "three wrong attempts", .wrong_codes = {"AAAAAAAA", "AAAAAAAA", "AAAAAAAA"}},
        {.name = "expired", .waited_ms = 120'000},
        {.name = "used", .paired_before = true},
        {.name = "unknown session", .unknown_session = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each row gives it its own code and its own start, so time already
        // added to the hub clock by an earlier row does not age it.
        const OpenedSession opened = open();
        for (const std::string& wrong : c.wrong_codes)
            EXPECT_EQ(refusal(state.pair_device(opened.session_id, wrong, "Ana")), connection_failed);
        hub_clock->advance_ms(c.waited_ms);
        if (c.paired_before) {
            ASSERT_TRUE(state.pair_device(opened.session_id, opened.code, "Ana").has_value());
        }
        // Only the id is swapped here. The code stays the right one, so the refusal cannot be put
        // down to a mistyped code in any row.
        const std::string session_id = c.unknown_session ? std::string(32, 'f') : opened.session_id;
        EXPECT_EQ(refusal(state.pair_device(session_id, opened.code, "Bia")), connection_failed);
        // Closes the session that was really opened, even in the row that paired against another
        // id. Leaving it open would carry it into the later rows and count towards the limit of
        // eight.
        ASSERT_TRUE(state.close_session(opened.session_id).has_value());
    }
}

TEST_F(LinkStateTest, APairedDeviceCarriesItsNormalisedNameAndWhetherItIsRemembered) {
    // One remembered name is enough for the table: a device is marked when its name after
    // normalising equals this one exactly, letter case and inner spaces included.
    state.set_trusted_for_test({{.record_id = "r1", .display_name = "Ana Sousa", .first_seen_ms = 1}});
    struct Case {
        std::string typed;
        std::string display_name;
        bool remembered;
    };
    // Control characters, bidi marks and outer spaces go, inner spaces stay, and a name with
    // nothing left becomes "Dispositivo". The 60-character name comes back as the 47 before its
    // space, so the cut leaves no trailing space. The second literal is split because \x01
    // followed by "A" would be read as one longer hex escape.
    const std::vector<Case> cases = {
        {"Ana Sousa", "Ana Sousa", true},
        {" \x01"
         "Ana Sousa\x7f\t",
         "Ana Sousa", true},
        {"ana sousa", "ana sousa", false},
        {"Ana \u202ESousa\u202C", "Ana Sousa", true},
        {"\u2067\u202B\u2069", "Dispositivo", false},
        {"Ana  Sousa", "Ana  Sousa", false},
        {std::string(47, 'x') + " " + std::string(12, 'y'), std::string(47, 'x'), false},
        {"  \x02\x1f  ", "Dispositivo", false},
    };
    const OpenedSession opened = open();
    link_clock->set_ms(500);
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A code works for one pairing, so without reopening it the second row would be refused.
        // Reusing one session puts all the devices in a single list for the check at the end.
        hub->reopen_code_for_test(opened.session_id);
        const auto paired = state.pair_device(opened.session_id, opened.code, c.typed);
        ASSERT_TRUE(paired.has_value()) << refusal(paired);
        EXPECT_EQ(paired->device.display_name, c.display_name);
        EXPECT_EQ(paired->device.remembered, c.remembered);
        // The pairing is dated by the link clock, set to 500 after the session was opened.
        EXPECT_EQ(paired->device.paired_ms, 500U);
        EXPECT_TRUE(std::regex_match(paired->device.device_id, std::regex("[0-9a-f]{32}")));
        EXPECT_TRUE(paired->notice.starts_with("This is the name the person typed on the phone."));
        ids.push_back(paired->device.device_id);
    }
    // The session lists its devices in the order of their ids, while this list was filled in the
    // order of pairing, so it is sorted before the two are compared.
    std::ranges::sort(ids);
    const auto listed = state.sessions();
    ASSERT_EQ(listed->size(), 1U);
    std::vector<std::string> listed_ids;
    for (const PairedDevice& device : (*listed)[0].devices) listed_ids.push_back(device.device_id);
    EXPECT_EQ(listed_ids, ids);
}

// Hands out the same bytes every time, so the test knows the token the hub issues.
class ConstantRandom final : public RandomSource {
public:
    // Fills whatever length is asked for and never fails, so a request for 32 bytes reads in hex
    // as "ab" 32 times.
    [[nodiscard]] std::expected<void, RandomError> fill(std::span<std::uint8_t> out) override {
        std::ranges::fill(out, std::uint8_t{0xab});
        return {};
    }
};

TEST_F(LinkStateTest, APairingThatMeetsAClosedSessionLeavesNoValidToken) {
    ConstantRandom random;
    const auto own_hub = std::make_shared<transport::SessionHub>(hub_clock, random);
    // This second state has a hub of its own but shares the folder, the work and the link clock
    // with the fixture's.
    LinkState own{
        data.path(), own_hub, work, std::make_shared<platform::FakeEnvironment>(),
        LinkSurroundings{.clock = link_clock, .addresses = [] { return std::vector<std::string>{"10.0.0.2"}; }}};
    // A hub session the link does not hold, as one closed while the phone typed its code.
    const std::array<std::string, 1> names = {"10.0.0.2"};
    // Opened on the hub directly, past own.open_session, so the hub accepts the code while the
    // link has no session to put the device in.
    const auto hub_session = own_hub->open_session(transport::SessionKind::Transfer, names);
    ASSERT_TRUE(hub_session.has_value());
    const auto paired = own.pair_device(hub_session->session_id, hub_session->pairing_code, "Ana");
    EXPECT_EQ(refusal(paired), "This connection is no longer open.");
    // The token the hub issued, from 32 bytes of 0xab, is no longer accepted.
    std::string issued_token;
    for (int byte = 0; byte < 32; ++byte) issued_token += "ab";
    // The kind is the one the session was opened with, so a mismatch of kinds cannot be what
    // refuses the token.
    const auto request = own_hub->authorise_request(issued_token, transport::SessionKind::Transfer);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().code, transport::SessionError::Code::UnknownToken);
}

TEST_F(LinkStateTest, ClosingEndsTheTicketClearsTheTargetAndASecondCloseFails) {
    const OpenedSession opened = open(LinkScope::Transfer);
    // Setting the target moves the generation to 2 and the close that clears it moves it to 3. A
    // refusal would turn into 0 here and fail the comparison.
    ASSERT_EQ(state.set_control_target("slides.pdf").value_or(0), 2U);
    ASSERT_TRUE(state.close_session(opened.session_id).has_value());
    EXPECT_EQ(state.control_status().target, std::nullopt);
    EXPECT_EQ(state.control_status().generation, 3U);
    EXPECT_EQ(ledger_entries(), 0U);
    EXPECT_TRUE(state.sessions()->empty());
    EXPECT_EQ(refusal(state.close_session(opened.session_id)), connection_failed);
    // A failed close changes nothing, so the generation is still the 3 left by the first one.
    EXPECT_EQ(state.control_status().generation, 3U);
}

TEST_F(LinkStateTest, ClosingAllAtExitEndsTheSessionsTheHubHadClosedWithoutAFailure) {
    // The answer holds the failures, so it is empty when there was nothing to close.
    EXPECT_TRUE(state.close_all_sessions().empty());
    const std::array opened = {open(), open(), open()};
    // The hub ends one behind the link's back: the exit ends its ticket instead of failing to
    // close it, so no phantom work is left and nothing failed.
    ASSERT_TRUE(hub->end_session(opened[1].session_id).has_value());
    // Ending a session on the hub alone does not release the link's ticket, so all three entries
    // are still counted until the exit runs.
    EXPECT_EQ(ledger_entries(), 3U);
    EXPECT_TRUE(state.close_all_sessions().empty());
    EXPECT_EQ(ledger_entries(), 0U);
    EXPECT_TRUE(state.sessions()->empty());
    EXPECT_EQ(refusal(state.close_session(opened[0].session_id)), connection_failed);

    // One left idle past the hub's limit, met first by the exit.
    open();
    // One millisecond past the half hour, with no listing in between that could drop the session
    // before the exit meets it.
    hub_clock->advance_ms(1'800'001);
    EXPECT_TRUE(state.close_all_sessions().empty());
    EXPECT_EQ(ledger_entries(), 0U);
}

TEST_F(LinkStateTest, APoisonedStateAnswersTheInternalStateText) {
    // Opened before the poisoning, so the id is a real one and the refusal of the close at the end
    // comes from the state, not from an unknown session.
    const OpenedSession opened = open();
    state.poison_for_test();
    const std::string internal = "The internal state of Zelvo became unavailable.";
    EXPECT_EQ(refusal(state.sessions()), internal);
    EXPECT_EQ(refusal(state.open_session(LinkScope::Transfer)), internal);
    EXPECT_EQ(refusal(state.set_control_target("x")), internal);
    // The control status has no way to carry a refusal, so a poisoned state answers with no target
    // and generation 1. Closing all likewise answers an empty list.
    EXPECT_EQ(state.control_status().target, std::nullopt);
    EXPECT_EQ(state.control_status().generation, 1U);
    EXPECT_EQ(refusal(state.destination()), internal);
    EXPECT_TRUE(state.close_all_sessions().empty());
    EXPECT_EQ(refusal(state.close_session(opened.session_id)), internal);
}

TEST(LinkAddresses, TheProbeTakesOnlyPrivateLinkLocalAndLoopbackAddresses) {
    const std::vector<std::pair<std::array<std::uint8_t, 4>, bool>> cases = {
        {{10, 1, 2, 3}, true},    {{172, 16, 0, 1}, true},   {{172, 31, 255, 1}, true}, {{172, 32, 0, 1}, false},
        {{172, 15, 0, 1}, false}, {{192, 168, 1, 20}, true}, {{192, 169, 1, 1}, false}, {{127, 0, 0, 1}, true},
        {{169, 254, 3, 4}, true}, {{169, 253, 3, 4}, false}, {{8, 8, 8, 8}, false},     {{0, 0, 0, 0}, false},
    };
    // Without the conversion to int the octet would be printed as a character.
    for (const auto& [octets, taken] : cases) EXPECT_EQ(is_local_ipv4(octets), taken) << int(octets[0]);

    // The real probe: one address, private or loopback (127.0.0.1 without a route).
    const auto addresses = local_link_addresses();
    ASSERT_EQ(addresses.size(), 1U);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(addresses[0], parts, std::regex(R"((\d+)\.(\d+)\.(\d+)\.(\d+))")));
    std::array<std::uint8_t, 4> octets{};
    // parts[0] is the whole match, so octet 0 is read from parts[1]. The parts point into
    // addresses[0], which therefore has to outlive this loop.
    for (std::size_t at = 0; at < 4; ++at) octets.at(at) = static_cast<std::uint8_t>(std::stoi(parts[at + 1]));
    EXPECT_TRUE(is_local_ipv4(octets)) << addresses[0];
}

}  // namespace
}  // namespace zelvo::apps::link
