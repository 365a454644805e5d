// zelvo-invoke with commands of its own tests, served beside the command table. Built for
// the tests only; the zelvo-invoke of the tools never has them.
//
//   test_pick {"kind": "files"|"folders", "root": "/abs"}   async
//       shows a dialog through the shared picker (title "Choose test items", one filter
//       "Text (txt)", starting in root), issues the files app's handles for the chosen paths
//       inside root and answers {"labels": [...], "resolved": [what each handle resolves to]},
//       or the picker's text.
//   test_pick_one {"kind": "open"|"save"}   async
//       shows the dialog for one file on the blocking pool (filter "Text (txt)"; the save
//       dialog suggests "notes.txt") and answers the chosen path as text, {"url": TEXT} for an
//       entry without a path, null when cancelled, or the dialog's failure.
//   test_issue_backup_handle {"kind": "file"|"folder", "path": "/abs"}   sync: a handle of that
//       kind for the path, issued to the backup app in its state's handle store.
//   test_wait_gate {"gate": NAME}   async: answers NAME once the gate is open.
//   test_open_gate {"gate": NAME}   sync: opens the gate for good; answers null.
//   test_sleep {"ms": N}            async: answers N after N milliseconds.
//   test_inspect_desktop {}         async: the desktop state's new inventory as {revision,
//       monitors: [{key, label, primary, bounds, workArea, scalePercent}], windows: [{handle,
//       application, instanceOrdinal, monitor, manageable}]}, or the inspection's text.
//   test_move_window {"window": N, "rect": {...}}   async: where the window adapter says the
//       window landed, or its text.
//   test_clipboard_put {"text": T|null, "formats": {NAME: "bytes"|N}, "source": S|null}   async:
//       puts that content on the in-memory clipboard (a number N is its four bytes, little-endian;
//       each key is optional), waits until the running listeners have handled it, answers null.
//   test_clipboard_repeat {}   async: the last change announced again with the same sequence
//       number, handled as above.
//   test_clipboard_fail_start {"error": TEXT}   sync: the next listener start is refused by the
//       system with TEXT.
//   test_clipboard_written {}   async: once the running listeners have handled every change, the
//       texts our writes placed on the in-memory clipboard, in order.
//   test_clipboard_foreground {"process": S, "handle": N, "protection": S|null} | {}   sync: the
//       window in front for assisted paste ({} for none); answers null.
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "apps/backup/backup_state.hpp"
#include "apps/clipboard/clipboard_state.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/blocking.hpp"
#include "hub/dispatcher.hpp"
#include "hub/host.hpp"
#include "platform/linux/linux_environment.hpp"
#include "platform/sim/sim_clipboard.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"
#include "tools/zelvo-invoke/door.hpp"

namespace zelvo::invoke {
namespace {

using hub::Call;
using hub::Reply;

class Gates {
public:
    void open(const std::string& name) {
        std::scoped_lock lock(mutex_);
        open_.insert(name);
        opened_.notify_all();
    }
    void wait(const std::string& name) {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_.contains(name); });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    std::set<std::string> open_;
};

Gates& gates() {
    static Gates instance;
    return instance;
}

template <class T>
Reply failed(const T& error) {
    return std::unexpected(render(error.message()));
}

Reply pick(Call& call) {
    const auto kind = TRY(call.arg<std::string>("kind"));
    const std::filesystem::path root = TRY(call.arg<std::string>("root"));
    const bool folders = kind == "folders";
    const platform::LinuxEnvironment environment;
    hub::Host* host = call.app().host();
    const auto dialogs = host != nullptr ? host->dialogs() : nullptr;
    const platform::OpenDialogRequest request{
        .title = "Choose test items", .filters = {{"Text", {"txt"}}}, .starting_folder = root};
    auto paths = folders ? apps::pick_folders(call.app().runtime(), dialogs, request, environment)
                         : apps::pick_files(call.app().runtime(), dialogs, request, environment);
    if (!paths) return failed(paths.error());

    const auto store = TRY(call.state<apps::HandleStore>("handleStore"));
    const auto handle_kind = folders ? apps::HandleKind::Folder : apps::HandleKind::File;
    const std::array roots{root};
    auto items = apps::issue_picked_file_handles(*store, app_work::AppId::Files, handle_kind, roots, std::move(*paths),
                                                 environment);
    if (!items) return failed(items.error());
    json::Value resolved = json::Value::array();
    for (const auto& token : items->tokens) {
        auto target = store->resolve(token, app_work::AppId::Files, handle_kind);
        if (!target) return failed(target.error());
        resolved.push_back(std::get<std::filesystem::path>(*target).string());
    }
    json::Value answer = json::Value::object();
    answer["labels"] = items->labels;
    answer["resolved"] = std::move(resolved);
    return answer;
}

Reply pick_one(Call& call) {
    const auto kind = TRY(call.arg<std::string>("kind"));
    hub::Host* host = call.app().host();
    const auto dialogs = host != nullptr ? host->dialogs() : nullptr;
    if (!dialogs) return std::unexpected(std::string("no dialogs to show"));
    const platform::DialogFilter filter{"Text", {"txt"}};
    auto answer = TRY(hub::wait_on_blocking_pool(call.app(), [&] {
        return kind == "save" ? dialogs->save_file({.filter = filter, .suggested_name = "notes.txt"})
                              : dialogs->open_file({.filter = filter});
    }));
    if (!answer) return std::unexpected(std::move(answer).error());
    if (!answer->has_value()) return json::Value();
    if (const auto* url = std::get_if<platform::DialogUrl>(&**answer)) return json::Value{{"url", url->text}};
    return json::Value(std::get<std::filesystem::path>(**answer).string());
}

// A backup handle of the given kind for an absolute path, issued in the backup state's own
// store: no command of the app issues one for an archive or a destination by itself.
Reply issue_backup_handle(Call& call) {
    const auto kind = TRY(call.arg<std::string>("kind"));
    const std::filesystem::path path = TRY(call.arg<std::string>("path"));
    const auto state = TRY(call.state<apps::backup::BackupState>("state"));
    auto token = state->handles().issue(app_work::AppId::Backup,
                                        kind == "file" ? apps::HandleKind::File : apps::HandleKind::Folder, path,
                                        apps::handle_lifetime_ms);
    if (!token) return failed(token.error());
    return json::Value(*token);
}

Reply wait_gate(Call& call) {
    auto gate = TRY(call.arg<std::string>("gate"));
    gates().wait(gate);
    return json::Value(gate);
}

Reply open_gate(Call& call) {
    gates().open(TRY(call.arg<std::string>("gate")));
    return json::Value();
}

Reply sleep_for_ms(Call& call) {
    const auto ms = TRY(call.arg<std::uint32_t>("ms"));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return json::Value(ms);
}

Reply inspect_desktop(Call& call) {
    const auto state = TRY(call.state<desktop::DesktopState>("state"));
    auto inventory = state->inspect_windows(desktop::InspectTrigger::ExplicitAction);
    if (!inventory) return failed(inventory.error());
    json::Value monitors = json::Value::array();
    for (const auto& monitor : inventory->monitors) {
        monitors.push_back(
            {{"key", monitor.key},
             {"label", monitor.label},
             {"primary", monitor.primary},
             {"bounds", json::to_value(monitor.bounds)},
             {"workArea", json::to_value(monitor.work_area)},
             {"scalePercent", monitor.scale_observed ? json::Value(monitor.scale_percent) : json::Value()}});
    }
    json::Value windows = json::Value::array();
    for (const auto& window : inventory->windows) {
        windows.push_back({{"handle", window.handle},
                           {"application", window.application},
                           {"instanceOrdinal", window.instance_ordinal},
                           {"monitor", window.monitor},
                           {"manageable", !window.is_protected()}});
    }
    return json::Value{
        {"revision", inventory->revision}, {"monitors", std::move(monitors)}, {"windows", std::move(windows)}};
}

Reply move_window(Call& call) {
    const auto state = TRY(call.state<desktop::DesktopState>("state"));
    const auto window = TRY(call.arg<std::uint64_t>("window"));
    const auto rect = TRY(call.arg<desktop::Rect>("rect"));
    auto landed = state->window_adapter().set_window_rect(window, rect);
    if (!landed) return failed(landed.error());
    return json::to_value(*landed);
}

std::expected<std::shared_ptr<platform::SimClipboard>, std::string> sim_clipboard(Call& call) {
    const auto state = TRY(call.state<apps::clipboard::ClipboardState>("clipboard"));
    auto clipboard = std::dynamic_pointer_cast<platform::SimClipboard>(state->clipboard().reader);
    if (!clipboard) return std::unexpected(std::string("the clipboard is not the in-memory one"));
    return clipboard;
}

Reply handled(platform::SimClipboard& clipboard) {
    if (!clipboard.wait_until_handled()) return std::unexpected(std::string("the listeners did not handle the change"));
    return json::Value();
}

Reply clipboard_put(Call& call) {
    const auto clipboard = TRY(sim_clipboard(call));
    platform::SimClipboardContent content{
        .text = TRY(call.optional_arg<std::string>("text")),
        .source = TRY(call.optional_arg<std::string>("source")),
    };
    const json::Value formats = TRY(call.optional_arg<json::Value>("formats")).value_or(json::Value::object());
    for (const auto& [name, value] : formats.items()) {
        std::string bytes = value.is_string() ? value.get<std::string>() : std::string(4, '\0');
        if (value.is_number())
            for (std::size_t at = 0; at < 4; ++at)
                bytes[at] = static_cast<char>((value.get<std::uint32_t>() >> (8 * at)) & 0xFFU);
        content.formats.emplace(name, std::move(bytes));
    }
    clipboard->put(std::move(content));
    return handled(*clipboard);
}

Reply clipboard_repeat(Call& call) {
    const auto clipboard = TRY(sim_clipboard(call));
    clipboard->fire_change(false);
    return handled(*clipboard);
}

Reply clipboard_fail_start(Call& call) {
    const auto clipboard = TRY(sim_clipboard(call));
    clipboard->fail_next_start(platform::ClipboardFault{.kind = platform::ClipboardFault::Kind::ListenerRefused,
                                                        .system_text = TRY(call.arg<std::string>("error"))});
    return json::Value();
}

Reply clipboard_written(Call& call) {
    const auto clipboard = TRY(sim_clipboard(call));
    TRY(handled(*clipboard));
    return json::Value(clipboard->written());
}

Reply clipboard_foreground(Call& call) {
    const auto clipboard = TRY(sim_clipboard(call));
    const auto process = TRY(call.optional_arg<std::string>("process"));
    if (!process) {
        clipboard->set_foreground(std::nullopt);
        return json::Value();
    }
    clipboard->set_foreground(
        platform::ForegroundTarget{.process_name = *process,
                                   .protection = TRY(call.optional_arg<std::string>("protection")),
                                   .handle = TRY(call.arg<std::uint64_t>("handle"))});
    return json::Value();
}

void run_here(const hub::Handler& handler, hub::Invocation invocation, const hub::AppHandle& app) {
    Call call(invocation, app);
    hub::settle(invocation.answer, handler(call));
}

ExtraCommand sync_command(std::string_view name, hub::Handler handler) {
    return {name, [handler = std::move(handler)](hub::Invocation invocation, const hub::AppHandle& app) {
                run_here(handler, std::move(invocation), app);
            }};
}

ExtraCommand async_command(std::string_view name, hub::Handler handler) {
    return {name, [handler = std::move(handler)](hub::Invocation invocation, const hub::AppHandle& app) {
                app.runtime().spawn([handler, invocation = std::move(invocation), app]() mutable {
                    run_here(handler, std::move(invocation), app);
                });
            }};
}

}  // namespace
}  // namespace zelvo::invoke

int main(int argc, char** argv) {
    using namespace zelvo::invoke;
    const std::array commands{
        async_command("test_pick", pick),
        async_command("test_pick_one", pick_one),
        sync_command("test_issue_backup_handle", issue_backup_handle),
        async_command("test_wait_gate", wait_gate),
        sync_command("test_open_gate", open_gate),
        async_command("test_sleep", sleep_for_ms),
        async_command("test_inspect_desktop", inspect_desktop),
        async_command("test_move_window", move_window),
        async_command("test_clipboard_put", clipboard_put),
        async_command("test_clipboard_repeat", clipboard_repeat),
        sync_command("test_clipboard_fail_start", clipboard_fail_start),
        async_command("test_clipboard_written", clipboard_written),
        sync_command("test_clipboard_foreground", clipboard_foreground),
    };
    return door_main(argc, argv, commands);
}
