#include "apps/agenda/agenda_requests.hpp"

#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "hub/dispatcher.hpp"

namespace zelvo::apps::agenda {

std::expected<OccurrenceLimit, json::ReadError> json_read(json::For<OccurrenceLimit>, const json::Node& node) {
    auto value = json::detail::read_unsigned(node, std::numeric_limits<std::uint64_t>::max(), "usize");
    if (!value) return std::unexpected(std::move(value).error());
    return OccurrenceLimit{*value};
}

template <class Request>
std::expected<Request, std::string> read_request(const json::Value& request) {
    json::Value sorted = request;
    json::sort_object_members(sorted);
    auto read = json::read<Request>(sorted);
    if (!read) return std::unexpected(std::move(read).error().message);
    return std::move(*read);
}

template <class Request>
std::expected<Request, std::string> read_request(const hub::Call& call) {
    return call.request<Request>(hub::KeyOrder::Sorted);
}

#define ZV_AGENDA_REQUEST(Request)                                                          \
    template std::expected<Request, std::string> read_request<Request>(const json::Value&); \
    template std::expected<Request, std::string> read_request<Request>(const hub::Call&);

ZV_AGENDA_REQUEST(OpenRequest)
ZV_AGENDA_REQUEST(SetZoneRequest)
ZV_AGENDA_REQUEST(ViewRequest)
ZV_AGENDA_REQUEST(EventInput)
ZV_AGENDA_REQUEST(SaveEventRequest)
ZV_AGENDA_REQUEST(DuplicateEventRequest)
ZV_AGENDA_REQUEST(DeleteEventRequest)
ZV_AGENDA_REQUEST(SweepRequest)
ZV_AGENDA_REQUEST(ReminderActionRequest)
ZV_AGENDA_REQUEST(MaintenanceLinkInput)
ZV_AGENDA_REQUEST(ReceiveLinksRequest)
ZV_AGENDA_REQUEST(PreviewImportRequest)
ZV_AGENDA_REQUEST(ConfirmImportRequest)
ZV_AGENDA_REQUEST(PlanExportRequest)
ZV_AGENDA_REQUEST(ConfirmExportRequest)
ZV_AGENDA_REQUEST(ImportSnapshotRequest)
ZV_AGENDA_REQUEST(SnapshotRequest)
ZV_AGENDA_REQUEST(MeetingInput)
ZV_AGENDA_REQUEST(SaveMeetingRequest)
ZV_AGENDA_REQUEST(MeetingRequest)
ZV_AGENDA_REQUEST(AddParticipantRequest)
ZV_AGENDA_REQUEST(AddDateOptionRequest)
ZV_AGENDA_REQUEST(RecordVoteRequest)
ZV_AGENDA_REQUEST(ChooseDateRequest)
ZV_AGENDA_REQUEST(SaveTaskRequest)
ZV_AGENDA_REQUEST(AssignTaskRequest)
ZV_AGENDA_REQUEST(TaskStateRequest)
ZV_AGENDA_REQUEST(SaveExpenseRequest)
ZV_AGENDA_REQUEST(DeclareSettlementRequest)
ZV_AGENDA_REQUEST(OpenSessionRequest)
ZV_AGENDA_REQUEST(AdmitRequest)
ZV_AGENDA_REQUEST(RevokeRequest)
ZV_AGENDA_REQUEST(ParticipantViewRequest)

#undef ZV_AGENDA_REQUEST

}  // namespace zelvo::apps::agenda
