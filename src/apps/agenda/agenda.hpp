#pragma once
// The agenda's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::apps::agenda {

// The agenda state with the session hub, offered to the intents as the agenda's port; the
// commands on appointments, zones, reminders and snapshots.
extern const hub::ModuleDescriptor agenda_descriptor;

}  // namespace zelvo::apps::agenda
