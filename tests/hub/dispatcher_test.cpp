/*
 * Drives commands from invocation to settlement and checks what the caller gets back. Most tests
 * attach small handlers to a Surface, call them by name and compare the settlement's flag and
 * body; refusal codes are compared apart. Sync and async commands share the argument, error and
 * answer rules but differ in when the handler runs, so some tests hold handlers back with a latch
 * or a future. Promises carry the settlements, and each must outlive the call that settles it. The
 * last tests use a Runtime alone, for its thread names and for work handed in after shutdown.
 */
#include "hub/dispatcher.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/message.hpp"
#include "core/threads.hpp"
#include "hub/handler_kit.hpp"
#include "support/no_events.hpp"

namespace zelvo::hub {
namespace {

using json::Value;
using namespace std::chrono_literals;

// Both fields are required when read, in spite of the default: a request without `count` is
// refused, not read as 0.
struct Request {
    std::string name;
    std::uint64_t count = 0;
};

constexpr auto json_record(json::For<Request>) {
    return json::record("Request", json::field("name", &Request::name), json::field("count", &Request::count));
}

// A registry, runtime and app handle, with helpers to call a command and await its answer.
class Surface {
public:
    // app_ is declared last, so the states, runtime and events it is given are already
    // constructed.
    Surface() : app_(states_, runtime_, events_) {}
    // Runs before the members are destroyed, so the runtime is shut down while the app handle,
    // registry and states that its tasks use still exist.
    ~Surface() { runtime_.shut_down(); }

    // The callable supplies the text that answers a call whose handler throws. It returns a copy,
    // so it can be asked again for a later failure.
    CommandRegistry::Module module(std::string internal_error = "internal state lost") {
        return commands_.module([text = std::move(internal_error)] { return text; });
    }
    StateRegistry& states() { return states_; }

    // Calls and waits for the settlement; `returned` reports whether dispatch returned first.
    Settlement call(std::string name, Body body) {
        // The channel holds only a reference to this promise, so the promise has to live until the
        // answer has come.
        std::promise<Settlement> settled;
        auto answer = settled.get_future();
        invoke(commands_, app_, make_invocation(std::move(name), std::move(body), settled));
        EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
        return answer.get();
    }
    Settlement call(std::string name, const Value& args) { return call(std::move(name), body_of(args)); }

    // Does not wait for the answer: the caller owns the promise and must keep it alive until the
    // call is settled, which for an async command may be after this returns.
    bool dispatch(std::string name, const Value& args, std::promise<Settlement>& settled) {
        return commands_.dispatch(make_invocation(std::move(name), body_of(args), settled), app_);
    }

    static Body body_of(const Value& args) { return std::make_shared<const Value>(args); }

private:
    static Invocation make_invocation(std::string name, Body body, std::promise<Settlement>& settled) {
        // A promise takes one value, so a second settlement would make set_value throw instead of
        // replacing the first.
        return Invocation{std::move(name), std::move(body), CallOrigin{},
                          AnswerChannel([&settled](Settlement s) { settled.set_value(std::move(s)); })};
    }

    testing::NoEvents events_;
    StateRegistry states_;
    CommandRegistry commands_;
    // The test of finishing order blocks one async handler while another has to finish, so a
    // single task thread would not do.
    Runtime runtime_{2, 2};
    AppHandle app_;
};

// A refusal's body is JSON too, so the text is quoted and escaped: rejected("boom") holds six
// characters, the quotes included.
Settlement rejected(std::string_view text) { return Settlement{false, Value(text).dump()}; }
Settlement resolved(const Value& value) { return Settlement{true, value.dump()}; }

// The code of a refusal is left out of the comparison, so a test that cares about it checks `code`
// separately.
MATCHER_P(Is, expected, "") {
    *result_listener << (arg.ok ? "resolved " : "rejected ")
                     << (std::holds_alternative<std::string>(arg.body) ? std::get<std::string>(arg.body) : "<bytes>");
    return arg.ok == expected.ok && arg.body == expected.body;
}

// A sync and an async command that echo their `request` argument.
void attach_echo(Surface& surface) {
    // The argument's error is passed on unchanged, so the tests see the exact text that reading it
    // produced.
    auto module = surface.module();
    for (const char* name : {"zelvo_house_open", "zelvo_files_list_folder"}) {
        module.attach(name, [](Call& call) -> Reply {
            auto request = call.arg<Request>("request");
            if (!request) return std::unexpected(request.error());
            return Value{{"name", request->name}, {"count", request->count}};
        });
    }
}

TEST(Dispatcher, RefusesUnmatchedNamesWithTheFrameworkText) {
    Surface surface;
    surface.module().attach("browser_stop", [](Call&) -> Reply { return Value(nullptr); });
    EXPECT_THAT(surface.call("browser_stop", Value::object()), Is(resolved(nullptr)));
    // The refused name is repeated as it was sent: the trailing space stays, and the empty name
    // gives "Command  not found" with two spaces.
    for (const std::string name : {"Browser_stop", "browser_stop ", "browser_sto", "browser_stopx", ""}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(surface.call(name, Value::object()), Is(rejected("Command " + name + " not found")));
    }
    // A table name without a handler is not routed either.
    EXPECT_THAT(surface.call("get_widget_data", Value::object()), Is(rejected("Command get_widget_data not found")));
}

TEST(Dispatcher, ReadsArgumentsWithTheInvalidArgsTexts) {
    // The same cases run on a sync and an async command, as both must word their refusals alike.
    for (const char* command : {"zelvo_house_open", "zelvo_files_list_folder"}) {
        SCOPED_TRACE(command);
        Surface surface;
        attach_echo(surface);
        const std::string c = command;
        // The first two cases fail before there is a value to read. In the third the value is
        // there and the record's own fault follows the same prefix. The last shows that a key
        // nobody asked for, `extra`, is ignored.
        const struct {
            Body body;
            Settlement expected;
        } cases[] = {
            {Surface::body_of(Value::object()), rejected("invalid args `request` for command `" + c + "`: command " +
                                                         c + " missing required key request")},
            {Bytes{1, 2, 3}, rejected("invalid args `request` for command `" + c + "`: command " + c +
                                      " expected a value for key request but the IPC call used a bytes payload")},
            {Surface::body_of(Value{{"request", {{"name", "x"}}}}),
             rejected("invalid args `request` for command `" + c + "`: missing field `count`")},
            {Surface::body_of(Value{{"request", {{"name", "x"}, {"count", 2}}}, {"extra", true}}),
             resolved(Value{{"name", "x"}, {"count", 2}})},
        };
        for (const auto& test : cases) EXPECT_THAT(surface.call(command, test.body), Is(test.expected));
    }
}

TEST(Dispatcher, ReadsOptionalArgumentsAsAbsentWhenMissingOrNull) {
    Surface surface;
    surface.module().attach("check_game_updates", [](Call& call) -> Reply {
        // Two layers come back: the outer holds the error of a value of the wrong type, the inner
        // is empty when the key is missing or null.
        auto channel = call.optional_arg<std::string>("channel");
        if (!channel) return std::unexpected(channel.error());
        return Value(channel->value_or("absent"));
    });
    EXPECT_THAT(surface.call("check_game_updates", Value::object()), Is(resolved("absent")));
    EXPECT_THAT(surface.call("check_game_updates", Value{{"channel", nullptr}}), Is(resolved("absent")));
    EXPECT_THAT(surface.call("check_game_updates", Value{{"channel", "beta"}}), Is(resolved("beta")));
    // A value that is present but of the wrong type is refused, not treated as absent.
    EXPECT_FALSE(surface.call("check_game_updates", Value{{"channel", 3}}).ok);
}

// The catalogue in two languages, for the keys of the refusals below.
std::atomic<bool> in_portuguese = false;
// Reads the flag at each call, so a message is worded in the language active when it is
// translated, not when it was made. Fixed texts and unknown keys come back as they are.
std::string two_languages(const Message& message) {
    const std::string& key = message.key_or_text();
    if (message.is_fixed()) return key;
    if (key == "backend.test.nothingSelected")
        return in_portuguese ? "Não foi selecionado nada." : "Nothing was selected.";
    if (key == "backend.test.outside")
        return in_portuguese ? "Este item está fora das pastas autorizadas."
                             : "This item is outside the authorized folders.";
    return key;
}

// An operation's error that knows its refusal's code, as the picker's does.
struct DialogError {
    bool closed = false;
    [[nodiscard]] Message message() const {
        return Message::key(closed ? "backend.test.nothingSelected" : "backend.test.outside");
    }
    // An empty string stands for no code: a DialogError that is not closed settles with its words
    // and an empty code.
    [[nodiscard]] std::string_view refusal_code() const { return closed ? "nothing-selected" : ""; }
};

// A refusal is worded when the call is settled, in the language active then, and is settled
// with the code it carries from where it arose: through an operation's error type or made
// coded by hand. A text alone carries no code, not even the words of a coded refusal.
TEST(Dispatcher, SettlesARefusalWithItsCodeAndItsTextInTheActiveLanguage) {
    // Without this the keys would not be turned into the two catalogues' words. It is taken out
    // again at the end of the test, so that later tests do not word their messages with it.
    install_translator(&two_languages);
    const struct {
        const char* name;
        // A function and not a ready Reply, so that each run makes its refusal inside the handler,
        // while the language is still English.
        std::function<Reply()> refuse;
        std::string_view english;
        std::string_view portuguese;
        std::string_view code;
    } cases[] = {
        {"a closed dialog's error",
         [] { return reply(std::expected<int, DialogError>(std::unexpected(DialogError{true}))); },
         "Nothing was selected.", "Não foi selecionado nada.", "nothing-selected"},
        {"another error of its type",
         [] { return reply(std::expected<int, DialogError>(std::unexpected(DialogError{false}))); },
         "This item is outside the authorized folders.", "Este item está fora das pastas autorizadas.", ""},
        {"a coded message",
         [] -> Reply {
             return std::unexpected(Refusal::coded("nothing-selected", Message::key("backend.test.nothingSelected")));
         },
         "Nothing was selected.", "Não foi selecionado nada.", "nothing-selected"},
        {"the words alone", [] -> Reply { return std::unexpected(std::string("Nothing was selected.")); },
         "Nothing was selected.", "Nothing was selected.", ""},
    };
    for (const auto& c : cases) {
        for (const bool portuguese : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (portuguese ? " in Portuguese" : " in English"));
            // The previous run may have left Portuguese on, and the refusal has to be made in
            // English.
            in_portuguese = false;
            Surface surface;
            // Made in one language, settled in the other: the words are the settlement's.
            surface.module().attach("zelvo_files_choose_roots", [&c, portuguese](Call&) {
                // The order matters: the refusal is made first and the language switched after. A
                // text fixed at this point would stay English and fail the Portuguese run; only
                // the plain string, which has no key, is expected to.
                Reply refused = c.refuse();
                in_portuguese = portuguese;
                return refused;
            });
            const Settlement answer = surface.call("zelvo_files_choose_roots", Value::object());
            EXPECT_THAT(answer, Is(rejected(portuguese ? c.portuguese : c.english)));
            // Is() does not look at the code, so it is compared here.
            EXPECT_EQ(answer.code, c.code);
        }
    }
    in_portuguese = false;
    Surface surface;
    // A successful answer with the very words of a coded refusal has no code either.
    surface.module().attach("zelvo_files_choose_roots", [](Call&) -> Reply { return Value("Nothing was selected."); });
    EXPECT_EQ(surface.call("zelvo_files_choose_roots", Value::object()).code, "");
    install_translator(nullptr);
}

// The exception's own "boom" never reaches the caller: whatever is thrown, even an int, is
// answered with the module's text. One throw comes from an async command and one from a sync
// command, so both paths are covered. An error that is returned keeps its own words.
TEST(Dispatcher, SettlesFailuresAndThrowsExactlyOnce) {
    Surface surface;
    auto module = surface.module("The store's lock was lost.");
    module.attach("get_system_locale", [](Call&) -> Reply { return std::unexpected("Não foi possível."); });
    module.attach("get_widget_data", [](Call&) -> Reply { throw std::runtime_error("boom"); });
    module.attach("browser_stop", [](Call&) -> Reply { throw 42; });
    EXPECT_THAT(surface.call("get_system_locale", Value::object()), Is(rejected("Não foi possível.")));
    EXPECT_THAT(surface.call("get_widget_data", Value::object()), Is(rejected("The store's lock was lost.")));
    EXPECT_THAT(surface.call("browser_stop", Value::object()), Is(rejected("The store's lock was lost.")));
}

TEST(Dispatcher, RejectsAnAnswerThatCannotBeWritten) {
    Surface surface;
    // The handler itself succeeds; the bytes are not UTF-8, so the failure comes only when the
    // value is written as JSON.
    surface.module().attach("browser_stop", [](Call&) -> Reply { return Value(std::string("\xff\xfe")); });
    const Settlement answer = surface.call("browser_stop", Value::object());
    EXPECT_FALSE(answer.ok);
}

TEST(Dispatcher, SettlesAWrittenAnswerAsTheValueItWasWrittenFrom) {
    // A record's answer comes written to text; it settles as its value would, and a text that
    // could not be written fails the call with the same body.
    const struct {
        const char* name;
        // The object mixes what a writer may get wrong: quotes and a newline to escape, an
        // accented letter, and a negative, a fractional and the largest unsigned 64-bit number.
        Value value;
    } cases[] = {
        {"object", Value{{"name", "Ana \"Sá\"\n"}, {"sizes", Value::array({-1, 1.5, 18446744073709551615u})}}},
        {"null", Value(nullptr)},
        {"not UTF-8", Value::array({"ok", std::string("\xff\xfe")})},
    };
    for (const auto& c : cases) {
        Surface surface;
        auto module = surface.module();
        module.attach("browser_stop", [value = c.value](Call&) -> Reply { return value; });
        // write_compact's result is kept whole, failure included, so text that could not be
        // written still travels as an answer and is refused at settlement.
        module.attach("get_widget_data",
                      [value = c.value](Call&) -> Reply { return WrittenJson{json::write_compact(value)}; });
        const Settlement from_value = surface.call("browser_stop", Value::object());
        const Settlement from_text = surface.call("get_widget_data", Value::object());
        EXPECT_EQ(from_text.ok, from_value.ok) << c.name;
        // For the array that is not UTF-8 this compares the two error texts.
        EXPECT_EQ(from_text.body, from_value.body) << c.name;
    }
}

TEST(Dispatcher, AnswersRawBytes) {
    Surface surface;
    surface.module().attach("browser_stop", [](Call&) -> Reply { return Bytes{7, 8}; });
    const Settlement answer = surface.call("browser_stop", Value::object());
    EXPECT_TRUE(answer.ok);
    // Bytes stay bytes and are not turned into JSON; std::get throws if the body holds text.
    EXPECT_EQ(std::get<Bytes>(answer.body), (Bytes{7, 8}));
}

TEST(Dispatcher, NamesAMissingStateByKeyAndCommand) {
    Surface surface;
    struct Missing {};
    struct Present {
        int value = 5;
    };
    // The state is registered by type alone. The string given to call.state names it in the error
    // and does not find it: "widgets" appears nowhere in this registration.
    surface.states().manage(std::make_shared<Present>());
    auto module = surface.module();
    module.attach("browser_stop", [](Call& call) -> Reply {
        auto state = call.state<Missing>("browserRuntime");
        if (!state) return std::unexpected(state.error());
        return Value(nullptr);
    });
    module.attach("get_widget_data", [](Call& call) -> Reply {
        auto state = call.state<Present>("widgets");
        if (!state) return std::unexpected(state.error());
        // The first dereference takes the state out of the result, the arrow then reaches the
        // Present that was registered.
        return Value((*state)->value);
    });
    const Settlement missing = surface.call("browser_stop", Value::object());
    EXPECT_FALSE(missing.ok);
    EXPECT_THAT(std::get<std::string>(missing.body),
                ::testing::AllOf(::testing::HasSubstr("browserRuntime"), ::testing::HasSubstr("browser_stop")));
    EXPECT_THAT(surface.call("get_widget_data", Value::object()), Is(resolved(5)));
}

TEST(Dispatcher, RunsSyncHandlersBeforeReturningAndAsyncOnesLater) {
    Surface surface;
    // Holds the async handler back until the check for no answer is done, so that check does not
    // depend on timing. Were the handler run inside dispatch, its wait would never end.
    std::latch dispatched(1);
    auto module = surface.module();
    module.attach("browser_stop", [](Call&) -> Reply { return Value("sync"); });
    module.attach("get_widget_data", [&dispatched](Call&) -> Reply {
        dispatched.wait();  // the task runs only once dispatch has returned
        return Value("async");
    });

    std::promise<Settlement> sync_answer;
    EXPECT_TRUE(surface.dispatch("browser_stop", Value::object(), sync_answer));
    // Taking the future after the call loses nothing, as the promise keeps the value already set.
    // The zero wait below then proves that the handler ran before dispatch returned.
    auto sync_future = sync_answer.get_future();
    EXPECT_EQ(sync_future.wait_for(0s), std::future_status::ready);

    std::promise<Settlement> async_answer;
    EXPECT_TRUE(surface.dispatch("get_widget_data", Value::object(), async_answer));
    auto async_future = async_answer.get_future();
    EXPECT_EQ(async_future.wait_for(0s), std::future_status::timeout);
    dispatched.count_down();
    EXPECT_EQ(async_future.wait_for(10s), std::future_status::ready);
    EXPECT_THAT(async_future.get(), Is(resolved("async")));
}

TEST(Dispatcher, AnswersAsyncCallsInTheOrderTheyFinish) {
    Surface surface;
    std::promise<void> release_first;
    // The handler captures its own copy, which a plain future would not allow.
    auto first_may_finish = release_first.get_future().share();
    auto module = surface.module();
    module.attach("get_widget_data", [first_may_finish](Call&) -> Reply {
        first_may_finish.wait();
        return Value(1);
    });
    module.attach("get_shell_snapshot", [](Call&) -> Reply { return Value(2); });

    std::promise<Settlement> first, second;
    ASSERT_TRUE(surface.dispatch("get_widget_data", Value::object(), first));
    ASSERT_TRUE(surface.dispatch("get_shell_snapshot", Value::object(), second));
    auto second_answer = second.get_future();
    // The call dispatched second is answered while the first still waits, so answers are not
    // queued in the order of the calls.
    EXPECT_EQ(second_answer.wait_for(10s), std::future_status::ready);
    auto first_answer = first.get_future();
    EXPECT_EQ(first_answer.wait_for(0s), std::future_status::timeout);
    // Must come before get() below, which would otherwise wait for a handler that is itself
    // waiting.
    release_first.set_value();
    EXPECT_THAT(first_answer.get(), Is(resolved(1)));
}

TEST(Dispatcher, RefusesToAttachUnknownOrDuplicateNames) {
    Surface surface;
    auto module = surface.module();
    const Handler handler = [](Call&) -> Reply { return Value(nullptr); };
    // A misspelt name fails when it is attached, not when it is first called.
    EXPECT_THROW(module.attach("browser_stopp", handler), std::invalid_argument);
    module.attach("browser_stop", handler);
    // The name alone decides: a second handler is refused even when it is the same one.
    EXPECT_THROW(module.attach("browser_stop", handler), std::invalid_argument);
}

TEST(Dispatcher, ListsRoutedCommandsInTableOrder) {
    CommandRegistry commands;
    auto module = commands.module([] { return std::string("x"); });
    const Handler handler = [](Call&) -> Reply { return Value(nullptr); };
    // Attached in the reverse of the expected order, so a list in order of attachment would fail.
    module.attach("get_widget_data", handler);
    module.attach("get_shell_snapshot", handler);
    const auto routed = commands.routed();
    // Stops the test if the size is wrong, as the lines below index both elements.
    ASSERT_EQ(routed.size(), 2u);
    EXPECT_EQ(routed[0].name, "get_shell_snapshot");
    EXPECT_EQ(routed[1].name, "get_widget_data");
    EXPECT_EQ(routed[1].mode, CommandMode::Async);
}

}  // namespace
}  // namespace zelvo::hub

namespace zelvo::hub {
namespace {

TEST(Runtime, DropsWorkAfterShutDownInsteadOfHanging) {
    Runtime runtime(1, 1);
    runtime.shut_down();
    auto result = runtime.spawn_blocking([] { return 1; });
    EXPECT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The job never ran, so its future holds an error in place of the 1.
    EXPECT_THROW(result.get(), std::future_error);
}

TEST(Runtime, RunsWorkOnThreadsNamedForTheirPool) {
    Runtime runtime(2, 2);
    std::promise<std::string> task_thread;
    // The name is sent back through a promise, and copied to a string on the worker, since it
    // belongs to the thread that asks for it.
    runtime.spawn([&task_thread] { task_thread.set_value(std::string(current_thread_name())); });
    auto blocking_thread = runtime.spawn_blocking([] { return std::string(current_thread_name()); });
    // The expression has to match the whole name, so with two threads the number is 0 or 1.
    EXPECT_THAT(task_thread.get_future().get(), ::testing::MatchesRegex("zelvo-hub-task-[01]"));
    EXPECT_THAT(blocking_thread.get(), ::testing::MatchesRegex("zelvo-hub-block-[01]"));
}

}  // namespace
}  // namespace zelvo::hub
