// The link's sessions over the shared session hub: the local address probe, opening,
// pairing, closing, the listing and the close of every session at exit. The hub keeps the
// pairing material and its own sessions; the link keeps which of them are its own, their
// devices, and the work ticket that makes each open session count as running work.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "apps/link/link_state.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::link {
namespace {

// Byte count handed to random_hex for a new device id; add_device draws a fresh id for each
// pairing, so the id says nothing about earlier pairings.
constexpr std::size_t device_id_bytes = 16;
constexpr std::size_t fingerprint_group = 4;

// Present maps to the hub's Present kind and any other scope falls to Transfer, so a scope added
// to LinkScope would open as a transfer session until it gets its own branch here.
transport::SessionKind kind_of(LinkScope scope) {
    return scope == LinkScope::Present ? transport::SessionKind::Present : transport::SessionKind::Transfer;
}

std::string consent_sentence(LinkScope scope) { return render(transport::scope_note(kind_of(scope))); }

// Gives a hub refusal the link's ConnectionFailed form while keeping the hub's own description as
// the text; opening, pairing and closing share it.
std::unexpected<LinkError> refused_by_hub(const transport::SessionError& error) {
    return std::unexpected(LinkError::connection_failed(error.describe()));
}

// The local end of a UDP socket connected towards 192.0.2.1:9, a documentation address:
// connecting sends nothing, it only makes the system pick the route and the local address.
std::optional<std::array<std::uint8_t, 4>> probe_local_ipv4() {
    // SOCK_CLOEXEC keeps the descriptor from leaking into a program started by another thread
    // while the probe runs.
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return std::nullopt;
    // Stays empty unless bind, connect and getsockname all succeed and the answer is IPv4. A
    // failure falls through to the close below instead of returning early, so the descriptor is
    // released on both paths.
    std::optional<std::array<std::uint8_t, 4>> local;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    sockaddr_in documentation{};
    documentation.sin_family = AF_INET;
    documentation.sin_port = htons(9);
    documentation.sin_addr.s_addr = htonl(0xC0000201);  // 192.0.2.1
    sockaddr_in found{};
    socklen_t length = sizeof found;
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the socket calls take the generic address
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(socket, reinterpret_cast<const sockaddr*>(&documentation), sizeof documentation) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&found), &length) == 0 && found.sin_family == AF_INET) {
        // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
        const std::uint32_t address = ntohl(found.sin_addr.s_addr);
        // The address is in host order by now, so the highest byte is the first octet: 0xC0A80114
        // gives 192, 168, 1, 20.
        local = std::array<std::uint8_t, 4>{
            static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    }
    ::close(socket);
    return local;
}

}  // namespace

bool is_local_ipv4(const std::array<std::uint8_t, 4>& octets) {
    const auto [first, second, third, fourth] = octets;
    (void)third;
    (void)fourth;
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168) ||
           first == 127 || (first == 169 && second == 254);
}

std::vector<std::string> local_link_addresses() {
    const auto local = probe_local_ipv4();
    // A machine whose route leaves through a public address is handled like a failed probe, so
    // that address is not offered for pairing.
    if (!local || !is_local_ipv4(*local)) return {"127.0.0.1"};
    return {std::to_string((*local)[0]) + "." + std::to_string((*local)[1]) + "." + std::to_string((*local)[2]) + "." +
            std::to_string((*local)[3])};
}

std::string readable_fingerprint(std::string_view fingerprint) {
    std::string readable;
    // The space goes in front of each group but the first, so there is no trailing one, and substr
    // shortens the last group when the length is not a multiple of four: "ABCDEFGHIJ" becomes
    // "ABCD EFGH IJ". An empty fingerprint gives an empty string.
    for (std::size_t at = 0; at < fingerprint.size(); at += fingerprint_group) {
        if (at > 0) readable.push_back(' ');
        readable.append(fingerprint.substr(at, fingerprint_group));
    }
    return readable;
}

// A session without a ticket counts as success. That lets a session whose ticket could not begin
// still close normally, and makes a second call for the same id harmless.
LinkResult<void> LinkState::end_ticket(std::string_view session_id) {
    auto tickets = TRY_MAP(tickets_.lock(), LinkError::from);
    const auto found = tickets->find(session_id);
    if (found == tickets->end()) return {};
    // The guard leaves the map before it is finished, so the entry is gone even when the work port
    // refuses; the caller gets the error, but the ticket is no longer listed under this session.
    auto node = tickets->extract(found);
    if (auto finished = node.mapped().finish(); !finished)
        return std::unexpected(LinkError::connection_failed(finished.error().detail));
    return {};
}

// The ticket is begun before the tickets' lock is taken and is wrapped in its guard at once, so an
// early return from here on cannot leave it running without an owner.
LinkResult<void> LinkState::keep_ticket(const std::string& session_id) {
    auto ticket = work_->begin(app_work::AppId::Link, app_work::AppWorkKind::LinkSession);
    if (!ticket) return std::unexpected(LinkError::connection_failed(ticket.error().detail));
    app_work::WorkTicketGuard guard(*ticket, work_);
    // A poisoned lock drops the guard, which ends the new ticket.
    auto tickets = TRY_MAP(tickets_.lock(), LinkError::from);
    // emplace leaves an existing entry untouched, so an earlier ticket under the same id has to be
    // finished and erased first. Its finish result is dropped because it has no bearing on the new
    // ticket.
    if (const auto earlier = tickets->find(session_id); earlier != tickets->end()) {
        (void)earlier->second.finish();
        tickets->erase(earlier);
    }
    tickets->emplace(session_id, std::move(guard));
    return {};
}

// Compares the link's registry with the hub in separate steps: copy the ids, ask the hub about
// them, then erase. The sessions' lock is released before the hub is asked, which keeps the hub's
// lock from being taken under a link lock.
LinkResult<void> LinkState::drop_closed_sessions() {
    hub_->close_idle();
    std::vector<std::string> ids;
    {
        const auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
        for (const auto& [id, session] : *sessions) ids.push_back(id);
    }
    std::vector<std::string> gone;
    for (const std::string& id : ids) {
        const auto certificate = hub_->certificate_of(id);
        // Only SessionNotOpen proves the session has ended. Another certificate error leaves it
        // registered, so a passing hub problem does not discard its devices and payloads.
        if (!certificate && certificate.error().code == transport::SessionError::Code::SessionNotOpen)
            gone.push_back(id);
    }
    if (gone.empty()) return {};
    {
        // The lock is taken anew, so another call may have removed an id meanwhile; erasing by key
        // then does nothing.
        auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
        for (const std::string& id : gone) sessions->erase(id);
    }
    TRY_VOID(forget_payloads_of(gone));
    for (const std::string& id : gone) TRY_VOID(end_ticket(id));
    return {};
}

LinkResult<void> LinkState::forget_payloads_of(const std::vector<std::string>& session_ids) {
    auto payloads = TRY_MAP(payloads_.lock(), LinkError::from);
    // Payloads are matched by the session they came through, and the others keep their arrival
    // order. An id without payloads changes nothing.
    std::erase_if(*payloads, [&](const ReceivedPayload& payload) {
        return std::ranges::find(session_ids, payload.session_id) != session_ids.end();
    });
    return {};
}

LinkResult<OpenedSession> LinkState::open_session(LinkScope scope) {
    std::vector<std::string> addresses = addresses_();
    const std::uint64_t now = now_ms();
    // Ended sessions go first so that they do not use up places under the limit checked next.
    TRY_VOID(drop_closed_sessions());
    {
        const auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
        // With seven sessions open an eighth is accepted; with eight the refusal reports 9 wanted
        // against 8 allowed. The lock ends with this block, before the hub is called.
        if (sessions->size() >= max_link_sessions)
            return std::unexpected(LinkError::too_many(sessions->size() + 1, max_link_sessions));
    }
    auto opened = hub_->open_session(kind_of(scope), addresses);
    if (!opened) return refused_by_hub(opened.error());
    {
        // The session is registered before its ticket is begun, so a refused ticket leaves a
        // session that sessions() lists and close_session can end.
        auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
        sessions->insert_or_assign(opened->session_id, OpenLinkSession{.session_id = opened->session_id,
                                                                       .scope = scope,
                                                                       .opened_ms = now,
                                                                       .certificate_fingerprint = opened->fingerprint});
    }
    TRY_VOID(keep_ticket(opened->session_id));
    const auto certificate = hub_->certificate_of(opened->session_id);
    if (!certificate) return refused_by_hub(certificate.error());
    // A reference into the certificate held by the local above, which must outlive the answer
    // built below; the plain and the grouped fingerprint both come from it.
    const std::string& fingerprint = (*certificate)->fingerprint();
    return OpenedSession{.session_id = opened->session_id,
                         .scope = scope,
                         .pairing_payload = opened->pairing_link,
                         .code = opened->pairing_code,
                         .readable_fingerprint = readable_fingerprint(fingerprint),
                         .fingerprint = fingerprint,
                         .expires_in_ms = opened->code_lifetime_ms,
                         .consent_sentence = consent_sentence(scope),
                         .addresses = std::move(addresses),
                         .trust_step = render(Message::key("backend.text.linkCommands.noTelemovelAbreO"))};
}

// The comparison is by display name, since a device that pairs again receives a new id and could
// not be recognised by it.
LinkResult<bool> LinkState::remembered(std::string_view display_name) {
    const auto trusted = TRY_MAP(trusted_.lock(), LinkError::from);
    return transport::has_remembered_name(display_name, *trusted);
}

LinkResult<PairedDevice> LinkState::add_device(std::string_view session_id, const std::string& token,
                                               const std::string& display_name, std::uint64_t now) {
    auto device_id = random_hex(device_id_bytes, *random_);
    if (!device_id) return std::unexpected(LinkError::of(LinkError::Code::InternalState));
    // remembered() takes and releases the trusted list's lock while the device is being built. It
    // has to stay ahead of the sessions' lock below, or two link locks would be held at once.
    PairedDevice device{.device_id = *device_id,
                        .display_name = display_name,
                        .paired_ms = now,
                        .remembered = TRY(remembered(display_name))};
    auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
    const auto session = sessions->find(session_id);
    // The session may have been dropped between the hub's acceptance and this lookup; the error
    // makes pair_device revoke the token.
    if (session == sessions->end()) return std::unexpected(LinkError::of(LinkError::Code::SessionClosed));
    // Token and device are stored under the same id within one lock, so a reader of the registry
    // does not find one without the other.
    session->second.device_tokens.insert_or_assign(device.device_id, token);
    session->second.devices.insert_or_assign(device.device_id, device);
    return device;
}

LinkResult<PairingResult> LinkState::pair_device(std::string_view session_id, std::string_view code,
                                                 std::string_view display_name) {
    const std::uint64_t now = now_ms();
    const auto paired = hub_->pair_device(session_id, code, display_name);
    if (!paired) return refused_by_hub(paired.error());
    // The device is kept under the name the hub returned, not the argument, so the remembered
    // check and the listing use that same name.
    auto device = add_device(session_id, paired->token, paired->name, now);
    // The revocation's own result is discarded so that the caller learns why the device could not
    // be kept.
    if (!device) {
        (void)hub_->revoke_token(paired->token);
        return std::unexpected(std::move(device).error());
    }
    return PairingResult{.device = std::move(*device),
                         .notice = render(Message::key("backend.text.linkCommands.esteEONome"))};
}

LinkResult<void> LinkState::close_session(std::string_view session_id) {
    // The hub ends a session it still lists as closed without complaint; only an open one
    // is the link's to close.
    if (auto open = hub_->certificate_of(session_id); !open) return refused_by_hub(open.error());
    if (auto ended = hub_->end_session(session_id); !ended) return refused_by_hub(ended.error());
    {
        auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
        // A missing entry is tolerated, because a concurrent drop may have removed it once the hub
        // ended the session.
        if (const auto found = sessions->find(session_id); found != sessions->end()) sessions->erase(found);
    }
    // What came through the session goes with it.
    TRY_VOID(forget_payloads_of({std::string(session_id)}));
    // The target is cleared whatever the session's scope, and this raises the control generation
    // even when no target was set.
    TRY_VOID(clear_control_target());
    return end_ticket(session_id);
}

std::vector<std::string> LinkState::close_all_sessions() {
    // Sessions the hub already ended (idle ones included) end their tickets here rather than
    // fail their close, so no phantom work holds up the exit. A failure here leaves those
    // sessions to the closes below, which report their own.
    (void)drop_closed_sessions();
    // The ids are copied because close_session reaches end_ticket, which takes the tickets' lock
    // and removes entries; closing from inside the loop over the map would do both while it is
    // being walked.
    std::vector<std::string> ids;
    if (auto tickets = tickets_.lock())
        for (const auto& [id, ticket] : **tickets) ids.push_back(id);
    std::vector<std::string> failures;
    // A failed close adds its text and the loop goes on, so one stubborn session does not keep the
    // others open. An empty answer means that no attempted close failed.
    for (const std::string& id : ids)
        if (auto closed = close_session(id); !closed) failures.push_back(render(closed.error().message()));
    return failures;
}

LinkResult<std::vector<SessionView>> LinkState::sessions() {
    // This must come before the lock below, since drop_closed_sessions takes the sessions' lock
    // itself.
    TRY_VOID(drop_closed_sessions());
    const auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
    std::vector<SessionView> views;
    views.reserve(sessions->size());
    for (const auto& [id, session] : *sessions) {
        SessionView view{.session_id = id,
                         .scope = session.scope,
                         .opened_ms = session.opened_ms,
                         .consent_sentence = consent_sentence(session.scope),
                         .certificate_fingerprint = session.certificate_fingerprint};
        // Just the device records are copied into the view, in device id order; the tokens kept
        // beside them stay in the registry.
        for (const auto& [device_id, device] : session.devices) view.devices.push_back(device);
        views.push_back(std::move(view));
    }
    return views;
}

}  // namespace zelvo::apps::link
