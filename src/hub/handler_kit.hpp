#pragma once
// What a command handler is built from beside `Call`: the request of a command that takes
// none (hub/empty_request.hpp), the reply made from an operation's outcome (its error put
// into words by `message_of`), and a job on the runtime's blocking pool that the handler
// waits for; and the binding of a handler to its command's contract entry.
//
//   Reply get_status(Call& call) {
//       const auto engine = TRY(call.state<Engine>("engine"));
//       const auto request = TRY(call.request<StatusRequest>());
//       return reply(on_blocking_pool(call, [engine, request] { return engine->status(request); },
//                                     WorkerText::key("backend.engine.workerEnded")));
//   }
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json_write.hpp"
#include "core/message.hpp"
#include "hub/blocking.hpp"
#include "hub/command_contract.hpp"
#include "hub/dispatcher.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::hub {

// A failure in the user's words. An error type with a `message()` (a Message or a finished
// text) says it through that; one without brings its own `message_of` beside it, found by
// argument-dependent lookup.
inline std::string message_of(std::string text) { return text; }
inline std::string message_of(const Message& message) { return render(message); }
template <class E>
requires requires(const E& error) {
    { message_of(error.message()) } -> std::same_as<std::string>;
}
std::string message_of(const E& error) { return message_of(error.message()); }

// An operation's outcome with its error in the user's words.
template <class T, class E>
std::expected<T, std::string> in_words(std::expected<T, E> outcome) {
    if (!outcome) return std::unexpected(message_of(std::move(outcome).error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*outcome);
}

// A value as a call's answer: JSON and bytes as they are, anything else through its JSON
// table (or its json_write hook).
template <class T>
Answer answer_of(T value) {
    if constexpr (std::is_same_v<T, Answer> || std::is_same_v<T, json::Value> || std::is_same_v<T, Bytes>)
        return Answer(std::move(value));
    else return Answer(json::to_value(value));
}

// The reply of an operation's outcome: its value as the answer (null for none), or its
// error's message.
template <class T, class E>
Reply reply(std::expected<T, E> outcome) {
    if (!outcome) return std::unexpected(message_of(std::move(outcome).error()));
    if constexpr (std::is_void_v<T>) return Answer(json::Value(nullptr));
    else return answer_of(std::move(*outcome));
}

// The same for a value written by a function of its own: `write(value)` is the answer.
template <class T, class E, class Write>
Reply reply(std::expected<T, E> outcome, Write&& write) {
    if (!outcome) return std::unexpected(message_of(std::move(outcome).error()));
    return answer_of(std::invoke(std::forward<Write>(write), std::move(*outcome)));
}

// What a command answers when its job on the blocking pool did not end normally (it threw,
// or the runtime dropped it while shutting down), built around the runtime's description.
class WorkerText {
public:
    // A catalogue key whose {error} is the description.
    static constexpr WorkerText key(std::string_view key) { return {Kind::Key, key}; }
    // A fixed text the description follows.
    static constexpr WorkerText prefix(std::string_view text) { return {Kind::Prefix, text}; }
    // A fixed text alone; the description is left out.
    static constexpr WorkerText fixed(std::string_view text) { return {Kind::Fixed, text}; }

    [[nodiscard]] std::string text(std::string description) const {
        switch (kind_) {
            case Kind::Key: return render(Message::key(std::string(text_), {{"error", std::move(description)}}));
            case Kind::Prefix: return std::string(text_) + description;
            case Kind::Fixed: break;
        }
        return std::string(text_);
    }

private:
    enum class Kind { Key, Prefix, Fixed };
    constexpr WorkerText(Kind kind, std::string_view text) : kind_(kind), text_(text) {}
    Kind kind_;
    std::string_view text_;
};

namespace detail {

// A job's answer as std::expected<T, std::string>: an expected's error through message_of,
// any other answer as the value.
template <class R>
struct JobOutcome {
    using Value = R;
    static std::expected<Value, std::string> of(R&& answer) { return std::move(answer); }
};
template <class T, class E>
struct JobOutcome<std::expected<T, E>> {
    using Value = T;
    static std::expected<Value, std::string> of(std::expected<T, E>&& answer) { return in_words(std::move(answer)); }
};

}  // namespace detail

// Runs `work` on the runtime's blocking pool and waits for its answer; see JobOutcome for
// its shape. A job that did not end normally answers `worker`'s text.
template <class F>
auto on_blocking_pool(const Call& call, F&& work, WorkerText worker)
    -> std::expected<typename detail::JobOutcome<std::invoke_result_t<F>>::Value, std::string> {
    auto ran = wait_on_blocking_pool(call.app(), std::forward<F>(work));
    if (!ran) return std::unexpected(worker.text(std::move(ran).error()));
    return detail::JobOutcome<std::invoke_result_t<F>>::of(std::move(*ran));
}

// ---- binding handlers to their contract entries ----

// A command's name as a template argument: hub::entry<camera_contract, "get_zelvocam_status">.
template <std::size_t N>
struct CommandName {
    char text[N]{};
    consteval CommandName(const char (&name)[N]) { std::copy_n(name, N, text); }
    [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

template <const auto& contract, CommandName name>
consteval std::size_t entry_index() {
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(contract)>>;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t found = count;
        ((std::get<I>(contract).name == name.view() ? found = I : found), ...);
        return found;
    }
    (std::make_index_sequence<count>{});
}

template <const auto& contract, CommandName name>
consteval std::size_t checked_entry_index() {
    constexpr std::size_t index = entry_index<contract, name>();
    static_assert(index < std::tuple_size_v<std::remove_cvref_t<decltype(contract)>>,
                  "the command has no entry in this contract");
    return index;
}

// What a handler's outcome holds for an answer: nothing for null, the bytes for raw bytes.
template <class Answer>
struct AnswerValue {
    using type = Answer;
};
template <>
struct AnswerValue<std::nullptr_t> {
    using type = void;
};
template <>
struct AnswerValue<RawBytes> {
    using type = Bytes;
};

}  // namespace detail

// The entry a module's contract (a tuple of hub::command entries) has for the command `name`.
template <const auto& contract, CommandName name>
inline constexpr auto entry = std::get<detail::checked_entry_index<contract, name>()>(contract);

// What a handler gives: its answer, or the failure in the user's words.
template <class T>
using Outcome = std::expected<T, std::string>;

// The Outcome of what `work` gives when called with `Args` (an std::expected of any error):
// the return type of a module's handler that reads the call and hands it to `work`.
template <class Work, class... Args>
using OutcomeOf = Outcome<typename std::invoke_result_t<Work&, Args...>::value_type>;

// The request record of an entry whose arguments are { request: T }.
template <class Entry>
using RequestOf = typename Entry::ArgsType::InRequestOf;

// Attaches the handler of `command`: `handler(call)` gives an std::expected whose value is
// the answer the entry names (void for null, Bytes for raw bytes), and the reply is made
// from it. A handler that gives another type does not compile, so the entry the page's types
// are written from cannot drift from what the handler answers.
template <class Args, class Answer, class Handler>
void attach(CommandRegistry::Module& module, CommandContract<Args, Answer> command, Handler handler) {
    using Given = std::invoke_result_t<Handler&, Call&>;
    static_assert(std::is_same_v<typename Given::value_type, typename detail::AnswerValue<Answer>::type>,
                  "a handler answers its contract's type");
    module.attach(command.name, [handler = std::move(handler)](Call& call) -> Reply { return reply(handler(call)); });
}

// The same, naming the entry by its command: hub::attach<voice_contract, "list_voice_devices">(module, list).
template <const auto& contract, CommandName name, class Handler>
void attach(CommandRegistry::Module& module, Handler handler) {
    attach(module, entry<contract, name>, std::move(handler));
}

}  // namespace zelvo::hub
