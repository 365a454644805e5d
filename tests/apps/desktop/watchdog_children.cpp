/*
 * Turns the test program into another process when an environment variable asks for it: a watchdog
 * child that goes wrong at a chosen point, or a process that arms a watchdog, changes the display
 * and waits. Both entry points look at their variable first and return when it is unset; when it
 * is set, they end the process themselves. Exit codes from 80 up tell which preparation step
 * failed, while 3 and 7 are part of the misbehaviour played.
 */
#include "apps/desktop/watchdog_children.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "apps/desktop/display_config_adapter.hpp"
#include "apps/desktop/watchdog_process.hpp"
#include "apps/desktop/watchdog_protocol.hpp"
#include "apps/desktop/watchdog_supervisor.hpp"
#include "core/encoding.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "platform/sim/sim_display.hpp"

namespace zelvo::desktop::child_roles {
namespace {

// Leaves through _Exit, so no destructor runs. The arming process relies on this: destroying its
// armed supervisor would revert the display.
[[noreturn]] void end(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

[[noreturn]] void linger_then_end() {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    end(0);
}

// Writes straight to the descriptor, past the stdio buffers, so the bytes are in the pipe before
// the process sleeps or is killed.
void write_out(std::string_view bytes) { (void)!::write(STDOUT_FILENO, bytes.data(), bytes.size()); }

// What a real watchdog does up to its readiness, without any of its checks.
void answer_readiness() {
    const auto key = decode_hex(std::getenv(watchdog_key_variable));
    std::string line;
    if (!key || !std::getline(std::cin, line)) end(90);
    const WatchdogKey view(key->data(), watchdog_key_size);
    const auto hello = read_hello_line(line, view);
    if (!hello) end(91);
    // Echoes the request id and nonce of the hello, by which the parent matches readiness to its
    // session.
    write_out(
        write_line(ProcessReady{watchdog_protocol_version, hello->request_id, hello->client_nonce}, view).value());
}

}  // namespace

void play_bad_child_if_asked() {
    const char* mode_text = std::getenv(bad_child_variable);
    if (mode_text == nullptr) return;
    const std::string_view mode(mode_text);
    if (mode == "junk-before-readiness") {
        write_out("starting up\n");
        linger_then_end();
    }
    if (mode == "junk-then-watchdog") {
        write_out("starting up\n");
        end(watchdog_process_main());
    }
    if (mode == "exit-before-readiness") end(7);
    if (mode == "silent") linger_then_end();
    if (mode == "report-then-exit-3") {
        (void)watchdog_process_main();
        end(3);
    }
    if (mode == "report-then-linger") {
        (void)watchdog_process_main();
        linger_then_end();
    }
    // The modes from here on arm successfully first. A mode name that matches nothing also ends up
    // here and plays the silent child.
    answer_readiness();
    if (mode == "ready-then-exit") end(0);
    if (mode == "ready-then-killed") std::raise(SIGKILL);
    if (mode == "ready-then-junk") write_out("still here\n");
    linger_then_end();  // "ready-then-silent", and the junk's wait to be killed
}

void run_arming_process_if_asked() {
    const char* file = std::getenv(arming_display_variable);
    if (file == nullptr) return;
    auto display = std::make_shared<platform::SimDisplay>(file);
    WindowsDisplayConfigAdapter adapter(display);
    const auto previous = adapter.query_topology();
    if (!previous) end(80);
    ProcessWatchdogSupervisor supervisor(std::make_shared<platform::LinuxProcessLauncher>(),
                                         hub_launch_configuration(display->restore_target()));
    if (auto armed = supervisor.arm(WatchdogHello{.previous = *previous}); !armed) {
        std::fprintf(stderr, "%s\n", armed.error().c_str());
        end(81);
    }
    // The risky change: the last screen to 1280 x 720 at 60 Hz.
    Topology changed = *previous;
    if (changed.modes.empty()) end(82);
    changed.modes.back() = DisplayMode{changed.modes.back().monitor, 1280, 720, 60000, 0};
    if (!adapter.apply_topology(changed)) end(83);
    // Written after the change is applied, so whoever reads the line can check the new mode at
    // once.
    write_out("armed\n");
    linger_then_end();
}

}  // namespace zelvo::desktop::child_roles
