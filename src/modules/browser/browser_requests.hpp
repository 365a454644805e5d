#pragma once
// The `request` records of the browser commands.
//
// A handler reads its request with `call.request<T>(hub::KeyOrder::Sorted)`: an object's
// keys are visited in ascending byte order and the first fault met ends the reading (a key
// that is not the record's, or a value that does not convert); then the first required key
// in declared order that did not appear is "missing field". An array gives every field in
// declared order, optional ones as null or a value, and must have exactly as many elements
// ("struct NavigateRequest with 3 elements"). Any other JSON type is refused as the record
// ("struct TabRequest"). A key written twice never reaches a record: the hub's parser
// refuses the call's text.
//
// Identifiers are trimmed and checked (browser_ids.hpp); texts are taken as they are;
// revisions and limits are non-negative integers; enumerations are a name or {"name": null}.
// Readers check form and type only: zoom, viewport and history limits are the runtime's.
// ViewportBounds skips keys it does not know; every other record refuses them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_table.hpp"
#include "modules/browser/browser_ids.hpp"
#include "modules/browser/browser_state_json.hpp"

namespace zelvo::platform {
constexpr auto json_enum(json::For<FindStep>) {
    return json::enum_names<FindStep>(
        {{FindStep::First, "first"}, {FindStep::Next, "next"}, {FindStep::Previous, "previous"}});
}
}  // namespace zelvo::platform

namespace zelvo::browser {

using json::field;

// ---- Tabs ----

struct TabRequest {
    TabId tab_id;
};
constexpr auto json_record(json::For<TabRequest>) {
    return json::record("TabRequest", field("tabId", &TabRequest::tab_id)).with(json::ArrayForm::Accept);
}

struct CloseOtherTabsRequest {
    TabId tab_id;  // the tab kept
    std::optional<std::uint64_t> expected_revision;
};
constexpr auto json_record(json::For<CloseOtherTabsRequest>) {
    using R = CloseOtherTabsRequest;
    return json::record("CloseOtherTabsRequest", field("tabId", &R::tab_id),
                        field("expectedRevision", &R::expected_revision))
        .with(json::ArrayForm::Accept);
}

struct ReorderTabsRequest {
    std::vector<TabId> order;
    std::optional<std::uint64_t> expected_revision;
};
constexpr auto json_record(json::For<ReorderTabsRequest>) {
    using R = ReorderTabsRequest;
    return json::record("ReorderTabsRequest", field("order", &R::order),
                        field("expectedRevision", &R::expected_revision))
        .with(json::ArrayForm::Accept);
}

struct SetTabPinnedRequest {
    TabId tab_id;
    bool pinned = false;
};
constexpr auto json_record(json::For<SetTabPinnedRequest>) {
    using R = SetTabPinnedRequest;
    return json::record("SetTabPinnedRequest", field("tabId", &R::tab_id), field("pinned", &R::pinned))
        .with(json::ArrayForm::Accept);
}

struct CreateTabRequest {
    TabProfile profile = TabProfile::Normal;
};
constexpr auto json_record(json::For<CreateTabRequest>) {
    return json::record("CreateTabRequest", field("profile", &CreateTabRequest::profile)).with(json::ArrayForm::Accept);
}

// ---- Navigation and the page ----

struct NavigateRequest {
    TabId tab_id;
    std::string input;  // what the user typed: an address or search words
    std::optional<std::uint64_t> expected_revision;
};
constexpr auto json_record(json::For<NavigateRequest>) {
    using R = NavigateRequest;
    return json::record("NavigateRequest", field("tabId", &R::tab_id), field("input", &R::input),
                        field("expectedRevision", &R::expected_revision))
        .with(json::ArrayForm::Accept);
}

struct SetZoomRequest {
    TabId tab_id;
    double zoom = 1.0;
};
constexpr auto json_record(json::For<SetZoomRequest>) {
    using R = SetZoomRequest;
    return json::record("SetZoomRequest", field("tabId", &R::tab_id), field("zoom", &R::zoom))
        .with(json::ArrayForm::Accept);
}

struct FindInPageRequest {
    TabId tab_id;
    std::string term;
    std::optional<platform::FindStep> step;  // none: the first match
};
constexpr auto json_record(json::For<FindInPageRequest>) {
    using R = FindInPageRequest;
    return json::record("FindInPageRequest", field("tabId", &R::tab_id), field("term", &R::term),
                        field("step", &R::step))
        .with(json::ArrayForm::Accept);
}

// ---- The web area ----

// The rectangle the web area takes inside the main window.
struct ViewportBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
constexpr auto json_record(json::For<ViewportBounds>) {
    using B = ViewportBounds;
    return json::record("ViewportBounds", field("x", &B::x), field("y", &B::y), field("width", &B::width),
                        field("height", &B::height))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

struct SetViewportRequest {
    ViewportBounds bounds;
};
constexpr auto json_record(json::For<SetViewportRequest>) {
    return json::record("SetViewportRequest", field("bounds", &SetViewportRequest::bounds))
        .with(json::ArrayForm::Accept);
}

struct SetOccludedRequest {
    bool occluded = false;
};
constexpr auto json_record(json::For<SetOccludedRequest>) {
    return json::record("SetOccludedRequest", field("occluded", &SetOccludedRequest::occluded))
        .with(json::ArrayForm::Accept);
}

// ---- Bookmarks and history ----

struct AddBookmarkRequest {
    std::string title;
    std::string url;
    std::optional<std::string> folder;
};
constexpr auto json_record(json::For<AddBookmarkRequest>) {
    using R = AddBookmarkRequest;
    return json::record("AddBookmarkRequest", field("title", &R::title), field("url", &R::url),
                        field("folder", &R::folder))
        .with(json::ArrayForm::Accept);
}

struct UpdateBookmarkRequest {
    BookmarkId bookmark_id;
    std::string title;
    std::optional<std::string> folder;
};
constexpr auto json_record(json::For<UpdateBookmarkRequest>) {
    using R = UpdateBookmarkRequest;
    return json::record("UpdateBookmarkRequest", field("bookmarkId", &R::bookmark_id), field("title", &R::title),
                        field("folder", &R::folder))
        .with(json::ArrayForm::Accept);
}

struct BookmarkRequest {
    BookmarkId bookmark_id;
};
constexpr auto json_record(json::For<BookmarkRequest>) {
    return json::record("BookmarkRequest", field("bookmarkId", &BookmarkRequest::bookmark_id))
        .with(json::ArrayForm::Accept);
}

struct QueryHistoryRequest {
    std::string query;
    std::uint64_t limit = 0;
};
constexpr auto json_record(json::For<QueryHistoryRequest>) {
    using R = QueryHistoryRequest;
    return json::record("QueryHistoryRequest", field("query", &R::query), field("limit", &R::limit))
        .with(json::ArrayForm::Accept);
}

struct HistoryEntryRequest {
    HistoryId entry_id;
};
constexpr auto json_record(json::For<HistoryEntryRequest>) {
    return json::record("HistoryEntryRequest", field("entryId", &HistoryEntryRequest::entry_id))
        .with(json::ArrayForm::Accept);
}

struct RevisionRequest {
    std::optional<std::uint64_t> expected_revision;
};
constexpr auto json_record(json::For<RevisionRequest>) {
    return json::record("RevisionRequest", field("expectedRevision", &RevisionRequest::expected_revision))
        .with(json::ArrayForm::Accept);
}

// ---- Downloads ----

// The download requests of two command groups: one shape, two names in messages.
template <class Purpose>
struct DownloadIdRecord {
    DownloadId download_id;
};
template <class Purpose>
constexpr auto json_record(json::For<DownloadIdRecord<Purpose>>) {
    return json::record(Purpose::name, field("downloadId", &DownloadIdRecord<Purpose>::download_id))
        .with(json::ArrayForm::Accept);
}
struct DownloadControl {
    static constexpr std::string_view name = "DownloadRequest";
};
struct DownloadFile {
    static constexpr std::string_view name = "DownloadIdRequest";
};
using DownloadRequest = DownloadIdRecord<DownloadControl>;  // pause, resume, cancel
using DownloadIdRequest = DownloadIdRecord<DownloadFile>;   // reveal, open

// ---- Settings ----

struct SaveSettingsRequest {
    BrowserPreferences preferences;
    std::optional<std::uint64_t> expected_revision;
};
constexpr auto json_record(json::For<SaveSettingsRequest>) {
    using R = SaveSettingsRequest;
    return json::record("SaveSettingsRequest", field("preferences", &R::preferences),
                        field("expectedRevision", &R::expected_revision))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::browser
