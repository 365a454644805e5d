#pragma once
// The four data services as one HTTPS fixture on 127.0.0.1 (tools/hub-fixture), with the
// endpoints that reach it and the client's trust in its authority.
#include <string>

#include "hub_fixture.hpp"
#include "modules/widgets/widget_settings.hpp"
#include "support/test_support.hpp"

namespace zelvo::widgets::testing {

class FixtureServices {
public:
    FixtureServices() : certificates_(hub_fixture::make_test_certificates(folder_.path())), server_(certificates_) {}

    [[nodiscard]] hub_fixture::HubFixture& server() { return server_; }
    [[nodiscard]] const std::filesystem::path& authority() const { return certificates_.ca; }
    [[nodiscard]] ClientTrust trust() const { return {.authorities = certificates_.ca}; }
    [[nodiscard]] Endpoints endpoints() const {
        const std::string base = server_.base_url();
        return {.forecast = base, .quote = base, .rates = base, .crypto = base, .contact = "ops@zelvo.test"};
    }

private:
    zelvo::testing::TempDir folder_;
    hub_fixture::TestCertificates certificates_;
    hub_fixture::HubFixture server_;
};

}  // namespace zelvo::widgets::testing
