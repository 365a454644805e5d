/*
 * Drives SessionHub and the pairing code beneath it through a session's life: opening, pairing a
 * device with a typed code, authorising requests by token, revoking, ending and idling out. Time
 * comes from a ManualClock and randomness from a ScriptedRandom, so limits are hit to the
 * millisecond and codes can be known in advance. Opening yields a session id and a code, pairing
 * trades these for a token, and later requests present the token with the kind of session they
 * need. Ended sessions linger as closed until a later opening or close_idle removes them, and
 * several tests rest on that difference. The last tests tie each error to its message key and
 * translated text.
 */
#include "apps/shared/transport/session_hub.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "transport_test_support.hpp"

namespace zelvo::transport {
namespace {

using zelvo::testing::HasValue;
using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;
using Code = SessionError::Code;
using testing::ScriptedRandom;

const std::vector<std::string> lan_names{"192.168.1.20"};

// The code "3Y3YY467": bytes above 249 are skipped, the rest taken modulo 25.
std::vector<std::uint8_t> scripted_code_draw() {
    // With the alphabet 34679ACDEFGHJKMNPQRTUVWXY, 0 and 25 give index 0, "3"; 24, 249 and 49 give
    // index 24, "Y"; 1, 2 and 3 give "4", "6" and "7". 250 and 255 are dropped, because the 250
    // values from 0 to 249 are what spreads evenly over 25 symbols.
    std::vector<std::uint8_t> draw{0, 24, 25, 249, 250, 255, 49, 1, 2, 3};
    // The first ten bytes already yield the eight symbols, so the zeros that fill the draw up to
    // 32 bytes do not show in the code.
    draw.resize(32, 0);
    return draw;
}
constexpr std::string_view scripted_code = "3Y3YY467";

// Compares the error code and nothing else, for tests where detail, count or remaining attempts do
// not matter. HoldsError is used where the whole error has to be equal.
MATCHER_P(FailsWith, code, "fails with " + ::testing::PrintToString(SessionError{.code = code})) {
    // The value case must leave first: error() may not be called on a result that holds a value.
    if (arg.has_value()) {
        *result_listener << "holds a value";
        return false;
    }
    *result_listener << "fails with " << arg.error();
    return arg.error().code == code;
}

// Builds the error the hub gives when the code itself is refused: the outer code is Pairing and
// the reason travels inside.
SessionError pairing_error(PairingError error) { return SessionError{.code = Code::Pairing, .pairing = error}; }

// A hub on a manual clock that starts at 1,000 ms, with a random source the test can script.
struct HubFixture {
    // Members are initialised in the order of declaration and hub is built from clock and random,
    // so both must stay declared above it. The clock is shared, which lets a test move time after
    // the hub was made.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    ScriptedRandom random;
    SessionHub hub{clock, random};

    // A failure is reported but does not stop the test, since ASSERT cannot be used in a function
    // that returns a value. The caller then gets an empty OpenedSession, and later checks fail
    // too.
    OpenedSession open(SessionKind kind = SessionKind::Transfer) {
        auto opened = hub.open_session(kind, lan_names);
        EXPECT_THAT(opened, HasValue());
        return opened.value_or(OpenedSession{});
    }
    // Uses up the session's code. To pair a second device in the same session, a test first calls
    // reopen_code_for_test, or the hub answers CodeUsed.
    PairedDevice pair(const OpenedSession& session, std::string_view name = "Telemóvel") {
        auto device = hub.pair_device(session.session_id, session.pairing_code, name);
        EXPECT_THAT(device, HasValue());
        return device.value_or(PairedDevice{});
    }
};

TEST(PairingCode, GenerateSkipsBiasedBytesAndDrawsAgainWhenShort) {
    ScriptedRandom random;
    std::vector<std::uint8_t> all_skipped(32, 250);
    all_skipped[31] = 74;  // one symbol only: 74 mod 25 = 24, "Y"
    // The first draw gives a single "Y" from its last byte, so a second draw is needed. That one
    // adds "3Y3YY46" and its "7" is left over, which makes "Y3Y3YY46": symbols already found are
    // kept between draws.
    random.draws = {all_skipped, scripted_code_draw()};
    const auto code = PairingCode::generate(5000, random);
    ASSERT_THAT(code, HasValue());
    EXPECT_EQ(code->code, "Y3Y3YY46");
    EXPECT_EQ(code->created_at_ms, 5000U);
    EXPECT_EQ(code->attempts, 0U);
    EXPECT_FALSE(code->used);

    ScriptedRandom failing;
    // With no draws queued and this flag set, the source refuses the first request. The failure
    // must come back as an error carrying the source's text, not as a short or empty code.
    failing.fail_when_empty = true;
    EXPECT_THAT(PairingCode::generate(0, failing),
                HoldsError(PairingError{.code = PairingError::Code::CodeRandomnessFailed,
                                        .detail = "the operating system refused to produce randomness"}));
}

TEST(PairingCode, GeneratedCodesUseOnlyTheAlphabet) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // Without a second argument the code comes from the default random source, so this test
        // checks properties and not exact values.
        const auto code = PairingCode::generate(0);
        ASSERT_THAT(code, HasValue());
        ASSERT_TRUE(testing::is_made_of(code->code, 8, "34679ACDEFGHJKMNPQRTUVWXY")) << code->code;
        seen.insert(code->code);
    }
    // There are 25^8, about 152 billion, possible codes, so even one repeat among 200 is very
    // unlikely. The small slack keeps the test from failing over a chance repeat, while a stuck
    // generator would still be noticed.
    EXPECT_GT(seen.size(), 195U);
}

TEST(PairingCode, TypedTextIsNormalisedBeforeTheComparison) {
    const struct {
        std::string_view typed;
        bool matches;
    } cases[] = {
        {"K7MQ9TAX", true},    {"k7mq9tax", true},         {"  K7MQ-9TAX  ", true},
        {"k7-mq 9t-ax", true}, {"K7MQ\t9TAX\n", true},     {"K7MQ.9TAX!", true},
        {"K7MQ9TA", false},                                 // short
        {"K7MQ9TAXY", false},                               // long
        {"K7MQ9TA0", false},                                // 0 is not a symbol
        {"K7MQ9TAB", false},                                // nor is B
        {"", false},           {"K7MQ9TAX\xC3\xA9", true},  // non-ASCII is dropped like any punctuation
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh code for each row, because check() changes used and attempts on the object it is
        // called on.
        PairingCode code{.code = "K7MQ9TAX", .created_at_ms = 0};
        const auto checked = code.check(c.typed, 10);
        EXPECT_EQ(checked.has_value(), c.matches);
        EXPECT_EQ(code.used, c.matches);
        // A refused text costs an attempt just as an accepted one does. That includes text of the
        // wrong length and the empty string, so malformed input is no free guess.
        EXPECT_EQ(code.attempts, 1U);
    }
}

TEST(PairingCode, ChecksRunInOrderUsedExpiredExhausted) {
    using P = PairingError::Code;
    // Each row satisfies several reasons for refusal at once and expects the one that is checked
    // first. The typed text is the right code throughout, so a mismatch cannot be the cause.
    const struct {
        std::string_view name;
        PairingCode code;
        std::uint64_t now;
        P expected;
    } cases[] = {
        {"used beats expired and exhausted", {"K7MQ9TAX", 0, 3, true}, 500'000, P::CodeUsed},
        {"expired beats exhausted", {"K7MQ9TAX", 0, 3, false}, 120'000, P::CodeExpired},
        {"exhausted with the right code", {"K7MQ9TAX", 0, 3, false}, 119'999, P::CodeTooManyAttempts},
    };
    // Copied and not bound by reference: the array is const, and check() needs an object it may
    // change.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(c.code.check("K7MQ9TAX", c.now), HoldsError(PairingError{.code = c.expected}));
        EXPECT_EQ(c.code.attempts, 3U) << "a refused check counts no attempt";
    }
}

TEST(PairingCode, ExpiresAt120000Milliseconds) {
    const struct {
        std::uint64_t created;
        std::uint64_t now;
        bool pairs;
    } cases[] = {
        {1000, 1000 + 119'999, true},
        {1000, 1000 + 120'000, false},
        {1000, 1000 + 120'001, false},
        {5000, 0, true},  // a clock earlier than the opening counts as no time passed
    };
    for (const auto& c : cases) {
        // For the last row the unsigned subtraction wraps to 18,446,744,073,709,546,616, which is
        // harmless in a label. The same subtraction inside check() would make the code look long
        // expired, which is why that row expects it to pair.
        SCOPED_TRACE(c.now - c.created);
        PairingCode code{.code = "K7MQ9TAX", .created_at_ms = c.created};
        // The lifetime is half open: with the opening at 1,000, the code still pairs at 120,999
        // and is refused at 121,000.
        const auto checked = code.check("K7MQ9TAX", c.now);
        if (c.pairs) {
            EXPECT_THAT(checked, HasValue());
        } else {
            EXPECT_THAT(checked, HoldsError(PairingError{.code = PairingError::Code::CodeExpired}));
        }
    }
}

TEST(DeviceDisplayName, DropsControlsCutsAt48AndTrims) {
    const std::string sixty(60, 'x');
    std::string accented;
    // Each "é" takes two bytes in UTF-8, so sixty of them are 120 bytes. A cut at 48 bytes would
    // leave 24 letters, and a cut at an odd byte would split one.
    for (int i = 0; i < 60; ++i) accented += "é";
    std::string accented_48;
    for (int i = 0; i < 48; ++i) accented_48 += "é";
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"Telemóvel da Ana", "Telemóvel da Ana"},
        {"", "Dispositivo"},
        {" \x01\x02\t\n\x7f  \r", "Dispositivo"},
        {"\xC2\x85\xC2\x9F", "Dispositivo"},  // C1 controls
        {"Pho\x07ne\x1b", "Phone"},
        // Bidi controls would show the name in another order than it is typed.
        {"Ana\u202E\u2066gpj.exe\u2069", "Anagpj.exe"},
        {" \u202B\u202C ", "Dispositivo"},
        {"Ana\u200F\u061C\u200E.exe", "Ana.exe"},  // and so would the direction marks
        {"  Tablet  ", "Tablet"},
        {sixty, std::string(48, 'x')},
        {accented, accented_48},  // characters, not bytes
        // The cut comes before the trim: 46 letters, then spaces that trim away.
        {std::string(46, 'a') + "    zzzz", std::string(46, 'a')},
        // Controls do not use up the 48.
        {std::string(10, '\x01') + sixty, std::string(48, 'x')},
        {"Ana\xFF", "Ana\xEF\xBF\xBD"},  // ill-formed bytes read as U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows fix the order of the steps: controls are dropped, then the cut, then the trim,
        // and the fallback name comes last. With 46 letters, four spaces and "zzzz", the cut
        // leaves 46 letters and two spaces, which the trim removes. Trimming first would have left
        // those two spaces at the end.
        EXPECT_EQ(device_display_name(c.name), c.expected);
    }
}

TEST(SessionHub, OpeningAnswersTheLinkCodeAndFingerprint) {
    HubFixture f;
    // Scripts one draw, which the pairing code takes. The session id is drawn after it, from the
    // source's unscripted output, so it is checked by its form alone.
    f.random.draws = {scripted_code_draw()};
    const auto opened = f.open(SessionKind::Present);
    EXPECT_TRUE(testing::is_lower_hex(opened.session_id, 32));
    EXPECT_EQ(opened.pairing_code, scripted_code);
    // The link carries what a device needs to connect: the host, the session id as s, the code as
    // c and the certificate fingerprint as f. With the fingerprint, a device can recognise the
    // certificate it is shown.
    EXPECT_EQ(opened.pairing_link,
              "zelvo1://192.168.1.20?s=" + opened.session_id + "&c=3Y3YY467&f=" + opened.fingerprint);
    EXPECT_TRUE(testing::is_lower_hex(opened.fingerprint, 64));
    EXPECT_EQ(opened.code_lifetime_ms, 120'000U);
    EXPECT_EQ(opened.kind, SessionKind::Present);
    EXPECT_EQ(opened.scope_note, render(scope_note(SessionKind::Present)));

    const auto certificate = f.hub.certificate_of(opened.session_id);
    ASSERT_THAT(certificate, HasValue());
    // The fingerprint in the answer must belong to the certificate the hub keeps for this session.
    // If the two differed, the link would point at a certificate that is not the one in use.
    EXPECT_EQ((*certificate)->fingerprint(), opened.fingerprint);
    EXPECT_EQ((*certificate)->names(), lan_names);

    // The host is the first name, written unchanged.
    const auto dns_first = f.hub.open_session(SessionKind::Meet, std::vector<std::string>{"hub.local", "10.0.0.2"});
    ASSERT_THAT(dns_first, HasValue());
    // The first name is used as host even when an address follows it. The code is random here, so
    // the comparison stops right after "&c=".
    EXPECT_TRUE(dns_first->pairing_link.starts_with("zelvo1://hub.local?s=" + dns_first->session_id + "&c="));
    EXPECT_NE(dns_first->session_id, opened.session_id);
}

TEST(SessionKind, NamesAndScopeNotes) {
    EXPECT_EQ(to_string(SessionKind::Transfer), "transfer");
    EXPECT_EQ(to_string(SessionKind::Present), "present");
    EXPECT_EQ(to_string(SessionKind::Meet), "meet");
    const struct {
        SessionKind kind;
        std::string_view portuguese;
    } notes[] = {
        {SessionKind::Transfer,
         "Este dispositivo vai poder enviar e receber os ficheiros que escolheres nesta sessão. Não tem acesso ao "
         "resto do disco."},
        {SessionKind::Present,
         "Este dispositivo vai poder avançar, recuar e pausar a apresentação aberta. Não escreve texto nem abre "
         "programas."},
        {SessionKind::Meet,
         "Este dispositivo vai poder votar nas datas e ver as tarefas deste encontro. Não tem acesso a ficheiros "
         "nem a outras sessões."},
    };
    const auto fragment = testing::transport_fragment();
    // Gathers the keys so that the size check after the loop shows that no two kinds share a note;
    // a set would swallow a repeated key.
    std::set<std::string> keys;
    for (const auto& note : notes) {
        SCOPED_TRACE(to_string(note.kind));
        const Message message = scope_note(note.kind);
        // A fixed message carries plain text instead of a key, and key_or_text() would then return
        // something that cannot be looked up in the fragment.
        ASSERT_FALSE(message.is_fixed());
        const std::string& key = message.key_or_text();
        keys.insert(key);
        ASSERT_TRUE(fragment.contains(key));
        EXPECT_EQ(fragment[key]["pt-PT"], note.portuguese);
        EXPECT_TRUE(fragment[key].contains("en-US"));
    }
    EXPECT_EQ(keys.size(), std::size(notes));
}

TEST(SessionHub, PairingGivesATokenAndUsesTheCode) {
    HubFixture f;
    const auto opened = f.open();
    // The last millisecond in which the code is still accepted.
    f.clock->advance_ms(119'999);
    const auto device = f.hub.pair_device(opened.session_id, opened.pairing_code, "  Telemóvel\x07 ");
    ASSERT_THAT(device, HasValue());
    EXPECT_TRUE(testing::is_lower_hex(device->token, 64));
    EXPECT_EQ(device->session_id, opened.session_id);
    // The stored name is the cleaned one: the control character is dropped and the spaces at both
    // ends are trimmed.
    EXPECT_EQ(device->name, "Telemóvel");
    EXPECT_EQ(device->kind, SessionKind::Transfer);
    // Authorising returns the same record that pairing gave, so a caller holding just the token
    // gets the session, name and kind back.
    EXPECT_THAT(f.hub.authorise_request(device->token, SessionKind::Transfer), HoldsValue(*device));

    // One device per code: a second one is told the code was used, even with the right code.
    EXPECT_THAT(f.hub.pair_device(opened.session_id, opened.pairing_code, "Tablet"),
                HoldsError(pairing_error(PairingError{.code = PairingError::Code::CodeUsed})));
}

TEST(SessionHub, CodeExpiresAt120000MillisecondsAfterOpening) {
    const struct {
        std::uint64_t after;
        bool pairs;
    } cases[] = {{119'999, true}, {120'000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        // A new hub for each row, because a pairing uses up the code and moving the clock would
        // carry over into the next row.
        HubFixture f;
        const auto opened = f.open();
        f.clock->advance_ms(c.after);
        const auto device = f.hub.pair_device(opened.session_id, opened.pairing_code, "Telemóvel");
        if (c.pairs) {
            EXPECT_THAT(device, HasValue());
        } else {
            EXPECT_THAT(device, HoldsError(pairing_error(PairingError{.code = PairingError::Code::CodeExpired})));
        }
    }
}

TEST(SessionHub, ThreeWrongCodesThenEvenTheRightOneIsRefused) {
    HubFixture f;
    // The code is scripted so that the guess below is sure to be wrong: it differs from the real
    // code in the last symbol alone.
    f.random.draws = {scripted_code_draw()};
    const auto opened = f.open();
    // attempts_left is the number that remains after the failed try, so three wrong codes count
    // down 2, 1, 0. The third is still reported as a mismatch, and the refusal for too many
    // attempts begins with the fourth.
    for (std::uint32_t left : {2U, 1U, 0U}) {
        SCOPED_TRACE(left);
        EXPECT_THAT(
            f.hub.pair_device(opened.session_id, "3Y3YY466", "Intruso"),
            HoldsError(pairing_error(PairingError{.code = PairingError::Code::CodeMismatch, .attempts_left = left})));
    }
    // This spelling normalises to the right code, so the refusal can come only from the spent
    // attempts.
    EXPECT_THAT(f.hub.pair_device(opened.session_id, "3y3yy-467", "Telemóvel"),
                HoldsError(pairing_error(PairingError{.code = PairingError::Code::CodeTooManyAttempts})));
    // The session itself is still open; it just takes no more devices.
    EXPECT_THAT(f.hub.certificate_of(opened.session_id), HasValue());
}

TEST(SessionHub, AtMostEightSessionsUntilOneIdlesOut) {
    HubFixture f;
    const auto first = f.open();
    // The first session opens at 1,000 ms and the other seven at 2,000, so it is the only one that
    // can pass the idle limit at the times set below.
    f.clock->advance_ms(1000);
    for (int i = 1; i < 8; ++i) f.open();
    // The hub is full and no session is idle yet, so the opening is refused. The count in the
    // error is the limit, which the message shows as its maximum.
    const auto ninth = f.hub.open_session(SessionKind::Transfer, lan_names);
    EXPECT_THAT(ninth, HoldsError(SessionError{.code = Code::TooManySessions, .count = 8}));
    EXPECT_EQ(ninth.error().message(), Message::key("backend.shared.main.youAlreadyHaveSessions", {{"maximum", "8"}}));

    // 1,800,000 ms after the first opening it is not idle yet; 1 ms later it is.
    f.clock->set_ms(1000 + 1'800'000);
    EXPECT_THAT(f.hub.open_session(SessionKind::Transfer, lan_names), FailsWith(Code::TooManySessions));
    f.clock->set_ms(1000 + 1'800'001);
    // close_idle is not called in this test: opening a session removes the idle ones before it
    // counts. At 1,801,001 ms the first has been idle for 1,800,001 ms and the others for
    // 1,799,001.
    EXPECT_THAT(f.hub.open_session(SessionKind::Transfer, lan_names), HasValue());
    EXPECT_THAT(f.hub.certificate_of(first.session_id), FailsWith(Code::SessionNotOpen));
}

TEST(SessionHub, AnEndedSessionFreesItsPlaceAtTheNextOpening) {
    HubFixture f;
    std::vector<OpenedSession> sessions;
    for (int i = 0; i < 8; ++i) sessions.push_back(f.open());
    // Ending marks the session closed, and the next opening clears it away before counting. That
    // frees one place, so the second opening after it is refused again.
    ASSERT_THAT(f.hub.end_session(sessions[3].session_id), HasValue());
    EXPECT_THAT(f.hub.open_session(SessionKind::Meet, lan_names), HasValue());
    EXPECT_THAT(f.hub.open_session(SessionKind::Meet, lan_names), FailsWith(Code::TooManySessions));
}

TEST(SessionHub, EightConcurrentOpeningsWinOutOfSixteen) {
    HubFixture f;
    std::atomic<int> opened{0};
    std::atomic<int> refused{0};
    {
        // The threads live in an inner block because a jthread joins when destroyed. At the
        // closing brace they have all finished, so the counters are final and nothing still refers
        // to the hub.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 16; ++i) {
            threads.emplace_back([&] {
                // Sixteen threads compete for eight places. Counting the sessions and adding a new
                // one must happen as one step in the hub, or two threads could both see seven and
                // both get in.
                const auto result = f.hub.open_session(SessionKind::Transfer, lan_names);
                if (result) {
                    // Any other error is counted in neither variable, so the two totals would no
                    // longer be eight and eight and the test would fail.
                    ++opened;
                } else if (result.error().code == Code::TooManySessions) {
                    ++refused;
                }
            });
        }
    }
    EXPECT_EQ(opened.load(), 8);
    EXPECT_EQ(refused.load(), 8);
}

TEST(SessionHub, AtMostSixteenDevicesPerSession) {
    HubFixture f;
    const auto opened = f.open();
    std::set<std::string> tokens;
    for (int i = 0; i < 16; ++i) {
        // A code pairs one device, so it is made usable again before each pairing. Without this
        // the second round would stop at CodeUsed, long before the device limit.
        f.hub.reopen_code_for_test(opened.session_id);
        tokens.insert(f.pair(opened, "Telemóvel").token);
    }
    EXPECT_EQ(tokens.size(), 16U) << "every device gets its own token, whatever its name";
    // Makes the code valid once more, so that the limit of sixteen is the one remaining reason to
    // refuse the next device.
    f.hub.reopen_code_for_test(opened.session_id);
    const auto seventeenth = f.hub.pair_device(opened.session_id, opened.pairing_code, "Telemóvel");
    EXPECT_THAT(seventeenth, HoldsError(SessionError{.code = Code::TooManyDevices, .count = 16}));
    EXPECT_EQ(seventeenth.error().message(),
              Message::key("backend.shared.main.thisSessionAcceptsMaximum", {{"maximum", "16"}}));
}

TEST(SessionHub, IdleLimitBoundaryForRequests) {
    const struct {
        std::uint64_t idle;
        bool authorised;
    } cases[] = {{0, true}, {1'799'999, true}, {1'800'000, true}, {1'800'001, false}, {90'000'000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idle);
        HubFixture f;
        const auto opened = f.open();
        // Separates opening from pairing by 500 ms. In the row of 1,800,000 the session was opened
        // 1,800,500 ms ago but paired 1,800,000 ms ago, and it is still authorised, so pairing
        // must count as activity.
        f.clock->advance_ms(500);
        const auto device = f.pair(opened);
        f.hub.reopen_code_for_test(opened.session_id);
        // The second device shows that activity and closing belong to the session: a request by
        // the first device keeps this one alive, and idling out removes both.
        const auto other = f.pair(opened, "Tablet");

        f.clock->advance_ms(c.idle);
        const auto answer = f.hub.authorise_request(device.token, SessionKind::Transfer);
        if (c.authorised) {
            EXPECT_THAT(answer, HoldsValue(device));
            // The request counted as activity: the limit runs again from now.
            f.clock->advance_ms(1'800'000);
            // Exactly 1,800,000 ms after the first device's request, so still within the limit.
            // Had that request not renewed the session, the rows with a long idle time would fail
            // here.
            EXPECT_THAT(f.hub.authorise_request(other.token, SessionKind::Transfer), HoldsValue(other));
        } else {
            // The first request after the limit finds the session idle, closes it and says why.
            // Closing drops the tokens, so repeating the same request gets UnknownToken and no
            // longer the reason.
            EXPECT_THAT(answer, HoldsError(SessionError{.code = Code::ClosedForInactivity}));
            // Closing forgot every device of the session.
            EXPECT_THAT(f.hub.authorise_request(device.token, SessionKind::Transfer), FailsWith(Code::UnknownToken));
            EXPECT_THAT(f.hub.authorise_request(other.token, SessionKind::Transfer), FailsWith(Code::UnknownToken));
            // The closed session is still on record, so the answer is SessionClosed. It changes to
            // SessionNotOpen once the record has been removed.
            EXPECT_THAT(f.hub.pair_device(opened.session_id, opened.pairing_code, "x"), FailsWith(Code::SessionClosed));
        }
    }
}

TEST(SessionHub, CloseIdleCountsSessionsIdleForMoreThanTheLimit) {
    HubFixture f;
    const auto idle = f.open();
    // Ten milliseconds set the first session apart from the two opened after it: when it has been
    // idle for 1,800,001 ms, the active one is at 1,799,991.
    f.clock->advance_ms(10);
    const auto active = f.open();
    const auto ended = f.open();
    ASSERT_THAT(f.hub.end_session(ended.session_id), HasValue());

    f.clock->set_ms(1000 + 1'800'000);
    EXPECT_EQ(f.hub.close_idle(), 0U);  // the ended one is removed, but not counted
    EXPECT_THAT(f.hub.certificate_of(idle.session_id), HasValue());
    // Ending a session that is merely closed succeeds, so this answer proves that close_idle took
    // the record away.
    EXPECT_THAT(f.hub.end_session(ended.session_id), FailsWith(Code::SessionNotOpen));

    f.clock->set_ms(1000 + 1'800'001);
    // Exactly one session is over the limit now. Removed and counted are different things: the
    // ended session went in the earlier call without being counted.
    EXPECT_EQ(f.hub.close_idle(), 1U);
    EXPECT_THAT(f.hub.certificate_of(idle.session_id), FailsWith(Code::SessionNotOpen));
    EXPECT_THAT(f.hub.certificate_of(active.session_id), HasValue());
}

TEST(SessionHub, EndedSessionIsClosedUntilTheNextRemoval) {
    HubFixture f;
    const auto opened = f.open();
    const auto device = f.pair(opened);
    ASSERT_THAT(f.hub.end_session(opened.session_id), HasValue());
    EXPECT_THAT(f.hub.end_session(opened.session_id), HasValue()) << "ending a closed session again is fine";

    // The two calls describe the same closed session differently: pairing says it is closed, while
    // asking for its certificate says it is not open.
    EXPECT_THAT(f.hub.pair_device(opened.session_id, opened.pairing_code, "x"), FailsWith(Code::SessionClosed));
    EXPECT_THAT(f.hub.certificate_of(opened.session_id), FailsWith(Code::SessionNotOpen));
    EXPECT_THAT(f.hub.authorise_request(device.token, SessionKind::Transfer), FailsWith(Code::UnknownToken));
    // Ending the session already dropped its tokens, so there is nothing left to revoke.
    EXPECT_THAT(f.hub.revoke_token(device.token), FailsWith(Code::UnknownToken));

    // Returns 0 because no session idled out, yet it removes the ended one. From here on the id is
    // treated like one that was never given out, as the last check shows.
    EXPECT_EQ(f.hub.close_idle(), 0U);
    EXPECT_THAT(f.hub.pair_device(opened.session_id, opened.pairing_code, "x"), FailsWith(Code::SessionNotOpen));
    EXPECT_THAT(f.hub.end_session(opened.session_id), FailsWith(Code::SessionNotOpen));
    EXPECT_THAT(f.hub.pair_device("00000000000000000000000000000000", "3Y3YY467", "x"),
                FailsWith(Code::SessionNotOpen));
}

TEST(SessionHub, RevokingForgetsOneDeviceAndKeepsTheSession) {
    HubFixture f;
    const auto opened = f.open();
    const auto kept = f.pair(opened, "Telemóvel");
    f.hub.reopen_code_for_test(opened.session_id);
    // Has the same name as the first device, so a hub that revoked by name would drop both. The
    // token is what tells them apart.
    const auto revoked = f.pair(opened, "Telemóvel");
    ASSERT_NE(kept.token, revoked.token);

    ASSERT_THAT(f.hub.revoke_token(revoked.token), HasValue());
    EXPECT_THAT(f.hub.authorise_request(revoked.token, SessionKind::Transfer), FailsWith(Code::UnknownToken));
    // Revoking is not repeatable: the token is forgotten the first time, unlike ending a session,
    // which may be done twice while the record remains.
    EXPECT_THAT(f.hub.revoke_token(revoked.token), FailsWith(Code::UnknownToken));
    EXPECT_THAT(f.hub.authorise_request(kept.token, SessionKind::Transfer), HoldsValue(kept));
    EXPECT_THAT(f.hub.certificate_of(opened.session_id), HasValue());
}

TEST(SessionHub, CertificateFailureOpensNothing) {
    // One hub for all the rows, on purpose: if a failed opening left something behind, the eight
    // openings at the end would not all fit.
    HubFixture f;
    const struct {
        std::vector<std::string> names;
        CertificateError error;
    } cases[] = {
        {{}, {CertificateError::Code::NoNames, ""}},
        {{"hub.local."}, {CertificateError::Code::InvalidName, "hub.local."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.describe());
        const auto opened = f.hub.open_session(SessionKind::Transfer, c.names);
        // The certificate error is carried inside the session error unchanged, so the offending
        // name stays available for diagnosis while the message has no values to fill in.
        EXPECT_THAT(opened, HoldsError(SessionError{.code = Code::CertificateFailed, .certificate = c.error}));
        EXPECT_EQ(opened.error().message(), Message::key("backend.shared.main.couldNotPrepareCertificate"));
    }
    for (int i = 0; i < 8; ++i) f.open();  // no place was taken
}

TEST(SessionHub, FailingGeneratorOpensAndPairsNothing) {
    HubFixture f;
    const std::string no_randomness = "the operating system refused to produce randomness";

    f.random.fail_when_empty = true;
    // The code is the first thing opening draws, so with an empty queue the failure appears as a
    // pairing error and not as CredentialsFailed.
    const auto without_code = f.hub.open_session(SessionKind::Transfer, lan_names);
    EXPECT_THAT(without_code, HoldsError(pairing_error(PairingError{.code = PairingError::Code::CodeRandomnessFailed,
                                                                    .detail = no_randomness})));
    EXPECT_EQ(without_code.error().message(), Message::key("backend.shared.pairing.windowsCouldNotGenerate"));

    // One queued draw moves the failure a step on: the code is made, and the request for the
    // session id then finds the queue empty.
    f.random.draws = {scripted_code_draw()};  // the code is drawn, the session id is not
    const auto without_id = f.hub.open_session(SessionKind::Transfer, lan_names);
    EXPECT_THAT(without_id, HoldsError(SessionError{.code = Code::CredentialsFailed, .detail = no_randomness}));
    EXPECT_EQ(without_id.error().message(), Message::key("backend.shared.main.windowsCouldNotGenerate"));

    f.random.fail_when_empty = false;
    // Needs working randomness for the opening. The failure is switched on again afterwards so
    // that it hits the token drawn while pairing.
    const auto opened = f.open();
    f.random.fail_when_empty = true;
    EXPECT_THAT(f.hub.pair_device(opened.session_id, opened.pairing_code, "Telemóvel"),
                HoldsError(SessionError{.code = Code::CredentialsFailed, .detail = no_randomness}));
    // The token is drawn before the code is looked at, so no attempt was spent.
    f.random.fail_when_empty = false;
    // Two wrong codes leave one attempt of three. If the failed call above had spent one, the
    // right code after this loop would already be refused.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THAT(f.hub.pair_device(opened.session_id, "XXXXXXXX", "x"), FailsWith(Code::Pairing));
    }
    EXPECT_THAT(f.hub.pair_device(opened.session_id, opened.pairing_code, "Telemóvel"), HasValue());
    // Together with the session opened above these make eight, so the next opening must be
    // refused. If a failed opening had kept a place, one of these seven would fail first.
    for (int i = 0; i < 7; ++i) f.open();  // the failed openings took no place
    EXPECT_THAT(f.hub.open_session(SessionKind::Transfer, lan_names), FailsWith(Code::TooManySessions));
}

TEST(SessionHub, PoisonedLockMakesEveryOperationUnavailable) {
    HubFixture f;
    const auto opened = f.open();
    const auto device = f.pair(opened);
    // From here the hub treats its state as unusable. The ids, code and token used below are
    // valid, so nothing else explains the refusals.
    f.hub.poison_for_test();
    const SessionError unavailable{.code = Code::HubUnavailable};
    EXPECT_THAT(f.hub.open_session(SessionKind::Transfer, lan_names), HoldsError(unavailable));
    EXPECT_THAT(f.hub.pair_device(opened.session_id, opened.pairing_code, "x"), HoldsError(unavailable));
    EXPECT_THAT(f.hub.authorise_request(device.token, SessionKind::Transfer), HoldsError(unavailable));
    EXPECT_THAT(f.hub.end_session(opened.session_id), HoldsError(unavailable));
    EXPECT_THAT(f.hub.revoke_token(device.token), HoldsError(unavailable));
    EXPECT_THAT(f.hub.certificate_of(opened.session_id), HoldsError(unavailable));
    // close_idle returns a plain count and has no way to report an error, so an unavailable hub
    // shows as zero closed sessions.
    EXPECT_EQ(f.hub.close_idle(), 0U);
    EXPECT_EQ(unavailable.message(), Message::key("backend.shared.main.zelvoSInternalState"));
}

// A token answers only for the kind of session it was paired into.
TEST(SessionHub, TokenActsOnlyInItsOwnKindOfSession) {
    const SessionKind kinds[] = {SessionKind::Transfer, SessionKind::Present, SessionKind::Meet};
    for (const SessionKind paired : kinds) {
        // Tries the nine pairs of paired and needed kind: three must be authorised and six
        // refused.
        for (const SessionKind needed : kinds) {
            SCOPED_TRACE(std::string(to_string(paired)) + " asked for " + std::string(to_string(needed)));
            HubFixture f;
            const auto device = f.pair(f.open(paired));
            const auto answer = f.hub.authorise_request(device.token, needed);
            if (paired == needed) {
                EXPECT_THAT(answer, HoldsValue(device));
            } else {
                // The detail names both kinds, first the one the device was paired for and then
                // the one it asked for. It is meant for diagnosis; the message checked next has a
                // key and no values.
                EXPECT_THAT(answer, HoldsError(SessionError{.code = Code::RequestNotAuthorised,
                                                            .detail = "a device paired for a " +
                                                                      std::string(to_string(paired)) +
                                                                      " session asked to act in a " +
                                                                      std::string(to_string(needed)) + " session"}));
                EXPECT_EQ(answer.error().message(), Message::key("backend.shared.main.thisRequestIsNot"));
                // The refusal closed nothing: the device still acts in its own kind.
                EXPECT_THAT(f.hub.authorise_request(device.token, paired), HoldsValue(device));
            }
        }
    }
}

TEST(SessionHub, RefusedRequestOfAnotherKindDoesNotKeepTheSessionAlive) {
    HubFixture f;
    const auto device = f.pair(f.open(SessionKind::Present));
    f.clock->advance_ms(1'000'000);
    EXPECT_THAT(f.hub.authorise_request(device.token, SessionKind::Transfer), FailsWith(Code::RequestNotAuthorised));
    // At 1,801,001 ms the session is over the limit counted from the pairing at 1,000. Had the
    // refused request counted as activity, it would have been idle for just 800,001 ms and this
    // request would pass.
    f.clock->advance_ms(800'001);  // 1,800,001 ms after the pairing
    EXPECT_THAT(f.hub.authorise_request(device.token, SessionKind::Present), FailsWith(Code::ClosedForInactivity));
}

// "Remembered" is a label the link app shows; the hub has no way in by name.
TEST(SessionHub, RememberedNameGrantsNothing) {
    HubFixture f;
    const std::vector<StoredTrustedDevice> remembered{{"0f1e2d3c4b5a69788796a5b4c3d2e1f0", "Telemóvel da Ana", 1}};
    // Scripts the first session's code alone. The second session draws its own, so the scripted
    // code is a wrong guess there.
    f.random.draws = {scripted_code_draw()};
    const auto first = f.open();
    const auto ana = f.pair(first, "Telemóvel da Ana");
    ASSERT_TRUE(has_remembered_name(ana.name, remembered));

    // A device giving the same name in a new session still needs that session's code.
    const auto second = f.open();
    // The remembered name earns no extra attempts either: three wrong codes use up the second
    // session's code as they would for any device.
    for (std::uint32_t left : {2U, 1U, 0U}) {
        EXPECT_THAT(
            f.hub.pair_device(second.session_id, "3Y3YY467", "Telemóvel da Ana"),
            HoldsError(pairing_error(PairingError{.code = PairingError::Code::CodeMismatch, .attempts_left = left})));
    }
    EXPECT_THAT(f.hub.pair_device(second.session_id, second.pairing_code, "Telemóvel da Ana"),
                HoldsError(pairing_error(PairingError{.code = PairingError::Code::CodeTooManyAttempts})));
    // Nor may it reuse the first session's code once that paired a device.
    EXPECT_THAT(f.hub.pair_device(first.session_id, first.pairing_code, "Telemóvel da Ana"),
                HoldsError(pairing_error(PairingError{.code = PairingError::Code::CodeUsed})));

    // Only the token acts; revoking the remembered device's token leaves no way back in.
    ASSERT_THAT(f.hub.revoke_token(ana.token), HasValue());
    EXPECT_THAT(f.hub.authorise_request(ana.token, SessionKind::Transfer), FailsWith(Code::UnknownToken));
    // Revoking the token does not make the code usable again. It was spent when the device paired,
    // so a new session is needed.
    EXPECT_THAT(f.hub.pair_device(first.session_id, first.pairing_code, "Telemóvel da Ana"), FailsWith(Code::Pairing));
}

TEST(SessionError, Messages) {
    using P = PairingError::Code;
    const struct {
        // SessionNotOpen and SessionClosed share one key, and so do UnknownToken and
        // DeviceNotAuthorised: code can tell them apart, but the user reads the same text. A
        // mismatch with no attempts left has a key of its own, without a number to fill in.
        SessionError error;
        Message message;
    } cases[] = {
        {{.code = Code::SessionNotOpen}, Message::key("backend.shared.main.thisSessionIsNo")},
        {{.code = Code::SessionClosed}, Message::key("backend.shared.main.thisSessionIsNo")},
        {{.code = Code::UnknownToken}, Message::key("backend.shared.main.thisDeviceIsNo")},
        {{.code = Code::DeviceNotAuthorised}, Message::key("backend.shared.main.thisDeviceIsNo")},
        {{.code = Code::RequestNotAuthorised, .detail = "x"}, Message::key("backend.shared.main.thisRequestIsNot")},
        {{.code = Code::TooManySessions, .count = 8},
         Message::key("backend.shared.main.youAlreadyHaveSessions", {{"maximum", "8"}})},
        {{.code = Code::TooManyDevices, .count = 16},
         Message::key("backend.shared.main.thisSessionAcceptsMaximum", {{"maximum", "16"}})},
        {{.code = Code::ClosedForInactivity}, Message::key("backend.shared.main.sessionWasClosedDue")},
        {{.code = Code::CredentialsFailed, .detail = "x"}, Message::key("backend.shared.main.windowsCouldNotGenerate")},
        {{.code = Code::HubUnavailable}, Message::key("backend.shared.main.zelvoSInternalState")},
        {{.code = Code::CertificateFailed, .certificate = CertificateError{CertificateError::Code::NoNames, ""}},
         Message::key("backend.shared.main.couldNotPrepareCertificate")},
        {pairing_error({.code = P::CodeMismatch, .attempts_left = 2}),
         Message::key("backend.shared.pairing.codeDoesNotMatch", {{"attemptsLeft", "2"}})},
        {pairing_error({.code = P::CodeMismatch, .attempts_left = 1}),
         Message::key("backend.shared.pairing.codeDoesNotMatch", {{"attemptsLeft", "1"}})},
        {pairing_error({.code = P::CodeMismatch, .attempts_left = 0}),
         Message::key("backend.shared.pairing.codeDoesNotMatchNoAttempts")},
        {pairing_error({.code = P::CodeExpired}), Message::key("backend.shared.pairing.thisCodeHasExpired")},
        {pairing_error({.code = P::CodeUsed}), Message::key("backend.shared.pairing.codeAlreadyUsed")},
        {pairing_error({.code = P::CodeTooManyAttempts}), Message::key("backend.shared.pairing.tooManyAttemptsWith")},
        {pairing_error({.code = P::CodeRandomnessFailed, .detail = "x"}),
         Message::key("backend.shared.pairing.windowsCouldNotGenerate")},
    };
    const auto fragment = testing::transport_fragment();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.describe());
        EXPECT_EQ(c.error.message(), c.message);
        // A fixed message has no key, so there is nothing to look up in the translations.
        if (c.message.is_fixed()) continue;
        const auto& key = c.message.key_or_text();
        // Stops before the lookups below, which need the key to exist.
        ASSERT_TRUE(fragment.contains(key));
        for (const char* locale : {"en-US", "pt-PT"}) {
            SCOPED_TRACE(locale);
            ASSERT_TRUE(fragment[key].contains(locale));
            const std::string text = fragment[key][locale];
            for (const auto& [name, value] : c.message.values()) {
                // Each value the message supplies needs its placeholder in both languages. For
                // eight sessions the text must contain "{maximum}"; a translation without it would
                // silently lose the number.
                EXPECT_NE(text.find("{" + name + "}"), std::string::npos);
            }
        }
    }
}

TEST(SessionError, EnglishTexts) {
    const auto fragment = testing::transport_fragment();
    // The texts keep their placeholders because they are compared as stored, before any value is
    // filled in.
    const std::pair<const char*, const char*> texts[] = {
        {"backend.shared.main.thisSessionIsNo", "This session is no longer open. Open a new connection on the PC."},
        {"backend.shared.main.thisDeviceIsNo", "This device is no longer authorized in this session."},
        {"backend.shared.main.thisRequestIsNot", "This request is not part of what this session authorizes."},
        {"backend.shared.main.youAlreadyHaveSessions",
         "You already have {maximum} sessions open. Close one before opening another."},
        {"backend.shared.main.thisSessionAcceptsMaximum", "This session accepts a maximum of {maximum} devices."},
        {"backend.shared.main.sessionWasClosedDue", "The session was closed due to inactivity."},
        {"backend.shared.main.windowsCouldNotGenerate",
         "The system could not generate secure credentials. The session was not opened."},
        {"backend.shared.main.zelvoSInternalState", "Zelvo's internal state became unavailable."},
        {"backend.shared.main.couldNotPrepareCertificate",
         "The certificate for this session could not be prepared. Nothing was opened on the network."},
        {"backend.shared.pairing.codeDoesNotMatchNoAttempts",
         "The code does not match and there are no attempts left. Open a new connection on the PC."},
        {"backend.shared.pairing.codeAlreadyUsed",
         "This code has already been used by another device. Open a new connection on the PC."},
        {"backend.shared.pairing.codeDoesNotMatch", "The code does not match. You have {attemptsLeft} attempts left."},
        {"backend.shared.pairing.thisCodeHasExpired", "This code has expired. Open a new connection on the PC."},
        {"backend.shared.pairing.tooManyAttemptsWith",
         "Too many attempts with this code. Open a new connection on the PC."},
        {"backend.shared.pairing.windowsCouldNotGenerate",
         "The system could not generate a secure code. Nothing was opened on the network."},
    };
    // Compares exact wording, so a changed English text has to be changed here too. The Portuguese
    // texts of these keys are checked in the test above, for presence and placeholders.
    for (const auto& [key, english] : texts) {
        SCOPED_TRACE(key);
        EXPECT_EQ(fragment[key]["en-US"], english);
    }
}

}  // namespace
}  // namespace zelvo::transport
