#pragma once
// The `request` records of the link commands. Each reads strictly: an object holds every
// field exactly once and nothing else, or an array holds the fields' values in this order,
// exactly as many. A command without fields reads {} or [] only (hub::EmptyRequest).
// Their tables carry the "Link" prefix: the page contract gives each record one name. The
// device requests keep their plain names, which no other module uses and which the
// interface's refusal texts name.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json_table.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::apps::link {

using hub::EmptyRequest;

// What a session is for; the link opens only these two kinds.
enum class LinkScope : std::uint8_t { Transfer, Present };
constexpr auto json_enum(json::For<LinkScope>) {
    return json::enum_names<LinkScope>({{LinkScope::Transfer, "transfer"}, {LinkScope::Present, "present"}});
}

struct OpenSessionRequest {
    LinkScope scope = LinkScope::Transfer;
    friend bool operator==(const OpenSessionRequest&, const OpenSessionRequest&) = default;
};
constexpr auto json_record(json::For<OpenSessionRequest>) {
    return json::record("LinkOpenSessionRequest", json::field("scope", &OpenSessionRequest::scope))
        .with(json::ArrayForm::Accept);
}

struct PairRequest {
    std::string session_id;
    std::string code;
    std::string display_name;
    friend bool operator==(const PairRequest&, const PairRequest&) = default;
};
constexpr auto json_record(json::For<PairRequest>) {
    using json::field;
    return json::record("LinkPairRequest", field("sessionId", &PairRequest::session_id),
                        field("code", &PairRequest::code), field("displayName", &PairRequest::display_name))
        .with(json::ArrayForm::Accept);
}

struct SessionRequest {
    std::string session_id;
    friend bool operator==(const SessionRequest&, const SessionRequest&) = default;
};
constexpr auto json_record(json::For<SessionRequest>) {
    return json::record("LinkSessionRequest", json::field("sessionId", &SessionRequest::session_id))
        .with(json::ArrayForm::Accept);
}

// Any text names the target, the empty one included.
struct ControlTargetRequest {
    std::string name;
    friend bool operator==(const ControlTargetRequest&, const ControlTargetRequest&) = default;
};
constexpr auto json_record(json::For<ControlTargetRequest>) {
    return json::record("LinkControlTargetRequest", json::field("name", &ControlTargetRequest::name))
        .with(json::ArrayForm::Accept);
}

// A paired device of an open session, by its id.
struct DeviceRequest {
    std::string device_id;
    friend bool operator==(const DeviceRequest&, const DeviceRequest&) = default;
};
constexpr auto json_record(json::For<DeviceRequest>) {
    return json::record("DeviceRequest", json::field("deviceId", &DeviceRequest::device_id))
        .with(json::ArrayForm::Accept);
}

// A remembered device, by its record id.
struct ForgetDeviceRequest {
    std::string record_id;
    friend bool operator==(const ForgetDeviceRequest&, const ForgetDeviceRequest&) = default;
};
constexpr auto json_record(json::For<ForgetDeviceRequest>) {
    return json::record("ForgetDeviceRequest", json::field("recordId", &ForgetDeviceRequest::record_id))
        .with(json::ArrayForm::Accept);
}

// A phone setup the interface proved with a real transfer; the texts are taken as given.
struct RecordCombinationRequest {
    std::string platform;
    std::string os_version;
    std::string browser;
    std::string network;
    bool fingerprint_matched = false;
    bool file_sent_both_ways = false;
    friend bool operator==(const RecordCombinationRequest&, const RecordCombinationRequest&) = default;
};
constexpr auto json_record(json::For<RecordCombinationRequest>) {
    using json::field;
    using R = RecordCombinationRequest;
    return json::record("RecordCombinationRequest", field("platform", &R::platform), field("osVersion", &R::os_version),
                        field("browser", &R::browser), field("network", &R::network),
                        field("fingerprintMatched", &R::fingerprint_matched),
                        field("fileSentBothWays", &R::file_sent_both_ways))
        .with(json::ArrayForm::Accept);
}

// Files picked for the link, offered to one device of an open session: the handle tokens
// and the handle generation the interface saw when it got them.
struct OfferRequest {
    std::string session_id;
    std::string device_id;
    std::vector<std::string> file_tokens;
    std::uint64_t revision = 0;
    friend bool operator==(const OfferRequest&, const OfferRequest&) = default;
};
constexpr auto json_record(json::For<OfferRequest>) {
    using json::field;
    return json::record("LinkOfferRequest", field("sessionId", &OfferRequest::session_id),
                        field("deviceId", &OfferRequest::device_id), field("fileTokens", &OfferRequest::file_tokens),
                        field("revision", &OfferRequest::revision))
        .with(json::ArrayForm::Accept);
}

struct OfferIdRequest {
    std::uint64_t offer_id = 0;
    friend bool operator==(const OfferIdRequest&, const OfferIdRequest&) = default;
};
constexpr auto json_record(json::For<OfferIdRequest>) {
    return json::record("LinkOfferIdRequest", json::field("offerId", &OfferIdRequest::offer_id))
        .with(json::ArrayForm::Accept);
}

// An interrupted transfer, with the digest the sender now announces for its source.
struct ResumeRequest {
    std::uint64_t transfer_id = 0;
    std::string source_digest;
    friend bool operator==(const ResumeRequest&, const ResumeRequest&) = default;
};
constexpr auto json_record(json::For<ResumeRequest>) {
    return json::record("LinkResumeRequest", json::field("transferId", &ResumeRequest::transfer_id),
                        json::field("sourceDigest", &ResumeRequest::source_digest))
        .with(json::ArrayForm::Accept);
}

struct TransferRequest {
    std::uint64_t transfer_id = 0;
    friend bool operator==(const TransferRequest&, const TransferRequest&) = default;
};
constexpr auto json_record(json::For<TransferRequest>) {
    return json::record("LinkTransferRequest", json::field("transferId", &TransferRequest::transfer_id))
        .with(json::ArrayForm::Accept);
}

// Received files to save into the receive destination; repeats and unknown ids are ignored.
struct SaveRequest {
    std::vector<std::uint64_t> transfer_ids;
    friend bool operator==(const SaveRequest&, const SaveRequest&) = default;
};
constexpr auto json_record(json::For<SaveRequest>) {
    return json::record("LinkSaveRequest", json::field("transferIds", &SaveRequest::transfer_ids))
        .with(json::ArrayForm::Accept);
}

// A save plan as the interface reviewed it.
struct ConfirmSaveRequest {
    std::uint64_t plan_id = 0;
    std::uint64_t revision = 0;
    friend bool operator==(const ConfirmSaveRequest&, const ConfirmSaveRequest&) = default;
};
constexpr auto json_record(json::For<ConfirmSaveRequest>) {
    return json::record("LinkConfirmSaveRequest", json::field("planId", &ConfirmSaveRequest::plan_id),
                        json::field("revision", &ConfirmSaveRequest::revision))
        .with(json::ArrayForm::Accept);
}

struct PlanIdRequest {
    std::uint64_t plan_id = 0;
    friend bool operator==(const PlanIdRequest&, const PlanIdRequest&) = default;
};
constexpr auto json_record(json::For<PlanIdRequest>) {
    return json::record("LinkPlanIdRequest", json::field("planId", &PlanIdRequest::plan_id))
        .with(json::ArrayForm::Accept);
}

// What the user asks of a received payload; only `save` changes anything (it marks it).
enum class PayloadAction : std::uint8_t { Save, Copy, Open };
constexpr auto json_enum(json::For<PayloadAction>) {
    return json::enum_names<PayloadAction>(
        {{PayloadAction::Save, "save"}, {PayloadAction::Copy, "copy"}, {PayloadAction::Open, "open"}});
}

struct PayloadActionRequest {
    std::uint64_t payload_id = 0;
    PayloadAction action = PayloadAction::Save;
    friend bool operator==(const PayloadActionRequest&, const PayloadActionRequest&) = default;
};
constexpr auto json_record(json::For<PayloadActionRequest>) {
    return json::record("LinkPayloadActionRequest", json::field("payloadId", &PayloadActionRequest::payload_id),
                        json::field("action", &PayloadActionRequest::action))
        .with(json::ArrayForm::Accept);
}

// A payload written as a file of this name (made safe) in the receive destination.
struct SavePayloadRequest {
    std::uint64_t payload_id = 0;
    std::string file_name;
    friend bool operator==(const SavePayloadRequest&, const SavePayloadRequest&) = default;
};
constexpr auto json_record(json::For<SavePayloadRequest>) {
    return json::record("LinkSavePayloadRequest", json::field("payloadId", &SavePayloadRequest::payload_id),
                        json::field("fileName", &SavePayloadRequest::file_name))
        .with(json::ArrayForm::Accept);
}

struct PayloadIdRequest {
    std::uint64_t payload_id = 0;
    friend bool operator==(const PayloadIdRequest&, const PayloadIdRequest&) = default;
};
constexpr auto json_record(json::For<PayloadIdRequest>) {
    return json::record("LinkPayloadIdRequest", json::field("payloadId", &PayloadIdRequest::payload_id))
        .with(json::ArrayForm::Accept);
}

// The app a received file is to be passed on to.
enum class LinkHandoffTarget : std::uint8_t { EditorPdf, House };
constexpr auto json_enum(json::For<LinkHandoffTarget>) {
    return json::enum_names<LinkHandoffTarget>(
        {{LinkHandoffTarget::EditorPdf, "editor_pdf"}, {LinkHandoffTarget::House, "house"}});
}

struct ForwardRequest {
    std::uint64_t transfer_id = 0;
    LinkHandoffTarget target = LinkHandoffTarget::EditorPdf;
    friend bool operator==(const ForwardRequest&, const ForwardRequest&) = default;
};
constexpr auto json_record(json::For<ForwardRequest>) {
    return json::record("LinkForwardRequest", json::field("transferId", &ForwardRequest::transfer_id),
                        json::field("target", &ForwardRequest::target))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::apps::link
