#pragma once
// The test hub for one test: its certificates in a fresh folder, the server, and the client's
// trust in its authority (ZELVO_TEST_HUB_CA) for the test's duration.
#include <cstdlib>

#include "hub_fixture.hpp"
#include "support/test_support.hpp"

namespace zelvo::updates::testing {

class TestHub {
public:
    TestHub() : certificates_(hub_fixture::make_test_certificates(folder_.path())), hub_(certificates_) {
        ::setenv("ZELVO_TEST_HUB_CA", certificates_.ca.c_str(), 1);
    }
    ~TestHub() { ::unsetenv("ZELVO_TEST_HUB_CA"); }
    TestHub(const TestHub&) = delete;
    TestHub& operator=(const TestHub&) = delete;

    [[nodiscard]] hub_fixture::HubFixture& hub() { return hub_; }
    [[nodiscard]] const hub_fixture::TestCertificates& certificates() const { return certificates_; }

private:
    zelvo::testing::TempDir folder_;
    hub_fixture::TestCertificates certificates_;
    hub_fixture::HubFixture hub_;
};

}  // namespace zelvo::updates::testing
