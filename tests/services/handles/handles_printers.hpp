#pragma once
// Readable gtest output for the handle store's and the pickers' errors.
#include <ostream>

#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps {

inline void PrintTo(const HandleError& error, std::ostream* out) { *out << "HandleError(" << error.text() << ")"; }
inline void PrintTo(const PickerError& error, std::ostream* out) {
    *out << "PickerError(" << static_cast<int>(error.code) << ", count " << error.count << ", maximum " << error.maximum
         << ", \"" << error.detail << "\")";
}
inline void PrintTo(PathSegmentProblem problem, std::ostream* out) {
    *out << "PathSegmentProblem(" << static_cast<int>(problem) << ")";
}

}  // namespace zelvo::apps
