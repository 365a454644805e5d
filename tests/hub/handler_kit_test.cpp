/*
 * Checks the helpers that handlers are built from: reading the request, turning an outcome into a
 * reply, running work on the blocking pool, and binding operations to a contract's entries. The
 * early tests read and reply directly through Calls. The later ones attach to a CommandRegistry,
 * put objects in the states of Calls and go through settle, which dispatches a command and waits
 * for its answer. Cases with two faults at once show which is looked for first. The translator is
 * shared by the whole program, so the tests that need one install it through a fixture.
 */
#include "hub/handler_kit.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "hub/runtime.hpp"
#include "hub/state_registry.hpp"
#include "support/no_events.hpp"

namespace zelvo::hub {
namespace {

using json::Value;

struct Inner {
    std::uint64_t size = 0;
    std::string name;
};
constexpr auto json_record(json::For<Inner>) {
    // The table's order is the order in which the keys are written, so Inner{4, "x"} gives size
    // before name.
    return json::record("Inner", json::field("size", &Inner::size), json::field("name", &Inner::name));
}
struct Outer {
    std::vector<Inner> items;
    std::uint64_t revision = 0;
};
constexpr auto json_record(json::For<Outer>) {
    // The record's name appears in error texts: null in place of an Outer reads "expected struct
    // Outer".
    return json::record("Outer", json::field("items", &Outer::items), json::field("revision", &Outer::revision));
}

// A call on `args`, with a runtime for the blocking pool.
class Calls {
public:
    Calls() : app_(states_, runtime_, events_) {}
    // Shuts the runtime down while the states and the app handle are still there. A test may have
    // done so already, so shut_down has to bear a second call.
    ~Calls() { runtime_.shut_down(); }

    // All calls share one invocation_ and each replaces its body, so the tests finish with a Call
    // before they make the next.
    Call call(const Value& args) {
        invocation_.body = std::make_shared<const Value>(args);
        return Call(invocation_, app_);
    }
    Call call(Bytes bytes) {
        invocation_.body = std::move(bytes);
        return Call(invocation_, app_);
    }
    void shut_down() { runtime_.shut_down(); }
    [[nodiscard]] const AppHandle& app() const { return app_; }
    StateRegistry& states() { return states_; }

private:
    testing::NoEvents events_;
    StateRegistry states_;
    Runtime runtime_{1, 1};
    AppHandle app_;
    // The command's name is part of the expected error texts. Settlements are dropped, as the
    // tests that use call() look at the result directly.
    Invocation invocation_{"zelvo_files_list_folder", {}, {}, AnswerChannel([](Settlement) {})};
};

// Empty for a successful read, so a read that should have failed shows up as a mismatch with the
// expected text.
std::string fault(const std::expected<Outer, std::string>& read) { return read ? "" : read.error(); }

TEST(HandlerKit, ReadsTheRequestInTheKeyOrderAsked) {
    Calls calls;
    const std::string prefix = "invalid args `request` for command `zelvo_files_list_folder`: ";
    // Each object's keys are read in turn, so of two faults the first read is named; with
    // KeyOrder::Sorted every object is read in key order, nested ones inside arrays too.
    const struct {
        // In the first request `revision` is sent first and faults first. Sorted, `items` comes
        // before `revision` and, inside it, `name` before `size`, so the 2 given as a name is
        // reported instead. In the second, `size` is sent before `name` and the order again
        // decides. Null has no keys, so both orders agree.
        const char* request;
        std::string as_sent;
        std::string in_byte_order;
    } cases[] = {
        {R"({"revision":"r","items":[{"size":1,"name":2}]})", "invalid type: string \"r\", expected u64",
         "invalid type: integer `2`, expected a string"},
        {R"({"items":[{"size":"s","name":2}],"revision":3})", "invalid type: string \"s\", expected u64",
         "invalid type: integer `2`, expected a string"},
        {"null", "invalid type: null, expected struct Outer", "invalid type: null, expected struct Outer"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.request);
        // The cases rely on the parsed value keeping its keys in the order of the text.
        const Value args{{"request", Value::parse(test.request)}};
        EXPECT_EQ(fault(calls.call(args).request<Outer>()), prefix + test.as_sent);
        EXPECT_EQ(fault(calls.call(args).request<Outer>(KeyOrder::Sorted)), prefix + test.in_byte_order);
    }
    // A missing request and a bytes payload fail before any key is read, so sorting leaves their
    // texts alone.
    EXPECT_EQ(fault(calls.call(Value::object()).request<Outer>(KeyOrder::Sorted)),
              prefix + "command zelvo_files_list_folder missing required key request");
    EXPECT_EQ(fault(calls.call(Bytes{1}).request<Outer>(KeyOrder::Sorted)),
              prefix +
                  "command zelvo_files_list_folder expected a value for key request but the IPC call used a "
                  "bytes payload");
    // `revision` is sent before `items` and `name` before `size`: the order of the keys affects
    // which fault is named, not whether a good request is read.
    const auto read = calls.call(Value::parse(R"({"request":{"revision":3,"items":[{"name":"a","size":2}]}})"))
                          .request<Outer>(KeyOrder::Sorted);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->revision, 3u);
    EXPECT_EQ(read->items.at(0).name, "a");
}

TEST(HandlerKit, EmptyRequestIsAnEmptyObjectOrArray) {
    Calls calls;
    for (const char* text : {"{}", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(calls.call(Value{{"request", Value::parse(text)}}).request<EmptyRequest>().has_value());
    }
    // Being an object or array is not enough, it has to be empty; null does not count as an empty
    // request.
    for (const char* text : {R"({"a":1})", "[1]", "null", "true"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(calls.call(Value{{"request", Value::parse(text)}}).request<EmptyRequest>().has_value());
    }
}

// An error type that says itself through a message, and one with its own words.
struct KeyedError {
    [[nodiscard]] Message message() const { return Message::key("backend.test.keyed", {{"n", "7"}}); }
};
struct OwnError {
    int code = 0;
};
// Supplies the words for an error type that has no message() of its own: OwnError{3} is answered
// as "own 3".
std::string message_of(const OwnError& error) { return "own " + std::to_string(error.code); }

std::string with_values(const Message& message) {
    // The "T:" marks text that went through the translator. The key backend.test.keyed with n set
    // to 7 becomes "T:backend.test.keyed n=7", while a plain string comes back without the mark.
    std::string text = "T:" + message.key_or_text();
    for (const auto& [name, value] : message.values()) text += " " + name + "=" + value;
    return text;
}

class Translated : public ::testing::Test {
protected:
    // Installed and removed by the fixture, so the translator is taken out even when an assertion
    // ends the test early.
    Translated() { install_translator(&with_values); }
    ~Translated() override { install_translator(nullptr); }
};

// The answer's JSON, as a value or read back from the text it was written to.
Value answer_json(const Reply& reply) {
    // value() throws if the text could not be written or does not parse, so a bad answer fails the
    // test and is not mistaken for null.
    if (const auto* written = std::get_if<WrittenJson>(&reply.value()))
        return std::move(json::parse(written->text.value()).value()).take_value();
    return std::get<Value>(reply.value());
}

TEST_F(Translated, RepliesWithTheValueOrTheErrorsMessage) {
    // A void outcome has nothing to hold and is answered with null.
    EXPECT_EQ(answer_json(reply(std::expected<void, std::string>())), Value(nullptr));
    // The keys are not sorted: b stays before a, as it was put in.
    EXPECT_EQ(answer_json(reply(std::expected<Value, std::string>(Value{{"b", 1}, {"a", 2}}))).dump(),
              R"({"b":1,"a":2})");
    EXPECT_EQ(answer_json(reply(std::expected<Inner, OwnError>(Inner{4, "x"}))).dump(), R"({"size":4,"name":"x"})");
    EXPECT_EQ(std::get<Bytes>(reply(std::expected<Bytes, std::string>(Bytes{1, 2})).value()), (Bytes{1, 2}));

    // Four kinds of error, each with its own way to words: a string is used as it is, a Message
    // and an error with message() are translated, and OwnError goes through message_of.
    EXPECT_EQ(reply(std::expected<int, std::string>(std::unexpected("plain"))).error().text(), "plain");
    EXPECT_EQ(reply(std::expected<int, Message>(std::unexpected(Message::key("backend.k")))).error().text(),
              "T:backend.k");
    EXPECT_EQ(reply(std::expected<int, KeyedError>(std::unexpected(KeyedError{}))).error().text(),
              "T:backend.test.keyed n=7");
    EXPECT_EQ(reply(std::expected<void, OwnError>(std::unexpected(OwnError{3}))).error().text(), "own 3");

    // A text written already goes as it is, its failure too.
    using WrittenInner = json::Written<Inner>;
    const std::string text = R"({"size":1,"name":"y"})";
    EXPECT_EQ(std::get<WrittenJson>(reply(std::expected<WrittenInner, OwnError>(WrittenInner{text})).value()).text,
              text);
    // The reply itself counts as a success here. The failure sits inside the written text and
    // comes to light only at settlement.
    EXPECT_EQ(std::get<WrittenJson>(
                  reply(std::expected<WrittenInner, OwnError>(WrittenInner{std::unexpected("bad")})).value())
                  .text,
              std::unexpected("bad"));

    // A value written by a function of its own.
    const auto doubled = [](int value) { return Value(value * 2); };
    // The function is applied to a value only, so 4 becomes 8, while the error below passes by it
    // and keeps its words.
    EXPECT_EQ(answer_json(reply(std::expected<int, OwnError>(4), doubled)), Value(8));
    EXPECT_EQ(reply(std::expected<int, OwnError>(std::unexpected(OwnError{2})), doubled).error().text(), "own 2");
}

TEST_F(Translated, RunsOnTheBlockingPoolAndNamesAWorkerThatDidNotEnd) {
    Calls calls;
    const Call call = calls.call(Value::object());
    const auto worker = WorkerText::key("backend.test.workerEnded");

    // A plain result is wrapped in an outcome, so value() gives the string. The prefix of the
    // thread's name shows that the work ran on the blocking pool.
    const auto plain = on_blocking_pool(
        call, [] { return std::string(current_thread_name()); }, worker);
    EXPECT_EQ(plain.value().rfind("zelvo-hub-block-", 0), 0u);
    // An outcome returned by the work is not wrapped a second time: value() is the 5 itself.
    EXPECT_EQ(on_blocking_pool(
                  call, [] { return std::expected<int, OwnError>(5); }, worker)
                  .value(),
              5);
    // The work ended with an error of its own, so its words are used and the worker's text is not.
    EXPECT_EQ(on_blocking_pool(
                  call, [] { return std::expected<int, OwnError>(std::unexpected(OwnError{9})); }, worker)
                  .error()
                  .text(),
              "own 9");
    EXPECT_TRUE(on_blocking_pool(
                    call, [] { return std::expected<void, KeyedError>(); }, worker)
                    .has_value());

    const auto throws = [] -> std::expected<int, std::string> { throw std::runtime_error("boom"); };
    // The three worker texts treat the exception differently: a key gets it as the value `error`,
    // a prefix has it appended, and a fixed text leaves it out.
    EXPECT_EQ(on_blocking_pool(call, throws, worker).error().text(), "T:backend.test.workerEnded error=boom");
    EXPECT_EQ(on_blocking_pool(call, throws, WorkerText::prefix("the worker failed: ")).error().text(),
              "the worker failed: boom");
    EXPECT_EQ(on_blocking_pool(call, throws, WorkerText::fixed("The monitoring ended.")).error().text(),
              "The monitoring ended.");

    // A runtime that is shutting down drops the job; the call is answered, not left waiting.
    calls.shut_down();
    const auto dropped = on_blocking_pool(
        call, [] { return 1; }, WorkerText::prefix("dropped: "));
    ASSERT_FALSE(dropped.has_value());
    // Only the prefix is compared, as what follows is the wording of the error from the dropped
    // job.
    EXPECT_EQ(dropped.error().text().rfind("dropped: ", 0), 0u);
}

// A module's contract: the entries are found by their command's name, whatever their place.
inline constexpr auto kit_contract = std::tuple{
    command<InRequest<Outer>, Outer>("zelvo_files_list_folder"),
    command<void, std::nullptr_t>("zelvo_files_discard_plan"),
    command<void, RawBytes>("get_zelvocam_preview"),
};
// Checked at compile time: a misspelt name or a changed type in the contract stops the build. The
// entry is a constant, hence the const in the expected type.
static_assert(std::is_same_v<decltype(entry<kit_contract, "zelvo_files_discard_plan">),
                             const CommandContract<void, std::nullptr_t>>);
static_assert(entry<kit_contract, "get_zelvocam_preview">.name == "get_zelvocam_preview");
// RequestOf gives the record itself, without the InRequest wrapper around it.
static_assert(std::is_same_v<RequestOf<decltype(entry<kit_contract, "zelvo_files_list_folder">)>, Outer>);

// The settlement of the command `name` on `args`, dispatched as the hub does.
Settlement settle(const CommandRegistry& commands, const Calls& calls, std::string name, const Value& args) {
    // Shared with the channel because this function may give up after ten seconds: an answer that
    // comes later still finds a live promise.
    auto settled = std::make_shared<std::promise<Settlement>>();
    auto answer = settled->get_future();
    invoke(commands, calls.app(),
           Invocation{std::move(name), std::make_shared<const Value>(args), {}, AnswerChannel([settled](Settlement s) {
                          settled->set_value(std::move(s));
                      })});
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // The failure is recorded and an empty settlement returned, as get() would wait on without
        // a limit.
        ADD_FAILURE() << "not answered";
        return Settlement{};
    }
    return answer.get();
}

// A bound handler is attached under its entry's name and answers what its outcome holds:
// null for void, the bytes as they are, a record through its table.
TEST(HandlerKit, AHandlerIsAttachedUnderItsEntryAndAnswersItsOutcome) {
    // Declared before the Calls further down, so it is destroyed after them: their destructor
    // shuts the runtime down while the handlers still exist.
    CommandRegistry commands;
    auto module = commands.module([] { return std::string("failed"); });
    attach<kit_contract, "get_zelvocam_preview">(module, [](Call&) -> Outcome<Bytes> { return Bytes{7}; });
    attach<kit_contract, "zelvo_files_discard_plan">(module, [](Call&) -> Outcome<void> { return {}; });
    // An entry can be given directly instead of being looked up by name. TRY leaves the handler
    // with the request's error; otherwise revision 4 is answered as 5.
    attach(module, std::get<0>(kit_contract), [](Call& call) -> Outcome<Outer> {
        return Outer{.items = {}, .revision = TRY(call.request<Outer>()).revision + 1};
    });
    std::vector<std::string_view> routed;
    for (const CommandSpec& spec : commands.routed()) routed.push_back(spec.name);
    EXPECT_THAT(routed, ::testing::UnorderedElementsAre("get_zelvocam_preview", "zelvo_files_discard_plan",
                                                        "zelvo_files_list_folder"));

    Calls calls;
    const auto answer_of = [&](std::string name, const Value& args) { return settle(commands, calls, name, args); };
    const Settlement listed =
        answer_of("zelvo_files_list_folder", Value{{"request", {{"items", Value::array()}, {"revision", 4}}}});
    EXPECT_TRUE(listed.ok);
    EXPECT_EQ(std::get<std::string>(listed.body), R"({"items":[],"revision":5})");
    EXPECT_EQ(std::get<std::string>(answer_of("zelvo_files_discard_plan", Value::object()).body), "null");
    EXPECT_EQ(std::get<Bytes>(answer_of("get_zelvocam_preview", Value::object()).body), Bytes{7});
}

// A module's state and a shared service for the bound operations.
struct Tally {
    std::uint64_t step = 0;
};
struct Ledger {
    std::uint64_t total = 0;
    std::expected<Outer, std::string> add(Tally& tally, const Outer& request) {
        // Both the request and the tally count, and the total persists between calls: an empty
        // ledger with step 2 and revision 4 answers 6.
        total += request.revision + tally.step;
        return Outer{.items = request.items, .revision = total};
    }
};

// Tests below take these entries by position, the first with a request and the second without, so
// their order matters.
inline constexpr auto bound_contract = std::tuple{
    command<InRequest<Outer>, Outer>("zelvo_files_list_folder"),
    command<void, std::nullptr_t>("zelvo_files_discard_plan"),
};

std::string body_of(const Settlement& settlement) { return std::get<std::string>(settlement.body); }

// The objects are taken in their order, then the request is read (or first, when asked), and
// the first fault answers; the operation gets the call when it takes one, and a member
// function its object.
TEST(HandlerKit, BindHandsTheOperationItsObjectsAndRequestOrTheFirstFault) {
    // The bad request has a number where an array is expected, so reading it fails whichever key
    // order is used.
    const Value good{{"request", {{"items", Value::array()}, {"revision", 4}}}};
    const Value bad{{"request", {{"items", 3}}}};
    struct Case {
        bool ledger, tally, request_first;
        const Value& args;
        // A text that starts with a brace is a successful answer, the others are parts of an
        // error; the check of `ok` relies on this.
        std::string contains;
    };
    // The first three cases have several faults and remove them one at a time: ledger, then tally,
    // then the request. The fourth repeats the first with the request read first, and now the
    // request is named. The fifth shows that the objects are still required after a good request.
    // The last answers 0 + 4 + 2 = 6.
    for (const Case& c : std::initializer_list<Case>{
             {false, false, false, bad, "state `ledger`"},
             {true, false, false, bad, "state `tally`"},
             {true, true, false, bad, "request"},
             {false, false, true, bad, "request"},
             {false, true, true, good, "state `ledger`"},
             {true, true, true, good, R"({"items":[],"revision":6})"},
         }) {
        SCOPED_TRACE(c.contains);
        CommandRegistry commands;
        auto module = commands.module([] { return std::string("failed"); });
        // The names pair with the types by position and appear in the error for a missing state.
        const auto on_ledger =
            bind<Ledger, Tally>({"ledger", "tally"}, {.order = KeyOrder::Sorted, .request_first = c.request_first});
        on_ledger.attach<bound_contract, "zelvo_files_list_folder">(module, &Ledger::add);
        Calls calls;
        // The objects are registered after the operation is attached, which works because they are
        // looked up at each call.
        if (c.ledger) calls.states().manage(std::make_shared<Ledger>());
        if (c.tally) calls.states().manage(std::make_shared<Tally>(Tally{.step = 2}));
        const Settlement settled = settle(commands, calls, "zelvo_files_list_folder", c.args);
        EXPECT_EQ(settled.ok, c.contains.starts_with("{"));
        EXPECT_THAT(body_of(settled), ::testing::HasSubstr(c.contains));
    }

    // With the call, and for a command without a request.
    CommandRegistry commands;
    auto module = commands.module([] { return std::string("failed"); });
    const auto on_ledger = bind<Ledger>({"ledger"});
    // The answer proves that all three arguments arrived: revision 4, a total of 10 and the 23
    // characters of the command's name make 37.
    on_ledger(module, std::get<0>(bound_contract), [](Call& call, Ledger& ledger, const Outer& request) {
        return std::expected<Outer, std::string>(
            Outer{.items = {}, .revision = request.revision + ledger.total + call.command().size()});
    });
    on_ledger(module, std::get<1>(bound_contract), [](Ledger& ledger) {
        ledger.total = 0;
        return std::expected<void, std::string>();
    });
    Calls calls;
    // The test keeps its own pointer to the ledger, so it can see below that the second command
    // set the total to 0.
    auto ledger = std::make_shared<Ledger>(Ledger{.total = 10});
    calls.states().manage(ledger);
    EXPECT_EQ(body_of(settle(commands, calls, "zelvo_files_list_folder", good)), R"({"items":[],"revision":37})");
    EXPECT_EQ(body_of(settle(commands, calls, "zelvo_files_discard_plan", Value::object())), "null");
    EXPECT_EQ(ledger->total, 0u);
}

// A pick takes the objects and reads the request as a bound operation does; what was chosen
// goes to the adopt after the objects, and a refused choice answers its error and adopts nothing.
TEST(HandlerKit, BindPickAdoptsTheChoiceOrAnswersTheRefusal) {
    // The revision of 4 must not turn up in any answer: the pick makes an Outer of its own with
    // revision 10.
    const Value good{{"request", {{"items", Value::array()}, {"revision", 4}}}};
    const Value bad{{"request", {{"items", 3}}}};
    struct Case {
        bool ledger;
        std::uint64_t step;  // 0: the pick refuses
        const Value& args;
        std::string contains;
        std::uint64_t total;  // the ledger's after the call
    };
    // Each refusal leaves the total at 0. In the last case the adopt gets the chosen revision 10
    // and the step 2, so both the answer and the total are 12.
    for (const Case& c : std::initializer_list<Case>{
             {false, 2, good, "state `ledger`", 0},
             {true, 2, bad, "request", 0},
             {true, 0, good, "nothing was chosen", 0},
             {true, 2, good, R"({"items":[],"revision":12})", 12},
         }) {
        SCOPED_TRACE(c.contains);
        CommandRegistry commands;
        auto module = commands.module([] { return std::string("failed"); });
        const auto on_ledger = bind<Ledger, Tally>({"ledger", "tally"});
        // The first function chooses and sees the objects as const; the second gets the objects
        // and the choice. The request is passed to neither, yet a bad one still refuses the call.
        on_ledger.pick(
            module, std::get<0>(bound_contract),
            [](const Call&, const Ledger&, const Tally& tally) -> std::expected<Outer, std::string> {
                if (tally.step == 0) return std::unexpected(std::string("nothing was chosen"));
                return Outer{.items = {}, .revision = 10};
            },
            &Ledger::add);
        Calls calls;
        // Made in every case but registered only in some, so the total can be checked even when
        // the command cannot find the ledger.
        auto ledger = std::make_shared<Ledger>();
        if (c.ledger) calls.states().manage(ledger);
        calls.states().manage(std::make_shared<Tally>(Tally{.step = c.step}));
        const Settlement settled = settle(commands, calls, "zelvo_files_list_folder", c.args);
        EXPECT_EQ(settled.ok, c.contains.starts_with("{"));
        EXPECT_THAT(body_of(settled), ::testing::HasSubstr(c.contains));
        EXPECT_EQ(ledger->total, c.total);
    }
}

// An entry whose arguments are keys of the call's own, not one request.
inline constexpr auto keyed_contract = std::tuple{command<Inner, Outer>("zelvo_files_list_folder")};

// Such an entry leaves its keys to the operation, which takes the call and reads them once
// its objects are taken.
TEST(HandlerKit, BindLeavesAnEntrysOwnKeysToTheOperation) {
    struct Case {
        bool ledger;
        // Held by value, since each case builds its own arguments inside the list.
        Value args;
        std::string contains;
    };
    // The first case has two faults, no ledger and a size that is not a number, and the ledger is
    // named: the keys are read after the objects. With a ledger the same arguments fail on `size`.
    // The last adds 10 and 3.
    for (const Case& c : std::initializer_list<Case>{
             {false, Value{{"size", "x"}}, "state `ledger`"},
             {true, Value{{"size", "x"}}, "invalid args `size`"},
             {true, Value{{"size", 3}}, R"({"items":[],"revision":13})"},
         }) {
        SCOPED_TRACE(c.contains);
        CommandRegistry commands;
        auto module = commands.module([] { return std::string("failed"); });
        bind<Ledger>({"ledger"})(module, std::get<0>(keyed_contract),
                                 [](Call& call, Ledger& ledger) -> std::expected<Outer, std::string> {
                                     // Only the keys the operation asks for are read: the entry's
                                     // Inner also has a `name`, which the successful case does not
                                     // send.
                                     const auto size = TRY(call.arg<std::uint64_t>("size"));
                                     return Outer{.items = {}, .revision = ledger.total + size};
                                 });
        Calls calls;
        if (c.ledger) calls.states().manage(std::make_shared<Ledger>(Ledger{.total = 10}));
        const Settlement settled = settle(commands, calls, "zelvo_files_list_folder", c.args);
        EXPECT_EQ(settled.ok, c.contains.starts_with("{"));
        EXPECT_THAT(body_of(settled), ::testing::HasSubstr(c.contains));
    }
}

// On the blocking pool the operation answers when it ends, or the worker's text.
TEST(HandlerKit, BindRunsAnOperationOnTheBlockingPool) {
    CommandRegistry commands;
    auto module = commands.module([] { return std::string("failed"); });
    const auto on_ledger = bind<Ledger>({"ledger"});
    on_ledger.blocking(
        module, std::get<0>(bound_contract),
        [](Ledger& ledger, const Outer& request) -> std::expected<Outer, std::string> {
            // Revision 0 is the signal to throw, so the same handler serves both calls below.
            if (request.revision == 0) throw std::runtime_error("boom");
            return Outer{.items = {}, .revision = ledger.total + request.revision};
        },
        WorkerText::prefix("the worker failed: "));
    Calls calls;
    calls.states().manage(std::make_shared<Ledger>(Ledger{.total = 1}));
    // The total of 1 and the revision 2 give 3.
    EXPECT_EQ(body_of(settle(commands, calls, "zelvo_files_list_folder",
                             Value{{"request", {{"items", Value::array()}, {"revision", 2}}}})),
              R"({"items":[],"revision":3})");
    // The exception is answered with the worker's text and its own message, not with the module's
    // "failed".
    EXPECT_THAT(body_of(settle(commands, calls, "zelvo_files_list_folder",
                               Value{{"request", {{"items", Value::array()}, {"revision", 0}}}})),
                ::testing::HasSubstr("the worker failed: boom"));
}

}  // namespace
}  // namespace zelvo::hub
