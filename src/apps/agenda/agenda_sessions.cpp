// The meetings' phone sessions: invitations through the session hub, admission, revocation,
// closing, the token check, presence and the participant's view. The agenda lock is released
// before the meeting-sessions lock is taken; the hub's lock is taken only inside the latter.
#include <algorithm>

#include "apps/agenda/agenda_expenses.hpp"
#include "apps/agenda/agenda_meetings.hpp"
#include "apps/agenda/agenda_state.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "core/result.hpp"

namespace zelvo::apps::agenda {
namespace {

// Tracks, per meeting, who was invited by phone, which device was admitted and which tokens were
// withdrawn, and passes these changes on to the session hub. A participant moves from an
// invitation in open_meeting_session to a token in admit_participant; later calls present that
// token to authorise_participant, which also stamps the time that presence_of reads. This state
// sits in sessions_ under one lock, keyed by meeting id. Entries are not erased here: a closed
// session stays in the map, so its withdrawn tokens remain refused after the meeting is opened to
// phones again.
constexpr std::uint64_t connected_within_ms = 45'000;

using Sessions = std::map<std::string, MeetingSession, std::less<>>;

std::unexpected<AgendaError> session_text(const Message& text) { return std::unexpected(refused(text)); }

std::unexpected<AgendaError> no_open_session() {
    return std::unexpected(AgendaError::of(AgendaError::Code::NoOpenSession));
}

// Ends a hub session or forgets a token; the hub's failures change nothing here.
void end_invitation(transport::SessionHub& hub, const std::string& hub_session_id) {
    static_cast<void>(hub.end_session(hub_session_id));
}

// The token is recorded locally first and the hub's result is ignored. Since authorise_token looks
// in revoked_tokens before it asks the hub, the token is refused for this meeting even if the
// hub's own revocation failed. Removing it from device_tokens is left to the caller.
void revoke_device(transport::SessionHub& hub, MeetingSession& session, const std::string& token) {
    session.revoked_tokens.insert(token);
    static_cast<void>(hub.revoke_token(token));
}

// Only participants with an admitted device join revoked_participants; one who was invited but not
// paired just loses the invitation. The maps are cleared after both loops because the loops read
// the hub ids and tokens from them. revoked_tokens is not cleared, which keeps old phones out
// after a reopening.
void close_session(transport::SessionHub& hub, MeetingSession& session) {
    for (const auto& [participant, hub_session_id] : session.invitations) end_invitation(hub, hub_session_id);
    for (const auto& [participant, token] : session.device_tokens) {
        session.revoked_participants.insert(participant);
        revoke_device(hub, session, token);
    }
    session.invitations.clear();
    session.device_tokens.clear();
    session.last_seen.clear();
    session.closed = true;
}

// The five checks of a phone's token, in order; the participant it was admitted for.
AgendaResult<std::string> authorise_token(transport::SessionHub& hub, MeetingSession& session, std::string_view token,
                                          std::uint64_t now_ms) {
    // This check has to come first: close_session also revokes the admitted tokens, so with the
    // order swapped a phone of a closed session would get the revoked-token text instead of this
    // one.
    if (session.closed) return session_text(Message::key("backend.agenda.sessions.closedMeetingSession"));
    if (session.revoked_tokens.contains(token))
        return session_text(Message::key("backend.agenda.meetings.thisInvitationHasBeen2"));
    const auto device = hub.authorise_request(token, transport::SessionKind::Meet);
    // A token of another kind and a RequestNotAuthorised failure lead to the same refusal. Any
    // other hub failure leaves this false and falls through to the next check, which passes on the
    // hub's own message.
    const bool other_kind = device ? device->kind != transport::SessionKind::Meet
                                   : device.error().code == transport::SessionError::Code::RequestNotAuthorised;
    if (other_kind) return session_text(Message::key("backend.agenda.meetings.thisLinkDoesNot"));
    if (!device) return session_text(device.error().message());
    // The hub is asked about the token's kind, not about the meeting, so the token must also be
    // among this session's own. One admitted to another meeting, or since replaced by a newer
    // admission of the same participant, is refused here.
    const auto admitted = std::ranges::find_if(session.device_tokens, [&](const auto& e) { return e.second == token; });
    if (admitted == session.device_tokens.end())
        return session_text(Message::key("backend.agenda.meetings.thisLinkDoesNot2"));
    session.last_seen[admitted->first] = now_ms;
    return admitted->first;
}

// The first state that applies decides the sentence. last_seen can be tested first because
// revoke_participant erases it, and the revoked mark can come before the invitation because
// open_meeting_session removes that mark when it invites again.
SessionPresence presence_line(const MeetingSession& session, const std::string& participant, std::uint64_t now_ms) {
    SessionPresence line{
        .participant_id = participant, .connected = false, .last_seen_ms = std::nullopt, .sentence = {}};
    if (const auto seen = session.last_seen.find(participant); seen != session.last_seen.end()) {
        line.last_seen_ms = seen->second;
        // The subtraction is unsigned, so a now_ms earlier than the stored time counts as 0
        // elapsed instead of wrapping to a huge value. The limit is inclusive: seen at 100000, a
        // participant is connected at 145000 and no longer at 145001.
        line.connected = (now_ms > seen->second ? now_ms - seen->second : 0) <= connected_within_ms;
        line.sentence =
            line.connected ? "Ligado agora" : render(Message::key("backend.agenda.meetings.wasConnectedIsNot"));
    } else if (session.revoked_participants.contains(participant)) {
        line.sentence = "Convite revogado";
    } else if (session.invitations.contains(participant)) {
        line.sentence = render(Message::key("backend.agenda.meetings.invitationOpenHasNot"));
    } else {
        line.sentence = render(Message::key("backend.agenda.meetings.noOpenInvitation"));
    }
    return line;
}

}  // namespace

// The guard ends with this call, so the agenda lock is free again when the caller goes on to lock
// the sessions. Moving these lookups into the callers' scope would hold both locks at once.
AgendaResult<void> AgendaState::check_session_target(std::uint64_t revision, std::string_view meeting_id,
                                                     std::string_view participant_id) {
    const auto guard = TRY(lock_at_revision(revision));
    const auto& meetings = (*guard)->meetings.records;
    const auto meeting = std::ranges::find(meetings, meeting_id, &Meeting::id);
    if (meeting == meetings.end()) return std::unexpected(refused(MeetingRule::MeetingGone));
    if (std::ranges::find(meeting->participants, participant_id, &Participant::id) == meeting->participants.end())
        return std::unexpected(refused(MeetingRule::ParticipantGone));
    return {};
}

AgendaResult<MeetingSessionOffer> AgendaState::open_meeting_session(const OpenSessionRequest& request) {
    TRY_VOID(check_session_target(request.revision, request.meeting_id, request.participant_id));
    auto sessions = sessions_.lock();
    if (!sessions || !session_hub_) return std::unexpected(AgendaError::internal_state());
    transport::SessionHub& hub = *session_hub_;
    MeetingSession& session = (**sessions)[request.meeting_id];
    // Reopening starts with no invitations, tokens or presence, but both revoked sets stay as they
    // were; further down, only the participant being invited loses the revoked mark.
    if (session.closed) {
        session.invitations.clear();
        session.device_tokens.clear();
        session.last_seen.clear();
        session.closed = false;
    }
    const std::string& participant = request.participant_id;
    // Inviting someone again replaces their entry and does not grow the map, so it is allowed at
    // the limit; only a participant without an invitation is refused there.
    if (!session.invitations.contains(participant) && session.invitations.size() >= max_meeting_participants)
        return std::unexpected(refused(MeetingRule::TooManyParticipants));
    if (const auto earlier = session.invitations.find(participant); earlier != session.invitations.end()) {
        end_invitation(hub, earlier->second);
        session.invitations.erase(earlier);
    }
    // The replaced token is stored as revoked before its entry goes, since the iterator refers
    // into the map. The phone paired earlier is then refused by authorise_token.
    if (const auto earlier = session.device_tokens.find(participant); earlier != session.device_tokens.end()) {
        session.revoked_tokens.insert(earlier->second);
        session.device_tokens.erase(earlier);
    }
    auto opened = hub.open_session(transport::SessionKind::Meet, request.subject_names);
    if (!opened) return session_text(opened.error().message());
    session.invitations[participant] = opened->session_id;
    session.revoked_participants.erase(participant);
    return MeetingSessionOffer{.meeting_id = request.meeting_id,
                               .participant_id = participant,
                               .session_id = opened->session_id,
                               .pairing_payload = opened->pairing_link,
                               .code = opened->pairing_code,
                               .certificate_fingerprint = opened->fingerprint,
                               .expires_in_ms = opened->code_lifetime_ms};
}

// Pairing needs an invitation that is still recorded. Revoking or closing removes it, so a code
// handed out earlier then gets the no-open-session answer without the hub being asked.
AgendaResult<ParticipantAdmission> AgendaState::admit_participant(const AdmitRequest& request) {
    TRY_VOID(check_session_target(request.revision, request.meeting_id, request.participant_id));
    auto sessions = sessions_.lock();
    if (!sessions || !session_hub_) return std::unexpected(AgendaError::internal_state());
    const auto found = (*sessions)->find(request.meeting_id);
    if (found == (*sessions)->end()) return no_open_session();
    MeetingSession& session = found->second;
    const auto invitation = session.invitations.find(request.participant_id);
    if (invitation == session.invitations.end()) return no_open_session();
    auto device = session_hub_->pair_device(invitation->second, request.code, request.display_name);
    if (!device) return session_text(device.error().message());
    if (session.device_tokens.size() >= max_meeting_participants)
        return std::unexpected(refused(MeetingRule::TooManyParticipants));
    session.device_tokens[request.participant_id] = device->token;
    session.last_seen[request.participant_id] = request.now_ms;
    return ParticipantAdmission{
        .participant_id = request.participant_id, .token = device->token, .display_name = device->name};
}

// Only the revision is checked against the agenda; the session's own maps decide whether there is
// something to revoke. The guard in the first if ends with that statement, so the agenda lock is
// released before the sessions lock is taken.
AgendaResult<void> AgendaState::revoke_participant(const RevokeRequest& request) {
    if (auto checked = lock_at_revision(request.revision); !checked) return std::unexpected(checked.error());
    auto sessions = sessions_.lock();
    if (!sessions || !session_hub_) return std::unexpected(AgendaError::internal_state());
    const auto found = (*sessions)->find(request.meeting_id);
    if (found == (*sessions)->end()) return no_open_session();
    MeetingSession& session = found->second;
    const std::string& participant = request.participant_id;
    const auto invitation = session.invitations.find(participant);
    const auto token = session.device_tokens.find(participant);
    if (invitation == session.invitations.end() && token == session.device_tokens.end())
        return std::unexpected(refused(MeetingRule::ParticipantGone));
    if (token != session.device_tokens.end()) {
        revoke_device(*session_hub_, session, token->second);
        session.device_tokens.erase(token);
    }
    if (invitation != session.invitations.end()) {
        end_invitation(*session_hub_, invitation->second);
        session.invitations.erase(invitation);
    }
    session.revoked_participants.insert(participant);
    // With the time still stored, presence_line would report on the last contact and not reach the
    // revoked sentence.
    session.last_seen.erase(participant);
    return {};
}

AgendaResult<void> AgendaState::close_meeting_session(const MeetingRequest& request) {
    auto sessions = sessions_.lock();
    if (!sessions || !session_hub_) return std::unexpected(AgendaError::internal_state());
    const auto found = (*sessions)->find(request.meeting_id);
    if (found == (*sessions)->end()) return no_open_session();
    close_session(*session_hub_, found->second);
    return {};
}

// A text comes back only when the sessions lock cannot be had. Without a hub there is nothing to
// close, and a hub failure on a single session is not reported.
std::vector<std::string> AgendaState::close_all_meeting_sessions() {
    auto sessions = sessions_.lock();
    if (!sessions) return {render(Message::key("backend.agenda.commands.zelvoAgendaInternalState"))};
    if (!session_hub_) return {};
    for (auto& [meeting_id, session] : **sessions) close_session(*session_hub_, session);
    return {};
}

AgendaResult<std::optional<std::string>> AgendaState::authorise_participant(std::string_view meeting_id,
                                                                            const std::optional<std::string>& token,
                                                                            std::uint64_t now_ms) {
    if (!token) return std::optional<std::string>{};
    auto sessions = sessions_.lock();
    if (!sessions || !session_hub_) return std::unexpected(AgendaError::internal_state());
    const auto found = (*sessions)->find(meeting_id);
    if (found == (*sessions)->end()) return no_open_session();
    return std::optional(TRY(authorise_token(*session_hub_, found->second, *token, now_ms)));
}

// An empty list means that no session is open and is not an error. With one open, participants who
// were not invited get a line too.
AgendaResult<std::vector<SessionPresence>> AgendaState::presence_of(const Meeting& meeting, std::uint64_t now_ms) {
    const auto sessions = sessions_.lock();
    if (!sessions) return std::unexpected(AgendaError::internal_state());
    std::vector<SessionPresence> lines;
    const auto found = (*sessions)->find(meeting.id);
    if (found == (*sessions)->end() || !found->second.is_open()) return lines;
    for (const Participant& participant : meeting.participants)
        lines.push_back(presence_line(found->second, participant.id, now_ms));
    return lines;
}

AgendaResult<ParticipantView> AgendaState::participant_view(const ParticipantViewRequest& request) {
    if (request.participant_token.empty()) return no_open_session();
    // value() finds a participant here: the empty optional is returned only when no token is
    // passed. The sessions lock is released inside that call, before copy_meeting takes the agenda
    // lock.
    const std::string participant =
        TRY(authorise_participant(request.meeting_id, request.participant_token, request.now_ms)).value();
    const Meeting meeting = TRY(copy_meeting(request.meeting_id));
    // The token was matched against the session's maps only, so the participant must still be
    // looked up in the meeting itself.
    if (std::ranges::find(meeting.participants, participant, &Participant::id) == meeting.participants.end())
        return std::unexpected(refused(MeetingRule::ParticipantGone));
    auto settlement = summarize_settlements(meeting);
    if (!settlement) return std::unexpected(refused(settlement.error()));
    return ParticipantView{.meeting_id = meeting.id,
                           .title = meeting.title,
                           .objective = meeting.objective,
                           .options = meeting.date_options,
                           .tally = tally_of(meeting),
                           .tasks = meeting.tasks,
                           .your_participant_id = participant,
                           .settlement = std::move(*settlement),
                           .chosen_option_id = meeting.chosen_option_id};
}

}  // namespace zelvo::apps::agenda
