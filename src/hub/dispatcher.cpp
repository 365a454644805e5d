#include "hub/dispatcher.hpp"

#include <exception>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zelvo::hub {
namespace {

Reply run_handler(const Handler& handler, Call& call, const InternalErrorText& internal_error) {
    try {
        return handler(call);
    } catch (...) {
        return std::unexpected(internal_error());
    }
}

void run_call(const Handler& handler, const InternalErrorText& internal_error, Invocation& invocation,
              const AppHandle& app) {
    Call call(invocation, app);
    settle(invocation.answer, run_handler(handler, call, internal_error));
}

}  // namespace

bool Call::is_null(const json::Value& value) { return value.is_null(); }

std::expected<const json::Value*, std::string> Call::find_member(std::string_view key) const {
    const auto* body = std::get_if<std::shared_ptr<const json::Value>>(&invocation_->body);
    if (body == nullptr) {
        return std::unexpected(invalid_args(
            key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command(),
                             key)));
    }
    const json::Value& arguments = **body;
    if (!arguments.is_object()) return nullptr;
    const auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

std::string Call::invalid_args(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command(), reason);
}

std::string Call::missing_key_reason(std::string_view key) const {
    return fmt::format("command {} missing required key {}", command(), key);
}

std::string Call::missing_state(std::string_view key) const {
    return fmt::format("state `{}` needed by command `{}` is not registered", key, command());
}

CommandRegistry::Module CommandRegistry::module(InternalErrorText internal_error) {
    return Module(*this, std::make_shared<const InternalErrorText>(std::move(internal_error)));
}

void CommandRegistry::Module::attach(std::string_view name, Handler handler) {
    const auto index = find_command(name);
    if (!index) throw std::invalid_argument(fmt::format("no command named {} in the table", name));
    Entry& entry = registry_->entries_[*index];
    if (entry.handler) throw std::invalid_argument(fmt::format("command {} is attached twice", name));
    entry = Entry{std::move(handler), internal_error_};
}

bool CommandRegistry::dispatch(Invocation&& invocation, const AppHandle& app) const {
    const auto index = find_command(invocation.command);
    if (!index || !entries_[*index].handler) return false;
    const Entry& entry = entries_[*index];
    if (command_table()[*index].mode == CommandMode::Sync) {
        Invocation owned = std::move(invocation);
        run_call(entry.handler, *entry.internal_error, owned, app);
        return true;
    }
    app.runtime().spawn([handler = entry.handler, internal_error = entry.internal_error, owned = std::move(invocation),
                         app]() mutable { run_call(handler, *internal_error, owned, app); });
    return true;
}

std::vector<CommandSpec> CommandRegistry::routed() const {
    std::vector<CommandSpec> result;
    const auto table = command_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (entries_[i].handler) result.push_back(table[i]);
    }
    return result;
}

void invoke(const CommandRegistry& commands, const AppHandle& app, Invocation invocation) {
    if (commands.dispatch(std::move(invocation), app)) return;
    const std::string text = fmt::format("Command {} not found", invocation.command);
    invocation.answer.settle(Settlement{false, json::write_lossy(json::Value(text))});
}

void settle(AnswerChannel& answer, Reply reply) {
    if (!reply) {
        const Refusal& refusal = reply.error();
        answer.settle(Settlement{false, json::write_lossy(json::Value(refusal.text())), refusal.code()});
        return;
    }
    if (auto* bytes = std::get_if<Bytes>(&*reply)) {
        answer.settle(Settlement{true, std::move(*bytes)});
        return;
    }
    auto* written = std::get_if<WrittenJson>(&*reply);
    auto text = written != nullptr ? std::move(written->text) : json::write_compact(std::get<json::Value>(*reply));
    if (!text) {
        answer.settle(Settlement{false, json::write_lossy(json::Value(text.error()))});
        return;
    }
    answer.settle(Settlement{true, std::move(*text)});
}

}  // namespace zelvo::hub
