#pragma once
// The `request` records of the link commands. Each reads strictly: an object holds every
// field exactly once and nothing else, or an array holds the fields' values in this order,
// exactly as many. A command without fields reads {} or [] only (hub::EmptyRequest).
// Their tables carry the "Link" prefix: the page contract gives each record one name. The
// device requests keep their plain names, which no other module uses and which the
// interface's refusal texts name.
#include <cstdint>
#include <string>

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

struct TransferRequest {
    std::uint64_t transfer_id = 0;
    friend bool operator==(const TransferRequest&, const TransferRequest&) = default;
};
constexpr auto json_record(json::For<TransferRequest>) {
    return json::record("LinkTransferRequest", json::field("transferId", &TransferRequest::transfer_id))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::apps::link
