#pragma once
// Readable gtest output for the shared apps types.
#include <ostream>
#include <variant>
#include "support/english_messages.hpp"

#include "apps/shared/plans.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps {

inline void PrintTo(const HandleError& error, std::ostream* out) { *out << "HandleError(" << error.text() << ")"; }
inline void PrintTo(const PlanError& error, std::ostream* out) {
    *out << "PlanError(" << static_cast<int>(error.code) << ", plan " << error.plan_id << ", expected "
         << error.expected << ", actual " << error.actual << ", count " << error.count << ", maximum " << error.maximum
         << ")";
}
inline void PrintTo(const PickerError& error, std::ostream* out) {
    *out << "PickerError(" << static_cast<int>(error.code) << ", count " << error.count << ", maximum " << error.maximum
         << ", \"" << error.detail << "\")";
}
inline void PrintTo(PathSegmentProblem problem, std::ostream* out) {
    *out << "PathSegmentProblem(" << static_cast<int>(problem) << ")";
}
inline void PrintTo(const ItemOutcome& outcome, std::ostream* out) {
    *out << "ItemOutcome(" << outcome.item_id << ", " << outcome.label << ", " << json::name_of(outcome.outcome) << ", "
         << outcome.message.value_or("<none>") << ")";
}

}  // namespace zelvo::apps
