// The URL parser against the URL class of the system's JavaScript runtime, which follows
// the same standard, over a corpus of hosts, IDNA, IPv4 forms, ports, credentials, paths
// and percent-encoding.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/browser/url.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::browser {
namespace {

bool node_on_path() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path == nullptr ? "" : path;
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, colon)) / "node";
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    }
    return false;
}

// Our URL in the shape of the runtime's answer.
nlohmann::json as_runtime_fields(const Url& url) {
    const auto prefixed = [](char mark, const std::optional<std::string>& part) {
        return part && !part->empty() ? mark + *part : std::string();
    };
    return {
        {"href", url.href()},
        {"protocol", url.scheme + ':'},
        {"username", url.username},
        {"password", url.password},
        {"hostname", url.host.value_or("")},
        {"port", url.port ? std::to_string(*url.port) : ""},
        {"pathname", url.path},
        {"search", prefixed('?', url.query)},
        {"hash", prefixed('#', url.fragment)},
    };
}

TEST(UrlDifferential, ParsesTheCorpusAsTheJavaScriptRuntimeDoes) {
    if (!node_on_path()) GTEST_SKIP() << "node is not installed";
    const auto run = zelvo::testing::run_program({"node", ZELVO_URL_NODE_SCRIPT, ZELVO_URL_CORPUS});
    ASSERT_TRUE(run.succeeded()) << run.standard_error;
    const auto inputs = nlohmann::json::parse(zelvo::testing::read_text(ZELVO_URL_CORPUS));
    const auto expected = nlohmann::json::parse(run.standard_output);
    ASSERT_EQ(inputs.size(), expected.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& input = inputs[i].get_ref<const std::string&>();
        SCOPED_TRACE(nlohmann::json(input).dump());
        const auto parsed = parse_url(input);
        const nlohmann::json ours = parsed ? as_runtime_fields(*parsed) : nlohmann::json(nullptr);
        EXPECT_EQ(ours.dump(), expected[i].dump());
    }
}

}  // namespace
}  // namespace zelvo::browser
