/*
 * Reads the `request` argument of a call into a typed record, sorting object members beforehand.
 * read_request asks the call for a SortedRequest; that wrapper's json_read passes the raw value to
 * read_request_value, which sorts a copy and runs the ordinary reader for T.
 */
#include "apps/files/files_requests.hpp"

#include <nlohmann/json.hpp>

#include "apps/shared/record_store.hpp"
#include "core/json_read.hpp"
#include "hub/dispatcher.hpp"

namespace zelvo::apps::files {
namespace {

// The request as the files readers take it: a copy whose objects, nested ones included,
// list their members in ascending byte order of the keys, so that of several faults the
// one met first in that order is reported.
template <class T>
struct SortedRequest {
    T value;
};

// Chosen by the wrapper's type, this overload puts the sorting ahead of T's own reader without
// changing that reader.
template <class T>
std::expected<SortedRequest<T>, json::ReadError> json_read(json::For<SortedRequest<T>>, const json::Node& node) {
    auto value = read_request_value<T>(node.value());
    if (!value) return std::unexpected(std::move(value).error());
    return SortedRequest<T>{std::move(*value)};
}

}  // namespace

template <class T>
std::expected<T, json::ReadError> read_request_value(const json::Value& value) {
    // Sorting rewrites the value in place, so it works on a copy and leaves the caller's order
    // alone. Given {"b": 1, "a": 2} with neither key known, the fault reported is for a.
    json::Value sorted = value;
    json::sort_object_members(sorted);
    return json::read<T>(sorted);
}

template <class T>
std::expected<T, std::string> read_request(const shell::Call& call) {
    auto request = call.arg<SortedRequest<T>>("request");
    if (!request) return std::unexpected(std::move(request).error());
    return std::move(request->value);
}

// The templates are defined in a source file, so other files can link only to the instantiations
// made here. A request type they read this way needs its own line below.
#define ZV_FILES_REQUEST(T)                                                                        \
    template std::expected<T, std::string> read_request<T>(const shell::Call&);                    \
    template std::expected<T, json::ReadError> read_request_value<T>(const json::Value&);
ZV_FILES_REQUEST(ListFolderRequest)
ZV_FILES_REQUEST(OpenChildRequest)
ZV_FILES_REQUEST(AdoptChildrenRequest)
ZV_FILES_REQUEST(StartSearchRequest)
ZV_FILES_REQUEST(SearchRequest)
ZV_FILES_REQUEST(EmptyRequest)
ZV_FILES_REQUEST(SimulateRulesRequest)
ZV_FILES_REQUEST(StartWatcherRequest)
ZV_FILES_REQUEST(WatcherRequest)
ZV_FILES_REQUEST(WatcherEventRequest)
ZV_FILES_REQUEST(AddTagRequest)
ZV_FILES_REQUEST(RemoveTagRequest)
ZV_FILES_REQUEST(UndoRequest)
ZV_FILES_REQUEST(PreviewRenameRequest)
ZV_FILES_REQUEST(PreviewTransferRequest)
ZV_FILES_REQUEST(PreviewCompressRequest)
ZV_FILES_REQUEST(PreviewExtractRequest)
ZV_FILES_REQUEST(PreviewRecycleRequest)
ZV_FILES_REQUEST(StartOperationRequest)
ZV_FILES_REQUEST(OperationRequest)
ZV_FILES_REQUEST(PlanRequest)
ZV_FILES_REQUEST(CompareRequest)
ZV_FILES_REQUEST(HandoffRequest)
#undef ZV_FILES_REQUEST

}  // namespace zelvo::apps::files
