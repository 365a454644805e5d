/*
 * Defines what the files commands accept: plain structs, each paired with a constexpr json_record
 * or json_enum overload that ties members to JSON keys. The reader picks the overload by
 * json::For<T> and descends into nested types through their own, so a change of key, order or
 * default is made in the table and not in any parsing code. Because arrays are accepted too, the
 * order of the fields is part of the format, and moving one changes what an array request means.
 */
#pragma once
// The `request` records of the files commands and their one reading rule set.
//
// A request is a JSON object or an array of the fields in declared order. Object keys are
// examined in ascending byte order: a key that is not the record's ends reading ("unknown
// field"), as does the first value that does not convert; afterwards the first required
// key in declared order that did not appear is reported ("missing field"). A key given
// twice never reaches a record: the reader refuses the text ("duplicate field"). Arrays may
// leave out only trailing fields that have defaults. Integers are exact (2.0 and 1e3 are
// floating point); null stands for absence only where a field is optional. Enumerations
// are a name, or an object with that name as its one key and null as its value.
//
// Readers check form and type only: counts, lengths, ranges and tokens are the commands'.
// A handler reads its request with `call.request<T>(hub::KeyOrder::Sorted)`; a refused
// request fails with the hub's invalid-arguments text naming `request` and the command,
// followed by the reader's message.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/files/files_records.hpp"
#include "apps/files/rename_rules.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::apps::files {

using json::field;
using json::IfMissing;

// ---- Enumerations ----

enum class SortKey { Name, Size, Modified, Kind };
enum class TransferMode { Copy, Move };
enum class ConflictPolicy { Skip, KeepBoth, Overwrite };
enum class CompareMode { Quick, Verified };
enum class HandoffTarget { Editor, Media, Link, Backup, Duplicates };

// These strings are what the interface sends. Renaming an enumerator leaves the format as it is,
// while changing a string breaks requests that use the old one. A new enumerator needs a pair here
// to have a name in JSON.
constexpr auto json_enum(json::For<SortKey>) {
    return json::enum_names<SortKey>(
        {{SortKey::Name, "name"}, {SortKey::Size, "size"}, {SortKey::Modified, "modified"}, {SortKey::Kind, "kind"}});
}
constexpr auto json_enum(json::For<TransferMode>) {
    return json::enum_names<TransferMode>({{TransferMode::Copy, "copy"}, {TransferMode::Move, "move"}});
}
constexpr auto json_enum(json::For<ConflictPolicy>) {
    return json::enum_names<ConflictPolicy>({{ConflictPolicy::Skip, "skip"},
                                             {ConflictPolicy::KeepBoth, "keepBoth"},
                                             {ConflictPolicy::Overwrite, "overwrite"}});
}
constexpr auto json_enum(json::For<CompareMode>) {
    return json::enum_names<CompareMode>({{CompareMode::Quick, "quick"}, {CompareMode::Verified, "verified"}});
}
constexpr auto json_enum(json::For<HandoffTarget>) {
    return json::enum_names<HandoffTarget>({{HandoffTarget::Editor, "editor"},
                                            {HandoffTarget::Media, "media"},
                                            {HandoffTarget::Link, "link"},
                                            {HandoffTarget::Backup, "backup"},
                                            {HandoffTarget::Duplicates, "duplicates"}});
}

// ---- Nested records: every field optional, short arrays allowed ----

struct BrowseOptions {
    // The initialisers serve as the defaults, since each field is marked KeepDefault. The array
    // ["size", true] sorts by size in descending order and leaves the other three fields as
    // initialised.
    SortKey sort_by = SortKey::Name;
    bool descending = false;
    // Being optional, it ends as nullopt for a missing key and for null alike; an empty string is
    // a present value and stays distinct from both.
    std::optional<std::string> name_contains{};
    // Not optional, so null is refused here, while a missing key leaves the list empty.
    std::vector<std::string> extensions{};
    bool folders_first = false;
    friend bool operator==(const BrowseOptions&, const BrowseOptions&) = default;
};
constexpr auto json_record(json::For<BrowseOptions>) {
    constexpr auto keep = IfMissing::KeepDefault;
    return json::record("BrowseOptions", field("sortBy", &BrowseOptions::sort_by, keep),
                        field("descending", &BrowseOptions::descending, keep),
                        field("nameContains", &BrowseOptions::name_contains, keep),
                        field("extensions", &BrowseOptions::extensions, keep),
                        field("foldersFirst", &BrowseOptions::folders_first, keep))
        .with(json::ArrayForm::Accept);
}

struct SearchCriteria {
    std::optional<std::string> name_contains{};
    std::vector<std::string> extensions{};
    // The two bounds are read independently of each other: a minimum above the maximum passes the
    // reader.
    std::optional<std::uint64_t> min_bytes{};
    std::optional<std::uint64_t> max_bytes{};
    // Signed, unlike the byte counts, so times before 1970 can be expressed: -1500 is 1.5 seconds
    // before the epoch.
    std::optional<std::int64_t> modified_after_ms{};
    std::optional<std::int64_t> modified_before_ms{};
    // An absent limit stays distinguishable from an explicit 0.
    std::optional<std::size_t> max_results{};
    friend bool operator==(const SearchCriteria&, const SearchCriteria&) = default;
};
// With each field marked KeepDefault, {} and [] both read as criteria with nothing set.
constexpr auto json_record(json::For<SearchCriteria>) {
    constexpr auto keep = IfMissing::KeepDefault;
    return json::record("SearchCriteria", field("nameContains", &SearchCriteria::name_contains, keep),
                        field("extensions", &SearchCriteria::extensions, keep),
                        field("minBytes", &SearchCriteria::min_bytes, keep),
                        field("maxBytes", &SearchCriteria::max_bytes, keep),
                        field("modifiedAfterMs", &SearchCriteria::modified_after_ms, keep),
                        field("modifiedBeforeMs", &SearchCriteria::modified_before_ms, keep),
                        field("maxResults", &SearchCriteria::max_results, keep))
        .with(json::ArrayForm::Accept);
}

// ---- Browsing and search ----

struct ListFolderRequest {
    std::string folder_token;
    std::uint64_t revision = 0;
    BrowseOptions options;  // absent: every default; null is refused
};
// Only the last field has a default, so an array holds two or three elements: ["t", 4] lists with
// default options, while ["t"] is refused for want of a revision.
constexpr auto json_record(json::For<ListFolderRequest>) {
    return json::record("ListFolderRequest", field("folderToken", &ListFolderRequest::folder_token),
                        field("revision", &ListFolderRequest::revision),
                        field("options", &ListFolderRequest::options, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct OpenChildRequest {
    std::string folder_token;
    std::uint64_t revision = 0;
    std::string name;
};
// No field has a default, so the array form needs all three elements.
constexpr auto json_record(json::For<OpenChildRequest>) {
    return json::record("OpenChildRequest", field("folderToken", &OpenChildRequest::folder_token),
                        field("revision", &OpenChildRequest::revision), field("name", &OpenChildRequest::name))
        .with(json::ArrayForm::Accept);
}

// One folder token and one revision cover the whole list of names. An empty list or a repeated
// name passes the reader and reaches the command as sent.
struct AdoptChildrenRequest {
    std::string folder_token;
    std::uint64_t revision = 0;
    std::vector<std::string> names;
};
constexpr auto json_record(json::For<AdoptChildrenRequest>) {
    return json::record("AdoptChildrenRequest", field("folderToken", &AdoptChildrenRequest::folder_token),
                        field("revision", &AdoptChildrenRequest::revision),
                        field("names", &AdoptChildrenRequest::names))
        .with(json::ArrayForm::Accept);
}

struct StartSearchRequest {
    std::uint64_t revision = 0;
    // The key itself must be present although everything inside it may be left out: {"revision":
    // 3, "criteria": {}} reads, {"revision": 3} fails with a missing field.
    SearchCriteria criteria;  // required; null is refused
};
constexpr auto json_record(json::For<StartSearchRequest>) {
    return json::record("StartSearchRequest", field("revision", &StartSearchRequest::revision),
                        field("criteria", &StartSearchRequest::criteria))
        .with(json::ArrayForm::Accept);
}

// Shared by the status, results and cancel commands; the command name, not the record, says which
// is meant.
struct SearchRequest {
    std::uint64_t search_id = 0;
};
constexpr auto json_record(json::For<SearchRequest>) {
    return json::record("SearchRequest", field("searchId", &SearchRequest::search_id)).with(json::ArrayForm::Accept);
}

// Hits of an ended search to act on, under the selection the interface holds.
struct PlaceHitsRequest {
    std::uint64_t search_id = 0;
    std::uint64_t revision = 0;
    // A vector and not a set, so order and repeats in the request are still there for the command
    // to deal with.
    std::vector<std::uint64_t> hit_ids;
};
constexpr auto json_record(json::For<PlaceHitsRequest>) {
    return json::record("PlaceHitsRequest", field("searchId", &PlaceHitsRequest::search_id),
                        field("revision", &PlaceHitsRequest::revision), field("hitIds", &PlaceHitsRequest::hit_ids))
        .with(json::ArrayForm::Accept);
}

// The request of the commands that take none: {} or [].
using hub::EmptyRequest;

// ---- Rules, watches, tags and history ----

// The rule-set requests of the simulation and of a watch: one shape, two names.
template <class Purpose>
struct RuleSetRequest {
    std::string folder_token;
    std::uint64_t revision = 0;
    // Each rule goes through the OrganiseRule table, and its condition through the json_read hook
    // for RuleCondition. One rule that does not read fails the whole request, unlike stored tags,
    // where read_tag_records leaves out the bad record and keeps the rest.
    std::vector<OrganiseRule> rules;
};
template <class Purpose>
constexpr auto json_record(json::For<RuleSetRequest<Purpose>>) {
    using Request = RuleSetRequest<Purpose>;
    // The name comes from Purpose, the rest is common, so a field added here appears in both
    // requests at once.
    return json::record(Purpose::name, field("folderToken", &Request::folder_token),
                        field("revision", &Request::revision), field("rules", &Request::rules))
        .with(json::ArrayForm::Accept);
}
// Used as a type argument and for its name, not as data. It makes RuleSetRequest<SimulateRules> a
// different type from RuleSetRequest<StartWatcher>, so the contract can list them as two records
// although their fields are the same.
struct SimulateRules {
    static constexpr std::string_view name = "SimulateRulesRequest";
};
struct StartWatcher {
    static constexpr std::string_view name = "StartWatcherRequest";
};
using SimulateRulesRequest = RuleSetRequest<SimulateRules>;
using StartWatcherRequest = RuleSetRequest<StartWatcher>;

// Shared by the commands that stop a watch, report its status and list its events.
struct WatcherRequest {
    std::uint64_t watcher_id = 0;
};
constexpr auto json_record(json::For<WatcherRequest>) {
    return json::record("WatcherRequest", field("watcherId", &WatcherRequest::watcher_id))
        .with(json::ArrayForm::Accept);
}

// An event is addressed by its watch and its own id together. The revision is needed as well
// because the answer is a plan, not just a look at the event.
struct WatcherEventRequest {
    std::uint64_t watcher_id = 0;
    std::uint64_t event_id = 0;
    std::uint64_t revision = 0;
};
constexpr auto json_record(json::For<WatcherEventRequest>) {
    return json::record("WatcherEventRequest", field("watcherId", &WatcherEventRequest::watcher_id),
                        field("eventId", &WatcherEventRequest::event_id),
                        field("revision", &WatcherEventRequest::revision))
        .with(json::ArrayForm::Accept);
}

// Asks for less than a TagRecord stores: path, label, size and times are not fields here, so an
// interface that sends one of them is refused for an unknown key.
struct AddTagRequest {
    std::string file_token;
    std::uint64_t revision = 0;
    std::string tag;
};
constexpr auto json_record(json::For<AddTagRequest>) {
    return json::record("AddTagRequest", field("fileToken", &AddTagRequest::file_token),
                        field("revision", &AddTagRequest::revision), field("tag", &AddTagRequest::tag))
        .with(json::ArrayForm::Accept);
}

// The id is the one a TagStatus row carries. No revision goes with it, unlike AddTagRequest, which
// names a file by token.
struct RemoveTagRequest {
    std::uint64_t tag_id = 0;
};
constexpr auto json_record(json::For<RemoveTagRequest>) {
    return json::record("RemoveTagRequest", field("tagId", &RemoveTagRequest::tag_id)).with(json::ArrayForm::Accept);
}

// Serves both the evaluation and the preview of an undo, so the same history id fits either
// command.
struct UndoRequest {
    std::uint64_t history_id = 0;
};
constexpr auto json_record(json::For<UndoRequest>) {
    return json::record("UndoRequest", field("historyId", &UndoRequest::history_id)).with(json::ArrayForm::Accept);
}

// ---- Plans and operations ----

struct PreviewRenameRequest {
    std::vector<std::string> file_tokens;
    std::string folder_token;
    std::uint64_t revision = 0;
    // Rules arrive as tagged objects and keep the order in which they were sent. The list is
    // required, but an empty one passes the reader.
    std::vector<RenameRule> rules;
};
constexpr auto json_record(json::For<PreviewRenameRequest>) {
    return json::record("PreviewRenameRequest", field("fileTokens", &PreviewRenameRequest::file_tokens),
                        field("folderToken", &PreviewRenameRequest::folder_token),
                        field("revision", &PreviewRenameRequest::revision),
                        field("rules", &PreviewRenameRequest::rules))
        .with(json::ArrayForm::Accept);
}

struct PreviewTransferRequest {
    std::vector<std::string> file_tokens{};
    std::string destination_token;
    std::uint64_t revision = 0;
    // Copy is only the value of a freshly made struct: the table gives this field no default, so a
    // request without `mode` is refused and never taken for a copy.
    TransferMode mode = TransferMode::Copy;
    ConflictPolicy policy = ConflictPolicy::Skip;  // absent: skip; null is refused
};
// `policy` stands last so that an array may leave it out: [["f"], "d", 7, "move"] reads as a move
// with Skip. A new required field has to go before it, which shifts `policy` in the array form.
constexpr auto json_record(json::For<PreviewTransferRequest>) {
    return json::record("PreviewTransferRequest", field("fileTokens", &PreviewTransferRequest::file_tokens),
                        field("destinationToken", &PreviewTransferRequest::destination_token),
                        field("revision", &PreviewTransferRequest::revision),
                        field("mode", &PreviewTransferRequest::mode),
                        field("policy", &PreviewTransferRequest::policy, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct PreviewCompressRequest {
    std::vector<std::string> file_tokens;
    std::string destination_token;
    std::uint64_t revision = 0;
    std::string archive_name;
};
constexpr auto json_record(json::For<PreviewCompressRequest>) {
    return json::record("PreviewCompressRequest", field("fileTokens", &PreviewCompressRequest::file_tokens),
                        field("destinationToken", &PreviewCompressRequest::destination_token),
                        field("revision", &PreviewCompressRequest::revision),
                        field("archiveName", &PreviewCompressRequest::archive_name))
        .with(json::ArrayForm::Accept);
}

// Takes a single archive token where the other previews take a list of files, so one request
// covers one archive.
struct PreviewExtractRequest {
    std::string archive_token;
    std::string destination_token;
    std::uint64_t revision = 0;
    bool overwrite = false;  // absent: false; null is refused
};
// `overwrite` closes the table for the sake of shorter arrays: ["a", "d", 7] and ["a", "d", 7,
// false] read the same.
constexpr auto json_record(json::For<PreviewExtractRequest>) {
    return json::record("PreviewExtractRequest", field("archiveToken", &PreviewExtractRequest::archive_token),
                        field("destinationToken", &PreviewExtractRequest::destination_token),
                        field("revision", &PreviewExtractRequest::revision),
                        field("overwrite", &PreviewExtractRequest::overwrite, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct PreviewRecycleRequest {
    std::vector<std::string> file_tokens;
    std::uint64_t revision = 0;
};
// Both fields are required, and an empty token list still satisfies the reader, which looks at the
// type and not at the count.
constexpr auto json_record(json::For<PreviewRecycleRequest>) {
    return json::record("PreviewRecycleRequest", field("fileTokens", &PreviewRecycleRequest::file_tokens),
                        field("revision", &PreviewRecycleRequest::revision))
        .with(json::ArrayForm::Accept);
}

struct StartOperationRequest {
    std::uint64_t plan_id = 0;
    std::uint64_t revision = 0;  // the plan's revision as its preview gave it
    // Has no default, so the key must be there for any plan, even one from PreviewRecycleRequest,
    // which names no destination. An empty string passes the reader.
    std::string destination_token;
};
constexpr auto json_record(json::For<StartOperationRequest>) {
    return json::record("StartOperationRequest", field("planId", &StartOperationRequest::plan_id),
                        field("revision", &StartOperationRequest::revision),
                        field("destinationToken", &StartOperationRequest::destination_token))
        .with(json::ArrayForm::Accept);
}

// Shared by the status and cancel commands. Comparing folders also answers with an
// OperationStatus, the type these two commands return.
struct OperationRequest {
    std::uint64_t operation_id = 0;
};
constexpr auto json_record(json::For<OperationRequest>) {
    return json::record("OperationRequest", field("operationId", &OperationRequest::operation_id))
        .with(json::ArrayForm::Accept);
}

// Names a plan by id alone, without the revision that StartOperationRequest demands for the same
// plan.
struct PlanRequest {
    std::uint64_t plan_id = 0;
};
constexpr auto json_record(json::For<PlanRequest>) {
    return json::record("PlanRequest", field("planId", &PlanRequest::plan_id)).with(json::ArrayForm::Accept);
}

// One revision stands for both tokens, so the two folders cannot be given under different
// revisions.
struct CompareRequest {
    std::string left_token;
    std::string right_token;
    std::uint64_t revision = 0;
    CompareMode mode = CompareMode::Quick;  // absent: quick; null is refused
};
// Only `mode` may be missing: ["l", "r", 7] compares in quick mode, while ["l", "r"] is refused
// because `revision` has no default.
constexpr auto json_record(json::For<CompareRequest>) {
    return json::record("CompareRequest", field("leftToken", &CompareRequest::left_token),
                        field("rightToken", &CompareRequest::right_token), field("revision", &CompareRequest::revision),
                        field("mode", &CompareRequest::mode, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct HandoffRequest {
    std::vector<std::string> file_tokens;
    std::uint64_t revision = 0;
    // Editor merely keeps a new struct initialised. The table has no KeepDefault for `target`, so
    // a request that omits it fails and is not sent to the editor.
    HandoffTarget target = HandoffTarget::Editor;
};
constexpr auto json_record(json::For<HandoffRequest>) {
    return json::record("HandoffRequest", field("fileTokens", &HandoffRequest::file_tokens),
                        field("revision", &HandoffRequest::revision), field("target", &HandoffRequest::target))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::apps::files
