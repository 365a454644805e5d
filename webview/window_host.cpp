// The host zelvo shows its interface with: GTK and WebKitGTK (the caller chooses the
// headless host when there is no display).
#include "webview/gtk_host.hpp"

namespace zelvo::hub {

std::unique_ptr<Host> make_window_host() {
    return std::make_unique<webview::GtkHost>(webview::gtk_host_options_from_environment());
}

}  // namespace zelvo::hub
