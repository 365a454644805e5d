#pragma once
// Fake exit steps for modules a test describes itself (hub/module.hpp). Each step writes its
// name into the one ExitStepLog the test registers as a managed state, in the order the steps
// run; with the log's `fail` set, a step with a failure text adds it to the failures.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hub/app_handle.hpp"
#include "hub/module.hpp"

namespace zelvo::testing {

struct ExitStepLog {
    std::mutex mutex;
    std::vector<std::string> steps;
    bool fail = false;

    // Notes the step; `text` when the steps fail.
    std::optional<std::string> step(std::string name, std::string text) {
        std::scoped_lock lock(mutex);
        steps.push_back(std::move(name));
        return fail ? std::optional(std::move(text)) : std::nullopt;
    }
    std::expected<void, std::string> result(std::string name, std::string text) {
        if (auto failed = step(std::move(name), std::move(text))) return std::unexpected(*failed);
        return {};
    }
};

// A step's name or failure text, as a template argument.
template <std::size_t N>
struct StepText {
    char chars[N];
    constexpr StepText(const char (&text)[N]) { std::copy_n(text, N, chars); }  // NOLINT: implicit on purpose
    [[nodiscard]] std::string str() const { return std::string(chars, N - 1); }
};

// A fake exit step: notes `name` in the registered log; when the log fails and `failure` is
// not empty, adds `failure`.
template <StepText name, StepText failure = "">
void logged_step(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto log = app.states().find<ExitStepLog>();
    if (!log) return;
    if (auto failed = log->step(name.str(), failure.str()); failed && !failed->empty()) failures.push_back(*failed);
}

// Registers `modules`, in this order, as the hub's modules.
inline void manage_roster(hub::StateRegistry& states, std::span<const hub::ModuleDescriptor* const> modules) {
    states.manage(std::make_shared<hub::ModuleRoster>(hub::ModuleRoster{modules}));
}

}  // namespace zelvo::testing
