// The door puts a desktop scenario on the simulated display and windows (--desktop); its
// presses reach the simulated hotkeys through the module descriptors; the hub runs on the
// in-memory clipboard. It takes the simulated back-ends as ports (platform/simulated_ports.hpp).
#include "door.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/threads.hpp"
#include "line_reader.hpp"
#include "platform/environment.hpp"
#include "platform/process_memory.hpp"
#include "platform/signals.hpp"
#include "platform/simulated_ports.hpp"
#include "scripted_dialogs.hpp"
#include "services/i18n/i18n.hpp"
#include "services/lifecycle/lifecycle.hpp"
#include "shell/assembly.hpp"
#include "shell/headless_host.hpp"
#include "shell/module_list.hpp"

namespace zelvo::invoke {
namespace {

using json::Value;

constexpr std::string_view usage =
    "usage: zelvo-invoke --data DIR [--desktop SCENARIO.json | --sim-browser] | zelvo-invoke --commands\n";

// The room for request lines kept from one to the next.
constexpr std::size_t kept_line_bytes = 1 << 20;

std::string json_text(const Value& value) { return zelvo::json::write_lossy(value); }

// Lines to stdout, whole, one at a time, from any thread.
class Output final : public hub::EventSink {
public:
    void line(std::string_view text) { line({text}); }

    // One line written from its pieces in turn, so that a piece of many megabytes (a document's
    // answer) is not copied into a line first.
    void line(std::initializer_list<std::string_view> pieces) {
        std::scoped_lock lock(mutex_);
        for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void emit(std::string_view event, const Value& payload) override {
        Value message = Value::object();
        message["event"] = event;
        message["payload"] = payload;
        line(json_text(message));
    }

private:
    std::mutex mutex_;
};

// `id` is the call's ID as JSON text, empty for an untagged call.
std::string id_prefix(std::string_view id) { return id.empty() ? "{" : fmt::format("{{\"id\":{},", id); }

// Writes the answer line of a settlement: the answer's text is written as it stands.
void write_settlement(Output& output, const hub::Settlement& settlement, std::string_view id = {}) {
    const auto* text = std::get_if<std::string>(&settlement.body);
    const std::string bytes = text != nullptr ? std::string() : Value(std::get<hub::Bytes>(settlement.body)).dump();
    const std::string prefix = id_prefix(id) + (settlement.ok ? "\"ok\":" : "\"err\":");
    output.line({prefix, text != nullptr ? std::string_view(*text) : std::string_view(bytes), "}"});
}

std::string error_line(std::string_view text, std::string_view id = {}) {
    return id_prefix(id) + "\"err\":" + json_text(Value(text)) + "}";
}

// The command and arguments of a call line, moved out of it.
struct CallRequest {
    std::string command;
    Value args;
};

std::optional<CallRequest> read_call(Value& request) {
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) return std::nullopt;
    CallRequest call{cmd->get<std::string>(), Value::object()};
    if (const auto args = request.find("args"); args != request.end()) call.args = std::move(*args);
    return call;
}

hub::Invocation make_invocation(CallRequest call, hub::AnswerChannel::Sink answer) {
    return hub::Invocation{std::move(call.command), std::make_shared<const Value>(std::move(call.args)),
                           hub::CallOrigin{}, hub::AnswerChannel(std::move(answer))};
}

// The tagged calls that have not settled yet, by their ID as JSON text.
class Outstanding {
public:
    // False when the ID is already running.
    bool begin(const std::string& id) {
        std::scoped_lock lock(mutex_);
        return ids_.insert(id).second;
    }
    void finish(const std::string& id) {
        std::scoped_lock lock(mutex_);
        ids_.erase(id);
        settled_.notify_all();
    }
    void wait_until_none() {
        std::unique_lock lock(mutex_);
        settled_.wait(lock, [this] { return ids_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable settled_;
    std::set<std::string> ids_;
};

// A user's press on the simulated global hotkeys, through the module that holds hotkeys.
std::expected<bool, std::string> press_hotkey(platform::GlobalHotkeys* hotkeys, const Value& press) {
    for (const hub::ModuleDescriptor* module : shell::modules_in_startup_order())
        if (module->press_test_hotkey != nullptr) return module->press_test_hotkey(hotkeys, press);
    return std::unexpected(std::string("no module holds global hotkeys"));
}

// Reads the request lines and feeds them to the host as a page would.
class Door {
public:
    Door(shell::HeadlessHost& host, Output& output, ScriptedDialogs& dialogs, const shell::Assembly& assembly,
         std::span<const ExtraCommand> extra, std::shared_ptr<platform::GlobalHotkeys> hotkeys)
        : host_(host),
          output_(output),
          dialogs_(dialogs),
          assembly_(assembly),
          extra_(extra),
          hotkeys_(std::move(hotkeys)) {}

    // Answers every line of stdin, waits for the calls still running, then ends the loop.
    void serve_input() {
        LineReader reader(STDIN_FILENO, hub::max_message_bytes);
        std::string line;
        for (LineReader::Next next; (next = reader.next(line)) != LineReader::Next::End;) {
            if (next == LineReader::Next::TooLong)
                output_.line(error_line(
                    fmt::format("invalid request line: longer than {} bytes; skipped", hub::max_message_bytes)));
            else if (line.find_first_not_of(" \t\r") != std::string::npos) answer(line);
            // A request of many megabytes (a document saved) is not held until the next one.
            if (line.capacity() > kept_line_bytes) std::string().swap(line);
        }
        outstanding_.wait_until_none();
        host_.request_exit(0);
    }

private:
    void answer(const std::string& line) {
        auto document = json::parse(line, hub::message_parse_limits);
        if (!document) {
            output_.line(error_line("invalid request line: " + document.error().text()));
            return;
        }
        Value request = std::move(*document).take_value();
        if (request.is_object() && request.contains("dialog")) queue_dialog(request["dialog"]);
        else if (request.is_object() && request.contains("press")) press(request["press"]);
        else if (request.is_object() && request.contains("id")) call_tagged(request["id"], request);
        else call_untagged(request);
    }

    void queue_dialog(const Value& value) {
        auto answer = read_dialog_answer(value);
        if (!answer) {
            output_.line(error_line(answer.error()));
            return;
        }
        dialogs_.queue(std::move(*answer));
        output_.line("{\"ok\":null}");
    }

    void press(const Value& value) {
        const auto taken = press_hotkey(hotkeys_.get(), value);
        if (!taken) {
            output_.line(
                error_line("invalid request line: expected {\"press\": {\"modifiers\": [...], \"key\": KEY}} "
                           "on the simulated hotkeys"));
            return;
        }
        output_.line(*taken ? "{\"ok\":true}" : "{\"ok\":false}");
    }

    void call_tagged(const Value& id, Value& request) {
        if (!id.is_string() && !id.is_number_unsigned()) {
            output_.line(error_line("invalid request line: the id must be a string or a non-negative integer"));
            return;
        }
        std::string key = json_text(id);
        auto call = read_call(request);
        if (!call) {
            output_.line(
                error_line("invalid request line: expected {\"id\": ID, \"cmd\": NAME, \"args\": {...}}", key));
            return;
        }
        if (!outstanding_.begin(key)) {
            output_.line(error_line(fmt::format("id {} belongs to a call that has not settled yet", key), key));
            return;
        }
        dispatch(make_invocation(std::move(*call), [this, key = std::move(key)](hub::Settlement settlement) {
            write_settlement(output_, settlement, key);
            outstanding_.finish(key);
        }));
    }

    void call_untagged(Value& request) {
        auto call = request.is_object() ? read_call(request) : std::nullopt;
        if (!call) {
            output_.line(error_line("invalid request line: expected {\"cmd\": NAME, \"args\": {...}}"));
            return;
        }
        outstanding_.wait_until_none();
        std::promise<hub::Settlement> answered;
        auto settled = answered.get_future();
        dispatch(make_invocation(
            std::move(*call), [&answered](hub::Settlement settlement) { answered.set_value(std::move(settlement)); }));
        write_settlement(output_, settled.get());
    }

    void dispatch(hub::Invocation invocation) {
        const auto extra = std::ranges::find(extra_, std::string_view(invocation.command), &ExtraCommand::name);
        if (extra == extra_.end()) {
            host_.call(std::move(invocation));
            return;
        }
        host_.run_on_main([this, command = &*extra, invocation = std::move(invocation)] mutable {
            command->run(std::move(invocation), assembly_.hub()->app());
        });
    }

    shell::HeadlessHost& host_;
    Output& output_;
    ScriptedDialogs& dialogs_;
    const shell::Assembly& assembly_;
    std::span<const ExtraCommand> extra_;
    std::shared_ptr<platform::GlobalHotkeys> hotkeys_;
    Outstanding outstanding_;
};

// The platform's ports, with the display and the desktop's windows of the scenario when one is
// named. A scenario's display model is the file ZELVO_DISPLAY_STATE names, else
// <data>/display.json: never the machine-wide one of the user's state folder.
std::expected<platform::Ports, std::string> ports_for(const std::filesystem::path& data_folder,
                                                      const std::optional<std::filesystem::path>& scenario) {
    platform::Ports ports = platform::make_platform();
    if (!scenario) return ports;
    const std::optional<std::string> named = ports.environment->get("ZELVO_DISPLAY_STATE");
    const std::filesystem::path display_file =
        named && !named->empty() ? std::filesystem::path(*named) : data_folder / "display.json";
    if (auto used = platform::use_desktop_scenario(ports, *scenario, display_file); !used)
        return std::unexpected(std::move(used).error());
    return ports;
}

// Ends the process from here (as zelvo does): the reader may still wait on its input.
// The browser's tabs on the simulated page engine, whose web views go live at once (the test
// tree's door only; elsewhere the option is refused).
bool use_sim_browser([[maybe_unused]] shell::HeadlessHost& host) {
#ifdef ZELVO_INVOKE_SIM_BROWSER
    host.use_browser_surface(platform::make_simulated_browser_surface);
    return true;
#else
    return false;
#endif
}

[[noreturn]] void serve(std::vector<std::string> arguments, const std::string& data_folder,
                        const std::optional<std::filesystem::path>& scenario, std::span<const ExtraCommand> extra,
                        bool sim_browser = false) {
    platform::ignore_sigpipe();
    platform::return_freed_memory_promptly();
    // As the hub does: what the modules word while they start is translated too.
    i18n::install_backend_translator();
    auto ports = ports_for(data_folder, scenario);
    if (!ports) {
        std::fprintf(stderr, "the desktop scenario: %s\n", ports.error().c_str());
        lifecycle::end_process(101);
    }
    Output output;
    const auto dialogs = std::make_shared<ScriptedDialogs>();
    ports->dialogs = dialogs;
    ports->clipboard = platform::make_in_memory_clipboard();
    shell::HeadlessHost host(&output, ports->dialogs);
    if (sim_browser && !use_sim_browser(host)) {
        std::fputs("--sim-browser is only in the test build\n", stderr);
        lifecycle::end_process(2);
    }
    shell::RunOptions options{data_folder, std::move(arguments)};
    auto hotkeys = ports->hotkeys;
    options.ports = std::move(*ports);
    shell::Assembly assembly(host, std::move(options));
    Door door(host, output, *dialogs, assembly, extra, std::move(hotkeys));
    start_named_thread("invoke", "reader", [&door] { door.serve_input(); }).detach();
    lifecycle::end_process(assembly.run());
}

int list_commands() {
    hub::CommandRegistry commands;
    shell::attach_all_commands(commands);
    for (const auto& command : commands.routed())
        std::printf("%.*s %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                    static_cast<int>(hub::mode_name(command.mode).size()), hub::mode_name(command.mode).data());
    return 0;
}

}  // namespace

int door_main(int argc, char** argv, std::span<const ExtraCommand> extra) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && first == "--commands") return list_commands();
    if (argc == 3 && first == "--data")
        serve(std::vector<std::string>(argv, argv + argc), argv[2], std::nullopt, extra);
    if (argc == 4 && first == "--data" && std::string_view(argv[3]) == "--sim-browser")
        serve(std::vector<std::string>(argv, argv + argc), argv[2], std::nullopt, extra, true);
    if (argc == 5 && first == "--data" && std::string_view(argv[3]) == "--desktop")
        serve(std::vector<std::string>(argv, argv + argc), argv[2], std::filesystem::path(argv[4]), extra);
    std::fputs(usage.data(), stderr);
    return 2;
}

}  // namespace zelvo::invoke
