#pragma once
// Readable gtest output for the shared apps types.
#include <ostream>
#include <variant>
#include "support/english_messages.hpp"

#include "apps/shared/plans.hpp"
#include "services/handles/handles_printers.hpp"

namespace zelvo::apps {

inline void PrintTo(const PlanError& error, std::ostream* out) {
    *out << "PlanError(" << static_cast<int>(error.code) << ", plan " << error.plan_id << ", expected "
         << error.expected << ", actual " << error.actual << ", count " << error.count << ", maximum " << error.maximum
         << ")";
}
inline void PrintTo(const ItemOutcome& outcome, std::ostream* out) {
    *out << "ItemOutcome(" << outcome.item_id << ", " << outcome.label << ", " << json::name_of(outcome.outcome) << ", "
         << outcome.message.value_or("<none>") << ")";
}

}  // namespace zelvo::apps
