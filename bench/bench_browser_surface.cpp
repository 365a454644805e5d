// A browser tab view on WebKitGTK, created and loaded with a loopback page up to its first
// NavigationCompleted: how long a new tab takes to show its first page. Runs on an Xvfb
// display of its own, the engine on this thread's GTK loop.
#include <chrono>
#include <cstdlib>

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"
#include "webview/main_queue.hpp"
#include "webview/webkit_surface.hpp"

namespace {

using namespace zelvo;

class CompletionSink final : public platform::BrowserEventSink {
public:
    void handle_event(platform::BrowserPlatformEvent event) override {
        if (std::holds_alternative<platform::browser_event::NavigationCompleted>(event)) ++completed;
    }
    int completed = 0;
};

void BM_TabViewToFirstPage(benchmark::State& state) {
    auto display = zelvo::testing::XvfbDisplay::start();
    if (!display) {
        state.SkipWithError(display.error().c_str());
        return;
    }
    const zelvo::testing::TempDir data;
    setenv("DISPLAY", display->display().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", data.path().c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    zelvo::testing::LoopbackServer server([](std::string_view) -> std::optional<std::string> {
        return "<!doctype html><title>Fixture</title><p>a page of the fixture</p>";
    });
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/page.html";

    auto queue = std::make_shared<webview::MainQueue>();
    auto sink = std::make_shared<CompletionSink>();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* layer = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), layer);
    gtk_widget_show_all(window);
    // Wakes the loop now and then, so a page that never comes ends the wait.
    const guint wake = g_timeout_add(
        100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    {
        webview::WebKitSurface surface(
            webview::TabSurfaceParts{queue, [layer] { return GTK_FIXED(layer); }, sink, nullptr});
        int tab = 0;
        for (auto _ : state) {
            const std::string id = "browser-tab-" + std::to_string(tab++);
            const int before = sink->completed;
            auto created = surface.create_tab_view(platform::SurfaceCreateRequest{
                .tab_id = "tab",
                .surface_id = id,
                .address = address,
                .data_folder = data.path() / "webview2" / "normal",
                .bounds = {0, 0, 800, 600},
                .visible = true,
            });
            if (!created) {
                state.SkipWithError(created.error().detail.c_str());
                break;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (sink->completed == before && std::chrono::steady_clock::now() < deadline)
                g_main_context_iteration(nullptr, TRUE);
            if (sink->completed == before) {
                state.SkipWithError("no page within 30 s");
                break;
            }
            state.PauseTiming();
            (void)surface.close(id);
            while (g_main_context_iteration(nullptr, FALSE)) {}
            state.ResumeTiming();
        }
        queue->close();
        surface.close_all();
    }
    g_source_remove(wake);
    gtk_widget_destroy(window);
}
BENCHMARK(BM_TabViewToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
