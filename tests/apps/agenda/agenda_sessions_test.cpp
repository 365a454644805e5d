// Meeting sessions against the real session hub on a manual clock: invitations, admission,
// the token check in its order, revocation, closing, presence, the participant's view, what
// a phone may do with expenses, and the close at exit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agenda_meeting_fixture.hpp"
#include "apps/agenda/agenda.hpp"
#include "hub/runtime.hpp"
#include "hub/state_registry.hpp"
#include "support/no_events.hpp"

namespace zelvo::apps::agenda {
namespace {

using testing::refusal;
using transport::SessionError;
using transport::SessionKind;

const std::vector<std::string> phone_names{"192.168.1.20"};
// Answers a token whose invitation was replaced by a newer one, was revoked, or dates from before
// the meeting was closed and opened again.
const std::string revoked_text = "This invitation has been revoked and can no longer be edited.";
// Holds while the meeting stays closed. Once someone is invited again, the same old token gets
// revoked_text instead.
const std::string closed_text = "This meeting's session was closed. Nobody can respond until you open another one.";
const std::string no_session = "This meeting does not have an open session at this time.";
const std::string not_a_meeting = "This link does not belong to a meeting.";
const std::string not_this_meeting = "This link does not belong to this meeting.";

// Renders the hub's own message for a bare code, so a comparison with it shows that the agenda
// hands the hub's refusal on unchanged.
std::string hub_text(SessionError::Code code) { return render(SessionError{.code = code}.message()); }

// Two times are in play. Codes and idle sessions expire by the manual clock, which tests advance,
// while presence is judged by the now_ms of the request, which a test can vary without touching
// the clock.
class MeetingSessionTest : public testing::MeetingTest {
protected:
    std::string meeting;
    std::string option;
    std::string ana;
    std::string rui;

    void SetUp() override {
        MeetingTest::SetUp();
        meeting = new_meeting();
        option = add_option(meeting);
        // Ana goes in before Rui, and the tests rely on it: presence entry 0 is Ana's and entry 1
        // is Rui's.
        ana = add_person(meeting, "Ana");
        rui = add_person(meeting, "Rui");
    }

    // Reads the revision at the moment of the call, so a stale revision is not what refuses an
    // invitation here. With in_meeting left out, the fixture's meeting is used.
    AgendaResult<MeetingSessionOffer> invite(const std::string& participant, const std::string& in_meeting = {}) {
        return state.open_meeting_session({.revision = current_revision(),
                                           .meeting_id = in_meeting.empty() ? meeting : in_meeting,
                                           .participant_id = participant,
                                           .subject_names = phone_names});
    }
    AgendaResult<ParticipantAdmission> admit(const std::string& participant, const std::string& code) {
        return state.admit_participant({.revision = current_revision(),
                                        .meeting_id = meeting,
                                        .participant_id = participant,
                                        .code = code,
                                        .display_name = "Telemóvel",
                                        .now_ms = now});
    }
    // An invited and admitted participant's token.
    std::string phone_of(const std::string& participant) {
        // Each call sends a fresh invitation, so calling it twice for one person makes the first
        // token useless. Failures are recorded with EXPECT, since ASSERT cannot be used in a
        // function that returns a value, and an empty token comes back.
        const auto offer = invite(participant);
        EXPECT_TRUE(offer.has_value()) << refusal(offer);
        if (!offer) return {};
        const auto admitted = admit(participant, offer->code);
        EXPECT_TRUE(admitted.has_value()) << refusal(admitted);
        return admitted ? admitted->token : std::string();
    }
    std::string phone_vote(const std::string& token, const std::string& participant) {
        return refusal(vote(meeting, option, participant, Availability::Available, token));
    }
};

TEST_F(MeetingSessionTest, AnAdmittedPhoneAnswersForItselfOnly) {
    EXPECT_EQ(refusal(invite("par-x")), "This person is no longer part of this meeting.");
    const auto offer = invite(ana);
    ASSERT_TRUE(offer.has_value()) << refusal(offer);
    // Two minutes in milliseconds. The next test steps one millisecond past it to make a code
    // expire.
    EXPECT_EQ(offer->expires_in_ms, 120'000u);
    EXPECT_EQ(offer->code.size(), 8u);
    EXPECT_TRUE(offer->pairing_payload.starts_with("zelvo1://192.168.1.20?s=" + offer->session_id));
    EXPECT_FALSE(offer->certificate_fingerprint.empty());
    EXPECT_TRUE(detail(meeting).has_open_session);

    const auto admitted = admit(ana, offer->code);
    ASSERT_TRUE(admitted.has_value()) << refusal(admitted);
    EXPECT_EQ(admitted->participant_id, ana);
    EXPECT_EQ(admitted->display_name, "Telemóvel");

    // Kept from before the phone's vote. That vote moves the revision on by one, so the last vote
    // of this test, which quotes this value and has no token, is refused as stale.
    const std::uint64_t revision = current_revision();
    EXPECT_EQ(phone_vote(admitted->token, ana), "(ok)") << "no revision check for a phone";
    EXPECT_EQ(current_revision(), revision + 1);
    EXPECT_EQ(detail(meeting).meeting.votes.at(0).source, ResponseSource::ReceivedFromParticipant);
    EXPECT_EQ(phone_vote(admitted->token, rui),
              "Each person can only change their own response. This response belongs to someone else.");
    EXPECT_EQ(refusal(vote(meeting, option, rui, Availability::Available, std::nullopt, revision)),
              "The agenda has changed in another tab. Reload before saving.");
}

TEST_F(MeetingSessionTest, TheHubGuardsTheCodeAndTheSessionsIdleTime) {
    const auto offer = invite(ana);
    ASSERT_TRUE(offer.has_value());
    // Three wrong codes use up the attempts. Their texts are left open; what counts is the fourth
    // try, where the right code is refused too.
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_NE(refusal(admit(ana, "WRONG")), "(ok)");
    EXPECT_EQ(refusal(admit(ana, offer->code)),
              render(SessionError{
                  .code = SessionError::Code::Pairing,
                  .pairing = transport::PairingError{.code = transport::PairingError::Code::CodeTooManyAttempts}}
                         .message()));

    // Inviting again is the way out of a locked code. The spent attempts do not follow into the
    // new session: the refusal below is for expiry, not for too many attempts.
    const auto second = invite(ana);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->session_id, offer->session_id);
    clock->advance_ms(120'001);
    EXPECT_EQ(
        refusal(admit(ana, second->code)),
        render(SessionError{.code = SessionError::Code::Pairing,
                            .pairing = transport::PairingError{.code = transport::PairingError::Code::CodeExpired}}
                   .message()));

    const std::string token = phone_of(rui);
    clock->advance_ms(1'800'001);
    // Rui's phone has been silent for thirty minutes and one millisecond. The order of the two
    // votes matters: the first gets the reason, and by the second the hub no longer knows the
    // token.
    EXPECT_EQ(phone_vote(token, rui), hub_text(SessionError::Code::ClosedForInactivity));
    EXPECT_EQ(phone_vote(token, rui), hub_text(SessionError::Code::UnknownToken)) << "once the hub dropped it";
}

TEST_F(MeetingSessionTest, ReinvitingRevokingAndClosingRefuseEarlierTokens) {
    const std::string first = phone_of(ana);
    const std::string second = phone_of(ana);
    EXPECT_EQ(phone_vote(first, ana), revoked_text) << "re-invited";
    EXPECT_EQ(phone_vote(second, ana), "(ok)");

    const std::string of_rui = phone_of(rui);
    ASSERT_TRUE(
        state.revoke_participant({.revision = current_revision(), .meeting_id = meeting, .participant_id = rui}));
    EXPECT_EQ(phone_vote(of_rui, rui), revoked_text);
    // A revoked person stays in the presence list while another invitation of the meeting, here
    // Ana's, still stands.
    EXPECT_EQ(detail(meeting).presence.at(1).sentence, "Convite revogado");
    EXPECT_EQ(refusal(state.revoke_participant(
                  {.revision = current_revision(), .meeting_id = meeting, .participant_id = rui})),
              "This person is no longer part of this meeting.");

    ASSERT_TRUE(state.close_meeting_session({.meeting_id = meeting, .now_ms = now}));
    ASSERT_TRUE(state.close_meeting_session({.meeting_id = meeting, .now_ms = now})) << "closing twice";
    EXPECT_EQ(phone_vote(second, ana), closed_text);
    EXPECT_EQ(refusal(admit(ana, "ABCDEFGH")), no_session);
    EXPECT_FALSE(detail(meeting).has_open_session);
    // Inviting after the close opens the meeting again with a new session. The token from before
    // the close does not come back to life with it; its text changes from closed to revoked.
    const std::string third = phone_of(ana);
    EXPECT_EQ(phone_vote(second, ana), revoked_text) << "reopened";
    EXPECT_EQ(phone_vote(third, ana), "(ok)");
    EXPECT_EQ(refusal(state.close_meeting_session({.meeting_id = "mee-x", .now_ms = now})), no_session);
}

TEST_F(MeetingSessionTest, OnlyInvitationsOfThisMeetingCount) {
    const std::string other_meeting = new_meeting("Outro");
    const std::string eva = add_person(other_meeting, "Eva");
    const auto other_offer = invite(eva, other_meeting);
    ASSERT_TRUE(other_offer.has_value());
    const auto other_phone = state.admit_participant({.revision = current_revision(),
                                                      .meeting_id = other_meeting,
                                                      .participant_id = eva,
                                                      .code = other_offer->code,
                                                      .display_name = "Eva",
                                                      .now_ms = now});
    ASSERT_TRUE(other_phone.has_value());
    // Gives the fixture's meeting an open session, so the refusal below comes from the token's
    // meeting and not from a lack of sessions.
    phone_of(ana);
    EXPECT_EQ(phone_vote(other_phone->token, ana), not_this_meeting);

    // Opened and paired on the hub directly, so the hub knows the token, but it belongs to a
    // session of another kind with no meeting behind it.
    const auto transfer = hub->open_session(SessionKind::Transfer, phone_names);
    ASSERT_TRUE(transfer.has_value());
    const auto file_phone = hub->pair_device(transfer->session_id, transfer->pairing_code, "Ficheiros");
    ASSERT_TRUE(file_phone.has_value());
    EXPECT_EQ(phone_vote(file_phone->token, ana), not_a_meeting);
    EXPECT_EQ(refusal(state.participant_view({.meeting_id = meeting, .participant_token = "", .now_ms = now})),
              no_session);
}

TEST_F(MeetingSessionTest, EightHubSessionsAreTheMost) {
    std::vector<std::string> people{ana, rui};
    // Ana, Rui and seven more make nine people, indexes 0 to 8. Eight invitations fill the hub,
    // although nobody has been admitted, and the person at index 8 is refused.
    for (int i = 0; i < 7; ++i) people.push_back(add_person(meeting, "P" + std::to_string(i)));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(invite(people[i]).has_value()) << i;
    const auto ninth = invite(people[8]);
    EXPECT_EQ(refusal(ninth), render(SessionError{.code = SessionError::Code::TooManySessions, .count = 8}.message()));
    EXPECT_EQ(detail(meeting).presence.at(8).sentence, "No open invitation");
    // The hub is still full here. Opening the new session before ending Ana's old one would make a
    // ninth and fail.
    EXPECT_TRUE(invite(ana).has_value()) << "re-inviting ends the old hub session first";
}

TEST_F(MeetingSessionTest, PresenceLastsFortyFiveSeconds) {
    const std::string token = phone_of(ana);
    ASSERT_TRUE(invite(rui).has_value());
    const std::uint64_t seen = now;
    const auto presence_at = [&](std::uint64_t at) {
        return state.meeting_detail({.meeting_id = meeting, .now_ms = at}).value().presence;
    };
    // The limit is inclusive: 45'000 ms after the last sign the phone still counts as connected,
    // at 45'001 it no longer does.
    const auto at_limit = presence_at(seen + 45'000);
    EXPECT_TRUE(at_limit.at(0).connected);
    EXPECT_EQ(at_limit.at(0).sentence, "Ligado agora");
    EXPECT_EQ(at_limit.at(0).last_seen_ms, seen);
    EXPECT_EQ(at_limit.at(1).sentence, "Invitation open; has not connected yet");
    const auto after = presence_at(seen + 45'001);
    EXPECT_FALSE(after.at(0).connected);
    EXPECT_EQ(after.at(0).sentence, "Was connected; is not responding now");
    // Times are unsigned, so plainly subtracting seen from seen - 10 would wrap to a huge age and
    // show the phone as gone. An earlier reading has to count as connected.
    EXPECT_TRUE(presence_at(seen - 10).at(0).connected) << "a clock that reads earlier";
    ASSERT_TRUE(
        state.revoke_participant({.revision = current_revision(), .meeting_id = meeting, .participant_id = rui}));
    ASSERT_TRUE(
        state.revoke_participant({.revision = current_revision(), .meeting_id = meeting, .participant_id = ana}));
    EXPECT_FALSE(detail(meeting).has_open_session) << "no invitation left";
    EXPECT_TRUE(detail(meeting).presence.empty());
    static_cast<void>(token);
}

TEST_F(MeetingSessionTest, APhoneSeesItsViewAndMayAddButNotCorrectOthersExpenses) {
    const std::string token = phone_of(ana);
    const Split both{std::vector<std::string>{ana, rui}};
    const auto paid_by_rui = expense(meeting, rui, 100, both, std::nullopt, token);
    ASSERT_TRUE(paid_by_rui.has_value()) << refusal(paid_by_rui);
    const std::string id = paid_by_rui->meeting.expenses.at(0).id;
    // The payer decides who may correct an expense, not the phone that entered it. Ana's phone
    // recorded this one, but Rui paid, so her correction is refused.
    EXPECT_EQ(refusal(expense(meeting, rui, 50, both, id, token)),
              "This expense was recorded by someone else. Ask whoever paid, or the organiser, to correct it.");
    EXPECT_EQ(refusal(settle(meeting, rui, ana, 50, token)),
              "Each person can only change their own response. This response belongs to someone else.");
    const auto own = expense(meeting, ana, 40, both, std::nullopt, token);
    ASSERT_TRUE(own.has_value());
    // Index 1, because Rui's expense took index 0 and the refused attempts added nothing.
    ASSERT_TRUE(expense(meeting, ana, 60, both, own->meeting.expenses.at(1).id, token).has_value());
    EXPECT_EQ(meetings().at(0).expenses.at(1).revisions.at(0).by_participant_id, ana);
    ASSERT_TRUE(settle(meeting, ana, rui, 20, token).has_value());

    const auto view = state.participant_view({.meeting_id = meeting, .participant_token = token, .now_ms = now});
    ASSERT_TRUE(view.has_value()) << refusal(view);
    EXPECT_EQ(view->your_participant_id, ana);
    EXPECT_EQ(view->options.size(), 1u);
    EXPECT_EQ(view->settlement.balances.size(), 2u);
}

TEST_F(MeetingSessionTest, ExitClosesEverySession) {
    const std::string token = phone_of(ana);
    // The result lists failure texts, so an empty list means success.
    EXPECT_TRUE(state.close_all_meeting_sessions().empty());
    // The agenda still remembers that the meeting was closed and can say so, while the hub, asked
    // directly, has already forgotten the token.
    EXPECT_EQ(phone_vote(token, ana), closed_text);
    EXPECT_EQ(hub->authorise_request(token, SessionKind::Meet).error().code, SessionError::Code::UnknownToken);
    state.poison_sessions_for_test();
    EXPECT_EQ(state.close_all_meeting_sessions(),
              std::vector<std::string>{"Zelvo Agenda: the internal state became unavailable."});

    // The agenda's exit step passes the text on with the agenda named once.
    hub::StateRegistry states;
    // The aliasing constructor with an empty owner makes a pointer that does not own the state.
    // The fixture's member must not be deleted by the registry, and it outlives this local one.
    ASSERT_TRUE(states.manage(std::shared_ptr<AgendaState>(std::shared_ptr<void>(), &state)));
    zelvo::testing::NoEvents events;
    hub::Runtime runtime{1, 1};
    const hub::AppHandle app{states, runtime, events};
    std::vector<std::string> failures;
    agenda_descriptor.exit.ask_to_stop.run(app, failures);
    EXPECT_EQ(failures, std::vector<std::string>{"Zelvo Agenda: the internal state became unavailable."});
}

}  // namespace
}  // namespace zelvo::apps::agenda
