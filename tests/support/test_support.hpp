#pragma once
// Shared test helpers: matchers for std::expected and a temporary folder.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>

namespace zelvo::testing {

// EXPECT_THAT(call(), HoldsError(SomeError::Case));
MATCHER_P(HoldsError, expected, "holds the error " + ::testing::PrintToString(expected)) {
    if (arg.has_value()) {
        *result_listener << "holds a value";
        return false;
    }
    *result_listener << "holds the error " << ::testing::PrintToString(arg.error());
    return arg.error() == expected;
}

// EXPECT_THAT(call(), HoldsValue(42));
MATCHER_P(HoldsValue, expected, "holds the value " + ::testing::PrintToString(expected)) {
    if (!arg.has_value()) {
        *result_listener << "holds an error " << ::testing::PrintToString(arg.error());
        return false;
    }
    return *arg == expected;
}

MATCHER(HasValue, "holds a value") {
    if (!arg.has_value()) *result_listener << "holds an error " << ::testing::PrintToString(arg.error());
    return arg.has_value();
}

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

// Small file helpers for fixtures.
void write_text(const std::filesystem::path& path, const std::string& text);
[[nodiscard]] std::string read_text(const std::filesystem::path& path);

}  // namespace zelvo::testing
