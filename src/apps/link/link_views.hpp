#pragma once
// What the link commands answer, each written as a JSON object with its keys in the order
// of its table. No answer carries a device's access token.
// Their tables carry the "Link" prefix: the page contract gives each record one name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/link/link_requests.hpp"
#include "apps/link/link_transfers.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::link {

// A device paired into a session; `remembered` when a trusted device bears the same name.
struct PairedDevice {
    std::string device_id{};  // 32 lowercase hexadecimal digits
    std::string display_name{};
    std::uint64_t paired_ms = 0;  // link clock
    bool remembered = false;
    friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};
constexpr auto json_record(json::For<PairedDevice>) {
    using json::field;
    return json::record("LinkPairedDevice", field("deviceId", &PairedDevice::device_id),
                        field("displayName", &PairedDevice::display_name), field("pairedMs", &PairedDevice::paired_ms),
                        field("remembered", &PairedDevice::remembered));
}

// What the interface shows of a session it has just opened.
struct OpenedSession {
    std::string session_id{};
    LinkScope scope = LinkScope::Transfer;
    std::string pairing_payload{};
    std::string code{};
    std::string readable_fingerprint{};
    std::string fingerprint{};
    std::uint64_t expires_in_ms = 0;
    std::string consent_sentence{};
    std::vector<std::string> addresses{};
    std::string trust_step{};
    friend bool operator==(const OpenedSession&, const OpenedSession&) = default;
};
constexpr auto json_record(json::For<OpenedSession>) {
    using json::field;
    using S = OpenedSession;
    return json::record("LinkOpenedSession", field("sessionId", &S::session_id), field("scope", &S::scope),
                        field("pairingPayload", &S::pairing_payload), field("code", &S::code),
                        field("readableFingerprint", &S::readable_fingerprint), field("fingerprint", &S::fingerprint),
                        field("expiresInMs", &S::expires_in_ms), field("consentSentence", &S::consent_sentence),
                        field("addresses", &S::addresses), field("trustStep", &S::trust_step));
}

struct PairingResult {
    PairedDevice device;
    std::string notice{};
    friend bool operator==(const PairingResult&, const PairingResult&) = default;
};
constexpr auto json_record(json::For<PairingResult>) {
    return json::record("LinkPairingResult", json::field("device", &PairingResult::device),
                        json::field("notice", &PairingResult::notice));
}

struct SessionView {
    std::string session_id{};
    LinkScope scope = LinkScope::Transfer;
    std::uint64_t opened_ms = 0;
    std::vector<PairedDevice> devices{};  // ascending device id
    std::string consent_sentence{};
    std::string certificate_fingerprint{};
    friend bool operator==(const SessionView&, const SessionView&) = default;
};
constexpr auto json_record(json::For<SessionView>) {
    using json::field;
    using S = SessionView;
    return json::record("LinkSessionView", field("sessionId", &S::session_id), field("scope", &S::scope),
                        field("openedMs", &S::opened_ms), field("devices", &S::devices),
                        field("consentSentence", &S::consent_sentence),
                        field("certificateFingerprint", &S::certificate_fingerprint));
}

struct ControlStatus {
    std::optional<std::string> target;  // null when absent
    std::uint64_t generation = 0;
    std::vector<std::string> verbs{};
    std::string notice{};
    friend bool operator==(const ControlStatus&, const ControlStatus&) = default;
};
constexpr auto json_record(json::For<ControlStatus>) {
    using json::field;
    return json::record("LinkControlStatus", field("target", &ControlStatus::target),
                        field("generation", &ControlStatus::generation), field("verbs", &ControlStatus::verbs),
                        field("notice", &ControlStatus::notice));
}

struct ControlAction {
    std::string verb{};
    std::string label{};
    friend bool operator==(const ControlAction&, const ControlAction&) = default;
};
constexpr auto json_record(json::For<ControlAction>) {
    return json::record("LinkControlAction", json::field("verb", &ControlAction::verb),
                        json::field("label", &ControlAction::label));
}

struct ControlView {
    ControlStatus status;
    std::vector<ControlAction> actions{};
    std::string notice{};
    friend bool operator==(const ControlView&, const ControlView&) = default;
};
constexpr auto json_record(json::For<ControlView>) {
    using json::field;
    return json::record("LinkControlView", field("status", &ControlView::status),
                        field("actions", &ControlView::actions), field("notice", &ControlView::notice));
}

struct DestinationView {
    bool chosen = false;
    std::string label{};  // the folder's display name; empty when none is chosen
    friend bool operator==(const DestinationView&, const DestinationView&) = default;
};
constexpr auto json_record(json::For<DestinationView>) {
    return json::record("LinkDestinationView", json::field("chosen", &DestinationView::chosen),
                        json::field("label", &DestinationView::label));
}

// A remembered device, with the notice that remembering grants nothing.
struct TrustedDevice {
    std::string record_id{};  // 16 lowercase hexadecimal digits
    std::string display_name{};
    std::uint64_t first_seen_ms = 0;  // link clock
    std::string notice{};
    friend bool operator==(const TrustedDevice&, const TrustedDevice&) = default;
};
constexpr auto json_record(json::For<TrustedDevice>) {
    using json::field;
    return json::record("LinkTrustedDevice", field("recordId", &TrustedDevice::record_id),
                        field("displayName", &TrustedDevice::display_name),
                        field("firstSeenMs", &TrustedDevice::first_seen_ms), field("notice", &TrustedDevice::notice));
}

// A phone setup proven with a real transfer: an answer's element and, read strictly as an
// object or an array of the seven values, one record of `coverage`.
struct ProvenCombination {
    std::string platform{};
    std::string os_version{};
    std::string browser{};
    std::string network{};
    bool fingerprint_matched = false;
    bool file_sent_both_ways = false;
    std::uint64_t recorded_ms = 0;  // link clock
    friend bool operator==(const ProvenCombination&, const ProvenCombination&) = default;
};
constexpr auto json_record(json::For<ProvenCombination>) {
    using json::field;
    using P = ProvenCombination;
    return json::record("LinkProvenCombination", field("platform", &P::platform), field("osVersion", &P::os_version),
                        field("browser", &P::browser), field("network", &P::network),
                        field("fingerprintMatched", &P::fingerprint_matched),
                        field("fileSentBothWays", &P::file_sent_both_ways), field("recordedMs", &P::recorded_ms))
        .with(json::ArrayForm::Accept);
}

struct CoverageReport {
    std::vector<std::string> guarantees{};
    std::vector<ProvenCombination> proven{};  // stored order
    std::string honest_statement{};
    friend bool operator==(const CoverageReport&, const CoverageReport&) = default;
};
constexpr auto json_record(json::For<CoverageReport>) {
    using json::field;
    return json::record("LinkCoverageReport", field("guarantees", &CoverageReport::guarantees),
                        field("proven", &CoverageReport::proven),
                        field("honestStatement", &CoverageReport::honest_statement));
}

// An offer just made, with the line the user reviews it by and how it would travel.
struct OfferAnswer {
    TransferOffer offer{};
    std::string review_line{};
    std::uint64_t chunk_bytes = 0;
    std::uint64_t maximum_items = 0;
    friend bool operator==(const OfferAnswer&, const OfferAnswer&) = default;
};
constexpr auto json_record(json::For<OfferAnswer>) {
    using json::field;
    return json::record("LinkOfferAnswer", field("offer", &OfferAnswer::offer),
                        field("reviewLine", &OfferAnswer::review_line), field("chunkBytes", &OfferAnswer::chunk_bytes),
                        field("maximumItems", &OfferAnswer::maximum_items));
}

// The chunk an interrupted transfer goes on from.
struct ResumePoint {
    std::uint64_t transfer_id = 0;
    std::uint64_t next_index = 0;
    friend bool operator==(const ResumePoint&, const ResumePoint&) = default;
};
constexpr auto json_record(json::For<ResumePoint>) {
    return json::record("LinkResumePoint", json::field("transferId", &ResumePoint::transfer_id),
                        json::field("nextIndex", &ResumePoint::next_index));
}

// A save plan as the user reviews it: the stored plan and its totals (save_plan_of).
struct SavePlan {
    Plan plan{};
    std::uint64_t total_bytes = 0;  // every item's, blocked ones included
    std::uint64_t actionable_count = 0;
    std::uint64_t blocked_count = 0;
    bool irreversible = false;  // an item to be done moves or renames
};
constexpr auto json_record(json::For<SavePlan>) {
    using json::field;
    return json::record("LinkSavePlan", field("plan", &SavePlan::plan), field("totalBytes", &SavePlan::total_bytes),
                        field("actionableCount", &SavePlan::actionable_count),
                        field("blockedCount", &SavePlan::blocked_count),
                        field("irreversible", &SavePlan::irreversible));
}

// A wish to pass a received file on to another app; it is recorded and never delivered.
struct HandoffTicket {
    std::uint64_t ticket_id = 0;  // the transfer id
    std::uint64_t transfer_id = 0;
    std::string name{};
    LinkHandoffTarget target = LinkHandoffTarget::EditorPdf;
    std::uint64_t created_ms = 0;  // link clock
    bool delivered = false;
    std::string blocker{};
    friend bool operator==(const HandoffTicket&, const HandoffTicket&) = default;
};
constexpr auto json_record(json::For<HandoffTicket>) {
    using json::field;
    using H = HandoffTicket;
    return json::record("LinkHandoffTicket", field("ticketId", &H::ticket_id), field("transferId", &H::transfer_id),
                        field("name", &H::name), field("target", &H::target), field("createdMs", &H::created_ms),
                        field("delivered", &H::delivered), field("blocker", &H::blocker));
}

// What a phone sent besides files: a text, a link or a photo, held until the user deals with it.
enum class PayloadKind : std::uint8_t { Text, Link, Photo };
constexpr auto json_enum(json::For<PayloadKind>) {
    return json::enum_names<PayloadKind>(
        {{PayloadKind::Text, "text"}, {PayloadKind::Link, "link"}, {PayloadKind::Photo, "photo"}});
}

struct ReceivedPayload {
    std::uint64_t payload_id = 0;
    PayloadKind kind = PayloadKind::Text;
    std::string session_id{};
    std::string device_id{};
    std::uint64_t received_ms = 0;
    std::string preview{};
    std::string content{};
    bool acted = false;
    friend bool operator==(const ReceivedPayload&, const ReceivedPayload&) = default;
};
constexpr auto json_record(json::For<ReceivedPayload>) {
    using json::field;
    using P = ReceivedPayload;
    return json::record("LinkReceivedPayload", field("payloadId", &P::payload_id), field("kind", &P::kind),
                        field("sessionId", &P::session_id), field("deviceId", &P::device_id),
                        field("receivedMs", &P::received_ms), field("preview", &P::preview),
                        field("content", &P::content), field("acted", &P::acted));
}

// The link page's first view: each part read in turn, so not one instant's picture.
struct LinkOverview {
    std::vector<SessionView> sessions{};
    std::vector<TrustedDevice> trusted{};
    TransferStatus transfers{};
    std::vector<ReceivedPayload> payloads{};
    ControlStatus control{};
    bool destination_chosen = false;
    std::vector<LinkScope> scopes{};
    std::vector<std::string> guarantees{};
    friend bool operator==(const LinkOverview&, const LinkOverview&) = default;
};
constexpr auto json_record(json::For<LinkOverview>) {
    using json::field;
    using O = LinkOverview;
    return json::record("LinkOverview", field("sessions", &O::sessions), field("trusted", &O::trusted),
                        field("transfers", &O::transfers), field("payloads", &O::payloads),
                        field("control", &O::control), field("destinationChosen", &O::destination_chosen),
                        field("scopes", &O::scopes), field("guarantees", &O::guarantees));
}

}  // namespace zelvo::apps::link
