/*
 * Divides expenses into whole cents, adds them up into a balance per person and currency, and
 * suggests payments that would even the balances out. `split_expense` checks an expense before it
 * divides it; `balances_of` runs it over every expense and then applies the declared settlements.
 * `summarize_settlements` and `balances_fit` both start from those balances. Sums are kept in a
 * wide integer and narrowed to 64 bits only where the value is known to fit. A positive balance is
 * money the person is owed, a negative one money the person owes.
 */
#include "apps/agenda/agenda_expenses.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <utility>

namespace zelvo::apps::agenda {
namespace {

using Cents = WideCents;
// `__extension__` keeps GCC and Clang from warning in pedantic mode about a type outside the C++
// standard.
__extension__ using UnsignedCents = unsigned __int128;
// Balances by (participant id, currency), both compared byte by byte.
using BalanceMap = std::map<std::pair<std::string, std::string>, Cents>;

std::unexpected<SplitError> split_error(SplitError::Code code) { return std::unexpected(SplitError{.code = code}); }

// Largest remainder over weights whose sum is above zero.
std::vector<ExpenseShare> proportional(std::int64_t amount, const std::vector<std::string>& ids,
                                       const std::vector<std::uint64_t>& weights) {
    // The wide starting value sets the type of the whole sum; a plain 0 would add the weights up
    // in an int.
    const Cents total_weight = std::accumulate(weights.begin(), weights.end(), Cents{0});
    std::vector<ExpenseShare> shares;
    std::vector<Cents> remainders;
    Cents leftover = amount;
    // Each share is first rounded down and the cents lost that way are counted in `leftover`. For
    // 100 cents and weights 1 and 2, the products 100 and 200 divided by 3 give 33 remainder 1 and
    // 66 remainder 2, which leaves one cent over.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A 64-bit amount times a 64-bit weight can need up to 127 bits, so one factor is widened
        // before the multiplication.
        const Cents product = Cents{amount} * weights[i];
        const Cents base = product / total_weight;
        shares.push_back({.participant_id = ids[i], .cents = static_cast<std::int64_t>(base)});
        remainders.push_back(product % total_weight);
        leftover -= base;
    }
    std::vector<std::size_t> ranking(ids.size());
    std::iota(ranking.begin(), ranking.end(), std::size_t{0});
    // Stable, so people with equal remainders stay in the order of the split and the same expense
    // always gives the same shares: 100 cents among three equal people is 34, 33, 33.
    std::ranges::stable_sort(ranking, std::greater<>{}, [&](std::size_t i) { return remainders[i]; });
    // The remainders add up to `leftover` times the total weight and each is below that weight, so
    // there are fewer leftover cents than people. The index stays in range, nobody gets more than
    // one extra cent, and a person of weight zero gets none.
    for (std::size_t i = 0; i < static_cast<std::size_t>(leftover); ++i) ++shares[ranking[i]].cents;
    return shares;
}

// Takes the parts as given once they add up exactly to the expense. Parts of 300 and 400 for an
// expense of 800 are refused with 700 given and 800 expected.
std::expected<std::vector<ExpenseShare>, SplitError> by_amounts(const Expense& expense,
                                                                const std::vector<AmountShare>& parts) {
    Cents sum = 0;
    for (const auto& part : parts) sum += part.second;
    if (sum != expense.amount_cents)
        return std::unexpected(
            SplitError{.code = SplitError::Code::PartsDiffer, .given = sum, .expected = expense.amount_cents});
    std::vector<ExpenseShare> shares;
    for (const auto& [id, cents] : parts) shares.push_back({.participant_id = id, .cents = cents});
    return shares;
}

// The payer is credited with the whole amount and every participant charged a share, so each
// currency adds up to zero. If a pays 100 for a, b and c, the balances are 66, -33 and -33. One
// expense that cannot be split makes the whole result an error.
std::expected<BalanceMap, Message> balances_of(const Meeting& meeting) {
    BalanceMap balances;
    for (const Expense& expense : meeting.expenses) {
        auto shares = split_expense(expense);
        if (!shares) return std::unexpected(shares.error().message());
        // Indexing the map creates a missing entry at zero. Entries that come back to zero stay,
        // so a person who is even is still listed.
        balances[{expense.payer_id, expense.currency}] += expense.amount_cents;
        for (const ExpenseShare& share : *shares) balances[{share.participant_id, expense.currency}] -= share.cents;
    }
    for (const SettlementDeclaration& settlement : meeting.settlements) {
        // A declared payment lifts the one who paid and lowers the one who received: once b pays a
        // 33, b stands at 0 and a at 33.
        balances[{settlement.from_participant_id, settlement.currency}] += settlement.amount_cents;
        balances[{settlement.to_participant_id, settlement.currency}] -= settlement.amount_cents;
    }
    return balances;
}

bool fits(Cents cents) {
    return cents >= std::numeric_limits<std::int64_t>::min() && cents <= std::numeric_limits<std::int64_t>::max();
}

// One person still to be matched, with `remaining` held as a positive amount for creditors and
// debtors alike.
struct Side {
    std::string participant_id;
    Cents remaining = 0;
};

// Largest amount first, ties by participant id.
void rank(std::vector<Side>& sides) {
    // An id occurs once per currency, so the tie-break leaves no two sides equal and the order is
    // fully determined.
    std::ranges::sort(sides, [](const Side& a, const Side& b) {
        return a.remaining != b.remaining ? a.remaining > b.remaining : a.participant_id < b.participant_id;
    });
}

// Pairs the largest creditor with the largest debtor until one list runs out. Each pass settles at
// least one side, so there are at most creditors plus debtors minus one transfers. With a owed 66
// and b and c owing 33 each, it suggests b to a 33 and c to a 33.
void suggest_transfers(const BalanceMap& balances, const std::string& currency, std::vector<SuggestedTransfer>& out) {
    std::vector<Side> creditors;
    std::vector<Side> debtors;
    for (const auto& [key, cents] : balances) {
        // The map is ordered by participant before currency, so one currency's entries are
        // scattered and all have to be scanned.
        if (key.second != currency) continue;
        if (cents > 0) creditors.push_back({key.first, cents});
        if (cents < 0) debtors.push_back({key.first, -cents});
    }
    rank(creditors);
    rank(debtors);
    const std::string note = render(Message::key("backend.agenda.expenses.settlementSuggestionNote"));
    for (std::size_t c = 0, d = 0; c < creditors.size() && d < debtors.size();) {
        // Fits in 64 bits because the caller has already checked every balance.
        const Cents q = std::min(creditors[c].remaining, debtors[d].remaining);
        out.push_back({.from_participant_id = debtors[d].participant_id,
                       .to_participant_id = creditors[c].participant_id,
                       .currency = currency,
                       .cents = static_cast<std::int64_t>(q),
                       .note = note});
        creditors[c].remaining -= q;
        debtors[d].remaining -= q;
        // Both sides move on when their amounts were equal; otherwise the larger one stays for the
        // next pass.
        if (debtors[d].remaining == 0) ++d;
        if (creditors[c].remaining == 0) ++c;
    }
}

}  // namespace

Message SplitError::message() const {
    switch (code) {
        case Code::NegativeAmount: return Message::key("backend.agenda.expenses.expenseAmountCannotBe");
        case Code::NoParticipants: return Message::key("backend.agenda.expenses.selectAtLeastOne");
        case Code::TooManyParticipants:
            return Message::key("backend.agenda.expenses.expenseCanBeSplit",
                                {{"mAXSPLITPARTICIPANTS", std::to_string(max_split_participants)}});
        case Code::Repeated: return Message::key("backend.agenda.expenses.samePersonAppearsTwice");
        case Code::ZeroWeights: return Message::key("backend.agenda.expenses.splitWeightsMustSum");
        case Code::PartsDiffer: break;
    }
    return Message::key("backend.agenda.expenses.partsSumToAnd",
                        {{"given", money_text(given)}, {"expected", money_text(expected)}});
}

std::vector<std::string> split_participant_ids(const Split& split) {
    return std::visit(
        [](const auto& shares) {
            std::vector<std::string> ids;
            for (const auto& share : shares) {
                // An equal split holds bare ids, the others pairs with the id first. The choice
                // must be made at compile time, since a string has no `first`.
                if constexpr (std::is_same_v<std::decay_t<decltype(share)>, std::string>) ids.push_back(share);
                else ids.push_back(share.first);
            }
            return ids;
        },
        split.shares);
}

std::string money_text(WideCents cents) {
    // The magnitude as unsigned, so the most negative value is written right.
    UnsignedCents magnitude = cents < 0 ? -static_cast<UnsignedCents>(cents) : static_cast<UnsignedCents>(cents);
    const auto hundredths = static_cast<unsigned>(magnitude % 100);
    magnitude /= 100;
    std::string units;
    // Runs at least once, so amounts below one unit keep a leading zero: 5 gives "0,05" and -1205
    // gives "-12,05".
    do {
        units.insert(units.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return (cents < 0 ? "-" : "") + units + "," + static_cast<char>('0' + hundredths / 10) +
           static_cast<char>('0' + hundredths % 10);
}

// Stops at the first rule broken, in the order written; an amount of zero is accepted. The ids
// keep the order of the split and their duplicates, which the check for repeats and the matching
// of ids to weights by position both rely on.
std::expected<std::vector<ExpenseShare>, SplitError> split_expense(const Expense& expense) {
    if (expense.amount_cents < 0) return split_error(SplitError::Code::NegativeAmount);
    const std::vector<std::string> ids = split_participant_ids(expense.split);
    if (ids.empty()) return split_error(SplitError::Code::NoParticipants);
    if (ids.size() > max_split_participants) return split_error(SplitError::Code::TooManyParticipants);
    std::set<std::string_view> seen;
    for (const std::string& id : ids)
        if (!seen.insert(id).second) return split_error(SplitError::Code::Repeated);

    if (const auto* weighted = std::get_if<std::vector<WeightShare>>(&expense.split.shares)) {
        std::vector<std::uint64_t> weights;
        for (const auto& share : *weighted) weights.push_back(share.second);
        // Weights that are all zero would make `proportional` divide by zero; a single zero weight
        // is allowed and gives a share of zero.
        if (std::ranges::all_of(weights, [](std::uint64_t w) { return w == 0; }))
            return split_error(SplitError::Code::ZeroWeights);
        return proportional(expense.amount_cents, ids, weights);
    }
    if (const auto* amounts = std::get_if<std::vector<AmountShare>>(&expense.split.shares))
        return by_amounts(expense, *amounts);
    // An equal split is a weighted one with every weight 1.
    return proportional(expense.amount_cents, ids, std::vector<std::uint64_t>(ids.size(), 1));
}

std::expected<SettlementSummary, Message> summarize_settlements(const Meeting& meeting) {
    auto balances = balances_of(meeting);
    if (!balances) return std::unexpected(std::move(balances.error()));
    SettlementSummary summary;
    std::set<std::string> currencies;
    for (const auto& [key, cents] : *balances) {
        // Any balance outside 64 bits fails the whole summary, before a transfer is worked out
        // from it.
        if (!fits(cents)) return std::unexpected(Message::key("backend.agenda.expenses.balanceWouldLeaveRange"));
        summary.balances.push_back(
            {.participant_id = key.first, .currency = key.second, .cents = static_cast<std::int64_t>(cents)});
        currencies.insert(key.second);
    }
    // Taken from a set, so each currency appears once and in sorted order, and the transfers
    // follow that order.
    summary.currencies.assign(currencies.begin(), currencies.end());
    for (const std::string& currency : summary.currencies) suggest_transfers(*balances, currency, summary.transfers);
    return summary;
}

// Also true when an expense cannot be split, since there are then no balances to measure; that
// error is not passed on from here.
bool balances_fit(const Meeting& meeting) {
    const auto balances = balances_of(meeting);
    return !balances || std::ranges::all_of(*balances, [](const auto& entry) { return fits(entry.second); });
}

}  // namespace zelvo::apps::agenda
