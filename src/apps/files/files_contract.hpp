/*
 * Ties each files command name to the record it takes and the type it answers with, as
 * compile-time data for the interface's contract. Records and enumerations are described by the
 * json_record and json_enum tables beside their types; the tagged unions get hand-written
 * TypeScript text here instead, chosen by overload on json::For<T>. The tuple at the end brings
 * the two together, one typed entry per command. Nothing here runs a command or checks its
 * arguments.
 */
#pragma once
// The files commands' arguments and answers, as the interface's contract is written from them
// (hub/command_contract.hpp): each takes its record under `request`.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "apps/files/browse.hpp"
#include "apps/files/compare.hpp"
#include "apps/files/files_records.hpp"
#include "apps/files/files_requests.hpp"
#include "apps/files/files_state.hpp"
#include "apps/files/handoff.hpp"
#include "apps/files/history.hpp"
#include "apps/files/organise.hpp"
#include "apps/files/previews.hpp"
#include "apps/files/rename_engine.hpp"
#include "apps/files/search.hpp"
#include "apps/files/transfer.hpp"
#include "apps/files/watcher.hpp"
#include "apps/files/zip_archive.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_typescript.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::apps::files {

// The rules and the undo evaluation are unions tagged by a member, read or written by hooks of
// their own: tables describe records and enumerations only.
constexpr json::TypeScript json_typescript(json::For<RenameRule>) {
    // No code here compares this text with the reader of the rules, so a kind or key that changes
    // there has to be changed here by hand. Each alternative is told apart by its `kind` literal;
    // `normalise` is the one that carries no further key.
    return {"RenameRule",
            "\n  | { kind: 'addPrefix'; text: string }\n  | { kind: 'addSuffix'; text: string }\n"
            "  | { kind: 'replace'; from: string; to: string; all: boolean }\n"
            "  | { kind: 'sequence'; pattern: string; start: number; width: number }\n  | { kind: 'normalise' }\n"
            "  | { kind: 'insertModifiedDate'; position: DatePosition }\n  | { kind: 'changeCase'; style: CaseStyle }"};
}
// The text above is a plain string, so the named types it mentions are listed here again as types.
// A rule that brings in another named type needs an entry in this tuple as well; string, number
// and boolean need none.
constexpr auto json_typescript_uses(json::For<RenameRule>) {
    return std::tuple<json::For<DatePosition>, json::For<CaseStyle>>{};
}
constexpr json::TypeScript json_typescript(json::For<RuleCondition>) {
    // Kinds and keys follow condition_kinds in files_records.cpp and the json_record tables of the
    // condition structs: { kind: 'largerThan', bytes: 1024 } fits the third alternative. The text
    // uses built-in types only, hence no json_typescript_uses overload beside it.
    return {"RuleCondition",
            "\n  | { kind: 'extensionIs'; extensions: string[] }\n  | { kind: 'nameContains'; text: string }\n"
            "  | { kind: 'largerThan'; bytes: number }\n  | { kind: 'modifiedBefore'; milliseconds: number }\n"
            "  | { kind: 'modifiedAfter'; milliseconds: number }"};
}
constexpr json::TypeScript json_typescript(json::For<UndoEvaluation>) {
    // The tag is `decision`, not `kind`. Testing it tells the interface whether to expect `items`
    // or `reason`; no alternative has both.
    return {"UndoEvaluation", "{ decision: 'possible'; items: PlanItem[] } | { decision: 'refused'; reason: string }"};
}
constexpr auto json_typescript_uses(json::For<UndoEvaluation>) { return std::tuple<json::For<PlanItem>>{}; }

// An answer the chooser's handler assembles.
namespace contract_forms {

struct RootSelection {
    // Requests such as ListFolderRequest carry a token together with a revision, so the answer
    // that gives out tokens gives the revision with them.
    std::uint64_t revision = 0;
    std::vector<std::string> root_tokens;
    std::vector<std::string> root_labels;
};
constexpr auto json_record(json::For<RootSelection>) {
    using json::field;
    // Maps the members to camelCase keys, root_tokens to rootTokens. The array form that the
    // request records ask for is not asked for here, as this record is an answer.
    return json::record("RootSelection", field("revision", &RootSelection::revision),
                        field("rootTokens", &RootSelection::root_tokens),
                        field("rootLabels", &RootSelection::root_labels));
}

}  // namespace contract_forms

// One entry per command.
namespace contract {
using namespace contract_forms;
// The InRequest wrapper makes the entry describe one argument called `request`, not one argument
// per field of the record.
template <class Request, class Answer>
constexpr auto files_command(std::string_view name) {
    return hub::command<hub::InRequest<Request>, Answer>(name);
}

// A tuple and not an array, because the entries differ in request and answer type. Requests that
// hold just an id are shared: SearchRequest serves status, results and cancel, WatcherRequest
// serves stop, status and events. Adding or removing a tag answers with the same list type as
// listing them, and std::nullptr_t marks a command that has nothing to return.
inline constexpr auto files_contract = std::tuple{
    files_command<EmptyRequest, RootSelection>("zelvo_files_choose_roots"),
    files_command<ListFolderRequest, FolderListing>("zelvo_files_list_folder"),
    files_command<OpenChildRequest, std::string>("zelvo_files_open_child"),
    files_command<AdoptChildrenRequest, std::vector<std::string>>("zelvo_files_adopt_children"),
    files_command<StartSearchRequest, SearchStatus>("zelvo_files_start_search"),
    files_command<SearchRequest, SearchStatus>("zelvo_files_search_status"),
    files_command<SearchRequest, SearchResults>("zelvo_files_search_results"),
    files_command<SearchRequest, SearchStatus>("zelvo_files_cancel_search"),
    files_command<PlaceHitsRequest, std::vector<HitPlace>>("zelvo_files_place_hits"),
    files_command<EmptyRequest, std::vector<TagStatus>>("zelvo_files_list_tags"),
    files_command<AddTagRequest, std::vector<TagStatus>>("zelvo_files_add_tag"),
    files_command<RemoveTagRequest, std::vector<TagStatus>>("zelvo_files_remove_tag"),
    files_command<PreviewTransferRequest, TransferPreviewAnswer>("zelvo_files_preview_transfer"),
    files_command<PreviewCompressRequest, Plan>("zelvo_files_preview_compress"),
    files_command<PreviewExtractRequest, ExtractPreviewAnswer>("zelvo_files_preview_extract"),
    files_command<PreviewRecycleRequest, Plan>("zelvo_files_preview_recycle"),
    files_command<PreviewRenameRequest, RenamePreviewAnswer>("zelvo_files_preview_rename"),
    files_command<StartOperationRequest, OperationStatus>("zelvo_files_start_operation"),
    files_command<OperationRequest, OperationStatus>("zelvo_files_operation_status"),
    files_command<OperationRequest, OperationStatus>("zelvo_files_cancel_operation"),
    files_command<PlanRequest, std::nullptr_t>("zelvo_files_discard_plan"),
    files_command<EmptyRequest, HistoryList>("zelvo_files_history"),
    files_command<UndoRequest, UndoEvaluation>("zelvo_files_evaluate_undo"),
    files_command<UndoRequest, Plan>("zelvo_files_preview_undo"),
    files_command<SimulateRulesRequest, RuleSimulation>("zelvo_files_simulate_rules"),
    files_command<StartWatcherRequest, WatcherStatus>("zelvo_files_start_watcher"),
    files_command<WatcherRequest, WatcherStatus>("zelvo_files_stop_watcher"),
    files_command<WatcherRequest, WatcherStatus>("zelvo_files_watcher_status"),
    files_command<WatcherRequest, WatcherEventList>("zelvo_files_watcher_events"),
    files_command<WatcherEventRequest, Plan>("zelvo_files_prepare_watcher_event"),
    files_command<CompareRequest, OperationStatus>("zelvo_files_compare_folders"),
    files_command<HandoffRequest, HandoffPreparation>("zelvo_files_prepare_handoff"),
};
}  // namespace contract

using contract::files_contract;

}  // namespace zelvo::apps::files
