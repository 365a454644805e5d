#pragma once
// The companions module: the creatures the hub knows, the person's choice among them, the
// companion's consents and the pairing with the companion game.
#include "hub/module.hpp"

namespace zelvo::companions {

extern const hub::ModuleDescriptor companions_descriptor;

// The external reading context: builds `ExternalContextState` on the platform's window gate and
// control reader, registered also as the consent's withdrawal.
extern const hub::ModuleDescriptor external_context_descriptor;

// What withdrawing a consent sets off in the states that rely on it; each registers itself
// as a managed state under its interface. While none is registered, a withdrawal only
// changes the consent.

// Stops the companion overlay; called on the blocking pool, not waited for.
class DesktopPresenceWithdrawal {
public:
    virtual ~DesktopPresenceWithdrawal() = default;
    virtual void desktop_presence_withdrawn() = 0;
};

// Forgets the chosen external window and the offered ones; called before the answer.
class ExternalContextWithdrawal {
public:
    virtual ~ExternalContextWithdrawal() = default;
    virtual void external_context_withdrawn() = 0;
};

}  // namespace zelvo::companions
