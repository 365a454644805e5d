// The browser commands' request readers, through the hub's call as a handler reads them.
#include "modules/browser/browser_requests.hpp"

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hub/app_handle.hpp"
#include "hub/dispatcher.hpp"
#include "hub/runtime.hpp"
#include "hub/state_registry.hpp"
#include "support/no_events.hpp"

namespace zelvo::browser {
namespace {

// The same constant names the invocation and fills the expected text in expect_cases, so the
// command name in the two always agrees.
constexpr std::string_view command = "browser_test_command";

// A hub call carrying {"request": <request text>}.
class CallHarness {
public:
    // app_ is built from the three members declared above it, and members are constructed in
    // declaration order, so app_ has to stay the last one.
    CallHarness() : app_(states_, runtime_, events_) {}

    // Puts the request text under the key "request" and asks the hub's call for a T, as a handler
    // would. The result is the record, or the reader's error text with the hub's prefix in front.
    template <class T>
    std::expected<T, std::string> read(std::string_view request_text) {
        // Parsed by the hub's own reader, as every call text is.
        auto request = json::parse(request_text);
        // An EXPECT, because an ASSERT macro can only return from a void function. The early
        // return on the next line keeps the empty result from being dereferenced.
        EXPECT_TRUE(request.has_value()) << request_text;
        if (!request) return std::unexpected("unparsable");
        auto body =
            std::make_shared<const json::Value>(json::Value::object({{"request", std::move(*request).take_value()}}));
        // The answer channel swallows whatever it is given: the tests take the outcome from the
        // return value of request, so no answer has to be sent.
        const hub::Invocation invocation{std::string(command), std::move(body), {}, hub::AnswerChannel([](auto) {})};
        // Sorted is what the key order cases rest on. With {"zzz":1,"tabId":"bad id","input":"a"}
        // the error is about tabId, although zzz was written first and is unknown.
        return hub::Call(invocation, app_).request<T>(hub::KeyOrder::Sorted);
    }

private:
    hub::StateRegistry states_;
    hub::Runtime runtime_{1, 1};
    testing::NoEvents events_;
    hub::AppHandle app_;
};

// A function-local static, built on the first call and then shared by the tests in this file, so
// no runtime is started for each row of a table.
CallHarness& harness() {
    static CallHarness instance;
    return instance;
}

// The reader's whole failure text for `request`; empty when it reads.
template <class T>
std::string refusal(std::string_view request) {
    // An empty string stands for success here, so an error with an empty text would look like a
    // request that read. accepted() asks has_value() itself and does not depend on this.
    auto read = harness().read<T>(request);
    return read ? std::string() : read.error();
}

// Reads a request that must succeed. A refusal is recorded as a test failure with its text, and
// the caller then goes on with a default-made T, so T needs a default constructor.
template <class T>
T accepted(std::string_view request) {
    auto read = harness().read<T>(request);
    EXPECT_TRUE(read.has_value()) << request << ": " << (read ? "" : read.error());
    return read ? std::move(*read) : T{};
}

// One row of a table. The reader is type-erased so that one table can mix request types. Both
// texts are views, so whatever they point to must outlive the table; literals do, and texts built
// at run time need a named owner.
struct Case {
    std::function<std::string(std::string_view)> reader;
    std::string_view request;
    std::string_view message;  // the reader's message; empty when the request reads
};

// Lets a row name its request type: as<TabRequest>() yields the refusal function for TabRequest in
// the common form that Case stores.
template <class T>
std::function<std::string(std::string_view)> as() {
    return refusal<T>;
}

// Runs each row and compares the whole failure text, not a part of it. The span parameter takes
// the tables below, whatever their length.
void expect_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // The rows hold only the reader's own words; the hub's prefix is added here. "missing
        // field `tabId`" is compared as "invalid args `request` for command
        // `browser_test_command`: missing field `tabId`".
        const std::string expected =
            c.message.empty() ? std::string()
                              : fmt::format("invalid args `request` for command `{}`: {}", command, c.message);
        EXPECT_EQ(c.reader(c.request), expected);
    }
}

TEST(BrowserRequests, ReadIdentifiersTrimmedAndRefuseBadOnesWithTheirKindsText) {
    // An identifier is trimmed before it is judged: "dl-1 " reads, while " " has nothing left and
    // is refused. "hs-1" reads as a bookmark id, so the prefix does not bind an id to its kind.
    // The two mixed lists hold the same bad elements in swapped order, which shows that the first
    // one met decides the message.
    const Case cases[] = {
        {as<TabRequest>(), R"({"tabId":"tab-1"})", ""},
        {as<TabRequest>(), R"({"tabId":""})", "not a valid Zelvo Browser TabId"},
        {as<TabRequest>(), R"({"tabId":"tab_1"})", "not a valid Zelvo Browser TabId"},
        {as<TabRequest>(), R"({"tabId":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", "not a valid Zelvo Browser TabId"},
        {as<TabRequest>(), R"({"tabId":7})", "invalid type: integer `7`, expected a string"},
        {as<TabRequest>(), R"({"tabId":null})", "invalid type: null, expected a string"},
        {as<BookmarkRequest>(), R"({"bookmarkId":"hs-1"})", ""},
        {as<BookmarkRequest>(), R"({"bookmarkId":"b m"})", "not a valid Zelvo Browser BookmarkId"},
        {as<HistoryEntryRequest>(), R"({"entryId":"h\u00e9"})", "not a valid Zelvo Browser HistoryId"},
        {as<DownloadRequest>(), R"({"downloadId":" "})", "not a valid Zelvo Browser DownloadId"},
        {as<DownloadIdRequest>(), R"({"downloadId":"dl-1 "})", ""},
        {as<UpdateBookmarkRequest>(), R"({"bookmarkId":"","title":"t"})", "not a valid Zelvo Browser BookmarkId"},
        // Lists: empty is fine; the first bad element fails the whole request.
        {as<ReorderTabsRequest>(), R"({"order":[]})", ""},
        {as<ReorderTabsRequest>(), R"({"order":["tab-1",2,"x y"]})", "invalid type: integer `2`, expected a string"},
        {as<ReorderTabsRequest>(), R"({"order":["tab-1","x y",2]})", "not a valid Zelvo Browser TabId"},
        {as<ReorderTabsRequest>(), R"({"order":"tab-1"})", R"(invalid type: string "tab-1", expected a sequence)"},
    };
    expect_cases(cases);
    // The tables only prove that a request reads; these two look at the value kept. Leading
    // spaces, a tab and a newline are gone, in the object form and in the array form alike.
    EXPECT_EQ(accepted<TabRequest>(R"({"tabId":"  tab-1\n"})").tab_id.text(), "tab-1");
    EXPECT_EQ(accepted<DownloadIdRequest>(R"(["\tdl-9"])").download_id.text(), "dl-9");
}

TEST(BrowserRequests, RefuseUnknownAndMissingKeysVisitingKeysInByteOrder) {
    // Two rules meet here. A bad key or value is reported before a missing key, so {"tabid":"t"}
    // complains of `tabid` and not of the absent `tabId`. And byte order puts capitals before
    // small letters, so "Zz" is met ahead of "input". An optional field may be absent or null.
    const Case cases[] = {
        {as<TabRequest>(), R"({"tabId":"t","x":1})", "unknown field `x`, expected `tabId`"},
        {as<TabRequest>(), R"({"tabid":"t"})", "unknown field `tabid`, expected `tabId`"},
        {as<TabRequest>(), R"({})", "missing field `tabId`"},
        // Keys are met in ascending byte order, whatever order they were sent in:
        // "expectedRevision" < "input" < "tabId" < "zzz".
        {as<NavigateRequest>(), R"({"zzz":1,"tabId":"bad id","input":"a"})", "not a valid Zelvo Browser TabId"},
        {as<NavigateRequest>(), R"({"tabId":"bad id","expectedRevision":"1","input":"a"})",
         R"(invalid type: string "1", expected u64)"},
        {as<NavigateRequest>(), R"({"tabId":"t","input":"a","Zz":1})",
         "unknown field `Zz`, expected one of `tabId`, `input`, `expectedRevision`"},
        // Missing keys are named in declared order, after every present key has read.
        {as<NavigateRequest>(), R"({"expectedRevision":1})", "missing field `tabId`"},
        {as<NavigateRequest>(), R"({"tabId":"t"})", "missing field `input`"},
        {as<SetTabPinnedRequest>(), R"({"tabId":"t"})", "missing field `pinned`"},
        {as<QueryHistoryRequest>(), R"({"query":"a"})", "missing field `limit`"},
        {as<AddBookmarkRequest>(), R"({"url":"u"})", "missing field `title`"},
        {as<FindInPageRequest>(), R"({"term":"x"})", "missing field `tabId`"},
        {as<RevisionRequest>(), R"({})", ""},
        {as<RevisionRequest>(), R"({"expectedRevision":null})", ""},
        {as<RevisionRequest>(), R"({"revision":1})", "unknown field `revision`, expected `expectedRevision`"},
    };
    expect_cases(cases);
}

TEST(BrowserRequests, ReadNumbersRevisionsAndTextsAsTheirTypes) {
    // A number of the right kind but out of range is an invalid value, one of the wrong kind an
    // invalid type: -1 and 18446744073709551616, one past the largest u64, are the former, and 1.5
    // is the latter. Booleans are not made from 0 or 1.
    const Case cases[] = {
        {as<NavigateRequest>(), R"({"tabId":"t","input":"a","expectedRevision":-1})",
         "invalid value: integer `-1`, expected u64"},
        {as<NavigateRequest>(), R"({"tabId":"t","input":"a","expectedRevision":1.5})",
         "invalid type: floating point `1.5`, expected u64"},
        {as<NavigateRequest>(), R"({"tabId":"t","input":"a","expectedRevision":18446744073709551616})",
         "invalid value: integer `18446744073709551616`, expected u64"},
        {as<NavigateRequest>(), R"({"tabId":"t","input":null})", "invalid type: null, expected a string"},
        {as<QueryHistoryRequest>(), R"({"query":"","limit":-1})", "invalid value: integer `-1`, expected u64"},
        {as<QueryHistoryRequest>(), R"({"query":"","limit":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {as<SetZoomRequest>(), R"({"tabId":"t","zoom":"1"})", R"(invalid type: string "1", expected f64)"},
        {as<SetTabPinnedRequest>(), R"({"tabId":"t","pinned":1})", "invalid type: integer `1`, expected a boolean"},
        {as<SetOccludedRequest>(), R"({"occluded":null})", "invalid type: null, expected a boolean"},
        {as<AddBookmarkRequest>(), R"({"title":"t","url":"u","folder":5})",
         "invalid type: integer `5`, expected a string"},
    };
    expect_cases(cases);

    const auto navigate = accepted<NavigateRequest>(R"({"input":"  two words ","tabId":"t"})");
    EXPECT_EQ(navigate.input, "  two words ");  // texts are taken as they are
    EXPECT_EQ(navigate.expected_revision, std::nullopt);
    EXPECT_EQ(accepted<NavigateRequest>(R"({"tabId":"t","input":"","expectedRevision":null})").expected_revision,
              std::nullopt);
    // The largest u64 has to arrive digit for digit. Passing it through a double on the way would
    // round it up to 18446744073709551616.
    EXPECT_EQ(
        accepted<CloseOtherTabsRequest>(R"({"tabId":"t","expectedRevision":18446744073709551615})").expected_revision,
        18446744073709551615u);
    // A whole number is accepted where an f64 is wanted, although "1" in quotes is not.
    EXPECT_EQ(accepted<SetZoomRequest>(R"({"tabId":"t","zoom":1})").zoom, 1.0);
    EXPECT_EQ(accepted<SetZoomRequest>(R"({"tabId":"t","zoom":-0.25})").zoom, -0.25);  // bounds are the runtime's
    // Zero is a valid limit to the reader, which only checks that the number fits the type.
    EXPECT_EQ(accepted<QueryHistoryRequest>(R"({"query":"a","limit":0})").limit, 0u);
    EXPECT_EQ(accepted<AddBookmarkRequest>(R"({"title":"t","url":"u","folder":null})").folder, std::nullopt);
    EXPECT_EQ(accepted<UpdateBookmarkRequest>(R"({"bookmarkId":"b","title":"t","folder":"F"})").folder, "F");
}

TEST(BrowserRequests, ReadTheArrayFormOfExactlyEveryField) {
    // In the array form position replaces the name, so nothing may be left out: ["t","a"] is
    // refused though expectedRevision is optional in an object, and ["t","a",null] is how to leave
    // it empty. Too few and too many elements have different messages.
    const Case cases[] = {
        {as<NavigateRequest>(), R"(["t","a",null])", ""},
        {as<NavigateRequest>(), R"(["t","a",4])", ""},
        {as<NavigateRequest>(), R"(["t","a"])", "invalid length 2, expected struct NavigateRequest with 3 elements"},
        {as<NavigateRequest>(), R"(["t","a",1,2])", "invalid length 4, expected fewer elements in array"},
        {as<TabRequest>(), R"([])", "invalid length 0, expected struct TabRequest with 1 element"},
        {as<TabRequest>(), R"(["t"])", ""},
        {as<AddBookmarkRequest>(), R"(["t","u"])",
         "invalid length 2, expected struct AddBookmarkRequest with 3 elements"},
        {as<RevisionRequest>(), R"([null])", ""},
        {as<RevisionRequest>(), R"([])", "invalid length 0, expected struct RevisionRequest with 1 element"},
        // Any other JSON type is refused as the record.
        {as<TabRequest>(), R"("tab-1")", R"(invalid type: string "tab-1", expected struct TabRequest)"},
        {as<TabRequest>(), R"(null)", "invalid type: null, expected struct TabRequest"},
        {as<DownloadRequest>(), R"(1)", "invalid type: integer `1`, expected struct DownloadRequest"},
        {as<DownloadIdRequest>(), R"(true)", "invalid type: boolean `true`, expected struct DownloadIdRequest"},
    };
    expect_cases(cases);
    // The elements fill the fields in declared order: tabId, input, expectedRevision.
    const auto navigate = accepted<NavigateRequest>(R"(["tab-1","example.com",9])");
    EXPECT_EQ(navigate.tab_id.text(), "tab-1");
    EXPECT_EQ(navigate.input, "example.com");
    EXPECT_EQ(navigate.expected_revision, 9u);
}

TEST(BrowserRequests, ReadEnumerationsByExactNameOrAsANullMember) {
    // A variant is given either as its name or as an object with that name as its single key and
    // null as the value. The name is case-sensitive, so "Private" is refused, and a second key is
    // refused even when both names are valid.
    const Case cases[] = {
        {as<CreateTabRequest>(), R"({"profile":"Private"})",
         "unknown variant `Private`, expected `normal` or `private`"},
        {as<CreateTabRequest>(), R"({"profile":{"private":1}})", "invalid type: integer `1`, expected unit"},
        {as<CreateTabRequest>(), R"({"profile":{"private":null,"normal":null}})",
         "invalid value: map, expected map with a single key"},
        {as<CreateTabRequest>(), R"({"profile":1})", "invalid type: integer `1`, expected string or map"},
        {as<CreateTabRequest>(), R"({"profile":null})", "invalid type: null, expected string or map"},
    };
    expect_cases(cases);
    EXPECT_EQ(accepted<CreateTabRequest>(R"({"profile":"private"})").profile, TabProfile::Private);
    EXPECT_EQ(accepted<CreateTabRequest>(R"({"profile":{"private":null}})").profile, TabProfile::Private);
    EXPECT_EQ(accepted<CreateTabRequest>(R"(["normal"])").profile, TabProfile::Normal);
}

TEST(BrowserRequests, BoundsSkipUnknownKeysButTheirRequestDoesNot) {
    // The same extra key "top" passes inside bounds and fails beside it, so tolerance belongs to
    // the record and is not handed up or down. Bounds still need all four numbers, by name or as
    // an array of four.
    const Case cases[] = {
        {as<SetViewportRequest>(), R"({"bounds":{"x":0,"y":0,"width":1,"height":1,"top":5}})", ""},
        {as<SetViewportRequest>(), R"({"bounds":{"x":0,"y":0,"width":1,"height":1},"top":5})",
         "unknown field `top`, expected `bounds`"},
        {as<SetViewportRequest>(), R"({"bounds":{"x":0,"y":0,"width":1}})", "missing field `height`"},
        {as<SetViewportRequest>(), R"({"bounds":{"height":1,"width":"1","x":0,"y":0}})",
         R"(invalid type: string "1", expected f64)"},
        {as<SetViewportRequest>(), R"({"bounds":[1,2,3]})",
         "invalid length 3, expected struct ViewportBounds with 4 elements"},
        {as<SetViewportRequest>(), R"({"bounds":null})", "invalid type: null, expected struct ViewportBounds"},
    };
    expect_cases(cases);
    // The unknown key "a" holds an object here, so skipping has to pass over a whole nested value.
    // Negative and fractional numbers come through unchanged.
    const auto bounds =
        accepted<SetViewportRequest>(R"({"bounds":{"x":-10.5,"y":2,"width":800,"height":600.25,"a":{}}})").bounds;
    EXPECT_EQ(bounds.x, -10.5);
    EXPECT_EQ(bounds.y, 2.0);
    EXPECT_EQ(bounds.width, 800.0);
    EXPECT_EQ(bounds.height, 600.25);
    // Two array forms are nested: the outer one holds the request's single field, the inner one x,
    // y, width and height in that order, so 4 lands in height.
    EXPECT_EQ(accepted<SetViewportRequest>(R"([[1,2,3,4]])").bounds.height, 4.0);
}

// The members without their enclosing braces, so that a test can append to them or cut them.
// generalAutofill has to stay last, because the test below cuts the text from there to the end.
constexpr std::string_view preferences =
    R"("searchProvider":"custom","customSearchTemplate":"https://s.example/?q={query}","trackingPrevention":)"
    R"({"strict":null},"restorePreviousSession":true,"bookmarkBarVisible":false,"showRecentOnNewTab":true,)"
    R"("askWhereToSave":false,"generalAutofill":true)";

// Doubled braces in the format string come out as single ones, giving {"preferences":{ then the
// members and }}. The members are an argument and are not parsed for braces, so {query} in the
// search template survives.
std::string settings_request(std::string_view members) { return fmt::format(R"({{"preferences":{{{}}}}})", members); }

TEST(BrowserRequests, PreferencesRefuseUnknownKeysAndNeedEveryBoolean) {
    const std::string all(preferences);
    const std::string without_template = R"("searchProvider":"google","trackingPrevention":"off",)"
                                         R"("restorePreviousSession":false,"bookmarkBarVisible":false,)"
                                         R"("showRecentOnNewTab":false,"askWhereToSave":false,"generalAutofill":false)";
    // Cutting from the comma before the last member leaves valid JSON that lacks just this one
    // boolean.
    const std::string without_autofill = all.substr(0, all.find(R"(,"generalAutofill")"));
    const std::string with_folder = all + R"(,"downloadDirectory":"/tmp")";
    // Owns the built texts while the rows below view them. Calling settings_request inside a row
    // would leave its view pointing at a destroyed temporary.
    const std::string strings[] = {
        settings_request(all),
        settings_request(without_template),
        settings_request(without_autofill),
        settings_request(with_folder),
    };
    // Only the template may be left out; a missing boolean fails the request. The "Google" row
    // lacks nearly every member, yet the bad variant is reported, since present keys are read
    // before missing ones are looked for.
    const Case cases[] = {
        {as<SaveSettingsRequest>(), strings[0], ""},
        {as<SaveSettingsRequest>(), strings[1], ""},
        {as<SaveSettingsRequest>(), strings[2], "missing field `generalAutofill`"},
        {as<SaveSettingsRequest>(), strings[3],
         "unknown field `downloadDirectory`, expected one of `searchProvider`, `customSearchTemplate`, "
         "`trackingPrevention`, `restorePreviousSession`, `bookmarkBarVisible`, `showRecentOnNewTab`, "
         "`askWhereToSave`, `generalAutofill`"},
        {as<SaveSettingsRequest>(), R"({"preferences":{"searchProvider":"Google"}})",
         "unknown variant `Google`, expected one of `duckduckgo`, `google`, `bing`, `custom`"},
        {as<SaveSettingsRequest>(), R"({"expectedRevision":2})", "missing field `preferences`"},
        {as<SaveSettingsRequest>(), R"({"preferences":["bing",null,"basic",true,true,true,true]})",
         "invalid length 7, expected struct BrowserPreferences with 8 elements"},
    };
    expect_cases(cases);

    // The strict level was sent as {"strict":null} and the provider as a plain name, so this
    // comparison also covers both spellings of a variant within one record.
    const auto saved = accepted<SaveSettingsRequest>(settings_request(all));
    EXPECT_EQ(saved.preferences, (BrowserPreferences{SearchProvider::Custom, "https://s.example/?q={query}",
                                                     TrackingPrevention::Strict, true, false, true, false, true}));
    EXPECT_EQ(saved.expected_revision, std::nullopt);
    EXPECT_EQ(accepted<SaveSettingsRequest>(settings_request(without_template)).preferences.custom_search_template,
              std::nullopt);
    // The request and the preferences inside it are both positional here: the inner array needs
    // its eight elements, with null for the template, and the 7 after it is the revision.
    const auto positional = accepted<SaveSettingsRequest>(R"([["bing",null,"basic",true,true,true,true,false],7])");
    EXPECT_EQ(positional.preferences.search_provider, SearchProvider::Bing);
    EXPECT_EQ(positional.expected_revision, 7u);
}

}  // namespace
}  // namespace zelvo::browser
