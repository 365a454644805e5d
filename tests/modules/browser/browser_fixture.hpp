/*
 * Gives the browser runtime's tests a runtime whose surroundings they control. The surface, clock
 * and store are shared members that outlive a single runtime, so a test can change the files and
 * call build() again to see what a fresh one makes of them. No runtime exists before build(), and
 * the helpers that show the workspace, load tabs and take snapshots need it to have run. Failed
 * steps in the helpers are reported as test failures and a default value is returned, so the test
 * carries on.
 */
#pragma once
// A browser runtime on a scripted engine, a manual clock and a temporary data folder, with the
// few steps the runtime's tests share.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/faults.hpp"
#include "hub/app_handle.hpp"
#include "modules/browser/browser_runtime.hpp"
#include "modules/browser/url.hpp"
#include "platform/sim/sim_browser_surface.hpp"
#include "support/test_support.hpp"

namespace zelvo::browser {

// Every event sent to the pages, in order.
class RecordedEvents final : public hub::EventSink {
public:
    // Locked, because events can arrive from other threads while the test reads the list.
    void emit(std::string_view event, const json::Value& payload) override {
        const std::scoped_lock lock(mutex_);
        events_.emplace_back(std::string(event), payload);
    }
    // Returns a copy made under the lock, so the caller can walk it while more events come in.
    [[nodiscard]] std::vector<std::pair<std::string, json::Value>> events() const {
        const std::scoped_lock lock(mutex_);
        return events_;
    }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> names;
        // Works on the copy and takes no lock itself: events() locks the mutex, which cannot be
        // locked twice by one thread.
        for (const auto& event : events()) names.push_back(event.first);
        return names;
    }
    void clear() {
        const std::scoped_lock lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, json::Value>> events_;
};

// Whether the answer is the runtime error `Case`.
template <class Case, class T>
bool holds(const std::expected<T, BrowserRuntimeError>& answer) {
    // False for a success as well as for another error; the order matters, as error() may be read
    // only when there is no value.
    return !answer && std::holds_alternative<Case>(answer.error().value());
}

inline Url address(std::string_view text) {
    auto url = parse_url(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(Url{});
}

class BrowserFixture : public ::testing::Test {
protected:
    // A runtime over the files now in the data folder.
    std::shared_ptr<BrowserRuntime> build(std::shared_ptr<platform::BrowserEventSink> sink = nullptr) {
        // Replaces the runtime held so far. The id seed is fixed, so the generated ids are the
        // same on each run.
        runtime = std::make_shared<BrowserRuntime>(BrowserRuntimeParts{.surface = surface,
                                                                       .sink = std::move(sink),
                                                                       .clock = clock,
                                                                       .store = store,
                                                                       .system_downloads = std::nullopt,
                                                                       .id_seed = 0x1234});
        return runtime;
    }

    [[nodiscard]] BrowserSnapshot snapshot() const {
        auto taken = runtime->snapshot();
        EXPECT_TRUE(taken.has_value());
        return taken.value_or(BrowserSnapshot{});
    }
    [[nodiscard]] std::uint64_t revision() const { return snapshot().runtime_revision; }

    // The workspace shown over a ready content area, with its one new tab.
    TabId show_workspace() {
        // The content area comes first, so that the workspace is activated with a place to show
        // its tab.
        EXPECT_TRUE(runtime->set_viewport({0, 0, 800, 600}));
        auto shown = runtime->activate_workspace();
        EXPECT_TRUE(shown.has_value());
        return shown->active_tab_id.value_or(TabId{});
    }

    // A tab whose web view exists, loaded with `url`.
    TabId live_tab(const TabId& tab, std::string_view url = "https://example.com/") {
        EXPECT_TRUE(runtime->load_address(tab, address(url)));
        return tab;
    }

    // The reference points into the given snapshot and is good only while that lives; keep the
    // snapshot in a variable.
    [[nodiscard]] const BrowserTab& tab_view(const BrowserSnapshot& taken, const TabId& id) const {
        for (const BrowserTab& tab : taken.tabs)
            if (tab.id == id) return tab;
        ADD_FAILURE() << "no tab " << id.text();
        // Static, so the reference returned after a failure does not dangle.
        static const BrowserTab none;
        return none;
    }

    // Order matters from here: the folder is built from this directory, and the store from the
    // folder and the clock. Destruction runs in reverse, so the runtime and the store are released
    // before the directory.
    testing::TempDir dir;
    std::filesystem::path folder = dir / "browser";
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
    std::shared_ptr<platform::SimBrowserSurface> surface = std::make_shared<platform::SimBrowserSurface>();
    std::shared_ptr<BrowserStore> store = std::make_shared<BrowserStore>(folder, clock);
    std::shared_ptr<BrowserRuntime> runtime;
    faults::Scope faults;
};

}  // namespace zelvo::browser
