// The windowed hub's memory, hub and WebKit processes together: zelvo on a display of its own,
// measured once its modules show, and again after every tool's page was opened once (each
// tool chosen into the sidebar, then opened in its tab) and the settings. A program, not a
// test: it prints the proportional set size (PSS) and the resident size (RSS) of zelvo and of
// every process under it, by program name, and their sums.
//
// The driven zelvo is the test tree's (automation is built only there), whose own figures
// carry the sanitizers' shadow memory; the WebKit processes are the system's in any build, and
// draw without compositing as the undriven hub's do. Given
// a program path, the same is measured for that program after its start, undriven (a release
// build, whose figures are the hub's real ones). With --browser-tabs it measures the browser's
// tabs instead: local pages that python's http.server serves on 127.0.0.1, opened one a tab as
// a person does, after 1, 5 and 13 tabs, and again once the tabs not shown have been hidden
// longer than a tab view keeps its web process. With --module-tabs it walks the first pages as
// a person meets them (home, the settings, then eight tools' pages each opened from home in a
// tab of its own, with what each asks for on its first look), and measures again once WebKit
// has trimmed what the hidden pages no longer hold; given a zelvo built
// with automation but without the sanitizers (a release tree configured with
// ZELVO_WEBVIEW_AUTOMATION=ON), it drives that one, whose own figures are the hub's real ones.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "webview/browser_steps.hpp"
#include "webview/driven_zelvo.hpp"
#include "webview/webkit_surface.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo::testing;
using namespace std::chrono_literals;

struct Footprint {
    std::uint64_t pss_kib = 0;
    std::uint64_t anon_kib = 0;  // the PSS of what the process holds itself, not of the files it maps
    std::uint64_t rss_kib = 0;
    int processes = 0;
};

std::string first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The parent of a process, from the field after the name in /proc/<pid>/stat.
pid_t parent_of(pid_t pid) {
    const std::string stat = first_line(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream rest(stat.substr(name_end + 2));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

std::vector<pid_t> process_and_descendants(pid_t root) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        parents[std::stoi(name)] = parent_of(std::stoi(name));
    }
    std::vector<pid_t> found{root};
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == found[i]) found.push_back(pid);
    return found;
}

// "Pss:" and "Rss:" of /proc/<pid>/smaps_rollup, in KiB.
void add_rollup(pid_t pid, Footprint& into) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "smaps_rollup");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    bool read_any = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (!(fields >> key >> kib >> unit)) continue;
        if (key == "Pss:") into.pss_kib += kib, read_any = true;
        if (key == "Pss_Anon:") into.anon_kib += kib;
        if (key == "Rss:") into.rss_kib += kib;
    }
    if (read_any) ++into.processes;
}

// Files mapped count as far as they are in memory and split between the processes mapping them,
// both of which other programs change: the anonymous part is what the processes hold themselves.
void print_row(const std::string& name, const Footprint& footprint) {
    const auto mb = [](std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; };
    std::printf("  %-24s %3d  PSS %7.1f MB (anonymous %7.1f MB)  RSS %7.1f MB\n", name.c_str(), footprint.processes,
                mb(footprint.pss_kib), mb(footprint.anon_kib), mb(footprint.rss_kib));
}

void print_footprint(const std::string& moment, pid_t root) {
    std::map<std::string, Footprint> by_program;
    Footprint total;
    for (const pid_t pid : process_and_descendants(root)) {
        const std::string name = first_line(fs::path("/proc") / std::to_string(pid) / "comm");
        add_rollup(pid, by_program[name]);
        add_rollup(pid, total);
    }
    std::printf("%s\n", moment.c_str());
    for (const auto& [name, footprint] : by_program)
        if (footprint.processes > 0) print_row(name, footprint);
    print_row("all", total);
    std::fflush(stdout);
}

// Memory settles after the last page work: give it the same time at each moment.
void settle() { std::this_thread::sleep_for(10s); }

// The web processes under the hub: its own page's and one for each tab view that has one.
int web_processes(pid_t root) {
    const auto processes = process_and_descendants(root);
    return static_cast<int>(std::ranges::count_if(processes, [](pid_t pid) {
        return first_line(fs::path("/proc") / std::to_string(pid) / "comm") == "WebKitWebProces";
    }));
}

constexpr std::string_view modules_shown = R"(
    await waitFor(() => document.querySelectorAll('[data-module-id], [data-onboarding-step]').length > 0);
    const skip = $('[data-onboarding="skip"]');
    if (skip) {
      skip.click();
      await waitFor(() => !$('[data-onboarding-step]'));
    }
    return document.querySelectorAll('[data-sidebar-module]').length;)";

// Every tool into the sidebar through the tool chooser; answers the sidebar's tools.
constexpr std::string_view every_tool_chosen = R"(
    $('[data-sidebar="choose-tools"]').click();
    await waitFor(() => $('.choose-tools [data-tool]'));
    for (const tool of [...document.querySelectorAll('.choose-tools [data-tool]')]) {
      if ($(`.sidebar [data-sidebar-module="${tool.dataset.tool}"]`)) continue;
      tool.click();
      await waitFor(() => $(`.sidebar [data-sidebar-module="${tool.dataset.tool}"]`));
    }
    return [...document.querySelectorAll('[data-sidebar-module]')].map((item) => item.dataset.sidebarModule);)";

// One tool's page opened in its tab and shown.
std::string page_opened(const std::string& id) {
    std::string body = R"(
    $('[data-sidebar-module="ID"]').click();
    await waitFor(() => $('[data-tab-panel="ID"] [data-rendered="true"]'), 50000);
    return true;)";
    for (auto at = body.find("ID"); at != std::string::npos; at = body.find("ID", at + id.size()))
        body.replace(at, 2, id);
    return page_steps(body);
}

constexpr std::string_view settings_opened = R"(
    $('[data-sidebar="settings"]').click();
    await waitFor(() => $('#settings-theme'));
    return true;)";

int measure_driven() {
    auto display = XvfbDisplay::start();
    if (!display) return std::fprintf(stderr, "%s\n", display.error().c_str()), 1;
    HubHome home;
    // A driven hub composites its pages, for the WebDriver screenshots; an undriven one does not.
    // The measure takes no screenshot, so it draws as the undriven hub does.
    auto run = DrivenZelvo::start(*display, home, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}});
    if (!run) return std::fprintf(stderr, "%s\n", run.error().c_str()), 1;
    const Json shown = run->run_script(page_steps(modules_shown), home);
    if (!shown.is_number()) return std::fprintf(stderr, "%s\n", shown.dump().c_str()), 1;
    settle();
    print_footprint("driven zelvo, after start", run->zelvo.pid());
    const Json tools = run->run_script(page_steps(every_tool_chosen), home);
    if (!tools.is_array()) return std::fprintf(stderr, "%s\n", tools.dump().c_str()), 1;
    for (const Json& tool : tools) {
        const Json opened = run->run_script(page_opened(tool.get<std::string>()), home);
        if (opened != true) std::fprintf(stderr, "%s: %s\n", tool.get<std::string>().c_str(), opened.dump().c_str());
    }
    if (run->run_script(page_steps(settings_opened), home) != true) std::fprintf(stderr, "settings did not open\n");
    settle();
    print_footprint(
        "driven zelvo, after opening the settings and " + std::to_string(tools.size()) + " tools' pages once",
        run->zelvo.pid());
    (void)run->close();
    return 0;
}

// A new tab (but for the first) shown with the page `number` typed in the bar.
std::string tab_opened(int number, const std::string& origin) {
    const std::string page = std::to_string(number);
    std::string body;
    if (number > 1)
        body =
            "const before = titles().length; q('[data-browser=\"new-tab\"]').click();"
            "await waitFor(() => titles().length === before + 1);";
    return guarded_page_steps(page_helpers, body + "await visit('" + origin + "/page-" + page + ".html', 'Página " +
                                                page + "'); return titles().length;");
}

int measure_browser_tabs() {
    auto display = XvfbDisplay::start();
    if (!display) return std::fprintf(stderr, "%s\n", display.error().c_str()), 1;
    HubHome home;
    const fs::path pages = home.path() / "pages";
    fs::create_directories(pages);
    constexpr int most_tabs = 13;
    for (int number = 1; number <= most_tabs; ++number)
        write_text(pages / ("page-" + std::to_string(number) + ".html"),
                   "<!doctype html><meta charset=\"utf-8\"><title>Página " + std::to_string(number) +
                       "</title><h1>Página " + std::to_string(number) + "</h1><p>" + std::string(2000, 'x') + "</p>");
    auto server = ChildProcess::start(
        {"python3", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", pages.string()}, {});
    if (!server) return std::fprintf(stderr, "%s\n", server.error().c_str()), 1;
    const auto port = wait_for_loopback_port(*server, 10s);
    if (!port) return std::fprintf(stderr, "the page server did not listen\n"), 1;
    const std::string origin = "http://127.0.0.1:" + std::to_string(*port);

    // The tab views draw as they do undriven: only the hub's own page composites for the driver.
    auto run = DrivenZelvo::start(*display, home);
    if (!run) return std::fprintf(stderr, "%s\n", run.error().c_str()), 1;
    const Json opened = run->run_script(guarded_page_steps(page_helpers, open_page), home);
    if (opened.contains("error")) return std::fprintf(stderr, "%s\n", opened.dump().c_str()), 1;
    settle();
    print_footprint("driven zelvo, the browser shown with its empty tab", run->zelvo.pid());
    for (int number = 1; number <= most_tabs; ++number) {
        const Json tabs = run->run_script(tab_opened(number, origin), home);
        if (tabs != number) return std::fprintf(stderr, "tab %d: %s\n", number, tabs.dump().c_str()), 1;
        if (number != 1 && number != 5 && number != most_tabs) continue;
        settle();
        print_footprint("driven zelvo, " + std::to_string(number) + " tabs", run->zelvo.pid());
    }
    // Every view but the one shown gives its web process back once it has been hidden that long.
    const int before_release = web_processes(run->zelvo.pid());
    const int kept = before_release - (most_tabs - 1);
    const int left = read_until([&] { return web_processes(run->zelvo.pid()); }, [&](int now) { return now <= kept; },
                                zelvo::webview::hidden_tab_release_after + 2min, 1s);
    if (left > kept) return std::fprintf(stderr, "%d of %d web processes are still there\n", left, before_release), 1;
    settle();
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(zelvo::webview::hidden_tab_release_after);
    print_footprint("driven zelvo, " + std::to_string(most_tabs) + " tabs, the others than the one shown hidden for " +
                        std::to_string(minutes.count()) + " min and more",
                    run->zelvo.pid());
    (void)run->close();
    return 0;
}

// The first pages, each opened from home in its tab: the tool and what its first look asks for.
constexpr std::string_view first_pages = R"(
    const opened = async (id) => {
      $('[data-tab-id="home"] .tab-title').click();
      await waitFor(() => $('[data-tab-panel="home"]:not([hidden])'));
      (await waitFor(() => $(`[data-open-module="${id}"]`))).click();
      return await waitFor(() => $(`[data-tab-panel="${id}"]:not([hidden]) [data-rendered="true"]`) &&
        $(`[data-tab-panel="${id}"]`), 50000);
    };
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    await waitFor(() => !$('[data-onboarding-step]'));
    $('[data-tab-id="home"] .tab-title').click();
    await waitFor(() => $('[data-tab-panel="home"]:not([hidden])'));
    $('[data-sidebar="settings"]').click();
    await waitFor(() => $('#settings-theme'));
    await opened('com.zelvo.files');
    await opened('com.zelvo.media');
    (await opened('com.zelvo.desktop')).querySelector('[data-desktop="inspect"]').click();
    await waitFor(() => $('.desktop-map, [data-tab-panel="com.zelvo.desktop"] [data-device-state]'));
    await opened('com.zelvo.cam');
    await waitFor(() => $('[data-cam="phase"]'));
    const voice = await opened('com.zelvo.voice');
    (await waitFor(() => voice.querySelector('[data-voice="devices"]:not([disabled])'))).click();
    await waitFor(() => voice.querySelector('.voice-devices [data-device-state], .voice-devices [data-voice-host]'));
    (await opened('com.zelvo.audio')).querySelector('[data-audio="routing-refresh"]').click();
    await opened('com.zelvo.agenda');
    await waitFor(() => $('.agenda[data-agenda-busy=""]') && $('[data-agenda="reminder-policy"]'));
    await opened('com.zelvo.companions');
    await waitFor(() => $('.companions-presence[data-effective="stopped"]'));
    return document.querySelectorAll('[data-tab-panel^="com.zelvo."]').length;)";

// WebKit looks at the web process's memory every 30 s and, past a third of the hub's limit,
// trims what the pages no longer hold: the program waits for the trim, as the processes' own
// memory falling by a few MB, for up to six looks.
constexpr std::uint64_t trimmed_at_least_kib = 4 * 1024;
constexpr auto trim_within = 3min;

// What the processes under `root` hold themselves, in KiB.
std::uint64_t anonymous_kib(pid_t root) {
    Footprint all;
    for (const pid_t pid : process_and_descendants(root)) add_rollup(pid, all);
    return all.anon_kib;
}

int measure_module_tabs(const fs::path& program) {
    auto display = XvfbDisplay::start();
    if (!display) return std::fprintf(stderr, "%s\n", display.error().c_str()), 1;
    HubHome home;
    // No sound server is reachable from the home's runtime folder: the pages meet the simulated
    // sound system, as the page walk does.
    auto run = DrivenZelvo::start(
        *display, home,
        {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"PULSE_SERVER", "unix:" + (home.runtime() / "no-server").string()}},
        program);
    if (!run) return std::fprintf(stderr, "%s\n", run.error().c_str()), 1;
    const Json tabs = run->run_script(page_steps(first_pages), home);
    if (!tabs.is_number()) return std::fprintf(stderr, "%s\n", tabs.dump().c_str()), 1;
    settle();
    print_footprint("driven " + program.string() + ", the first pages walked, " + tabs.dump() + " module tabs open",
                    run->zelvo.pid());
    const std::uint64_t walked = anonymous_kib(run->zelvo.pid());
    const std::uint64_t now =
        read_until([&] { return anonymous_kib(run->zelvo.pid()); },
                   [&](std::uint64_t held) { return held + trimmed_at_least_kib <= walked; }, trim_within, 5s);
    if (now + trimmed_at_least_kib > walked)
        std::printf("WebKit trimmed nothing within %lld min\n", static_cast<long long>(trim_within.count()));
    settle();
    print_footprint(
        "driven " + program.string() + ", " + tabs.dump() + " module tabs, the hidden ones left for WebKit's trims",
        run->zelvo.pid());
    (void)run->close();
    return 0;
}

int measure_started(const std::string& program) {
    auto display = XvfbDisplay::start();
    if (!display) return std::fprintf(stderr, "%s\n", display.error().c_str()), 1;
    HubHome home;
    auto zelvo = ChildProcess::start({program}, home.options(*display));
    if (!zelvo) return std::fprintf(stderr, "%s\n", zelvo.error().c_str()), 1;
    // No page script can say when the modules show: the time the driven start takes, twice.
    std::this_thread::sleep_for(20s);
    settle();
    print_footprint(program + ", after start", zelvo->pid());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--browser-tabs") return measure_browser_tabs();
    if (argc > 1 && std::string_view(argv[1]) == "--module-tabs")
        return measure_module_tabs(argc > 2 ? fs::path(argv[2]) : fs::path(ZELVO_PATH));
    if (const int failed = measure_driven(); failed != 0) return failed;
    return argc > 1 ? measure_started(argv[1]) : 0;
}
