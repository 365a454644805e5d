#pragma once
// Runs plan items through the plan store's real runner, as the files batch thread does.
#include <atomic>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/shared/plans.hpp"

namespace zelvo::apps::files {

inline PlanRunReport run_items(std::vector<PlanItem> items, PlanExecutor& executor,
                               const std::filesystem::path& staging) {
    PlanStore store;
    const auto plan = store.insert(app_work::AppId::Files, std::move(items));
    EXPECT_TRUE(plan.has_value());
    if (!plan) return {};
    const std::atomic<bool> stop{false};
    auto report =
        store.run(PlanConfirmation{plan->id, plan->revision, app_work::AppId::Files}, staging, executor, stop);
    EXPECT_TRUE(report.has_value());
    return report ? *report : PlanRunReport{};
}

// The failure text of one worker step, "" on success.
inline std::string failure_of(const std::expected<void, std::string>& step) { return step ? "" : step.error(); }

// What a shell command prints on its standard output.
inline std::string command_output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
    return out;
}

inline std::vector<OutcomeKind> outcome_kinds(const PlanRunReport& report) {
    std::vector<OutcomeKind> kinds;
    for (const auto& item : report.items) kinds.push_back(item.outcome);
    return kinds;
}

}  // namespace zelvo::apps::files
