#pragma once
// The updates module: the hub's own updates, and the verification of what the hub's web
// service signs, which the feature packs and the games use as well (their readers include
// this face): signed envelopes and their validity window, the build's trust, file digests
// and installer publishers, the hub path rule.
#include "hub/module.hpp"
#include "modules/updates/channel_fetch.hpp"
#include "modules/updates/file_checks.hpp"
#include "modules/updates/hub_client.hpp"
#include "modules/updates/release_gates.hpp"
#include "modules/updates/signed_envelope.hpp"
#include "modules/updates/trust.hpp"

namespace zelvo::updates {

extern const hub::ModuleDescriptor updates_descriptor;

}  // namespace zelvo::updates
