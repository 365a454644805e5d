#pragma once
// Process-wide signal settings the hub needs before it starts any thread or child.

namespace zelvo::platform {

// A write to a pipe or socket whose reader is gone (a child that died, a client that left)
// must fail with EPIPE, not kill the hub with SIGPIPE. Safe to call more than once.
void ignore_sigpipe();

}  // namespace zelvo::platform
