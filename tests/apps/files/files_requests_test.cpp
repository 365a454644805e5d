// The files commands' request readers, through the hub's call as a handler reads them.
#include "apps/files/files_requests.hpp"

#include <functional>
#include <map>
#include <set>
#include <span>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hub/app_handle.hpp"
#include "hub/dispatcher.hpp"
#include "hub/runtime.hpp"
#include "hub/state_registry.hpp"
#include "support/no_events.hpp"

namespace zelvo::apps::files {
namespace {

using Reader = std::function<std::expected<void, std::string>(const hub::Call&)>;

// Wraps the typed read of one request record so that readers for different types fit in one table.
// The value that was read is dropped and the error text is kept, which is all the case tables
// compare. Tests that look at the fields use CallHarness::value instead.
template <class T>
Reader reader() {
    return [](const hub::Call& call) -> std::expected<void, std::string> {
        // Sorted order fixes which error wins when an object has several. Keys are examined in
        // byte order and not as they were typed, so the messages expected in the tables depend on
        // this argument, and CallHarness::value passes the same one.
        auto request = call.request<T>(hub::KeyOrder::Sorted);
        if (!request) return std::unexpected(request.error());
        return {};
    };
}

// Every files command and the record its request is read as.
const std::map<std::string_view, Reader>& readers() {
    // Built on the first call and kept until the program ends. The string_view keys point at
    // literals, which live as long, so none can dangle. Several commands share one record, such as
    // the three search commands that read a SearchRequest, and each still needs its own entry
    // because the lookup goes by command name.
    static const std::map<std::string_view, Reader> table = {
        {"zelvo_files_list_folder", reader<ListFolderRequest>()},
        {"zelvo_files_open_child", reader<OpenChildRequest>()},
        {"zelvo_files_adopt_children", reader<AdoptChildrenRequest>()},
        {"zelvo_files_start_search", reader<StartSearchRequest>()},
        {"zelvo_files_search_status", reader<SearchRequest>()},
        {"zelvo_files_search_results", reader<SearchRequest>()},
        {"zelvo_files_cancel_search", reader<SearchRequest>()},
        {"zelvo_files_list_tags", reader<EmptyRequest>()},
        {"zelvo_files_history", reader<EmptyRequest>()},
        {"zelvo_files_choose_roots", reader<EmptyRequest>()},
        {"zelvo_files_simulate_rules", reader<SimulateRulesRequest>()},
        {"zelvo_files_start_watcher", reader<StartWatcherRequest>()},
        {"zelvo_files_watcher_status", reader<WatcherRequest>()},
        {"zelvo_files_watcher_events", reader<WatcherRequest>()},
        {"zelvo_files_stop_watcher", reader<WatcherRequest>()},
        {"zelvo_files_prepare_watcher_event", reader<WatcherEventRequest>()},
        {"zelvo_files_add_tag", reader<AddTagRequest>()},
        {"zelvo_files_remove_tag", reader<RemoveTagRequest>()},
        {"zelvo_files_preview_undo", reader<UndoRequest>()},
        {"zelvo_files_evaluate_undo", reader<UndoRequest>()},
        {"zelvo_files_preview_rename", reader<PreviewRenameRequest>()},
        {"zelvo_files_preview_transfer", reader<PreviewTransferRequest>()},
        {"zelvo_files_preview_compress", reader<PreviewCompressRequest>()},
        {"zelvo_files_preview_extract", reader<PreviewExtractRequest>()},
        {"zelvo_files_preview_recycle", reader<PreviewRecycleRequest>()},
        {"zelvo_files_start_operation", reader<StartOperationRequest>()},
        {"zelvo_files_operation_status", reader<OperationRequest>()},
        {"zelvo_files_cancel_operation", reader<OperationRequest>()},
        {"zelvo_files_discard_plan", reader<PlanRequest>()},
        {"zelvo_files_compare_folders", reader<CompareRequest>()},
        {"zelvo_files_prepare_handoff", reader<HandoffRequest>()},
    };
    return table;
}

// A hub call carrying {"request": <request>} for one command.
class CallHarness {
public:
    // The handle is built from the three members declared before it. Members are constructed in
    // the order of their declaration, so `app_` must stay below them in the class, or it would be
    // given objects that do not exist yet. They are destroyed in reverse, so the handle goes
    // first.
    CallHarness() : app_(states_, runtime_, events_) {}

    // The reader's outcome for `request_text` as the command's request: empty when read,
    // else the whole failure text.
    std::string read(std::string_view command, std::string_view request_text) {
        const hub::Invocation call_data = invocation(command, request_text);
        const auto found = readers().find(command);
        // This text equals neither the empty string nor anything that starts with "invalid args",
        // so a case with a misspelt command fails in the table test and cannot pass by accident.
        if (found == readers().end()) return "no reader for this command";
        auto read = found->second(hub::Call(call_data, app_));
        return read ? std::string() : read.error();
    }

    // Reads the request as `T` and hands back the record so that a test can look at its fields. A
    // refusal is recorded as a test failure, and the caller then gets a default `T`. The test runs
    // on and may report further mismatches, but it never reads from an empty result. `T` therefore
    // has to be default constructible.
    template <class T>
    T value(std::string_view command, std::string_view request_text) {
        const hub::Invocation call_data = invocation(command, request_text);
        auto read = hub::Call(call_data, app_).request<T>(hub::KeyOrder::Sorted);
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
        return read ? *read : T{};
    }

private:
    // Builds what the hub would pass on for one command: an object with the single key `request`
    // that holds the parsed text. Neither the command name nor the shape of the request is checked
    // here, as that is left to the lookup and to the reader.
    static hub::Invocation invocation(std::string_view command, std::string_view request_text) {
        // Parsed by the hub's own reader, as every call text is.
        auto request = json::parse(request_text);
        // A text that is not valid JSON is replaced by a plain string. The reader then refuses it
        // for its type, and the message quotes "unparsable request", which points to a mistake in
        // the test's own text and not in the reader.
        auto body = std::make_shared<const json::Value>(json::Value::object(
            {{"request", request ? std::move(*request).take_value() : json::Value("unparsable request")}}));
        // The answer channel throws away whatever it is given. These tests take the outcome
        // straight from the request reader, so no answer is awaited.
        return hub::Invocation{std::string(command), std::move(body), {}, hub::AnswerChannel([](auto) {})};
    }

    // Keep this order: `app_` is constructed from the three members above it.
    hub::StateRegistry states_;
    hub::Runtime runtime_{1, 1};
    testing::NoEvents events_;
    hub::AppHandle app_;
};

// One row of a case table. All three views point at string literals, so rows can be copied freely
// without owning any text. `message` holds the reader's part alone, and the test adds the prefix
// that names the command.
struct RequestCase {
    std::string_view command;
    std::string_view request;
    std::string_view message;  // the reader's message; empty when the request reads
};

// GoogleTest finds this function through the namespace of RequestCase and uses it to print the
// parameter of a failing case. It has to stay in the same namespace as the type, or the case would
// be printed in the library's fallback form.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.command << " " << c.request; }

class RequestTable : public ::testing::TestWithParam<RequestCase> {
protected:
    // GoogleTest makes a new fixture object for each case, so a harness held as a member would
    // build a state registry and a runtime for every row. The function-local static is built once,
    // on first use, and shared by all the cases. A case should therefore leave nothing behind in
    // it that a later one could notice.
    static CallHarness& harness() {
        static CallHarness instance;
        return instance;
    }
};

TEST_P(RequestTable, ReadsOrRefusesWithTheWholeInvalidArgumentsText) {
    const RequestCase& c = GetParam();
    // An empty message stands for a request that reads, and the harness also reports that as an
    // empty string. Otherwise the whole text is compared: `{"revision":1}` for
    // zelvo_files_list_folder must give "invalid args `request` for command
    // `zelvo_files_list_folder`: missing field `folderToken`".
    const std::string expected = c.message.empty()
                                     ? std::string()
                                     : fmt::format("invalid args `request` for command `{}`: {}", c.command, c.message);
    EXPECT_EQ(harness().read(c.command, c.request), expected);
}

// Browsing, search and the requests without fields.
const RequestCase browse_and_search_cases[] = {
    RequestCase{"zelvo_files_list_folder", R"({"folderToken":"t","revision":1})", ""},
    RequestCase{"zelvo_files_list_folder", R"(["t",1])", ""},
    RequestCase{"zelvo_files_list_folder", R"(["t",18446744073709551615,[]])", ""},
    RequestCase{"zelvo_files_list_folder", R"(["t"])",
                "invalid length 1, expected struct ListFolderRequest with 3 elements"},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,{},0])", "invalid length 4, expected fewer elements in array"},
    RequestCase{"zelvo_files_list_folder", R"({"revision":1})", "missing field `folderToken`"},
    RequestCase{"zelvo_files_list_folder", R"({"folderToken":"t","revision":1,"options":null})",
                "invalid type: null, expected struct BrowseOptions"},
    RequestCase{"zelvo_files_list_folder", R"({"folderToken":"t","revision":1,"zzz":0})",
                "unknown field `zzz`, expected one of `folderToken`, `revision`, `options`"},
    // Keys are examined in ascending byte order: `revision` before `zzz`, `aaa` before both.
    RequestCase{"zelvo_files_list_folder", R"({"zzz":0,"revision":"1","folderToken":"t"})",
                R"(invalid type: string "1", expected u64)"},
    RequestCase{"zelvo_files_list_folder", R"({"revision":"1","aaa":0})",
                "unknown field `aaa`, expected one of `folderToken`, `revision`, `options`"},
    RequestCase{"zelvo_files_list_folder", R"({"folderToken":"t","revision":-1})",
                "invalid value: integer `-1`, expected u64"},
    RequestCase{"zelvo_files_list_folder", R"({"folderToken":"t","revision":18446744073709551616})",
                "invalid value: integer `18446744073709551616`, expected u64"},
    RequestCase{"zelvo_files_list_folder", R"({"folderToken":"t","revision":2.0})",
                "invalid type: floating point `2.0`, expected u64"},
    RequestCase{"zelvo_files_list_folder", R"({"folderToken":"t","revision":1e3})",
                "invalid type: floating point `1000.0`, expected u64"},
    RequestCase{"zelvo_files_list_folder", R"({"folderToken":"t","revision":2.5})",
                "invalid type: floating point `2.5`, expected u64"},
    RequestCase{"zelvo_files_list_folder", R"({"folderToken":null,"revision":1})",
                "invalid type: null, expected a string"},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,{"sortBy":"Size"}])",
                "unknown variant `Size`, expected one of `name`, `size`, `modified`, `kind`"},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,{"sortBy":{"size":null},"nameContains":null}])", ""},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,{"sortBy":{"size":1}}])",
                "invalid type: integer `1`, expected unit"},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,{"sortBy":{"size":null,"kind":null}}])",
                "invalid value: map, expected map with a single key"},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,{"sortBy":1}])",
                "invalid type: integer `1`, expected string or map"},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,{"extensions":null}])", "invalid type: null, expected a sequence"},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,{"extensions":["jpg",1]}])",
                "invalid type: integer `1`, expected a string"},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,{"foldersFirst":true,"limit":5}])",
                "unknown field `limit`, expected one of `sortBy`, `descending`, `nameContains`, `extensions`, "
                "`foldersFirst`"},
    RequestCase{"zelvo_files_list_folder", R"(["t",1,["name",false,null,[],false,0]])",
                "invalid length 6, expected fewer elements in array"},
    RequestCase{"zelvo_files_open_child", R"({"folderToken":"t","revision":1,"name":"a"})", ""},
    RequestCase{"zelvo_files_open_child", R"(["t",1])",
                "invalid length 2, expected struct OpenChildRequest with 3 elements"},
    RequestCase{"zelvo_files_adopt_children", R"(["t",1,[]])", ""},
    RequestCase{"zelvo_files_adopt_children", R"(["t",1,"a"])", R"(invalid type: string "a", expected a sequence)"},
    RequestCase{"zelvo_files_start_search", R"({"revision":1,"criteria":{}})", ""},
    RequestCase{"zelvo_files_start_search", R"({"revision":1})", "missing field `criteria`"},
    RequestCase{"zelvo_files_start_search", R"({"revision":1,"criteria":null})",
                "invalid type: null, expected struct SearchCriteria"},
    RequestCase{"zelvo_files_start_search", R"([1,{"minBytes":10,"maxBytes":5,"modifiedAfterMs":-1000}])", ""},
    RequestCase{"zelvo_files_start_search", R"([1,{"maxResults":-1}])", "invalid value: integer `-1`, expected u64"},
    RequestCase{"zelvo_files_start_search", R"([1,{"modifiedBeforeMs":9223372036854775808}])",
                "invalid value: integer `9223372036854775808`, expected i64"},
    RequestCase{"zelvo_files_start_search", R"([1,{"depth":1}])",
                "unknown field `depth`, expected one of `nameContains`, `extensions`, `minBytes`, `maxBytes`, "
                "`modifiedAfterMs`, `modifiedBeforeMs`, `maxResults`"},
    RequestCase{"zelvo_files_search_status", R"({"searchId":7})", ""},
    RequestCase{"zelvo_files_search_results", R"([7])", ""},
    RequestCase{"zelvo_files_search_results", R"({"searchId":null})", "invalid type: null, expected u64"},
    RequestCase{"zelvo_files_cancel_search", R"({"searchId":0})", ""},
    RequestCase{"zelvo_files_cancel_search", R"([])", "invalid length 0, expected struct SearchRequest with 1 element"},
    RequestCase{"zelvo_files_cancel_search", R"([7,8])", "invalid length 2, expected fewer elements in array"},
    RequestCase{"zelvo_files_search_status", R"({"searchId":7,"x":1})", "unknown field `x`, expected `searchId`"},
    RequestCase{"zelvo_files_list_tags", R"({})", ""}, RequestCase{"zelvo_files_history", R"([])", ""},
    RequestCase{"zelvo_files_choose_roots", R"({})", ""},
    RequestCase{"zelvo_files_choose_roots", R"(null)", "invalid type: null, expected struct EmptyRequest"},
    RequestCase{"zelvo_files_list_tags", R"([0])", "invalid length 1, expected fewer elements in array"},
    RequestCase{"zelvo_files_history", R"({"b":1,"a":2})", "unknown field `a`, there are no fields"}};
// The rows above fix these rules. Trailing fields with a default may be left out of an array, so
// `["t",1]` reads, but the length error for `["t"]` still counts all 3. Null does not stand for a
// default: `options` and `extensions` refuse it, while `nameContains` takes it. Whole numbers
// written as 2.0 or 1e3 are refused as floating point. Readers check shape and not sense, so
// `minBytes` 10 with `maxBytes` 5 reads. GoogleTest numbers the cases by position, so a row put in
// the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(BrowseAndSearch, RequestTable, ::testing::ValuesIn(browse_and_search_cases));

// Organise rules, watches, tags and history.
const RequestCase rules_watches_tags_history_cases[] = {
    RequestCase{"zelvo_files_simulate_rules", R"({"folderToken":"t","revision":1,"rules":[]})", ""},
    RequestCase{"zelvo_files_start_watcher",
                R"(["t",1,[[1,"n",{"kind":"largerThan","bytes":5},"d",true],
                               {"id":2,"name":"m","condition":["nameContains","x"],"destinationFolder":"e","enabled":false}]])",
                ""},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1])",
                "invalid length 2, expected struct StartWatcherRequest with 3 elements"},
    RequestCase{"zelvo_files_simulate_rules", R"("t")",
                R"(invalid type: string "t", expected struct SimulateRulesRequest)"},
    RequestCase{"zelvo_files_simulate_rules", R"(["t",1,null])", "invalid type: null, expected a sequence"},
    RequestCase{"zelvo_files_simulate_rules", R"(["t",1,{"id":1}])", "invalid type: map, expected a sequence"},
    RequestCase{"zelvo_files_simulate_rules",
                R"(["t",1,[{"id":1,"name":"n","condition":["largerThan",1],"destinationFolder":"d"}]])",
                "missing field `enabled`"},
    RequestCase{"zelvo_files_simulate_rules", R"(["t",1,[{"condition":["largerThan",1],"enabled":true}]])",
                "missing field `id`"},
    RequestCase{"zelvo_files_simulate_rules", R"(["t",1,[[1,"n",["largerThan",1],"d",1]]])",
                "invalid type: integer `1`, expected a boolean"},
    RequestCase{
        "zelvo_files_start_watcher",
        R"(["t",1,[{"id":1,"name":"n","condition":["largerThan",1],"destinationFolder":"d","enabled":true,"priority":1}]])",
        "unknown field `priority`, expected one of `id`, `name`, `condition`, `destinationFolder`, `enabled`"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",["largerThan",1],"d"]]])",
                "invalid length 4, expected struct OrganiseRule with 5 elements"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,["rule"]])",
                R"(invalid type: string "rule", expected struct OrganiseRule)"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",{"kind":"sizeIs","bytes":1},"d",true]]])",
                "unknown variant `sizeIs`, expected one of `extensionIs`, `nameContains`, `largerThan`, "
                "`modifiedBefore`, `modifiedAfter`"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",{"bytes":1},"d",true]]])", "missing field `kind`"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",{"kind":"largerThan"},"d",true]]])",
                "missing field `bytes`"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",{"kind":"largerThan","bytes":1,"text":"a"},"d",true]]])",
                "unknown field `text`, expected `bytes`"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",{"kind":"largerThan","bytes":-1},"d",true]]])",
                "invalid value: integer `-1`, expected u64"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",["modifiedAfter",-5],"d",true]]])", ""},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",["nameContains"],"d",true]]])",
                "invalid length 0, expected struct variant RuleCondition::NameContains with 1 element"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",["nameContains","a",1],"d",true]]])",
                "invalid length 2, expected fewer elements in array"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",[],"d",true]]])", "missing field `kind`"},
    RequestCase{"zelvo_files_start_watcher", R"(["t",1,[[1,"n",5,"d",true]]])",
                "invalid type: integer `5`, expected internally tagged enum RuleCondition"},
    RequestCase{"zelvo_files_watcher_status", R"({"watcherId":1})", ""},
    RequestCase{"zelvo_files_watcher_events", R"({"watcherId":2})", ""},
    RequestCase{"zelvo_files_stop_watcher", R"([4])", ""},
    RequestCase{"zelvo_files_watcher_status", R"({"watcherId":"1"})", R"(invalid type: string "1", expected u64)"},
    RequestCase{"zelvo_files_watcher_events", R"([])",
                "invalid length 0, expected struct WatcherRequest with 1 element"},
    RequestCase{"zelvo_files_stop_watcher", R"({})", "missing field `watcherId`"},
    RequestCase{"zelvo_files_prepare_watcher_event", R"([1,2,3])", ""},
    RequestCase{"zelvo_files_prepare_watcher_event", R"({"watcherId":1,"eventId":-1,"revision":1})",
                "invalid value: integer `-1`, expected u64"},
    RequestCase{"zelvo_files_add_tag", R"({"fileToken":"f","revision":1,"tag":""})", ""},
    RequestCase{"zelvo_files_add_tag", R"({"fileToken":"f","revision":1,"tag":null})",
                "invalid type: null, expected a string"},
    RequestCase{"zelvo_files_remove_tag", R"({"tagId":"12"})", R"(invalid type: string "12", expected u64)"},
    RequestCase{"zelvo_files_remove_tag", R"([12])", ""},
    RequestCase{"zelvo_files_preview_undo", R"({"historyId":3})", ""},
    RequestCase{"zelvo_files_preview_undo", R"({"historyId":1,"entry":2})",
                "unknown field `entry`, expected `historyId`"},
    RequestCase{"zelvo_files_evaluate_undo", R"([5])", ""},
    RequestCase{"zelvo_files_evaluate_undo", R"([1,2])", "invalid length 2, expected fewer elements in array"}};
// In a condition's array form the kind is taken off before the rest is counted. `["nameContains"]`
// is thus reported as length 0 and `["nameContains","a",1]` as length 2, while an empty array
// lacks its `kind`. Once the kind is known, that kind's own fields alone are accepted, so
// `largerThan` refuses `text` and names `bytes`. A rule has no defaults: its array needs all five
// places, and an object that lacks several fields is refused for the first in declared order, such
// as `id`. An empty tag text reads.
INSTANTIATE_TEST_SUITE_P(RulesWatchesTagsHistory, RequestTable, ::testing::ValuesIn(rules_watches_tags_history_cases));

// Plans and operations.
const RequestCase plans_and_operations_cases[] = {
    RequestCase{"zelvo_files_preview_rename", R"({"fileTokens":[],"folderToken":"f","revision":1,"rules":[]})", ""},
    RequestCase{"zelvo_files_preview_rename", R"([["a"],"f",1,[{"kind":"addPrefix","text":"x"},{"text":"y"}]])",
                "missing field `kind`"},
    RequestCase{"zelvo_files_preview_rename", R"([["a"],"f",1])",
                "invalid length 3, expected struct PreviewRenameRequest with 4 elements"},
    RequestCase{"zelvo_files_preview_transfer", R"([["a"],"d",1,"move"])", ""},
    RequestCase{"zelvo_files_preview_transfer", R"([["a"],"d",1,{"copy":null},"keepBoth"])", ""},
    RequestCase{"zelvo_files_preview_transfer", R"([["a"],"d",1])",
                "invalid length 3, expected struct PreviewTransferRequest with 5 elements"},
    RequestCase{"zelvo_files_preview_transfer", R"([["a"],"d",1,"copy",null])",
                "invalid type: null, expected string or map"},
    RequestCase{"zelvo_files_preview_transfer", R"([["a"],"d",1,"Move"])",
                "unknown variant `Move`, expected `copy` or `move`"},
    RequestCase{"zelvo_files_preview_transfer", R"([["a"],"d",1,{"copy":1}])",
                "invalid type: integer `1`, expected unit"},
    RequestCase{"zelvo_files_preview_transfer", R"([["a"],"d",1,{"copy":null,"move":null}])",
                "invalid value: map, expected map with a single key"},
    RequestCase{"zelvo_files_preview_transfer", R"([["a"],"d",1,"copy","keep_both"])",
                "unknown variant `keep_both`, expected one of `skip`, `keepBoth`, `overwrite`"},
    RequestCase{"zelvo_files_preview_transfer", R"([[1],"d",1,"copy"])",
                "invalid type: integer `1`, expected a string"},
    RequestCase{"zelvo_files_preview_compress", R"([[],"d",0,""])", ""},
    RequestCase{"zelvo_files_preview_compress", R"([["a"],"d",1])",
                "invalid length 3, expected struct PreviewCompressRequest with 4 elements"},
    RequestCase{"zelvo_files_preview_extract", R"(["a","d",1])", ""},
    RequestCase{"zelvo_files_preview_extract",
                R"({"archiveToken":"a","destinationToken":"d","revision":1,"overwrite":null})",
                "invalid type: null, expected a boolean"},
    RequestCase{"zelvo_files_preview_recycle", R"({"fileTokens":["a"],"revision":1})", ""},
    RequestCase{"zelvo_files_preview_recycle", R"({})", "missing field `fileTokens`"},
    RequestCase{"zelvo_files_preview_recycle", R"({"zzz":1,"revision":"1"})",
                R"(invalid type: string "1", expected u64)"},
    RequestCase{"zelvo_files_start_operation", R"([1,2,"d"])", ""},
    RequestCase{"zelvo_files_start_operation", R"({"planid":1,"revision":2,"destinationToken":"d"})",
                "unknown field `planid`, expected one of `planId`, `revision`, `destinationToken`"},
    RequestCase{"zelvo_files_operation_status", R"([7])", ""},
    RequestCase{"zelvo_files_cancel_operation", R"([3])", ""},
    RequestCase{"zelvo_files_operation_status", R"({"operationId":-1})", "invalid value: integer `-1`, expected u64"},
    RequestCase{"zelvo_files_cancel_operation", R"({"operationId":2.5})",
                "invalid type: floating point `2.5`, expected u64"},
    RequestCase{"zelvo_files_cancel_operation", R"([])",
                "invalid length 0, expected struct OperationRequest with 1 element"},
    RequestCase{"zelvo_files_discard_plan", R"({"planId":0})", ""},
    RequestCase{"zelvo_files_discard_plan", R"([])", "invalid length 0, expected struct PlanRequest with 1 element"},
    RequestCase{"zelvo_files_compare_folders", R"({"leftToken":"l","rightToken":"r","revision":1})", ""},
    RequestCase{"zelvo_files_compare_folders", R"(["l","r",1,1])", "invalid type: integer `1`, expected string or map"},
    RequestCase{"zelvo_files_compare_folders", R"(["l","r",1,null])", "invalid type: null, expected string or map"},
    RequestCase{"zelvo_files_prepare_handoff", R"([["a"],1,"duplicates"])", ""},
    RequestCase{"zelvo_files_prepare_handoff", R"([["a"],1,"editor_pdf"])",
                "unknown variant `editor_pdf`, expected one of `editor`, `media`, `link`, `backup`, `duplicates`"}};
// A choice such as the transfer mode can be a string or a map with one key whose value is null, so
// `"copy"` and `{"copy":null}` both read. Names must match exactly, which rules out `Move` and
// `keep_both`. The conflict policy may be left out at the end of the array but not given as null.
// The recycle row with `zzz` and a text `revision` shows that reading stops at the first bad key
// in sorted order: `revision` is reported, and neither `zzz` nor the absent `fileTokens` is
// mentioned.
INSTANTIATE_TEST_SUITE_P(PlansAndOperations, RequestTable, ::testing::ValuesIn(plans_and_operations_cases));

// Keeps the three tables complete. A new command needs an entry in readers(), at least one row
// that reads, at least one that is refused, and a higher count here. Without this test a command
// could be added with no cases and nothing would fail.
TEST(FilesRequests, EveryCommandHasARequestThatReadsAndOneThatIsRefused) {
    ASSERT_EQ(readers().size(), 31U);
    std::set<std::string_view> read_well;
    std::set<std::string_view> refused;
    // The three tables are arrays of different lengths and so of different types. Viewing each as
    // a span gives them one type, which the braced list needs, and copies no rows.
    for (const auto cases : {std::span<const RequestCase>(browse_and_search_cases),
                             std::span<const RequestCase>(rules_watches_tags_history_cases),
                             std::span<const RequestCase>(plans_and_operations_cases)}) {
        // Both sets are lvalues of the same type, so the conditional yields the chosen set itself
        // and the insert lands in it, not in a copy. A command with many rows is kept once.
        for (const RequestCase& c : cases) (c.message.empty() ? read_well : refused).insert(c.command);
    }
    // The loop runs over the commands and not over the rows, so it finds commands without cases.
    // The opposite mistake, a row for a command that does not exist, shows up in the RequestTable
    // test.
    for (const auto& [command, reader] : readers()) {
        EXPECT_TRUE(read_well.contains(command)) << command;
        EXPECT_TRUE(refused.contains(command)) << command;
    }
}

// The case tables show that short requests read, but not what they read as. This test looks at the
// values that fill the fields left out.
TEST(FilesRequests, DefaultsFillWhatTheRequestLeavesOut) {
    CallHarness harness;
    const auto listing = harness.value<ListFolderRequest>("zelvo_files_list_folder", R"(["t",4])");
    EXPECT_EQ(listing.folder_token, "t");
    EXPECT_EQ(listing.revision, 4U);
    // Comparing with a default-constructed BrowseOptions covers all the options that its equality
    // compares, while the next line names the sort key so that a changed default is noticed.
    EXPECT_EQ(listing.options, BrowseOptions{});
    EXPECT_EQ(listing.options.sort_by, SortKey::Name);

    // The options are given as an array too: `{"size":null}` is the sort key and `true` is
    // `descending`, in declared order. The other three places are left out, so `foldersFirst`, the
    // last of them, keeps its default of false.
    const auto sized = harness.value<ListFolderRequest>("zelvo_files_list_folder", R"(["t",4,[{"size":null},true]])");
    EXPECT_EQ(sized.options.sort_by, SortKey::Size);
    EXPECT_TRUE(sized.options.descending);
    EXPECT_FALSE(sized.options.folders_first);

    // The criteria array fills the first three places: null for no name filter, then the
    // extensions, then 1024 as the least size. The four places after them keep their defaults.
    const auto search = harness.value<StartSearchRequest>("zelvo_files_start_search", R"([1,[null,["txt"],1024]])");
    // Starting from a default record and changing two fields makes the comparison cover the
    // untouched fields as well, so a value read into the wrong place is caught.
    SearchCriteria expected;
    expected.extensions = {"txt"};
    expected.min_bytes = 1024;
    EXPECT_EQ(search.criteria, expected);

    // Four of the five places are given. The mode has to be stated, and the policy left out at the
    // end becomes Skip, so nothing is overwritten unless the request asks for it.
    const auto transfer =
        harness.value<PreviewTransferRequest>("zelvo_files_preview_transfer", R"([["a"],"d",1,"move"])");
    EXPECT_EQ(transfer.mode, TransferMode::Move);
    EXPECT_EQ(transfer.policy, ConflictPolicy::Skip);
    EXPECT_FALSE(harness.value<PreviewExtractRequest>("zelvo_files_preview_extract", R"(["a","d",1])").overwrite);
    EXPECT_EQ(harness.value<CompareRequest>("zelvo_files_compare_folders", R"(["l","r",1])").mode, CompareMode::Quick);
}

// The same rule is sent once with names and once by position. The object gives its keys out of
// declared order at each level, with `bytes` ahead of `kind` inside the condition, so a reader
// that relied on the order of the text would fail here.
TEST(FilesRequests, ObjectAndArrayFormsReadTheSameRule) {
    CallHarness harness;
    const auto from_object = harness.value<StartWatcherRequest>(
        "zelvo_files_start_watcher",
        R"({"rules":[{"enabled":true,"destinationFolder":"Big","condition":{"bytes":1048576,"kind":"largerThan"},
                      "name":"big files","id":9}],"revision":3,"folderToken":"t"})");
    // The places follow the declared order: id, name, condition, destination folder, enabled. The
    // condition is an array as well, with its kind first and then its one field.
    const auto from_array = harness.value<StartWatcherRequest>(
        "zelvo_files_start_watcher", R"(["t",3,[[9,"big files",["largerThan",1048576],"Big",true]]])");
    // Stops the test here if the rule is absent, because the last check indexes the first element.
    ASSERT_EQ(from_object.rules.size(), 1U);
    EXPECT_EQ(from_object.rules, from_array.rules);
    // Equality of the two forms would also hold if both were read wrongly in the same way, so one
    // of them is checked against a condition built by hand.
    EXPECT_EQ(from_object.rules[0].condition, (RuleCondition{LargerThan{1048576}}));
}

// The key is repeated once directly in the request object and once inside an options object within
// an array, so the refusal must hold at both depths. No reader takes part. The request readers can
// therefore count on each key being there at most once.
TEST(FilesRequests, AKeyGivenTwiceNeverReachesAReader) {
    // The hub parses call texts with the strict reader, which refuses the repeated key.
    for (const auto* text :
         {R"({"request":{"revision":1,"revision":2}})", R"({"request":["t",1,{"sortBy":"name","sortBy":"size"}]})"}) {
        const auto parsed = json::parse(text);
        // A text that parses ends the whole test at once, because the next line reads the error,
        // which a successful result does not have.
        ASSERT_FALSE(parsed.has_value()) << text;
        // The two texts repeat different keys, `revision` and `sortBy`, so the start of the
        // message that they share is compared and the rest is left open.
        EXPECT_THAT(parsed.error().message, ::testing::StartsWith("duplicate field `"));
    }
}

}  // namespace
}  // namespace zelvo::apps::files
