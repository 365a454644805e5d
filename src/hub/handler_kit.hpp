#pragma once
// What a command handler is built from beside `Call`. A handler is an operation on the
// objects it works on: hub::bind names them (a module's state, then the shared services it
// takes) by their keys, and attaches the operation to its command's contract entry, which
// fixes what the operation is handed (the objects, then the entry's request) and what it
// answers. The rest is the request of a command that takes none (hub/empty_request.hpp), the
// reply made from an operation's outcome (its error put into words by `message_of`), and a
// job on the runtime's blocking pool that the handler waits for.
//
//   constexpr auto on_engine = hub::bind<Engine, platform::Registry>({"engine", "registry"});
//   on_engine.attach<engine_contract, "get_engine_status">(module, &Engine::status);
//   on_engine.blocking(module, hub::entry<engine_contract, "start_engine">, &Engine::start,
//                      WorkerText::key("backend.engine.workerEnded"));
//   on_engine.attach<engine_contract, "stream_engine_log">(
//       module, [](Call& call, Engine& engine, platform::Registry&, const LogRequest& request) {
//           return engine.stream_log(call.app(), request);
//       });
//
// An operation takes the call first only when it needs it: to stream, to answer bytes, or to
// read arguments of its own (an entry whose arguments are keys of their own rather than one
// { request }).
#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json_write.hpp"
#include "core/json_write_text.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "hub/blocking.hpp"
#include "hub/command_contract.hpp"
#include "hub/dispatcher.hpp"
#include "hub/empty_request.hpp"
#include "hub/refusal.hpp"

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

// A failure as the refusal it answers, worded when the call is settled. An error type with a
// `message()` keeps its Message unworded, and brings the code a page acts on through a
// `refusal_code()` beside it (empty for the refusals without one); any other error is its
// `message_of`, without a code.
inline Refusal refusal_of(Refusal refusal) { return refusal; }
inline Refusal refusal_of(std::string text) { return Refusal(std::move(text)); }
inline Refusal refusal_of(Message message) { return Refusal(std::move(message)); }
template <class E>
Refusal refusal_of(const E& error) {
    if constexpr (requires { error.message(); }) {
        Refusal refusal = refusal_of(error.message());
        if constexpr (requires { std::string_view(error.refusal_code()); }) {
            const std::string_view code = error.refusal_code();
            if (!code.empty()) return Refusal::coded(code, refusal.message());
        }
        return refusal;
    } else {
        return Refusal(message_of(error));
    }
}

// What a handler gives: its answer, or its refusal.
template <class T>
using Outcome = std::expected<T, Refusal>;

// An operation's outcome with its error as the refusal it answers.
template <class T, class E>
Outcome<T> in_words(std::expected<T, E> outcome) {
    if (!outcome) return std::unexpected(refusal_of(std::move(outcome).error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*outcome);
}

// A value as a call's answer: JSON and bytes as they are (JSON that may be absent as null, text
// written already as it was), anything else written to its text by its JSON table (or its
// json_write hook), with no value in between. JSON is moved, never copied: an answer may hold
// a document of many megabytes.
template <class T>
Answer answer_of(T value) {
    if constexpr (std::is_same_v<T, Answer> || std::is_same_v<T, json::Value> || std::is_same_v<T, Bytes>)
        return Answer(std::move(value));
    else if constexpr (json::detail::IsWritten<T>::value) return Answer(WrittenJson{std::move(value.text)});
    else if constexpr (std::is_same_v<T, std::optional<json::Value>>)
        return Answer(value ? std::move(*value) : json::Value(nullptr));
    else return Answer(WrittenJson{json::to_text(value)});
}

// The reply of an operation's outcome: its value as the answer (null for none), or its
// error as the refusal it answers.
template <class T, class E>
Reply reply(std::expected<T, E> outcome) {
    if (!outcome) return std::unexpected(refusal_of(std::move(outcome).error()));
    if constexpr (std::is_void_v<T>) return Answer(json::Value(nullptr));
    else return answer_of(std::move(*outcome));
}

// The same for a value written by a function of its own: `write(value)` is the answer.
template <class T, class E, class Write>
Reply reply(std::expected<T, E> outcome, Write&& write) {
    if (!outcome) return std::unexpected(refusal_of(std::move(outcome).error()));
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

// A job's answer as an Outcome: an expected's error through refusal_of, any other answer as
// the value.
template <class R>
struct JobOutcome {
    using Value = R;
    static Outcome<Value> of(R&& answer) { return std::move(answer); }
};
template <class T, class E>
struct JobOutcome<std::expected<T, E>> {
    using Value = T;
    static Outcome<Value> of(std::expected<T, E>&& answer) { return in_words(std::move(answer)); }
};

}  // namespace detail

// Runs `work` on the runtime's blocking pool and waits for its answer; see JobOutcome for
// its shape. A job that did not end normally answers `worker`'s text.
template <class F>
auto on_blocking_pool(const Call& call, F&& work, WorkerText worker)
    -> Outcome<typename detail::JobOutcome<std::invoke_result_t<F>>::Value> {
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

// The request record of an entry whose arguments are { request: T }.
template <class Entry>
using RequestOf = typename Entry::ArgsType::InRequestOf;

// Attaches the handler of `command`: `handler(call)` gives an std::expected whose value is
// the answer the entry names (void for null, Bytes for raw bytes) or that answer written
// already (json::Written of it), and the reply is made from it. A handler that gives another
// type does not compile, so the entry the page's types are written from cannot drift from what
// the handler answers.
template <class Args, class Answer, class Handler>
void attach(CommandRegistry::Module& module, CommandContract<Args, Answer> command, Handler handler) {
    using Given = std::invoke_result_t<Handler&, Call&>;
    using Value = typename detail::AnswerValue<Answer>::type;
    static_assert(std::is_same_v<typename Given::value_type, Value> ||
                      std::is_same_v<typename Given::value_type, json::Written<Value>>,
                  "a handler answers its contract's type");
    module.attach(command.name, [handler = std::move(handler)](Call& call) -> Reply { return reply(handler(call)); });
}

// The same, naming the entry by its command: hub::attach<voice_contract, "list_voice_devices">(module, list).
template <const auto& contract, CommandName name, class Handler>
void attach(CommandRegistry::Module& module, Handler handler) {
    attach(module, entry<contract, name>, std::move(handler));
}

// ---- binding operations to the objects they work on ----

// How a bound handler reads its request: the order of its keys, and whether it is read
// before the objects are taken (so a faulty request is named before a missing object).
struct Reading {
    KeyOrder order = KeyOrder::AsSent;
    bool request_first = false;
};

namespace detail {

// `work` given the call first when it takes one, else the rest alone; a member function
// is handed its object as the first of the rest.
template <class Work, class... Args>
decltype(auto) run_work(Work& work, Call& call, Args&&... args) {
    if constexpr (std::is_invocable_v<Work&, Call&, Args...>)
        return std::invoke(work, call, std::forward<Args>(args)...);
    else return std::invoke(work, std::forward<Args>(args)...);
}

// The request of `Args`: { request: T } reads T. A command that takes none has none, and so
// has one whose arguments are keys of their own: its operation reads them from the call.
template <class Args>
struct BoundRequest {
    using type = void;
};
template <class Args>
requires requires { typename Args::InRequestOf; }
struct BoundRequest<Args> {
    using type = typename Args::InRequestOf;
};

// What an operation is handed after the call: the objects, then the request when there is one.
template <class Request, class... Objects>
struct Operands {
    template <template <class...> class Use, class... Before>
    using apply = Use<Before..., Objects&..., const Request&>;
};
template <class... Objects>
struct Operands<void, Objects...> {
    template <template <class...> class Use, class... Before>
    using apply = Use<Before..., Objects&...>;
};

// What a handler running `work` on the calling thread gives.
template <class Work, class... Args>
using WorkOutcome = Outcome<typename std::remove_cvref_t<decltype(run_work(std::declval<Work&>(), std::declval<Call&>(),
                                                                           std::declval<Args>()...))>::value_type>;
template <class Work>
struct Near {
    template <class... Args>
    using type = WorkOutcome<Work, Args...>;
};

// The objects among what a binding took (the objects, then the request when there is one),
// as references.
template <std::size_t count, class... Taken>
auto objects_of(const Taken&... taken) {
    const auto all = std::forward_as_tuple(taken...);
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return std::tie(*std::get<I>(all)...); }
    (std::make_index_sequence<count>{});
}

// What a handler running `work` on the blocking pool gives.
template <class Work>
struct Pooled {
    template <class... Args>
    using type = Outcome<typename JobOutcome<std::invoke_result_t<Work&, Args...>>::Value>;
};

}  // namespace detail

// The objects an operation works on, the way a method table hands each method its object:
// the `Objects` (a module's state, then the shared services it takes) are taken from the
// call, each named by its key when it is missing, the request its entry names is read, and the operation gets them
// in that order (after the call, when it takes one) and answers the entry's type. Of several
// faults the first met answers: the objects in order, then the request (or the request
// first, as `Reading` says).
//
//   constexpr auto on_state = hub::bind<LinkState, HandleStore>({"state", "handles"});
//   on_state(module, contract::offer_files, &LinkState::offer_files);
//   on_state.attach<link_contract, "zelvo_link_offer_files">(module, [](LinkState& state,
//       HandleStore& handles, const OfferRequest& request) { ... });
//   on_state.pick(module, contract::pick_files, apps::in_host_dialog<LinkState>(apps::PickedKind::Files),
//                 &LinkState::adopt_picked_files);
template <class... Objects>
class Bound {
public:
    using Keys = std::array<std::string_view, sizeof...(Objects)>;
    constexpr Bound(Keys keys, Reading reading) : keys_(keys), reading_(reading) {}

    // Attaches `command` with `work` run on the calling thread.
    template <class Args, class Answer, class Work>
    void operator()(CommandRegistry::Module& module, CommandContract<Args, Answer> command, Work work) const {
        using Request = typename detail::BoundRequest<Args>::type;
        using Out = typename detail::Operands<Request, Objects...>::template apply<detail::Near<Work>::template type>;
        hub::attach(module, command, [bound = *this, work = std::move(work)](Call& call) -> Out {
            return bound.template with<Request, Out>(
                call, [&](const auto&... taken) { return in_words(detail::run_work(work, call, *taken...)); });
        });
    }

    // The same, naming the entry by its command.
    template <const auto& contract, CommandName name, class Work>
    void attach(CommandRegistry::Module& module, Work work) const {
        (*this)(module, entry<contract, name>, std::move(work));
    }

    // Attaches `command` with `work` run on the blocking pool; the command answers when it
    // ends, or `worker`'s text when it did not end normally.
    template <class Args, class Answer, class Work>
    void blocking(CommandRegistry::Module& module, CommandContract<Args, Answer> command, Work work,
                  WorkerText worker) const {
        using Request = typename detail::BoundRequest<Args>::type;
        using Out = typename detail::Operands<Request, Objects...>::template apply<detail::Pooled<Work>::template type>;
        hub::attach(module, command, [bound = *this, work = std::move(work), worker](Call& call) -> Out {
            return bound.template with<Request, Out>(call, [&](const auto&... taken) {
                return on_blocking_pool(
                    call, [&work, taken...] { return std::invoke(work, *taken...); }, worker);
            });
        });
    }

    // Attaches `command` whose answer comes from a choice the user makes: the objects (and the
    // request) are taken as for an operation, `choose(call, objects...)` asks for the choice
    // (the host's dialog, on the blocking pool) and `adopt(objects..., chosen)` turns it into
    // the answer. A pick that failed or was refused answers its error and adopts nothing.
    template <class Args, class Answer, class Pick, class Adopt>
    void pick(CommandRegistry::Module& module, CommandContract<Args, Answer> command, Pick choose, Adopt adopt) const {
        using Request = typename detail::BoundRequest<Args>::type;
        using Out = Outcome<typename detail::AnswerValue<Answer>::type>;
        hub::attach(module, command,
                    [bound = *this, choose = std::move(choose), adopt = std::move(adopt)](Call& call) -> Out {
                        return bound.template with<Request, Out>(call, [&](const auto&... taken) -> Out {
                            return std::apply(
                                [&](auto&... objects) -> Out {
                                    auto chosen = TRY(in_words(std::invoke(choose, call, objects...)));
                                    return in_words(std::invoke(adopt, objects..., std::move(chosen)));
                                },
                                detail::objects_of<sizeof...(Objects)>(taken...));
                        });
                    });
    }

private:
    // `then` given shared pointers to the objects and to the request (none when the
    // command takes none), or the first fault met.
    template <class Request, class Out, class Then>
    Out with(Call& call, Then then) const {
        std::shared_ptr<const Request> request;
        if constexpr (!std::is_void_v<Request>) {
            if (reading_.request_first) request = TRY(read<Request>(call));
        }
        return [&]<std::size_t... I>(std::index_sequence<I...>)->Out {
            auto objects = std::tuple{call.state<Objects>(keys_[I])...};
            std::optional<std::string> missing;
            std::apply([&](const auto&... each) { ((missing = missing || each ? missing : each.error()), ...); },
                       objects);
            if (missing) return std::unexpected(std::move(*missing));
            if constexpr (std::is_void_v<Request>) {
                return std::apply([&](const auto&... each) -> Out { return then(*each...); }, objects);
            } else {
                if (!request) request = TRY(read<Request>(call));
                return std::apply([&](const auto&... each) -> Out { return then(*each..., request); }, objects);
            }
        }
        (std::index_sequence_for<Objects...>{});
    }

    template <class Request>
    std::expected<std::shared_ptr<const Request>, std::string> read(const Call& call) const {
        auto request = call.request<Request>(reading_.order);
        if (!request) return std::unexpected(std::move(request).error());
        return std::make_shared<const Request>(std::move(*request));
    }

    Keys keys_;
    Reading reading_;
};

// The binding of `Objects` (a module's state, then the shared services it takes; none for
// an operation that needs only the call) under `keys`, read as `reading` says.
template <class... Objects>
constexpr Bound<Objects...> bind(typename Bound<Objects...>::Keys keys, Reading reading = {}) {
    return Bound<Objects...>(keys, reading);
}

}  // namespace zelvo::hub
