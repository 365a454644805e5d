// The host zelvo shows its interface with. The desktop window host is not part of this build
// yet, so the hub serves headless on a desktop too.
#include "shell/headless_host.hpp"

namespace zelvo::shell {

std::unique_ptr<Host> make_window_host() { return std::make_unique<HeadlessHost>(); }

}  // namespace zelvo::shell
