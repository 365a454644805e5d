// zelvo-invoke: the headless door to the hub's command surface.
//
//   zelvo-invoke --data DIR   runs the hub on DIR as its data folder on a headless host (its
//                             window "main" open, its set-up step run), then reads one JSON
//                             object per line from stdin, {"cmd": NAME, "args": {...}}, and
//                             writes one line per call, {"ok": VALUE} or {"err": VALUE},
//                             waiting for each answer before reading the next line. Events
//                             the hub emits meanwhile come as {"event": NAME, "payload": VALUE}.
//                             At the end of the input the loop ends as after a quit (exit 0);
//                             a start-up failure exits 101, as zelvo does.
//   zelvo-invoke --commands   prints the routed commands, one per line with its mode.
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_lifecycle.hpp"
#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/threads.hpp"
#include "platform/signals.hpp"
#include "shell/assembly.hpp"
#include "shell/headless_host.hpp"

namespace {

using zelvo::json::Value;
namespace shell = zelvo::shell;

constexpr std::string_view usage = "usage: zelvo-invoke --data DIR | zelvo-invoke --commands\n";

// Lines to stdout, whole, from any thread.
class Output final : public shell::EventSink {
public:
    void line(const std::string& text) {
        std::scoped_lock lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void emit(std::string_view event, const Value& payload) override {
        Value message = Value::object();
        message["event"] = event;
        message["payload"] = payload;
        line(zelvo::json::write_lossy(message));
    }

private:
    std::mutex mutex_;
};

std::string settlement_line(const shell::Settlement& settlement) {
    std::string body;
    if (const auto* text = std::get_if<std::string>(&settlement.body)) {
        body = *text;
    } else {
        body = Value(std::get<shell::Bytes>(settlement.body)).dump();
    }
    return std::string(settlement.ok ? "{\"ok\":" : "{\"err\":") + body + "}";
}

std::string error_line(std::string_view text) {
    Value message = Value::object();
    message["err"] = text;
    return zelvo::json::write_lossy(message);
}

// Reads one request line; the answer is the error line to print when it is malformed.
std::expected<shell::Invocation, std::string> read_request(const std::string& line,
                                                           std::promise<shell::Settlement>& answered) {
    auto document = zelvo::json::parse(line);
    if (!document) return std::unexpected("invalid request line: " + document.error().text());
    const Value& request = document->value();
    const auto cmd = request.is_object() ? request.find("cmd") : request.end();
    if (cmd == request.end() || !cmd->is_string())
        return std::unexpected(std::string("invalid request line: expected {\"cmd\": NAME, \"args\": {...}}"));
    const auto args = request.find("args");
    auto body = std::make_shared<const Value>(args != request.end() ? *args : Value::object());
    return shell::Invocation{cmd->get<std::string>(), std::move(body), shell::CallOrigin{},
                             shell::AnswerChannel([&answered](shell::Settlement s) { answered.set_value(std::move(s)); })};
}

// Feeds the request lines to the host as a page would, one at a time, and ends the loop at
// the end of the input.
void read_requests(shell::HeadlessHost& host, Output& output) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::promise<shell::Settlement> answered;
        auto invocation = read_request(line, answered);
        if (!invocation) {
            output.line(error_line(invocation.error()));
            continue;
        }
        auto settled = answered.get_future();
        host.call(std::move(*invocation));
        output.line(settlement_line(settled.get()));
    }
    host.request_exit(0);
}

// Ends the process from here (as zelvo does): the reader may still wait on its input.
[[noreturn]] void serve(std::vector<std::string> arguments, const std::string& data_folder) {
    zelvo::platform::ignore_sigpipe();
    Output output;
    shell::HeadlessHost host(&output);
    zelvo::start_named_thread("invoke", "reader", [&host, &output] { read_requests(host, output); }).detach();
    shell::Assembly assembly(host, shell::RunOptions{data_folder, std::move(arguments)});
    zelvo::end_process(assembly.run());
}

int list_commands() {
    shell::CommandRegistry commands;
    shell::register_all_commands(commands);
    for (const auto& command : commands.routed())
        std::printf("%.*s %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                    static_cast<int>(shell::mode_name(command.mode).size()), shell::mode_name(command.mode).data());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && first == "--commands") return list_commands();
    if (argc == 3 && first == "--data") serve(std::vector<std::string>(argv, argv + argc), argv[2]);
    std::fputs(usage.data(), stderr);
    return 2;
}
