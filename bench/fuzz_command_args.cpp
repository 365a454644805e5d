// Fuzz target of the hub's command-argument reading: any JSON value, read as the arguments of
// every command of every module's contract (the record under `request`, or the record whose
// fields are the call's keys), gives a value or one non-empty failure text, never a crash; a
// value that reads is written through its table and reads back the same. The contracts are
// the roster's (fuzz/every_contract.hpp, written by the build from the zelvo_module lines).
// Built with libFuzzer under clang; otherwise it replays the files named on its command line.
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "fuzz/every_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace json = zelvo::json;

template <class T>
void expect_read(const json::Value& value) {
    const auto read = json::read<T>(value);
    if (!read) {
        if (read.error().text().empty()) std::abort();
        return;
    }
    if constexpr (std::equality_comparable<T>) {
        const auto again = json::read<T>(json::to_value(*read));
        if (!again || !(*again == *read)) std::abort();
    }
}

template <class Args, class Answer>
void expect_args(const zelvo::hub::CommandContract<Args, Answer>&, const json::Value& value) {
    if constexpr (requires { typename Args::InRequestOf; }) expect_read<typename Args::InRequestOf>(value);
    else if constexpr (!std::is_void_v<Args>) expect_read<Args>(value);
}

template <class... Entries>
void expect_contract(const std::tuple<Entries...>& contract, const json::Value& value) {
    std::apply([&](const auto&... entry) { (expect_args(entry, value), ...); }, contract);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo;
    auto document = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document) return 0;
    const json::Value& value = document->value();
    std::apply([&](const auto&... contract) { (expect_contract(contract, value), ...); }, roster::every_contract());
    return 0;
}
