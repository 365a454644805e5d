// The answers of whole contracts as the kit makes them: for seeded answers of every command of
// the house, agenda and files contracts, the text the reply holds is the text of the answer's
// value, byte for byte, and a string that is not UTF-8 fails both alike.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/agenda/agenda_contract.hpp"
#include "apps/files/files_contract.hpp"
#include "apps/house/house_contract.hpp"
#include "core/json_write.hpp"
#include "hub/handler_kit.hpp"
#include "support/json_samples.hpp"

namespace zelvo::hub {
namespace {

constexpr std::uint64_t seeds = 24;

template <class T>
void expect_written_as_its_value(std::string_view command) {
    if constexpr (!std::is_same_v<T, std::nullptr_t> && !std::is_same_v<T, RawBytes> &&
                  !std::is_same_v<T, json::Value>) {
        for (std::uint64_t seed = 0; seed < seeds; ++seed) {
            // Every fourth seed puts a byte that is not UTF-8 in some strings.
            json::testing::Samples samples(seed, seed % 4 == 0 ? 60 : 0);
            const T answer = samples.make<T>();
            const Reply made = reply(std::expected<T, std::string>(answer));
            ASSERT_TRUE(made.has_value()) << command;
            const auto* written = std::get_if<WrittenJson>(&*made);
            ASSERT_NE(written, nullptr) << command;
            ASSERT_EQ(written->text, json::write_compact(json::to_value(answer))) << command << ", seed " << seed;
        }
    }
}

template <const auto& contract>
void expect_every_answer_written_as_its_value() {
    std::apply(
        [](const auto&... entry) {
            (expect_written_as_its_value<typename std::remove_cvref_t<decltype(entry)>::AnswerType>(entry.name), ...);
        },
        contract);
}

TEST(AnswerText, EveryRecordAnswerIsTheTextOfItsValue) {
    expect_every_answer_written_as_its_value<apps::house::house_contract>();
    expect_every_answer_written_as_its_value<apps::agenda::agenda_contract>();
    expect_every_answer_written_as_its_value<apps::files::files_contract>();
}

}  // namespace
}  // namespace zelvo::hub
