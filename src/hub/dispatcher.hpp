#pragma once
// The command dispatcher. Each module attaches its handlers to the names of the command
// table through a registration function of its own; a name that has no handler is not
// routed. A handler reads its parameters by key through `Call` and returns its reply;
// the dispatcher settles the call from it exactly once, also when the handler throws.
#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "hub/app_handle.hpp"
#include "hub/command_table.hpp"
#include "hub/invocation.hpp"
#include "hub/refusal.hpp"

namespace zelvo::hub {

// A resolved call answers JSON or raw bytes; a failed call carries its refusal, put into the
// user's words when the call is rejected with it (a text converts to a refusal without a code).
//
// JSON comes as a value, or as the compact text a record was written to when the reply was
// made (core/json_write_text.hpp), without a value in between: a text that could not be
// written (a string that is not UTF-8) holds why, and fails the call as a value that cannot
// be written does.
struct WrittenJson {
    std::expected<std::string, std::string> text;
    friend bool operator==(const WrittenJson&, const WrittenJson&) = default;
};
using Answer = std::variant<json::Value, Bytes, WrittenJson>;
using Reply = std::expected<Answer, Refusal>;

// The order in which a request's keys are read; see Call::request.
enum class KeyOrder { AsSent, Sorted };

class Call {
public:
    Call(const Invocation& invocation, const AppHandle& app) : invocation_(&invocation), app_(app) {}

    [[nodiscard]] std::string_view command() const { return invocation_->command; }
    [[nodiscard]] const AppHandle& app() const { return app_; }
    [[nodiscard]] const CallOrigin& origin() const { return invocation_->origin; }

    // The argument under `key`, converted to T; fails with the invalid-args text.
    template <class T>
    [[nodiscard]] std::expected<T, std::string> arg(std::string_view key) const {
        auto member = find_member(key);
        if (!member) return std::unexpected(std::move(member).error());
        if (*member == nullptr) return std::unexpected(invalid_args(key, missing_key_reason(key)));
        return convert<T>(key, **member);
    }

    // An argument the handler may go without: a missing member or null reads as absent.
    template <class T>
    [[nodiscard]] std::expected<std::optional<T>, std::string> optional_arg(std::string_view key) const {
        auto member = find_member(key);
        if (!member) return std::unexpected(std::move(member).error());
        if (*member == nullptr || is_null(**member)) return std::optional<T>();
        auto value = convert<T>(key, **member);
        if (!value) return std::unexpected(std::move(value).error());
        return std::optional<T>(std::move(*value));
    }

    // The argument `request`, converted to T. With KeyOrder::Sorted the reader meets every
    // object's keys (nested ones included) in ascending byte order, so of several faults the
    // one met first in that order is named; with AsSent, in the order the page sent them.
    template <class T>
    [[nodiscard]] std::expected<T, std::string> request(KeyOrder order = KeyOrder::AsSent) const {
        if (order == KeyOrder::AsSent) return arg<T>(request_key);
        auto member = find_member(request_key);
        if (!member) return std::unexpected(std::move(member).error());
        if (*member == nullptr) return std::unexpected(invalid_args(request_key, missing_key_reason(request_key)));
        json::Value sorted = **member;
        json::sort_object_members(sorted);
        return convert<T>(request_key, sorted);
    }

    // The registered state of type T; `key` names it in the failure text.
    template <class T>
    [[nodiscard]] std::expected<std::shared_ptr<T>, std::string> state(std::string_view key) const {
        auto value = app_.states().find<T>();
        if (!value) return std::unexpected(missing_state(key));
        return value;
    }

private:
    static constexpr std::string_view request_key = "request";

    template <class T>
    std::expected<T, std::string> convert(std::string_view key, const json::Value& member) const {
        auto value = json::read<T>(member);
        if (!value) return std::unexpected(invalid_args(key, value.error().text()));
        return std::move(*value);
    }

    static bool is_null(const json::Value& value);
    // The member named `key`, null when absent; fails when the body is raw bytes.
    [[nodiscard]] std::expected<const json::Value*, std::string> find_member(std::string_view key) const;
    [[nodiscard]] std::string invalid_args(std::string_view key, std::string_view reason) const;
    [[nodiscard]] std::string missing_key_reason(std::string_view key) const;
    [[nodiscard]] std::string missing_state(std::string_view key) const;

    const Invocation* invocation_;
    AppHandle app_;
};

using Handler = std::function<Reply(Call&)>;

// The text a module answers when one of its handlers fails unexpectedly (throws): its
// internal-state error, translated when the failure happens.
using InternalErrorText = std::function<std::string()>;

class CommandRegistry {
public:
    class Module {
    public:
        // Attaches the handler of a command of the table; naming a command that is not in
        // the table, or one already attached, is a programming error and throws.
        void attach(std::string_view name, Handler handler);

    private:
        friend class CommandRegistry;
        Module(CommandRegistry& registry, std::shared_ptr<const InternalErrorText> internal_error)
            : registry_(&registry), internal_error_(std::move(internal_error)) {}
        CommandRegistry* registry_;
        std::shared_ptr<const InternalErrorText> internal_error_;
    };

    [[nodiscard]] Module module(InternalErrorText internal_error);

    // Runs the command the invocation names: a sync handler on this thread before
    // returning, an async one as a task on the app's runtime. Returns false, leaving the
    // invocation untouched and unsettled, when no routed command has that name.
    bool dispatch(Invocation&& invocation, const AppHandle& app) const;

    // The routed commands, in table order.
    [[nodiscard]] std::vector<CommandSpec> routed() const;

private:
    struct Entry {
        Handler handler;
        std::shared_ptr<const InternalErrorText> internal_error;
    };
    std::array<Entry, command_count> entries_;
};

// The framework's side of a call: dispatches it, and rejects a name that matches no
// routed command with "Command {name} not found".
void invoke(const CommandRegistry& commands, const AppHandle& app, Invocation invocation);

// Settles a call from a handler's reply: a value is written as compact JSON (a value that
// cannot be written rejects with the writer's message); a refusal rejects with its message in
// the active language as a JSON string, and with the code it carries.
void settle(AnswerChannel& answer, Reply reply);

}  // namespace zelvo::hub
