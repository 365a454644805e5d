/*
 * Gives gtest a PrintTo overload for the error, owner, entry, key and ticket types of the work
 * services. Each overload takes its wording from the type's own text or description.
 */
#pragma once
// Readable gtest output for the work types: a failed match prints the text, not bytes.
#include <ostream>

#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo {

inline void PrintTo(const active_work::ActiveWorkError& error, std::ostream* out) { *out << error.text(); }
// describe is called without a namespace, so it can be found beside the type of its argument.
inline void PrintTo(const active_work::ActiveWorkOwner& owner, std::ostream* out) { *out << describe(owner); }
inline void PrintTo(const active_work::ActiveWorkEntry& entry, std::ostream* out) { *out << describe(entry); }
inline void PrintTo(const device_leases::LeaseOwner& owner, std::ostream* out) { *out << owner.text(); }
inline void PrintTo(const device_leases::ResourceKey& key, std::ostream* out) { *out << key.text(); }
inline void PrintTo(const device_leases::DeviceLeaseError& error, std::ostream* out) { *out << error.text(); }
// Here text is a free function that takes the error; the owner and key above have a text() member
// instead.
inline void PrintTo(device_leases::LeaseOwnerError error, std::ostream* out) { *out << text(error); }
inline void PrintTo(device_leases::ResourceKeyError error, std::ostream* out) { *out << text(error); }
inline void PrintTo(const device_leases::GpuBudgetError& error, std::ostream* out) { *out << error.text(); }
inline void PrintTo(const app_work::WorkTicket& ticket, std::ostream* out) { *out << describe(ticket); }
// The code is printed as its number: code 2 with detail busy gives WorkError(2, "busy").
inline void PrintTo(const app_work::WorkError& error, std::ostream* out) {
    *out << "WorkError(" << static_cast<int>(error.code) << ", \"" << error.detail << "\")";
}

}  // namespace zelvo
