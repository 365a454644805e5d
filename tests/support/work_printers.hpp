#pragma once
// Readable gtest output for the work types: a failed match prints the text, not bytes.
#include <ostream>

#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo {

inline void PrintTo(const ActiveWorkError& error, std::ostream* out) { *out << error.text(); }
inline void PrintTo(const ActiveWorkOwner& owner, std::ostream* out) { *out << describe(owner); }
inline void PrintTo(const ActiveWorkEntry& entry, std::ostream* out) { *out << describe(entry); }
inline void PrintTo(const LeaseOwner& owner, std::ostream* out) { *out << owner.text(); }
inline void PrintTo(const ResourceKey& key, std::ostream* out) { *out << key.text(); }
inline void PrintTo(const DeviceLeaseError& error, std::ostream* out) { *out << error.text(); }
inline void PrintTo(LeaseOwnerError error, std::ostream* out) { *out << text(error); }
inline void PrintTo(ResourceKeyError error, std::ostream* out) { *out << text(error); }
inline void PrintTo(const GpuBudgetError& error, std::ostream* out) { *out << error.text(); }
inline void PrintTo(const WorkTicket& ticket, std::ostream* out) { *out << describe(ticket); }
inline void PrintTo(const WorkError& error, std::ostream* out) {
    *out << "WorkError(" << static_cast<int>(error.code) << ", \"" << error.detail << "\")";
}

}  // namespace zelvo
