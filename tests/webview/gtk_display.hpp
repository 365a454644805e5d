#pragma once
// An Xvfb display of the test program's own, with the desktop session GTK and WebKit look
// for (runtime, data and cache folders in a temporary folder), for tests that run GTK and
// WebKitGTK in their own process. A program registers it once:
//
//   const auto* const display = ::testing::AddGlobalTestEnvironment(new zelvo::testing::GtkDisplay);
#include <optional>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "webview/desktop_support.hpp"

namespace zelvo::testing {

class GtkDisplay : public ::testing::Environment {
public:
    void SetUp() override;
    // GTK reaches the session bus, which D-Bus may have started for this display alone; such a
    // bus ends with the display, and GLib then stops the process that lost it with SIGTERM.
    // The tests are over by then, so that loss must not end the process.
    void TearDown() override;

private:
    TempDir runtime_;
    std::optional<XvfbDisplay> display_;
};

}  // namespace zelvo::testing
