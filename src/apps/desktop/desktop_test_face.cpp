// layering: test face. The simulated desktop and hotkeys a test scripts: zelvo-invoke's presses
// (through the desktop descriptor) and the test tree's zelvo reach them through this file.
#include "apps/desktop/desktop_test_face.hpp"

#include <memory>
#include <utility>

#include "apps/desktop/hotkey_thread.hpp"
#include "apps/desktop/shortcut_bindings.hpp"
#include "core/json_read.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_display.hpp"
#include "platform/sim/sim_hotkeys.hpp"
#ifdef ZELVO_DESKTOP_TEST_FACE
#include <filesystem>
#include <fstream>

#include "core/logging.hpp"
#include "core/threads.hpp"
#include "platform/environment.hpp"
#endif

namespace zelvo::desktop {

namespace {

// Reads the JSON as a combination, then turns its modifiers and key into the pair
// SimHotkeys::press takes. The two kinds of no stay apart: an error means the value could not be
// read, while false means it was read and pressed but no hotkey took it.
std::expected<bool, std::string> press_on(platform::SimHotkeys& hotkeys, const json::Value& combination) {
    auto read = json::read<desktop::Combination>(combination);
    if (!read) return std::unexpected(read.error().text());
    return hotkeys.press({desktop::hotkey_modifier_flags(*read), desktop::virtual_key(read->key)});
}

}  // namespace

std::expected<bool, std::string> press_simulated_hotkey(platform::GlobalHotkeys* hotkeys,
                                                        const json::Value& combination) {
    // The cast also yields null for a null `hotkeys`, so a missing port gets the same error as a
    // real implementation.
    auto* simulated = dynamic_cast<platform::SimHotkeys*>(hotkeys);
    if (simulated == nullptr) return std::unexpected(std::string("the global hotkeys are not the simulated ones"));
    return press_on(*simulated, combination);
}

#ifdef ZELVO_DESKTOP_TEST_FACE
namespace {

// Logs the result instead of returning it, since the serving thread has nobody to answer. A bad
// line costs only itself: the next one is still read.
void press(platform::SimHotkeys& hotkeys, std::string_view line) {
    auto document = json::parse(line);
    auto taken =
        document ? press_on(hotkeys, std::move(*document).take_value()) : std::unexpected(document.error().text());
    if (!taken) {
        log_warn("a simulated press that is no combination: {}", taken.error());
        return;
    }
    log_info("simulated press {}: {}", line, *taken ? "taken" : "held by no hotkey of this hub");
}

// Each writer of the FIFO in turn, until it cannot be opened any more.
void serve_presses(const std::filesystem::path& fifo, platform::SimHotkeys& hotkeys) {
    for (;;) {
        // Opening a FIFO for reading waits until a writer opens it. The inner loop ends when the
        // last writer closes, and the next turn waits for another.
        std::ifstream presses(fifo);
        if (!presses) {
            log_warn("the simulated presses stop: {} cannot be opened", fifo.string());
            return;
        }
        for (std::string line; std::getline(presses, line);)
            if (!line.empty()) press(hotkeys, line);
    }
}

std::expected<void, std::string> use_scenario(platform::Ports& ports, const std::filesystem::path& scenario) {
    const auto display = std::dynamic_pointer_cast<platform::SimDisplay>(ports.display);
    if (!display) return std::unexpected("the display is not the simulated one");
    auto desktop = platform::load_desktop_scenario(scenario, display->file());
    if (!desktop) return std::unexpected(std::move(desktop).error());
    // Reached only after the cast and the load have succeeded, so a failure leaves `ports.windows`
    // as it was.
    ports.windows = std::make_shared<platform::SimDesktop>(ports.display, std::move(*desktop));
    return {};
}

std::expected<void, std::string> serve_presses_from(platform::Ports& ports, const std::filesystem::path& fifo) {
    auto hotkeys = std::dynamic_pointer_cast<platform::SimHotkeys>(ports.hotkeys);
    if (!hotkeys) return std::unexpected("the global hotkeys are not the simulated ones");
    std::error_code error;
    // A regular file must be refused: it would reach its end at once and be reopened, repeating
    // its presses without end. The `error` overload makes a missing path a plain false instead of
    // an exception.
    if (!std::filesystem::is_fifo(fifo, error)) return std::unexpected(fifo.string() + " is not a FIFO");
    // The detached thread outlives this call, so it owns a copy of the path and a share of the
    // hotkeys and keeps no reference to `ports`.
    start_named_thread("desktop", "sim-presses", [fifo, hotkeys = std::move(hotkeys)] {
        serve_presses(fifo, *hotkeys);
    }).detach();
    return {};
}

}  // namespace

std::expected<void, std::string> apply_desktop_test_face(platform::Ports& ports) {
    const auto named = [&ports](std::string_view variable) {
        return ports.environment->get(variable).value_or(std::string());
    };
    // An unset variable and an empty one both mean not given. The scenario goes first, so when it
    // fails no thread has been started.
    if (const std::string scenario = named("ZELVO_SIM_DESKTOP"); !scenario.empty())
        if (auto used = use_scenario(ports, scenario); !used) return used;
    if (const std::string fifo = named("ZELVO_SIM_HOTKEY_PRESSES"); !fifo.empty())
        if (auto serving = serve_presses_from(ports, fifo); !serving) return serving;
    return {};
}
#else
std::expected<void, std::string> apply_desktop_test_face(platform::Ports&) { return {}; }
#endif

}  // namespace zelvo::desktop
