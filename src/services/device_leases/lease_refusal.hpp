#pragma once
// A lease refusal as the person reads it, in the hub's language: for a device another tool
// holds, which tool holds it (the tool's name as the sidebar shows it) and how to free it.
// Refusals no person can act on (a fault of the hub) keep the coordinator's own text inside
// a sentence of the person's language.
#include <string>

#include "services/device_leases/device_leases.hpp"

namespace zelvo::device_leases {

[[nodiscard]] std::string refusal_text(const DeviceLeaseError& error);

// The name of the tool that leases under `name_space` (a module's id, or that id with dotted
// segments after it, as a module's preview leases), in the hub's language; "Zelvo" for a
// namespace no module of the catalogue owns.
[[nodiscard]] std::string holder_display_name(const LeaseOwner& holder);

}  // namespace zelvo::device_leases
