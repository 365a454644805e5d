#pragma once
// A meeting's money: an expense split into exact cents, the money text of messages, and the
// balances and suggested payments derived from the expenses and declared settlements.
//
// Every sum, product and negation is taken in 128 bits, so no stored or sent amount can
// overflow it; a balance that leaves the signed 64-bit range is a failure of its own, which
// the commands check before they store an expense or a settlement.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_records.hpp"
#include "core/message.hpp"

namespace zelvo::apps::agenda {

inline constexpr std::size_t max_split_participants = 64;

// Sums, products and negations of cents.
__extension__ using WideCents = __int128;

struct ExpenseShare {
    std::string participant_id;
    std::int64_t cents = 0;
    friend bool operator==(const ExpenseShare&, const ExpenseShare&) = default;
};

// Why an expense cannot be split, in the order the checks run.
struct SplitError {
    enum class Code : std::uint8_t {
        NegativeAmount,
        NoParticipants,
        TooManyParticipants,
        Repeated,
        ZeroWeights,
        PartsDiffer
    };
    Code code = Code::NegativeAmount;
    WideCents given = 0;        // PartsDiffer: the sum of the parts
    std::int64_t expected = 0;  // PartsDiffer: the amount

    [[nodiscard]] Message message() const;
    friend bool operator==(const SplitError&, const SplitError&) = default;
};

// The participant ids a split names, in list order.
[[nodiscard]] std::vector<std::string> split_participant_ids(const Split& split);

// "-12,34": an optional sign, the whole units, a comma and two digits of cents.
[[nodiscard]] std::string money_text(WideCents cents);

// The shares in the order of the split's list; they sum to the amount. Proportional splits
// give the leftover cents by largest remainder, ties to the earlier entry.
[[nodiscard]] std::expected<std::vector<ExpenseShare>, SplitError> split_expense(const Expense& expense);

// The balances per (participant, currency) and the payments that settle them. Fails with the
// text of the first expense that does not split, or when a balance leaves the signed 64-bit
// range (which the commands never store).
[[nodiscard]] std::expected<SettlementSummary, Message> summarize_settlements(const Meeting& meeting);

// Whether every balance of the meeting fits in 64 bits; true when an expense does not split
// (that failure is its own).
[[nodiscard]] bool balances_fit(const Meeting& meeting);

}  // namespace zelvo::apps::agenda
