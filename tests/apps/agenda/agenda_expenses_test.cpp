// Splitting expenses into cents, the money text, and the balances and suggested payments.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/agenda/agenda_expenses.hpp"
#include "core/message.hpp"

namespace zelvo::apps::agenda {
namespace {

// Both extremes feed sums and money texts to the edge of 64 bits. The magnitude of i64_min is one
// larger than i64_max, so negating it in 64 bits has no valid result.
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

// Builds one expense from the fields the cases vary. The id is fixed, so a meeting given two of
// these holds two expenses called "exp-1"; the expected balances must not depend on telling them
// apart by id.
Expense expense(std::string payer, std::int64_t cents, Split split, std::string currency = "EUR") {
    return {.id = "exp-1",
            .description = "Jantar",
            .payer_id = std::move(payer),
            .currency = std::move(currency),
            .amount_cents = cents,
            .split = std::move(split),
            .recorded_at_ms = 1,
            .revisions = {}};
}

Split equal(std::vector<std::string> ids) { return {std::move(ids)}; }
Split weighted(std::vector<WeightShare> shares) { return {std::move(shares)}; }
Split amounts(std::vector<AmountShare> parts) { return {std::move(parts)}; }

// Gives distinct ids counted from p0, so many(64) ends at p63 and appending "p0" to any non-empty
// result makes a repeat.
std::vector<std::string> many(std::size_t count) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back("p" + std::to_string(i));
    return ids;
}

// "A=34 B=33", or the failure's text.
std::string shares_text(const Expense& e) {
    // A failure becomes its rendered message, so a case can state either outcome in the one
    // expected string.
    const auto shares = split_expense(e);
    if (!shares) return render(shares.error().message());
    std::string text;
    // Shares are written in the order split_expense returns them, so a case pins the order of
    // people as well as their cents.
    for (const ExpenseShare& share : *shares)
        text += (text.empty() ? "" : " ") + share.participant_id + "=" + std::to_string(share.cents);
    return text;
}

// Leftover cents go by largest remainder, then by position. 1001 weighted 2:1 is 667 1/3 and 333
// 2/3, so the spare cent goes to B: 667 and 334. 100 among three equal shares leaves equal
// remainders, so the first listed gets 34. The failing cases often break two rules at once, which
// fixes the order of the checks.
TEST(AgendaExpenses, SplitsIntoExactCentsOrNamesTheFirstFault) {
    // 63 distinct ids plus a second p0 make 64 entries, just within the limit, so the repeat is
    // what gets reported.
    std::vector<std::string> sixty_four_repeated = many(63);
    sixty_four_repeated.push_back("p0");
    // This list also repeats p0 but has 65 entries. Expecting the limit message shows that the
    // entries are counted before repeats are looked for.
    std::vector<std::string> sixty_five = many(64);
    sixty_five.push_back("p0");
    const struct {
        const char* name;
        Expense expense;
        std::string expected;
    } cases[] = {
        {"equal, first gets the cent", expense("A", 100, equal({"A", "B", "C"})), "A=34 B=33 C=33"},
        {"equal, order decides", expense("A", 100, equal({"C", "B", "A"})), "C=34 B=33 A=33"},
        {"four ways", expense("A", 10, equal({"A", "B", "C", "D"})), "A=3 B=3 C=2 D=2"},
        {"nothing to share", expense("A", 0, equal({"A", "B"})), "A=0 B=0"},
        {"weighted", expense("A", 1000, weighted({{"A", 2}, {"B", 1}})), "A=667 B=333"},
        {"largest remainder wins", expense("A", 1001, weighted({{"A", 2}, {"B", 1}})), "A=667 B=334"},
        {"weight zero still listed", expense("A", 5, weighted({{"A", 1}, {"B", 0}})), "A=5 B=0"},
        {"no overflow in amount times weight",
         expense("A", i64_max, weighted({{"A", 4'294'967'295u}, {"B", 4'294'967'295u}})),
         "A=4611686018427387904 B=4611686018427387903"},
        {"amounts", expense("A", 1000, amounts({{"A", 1200}, {"B", -200}})), "A=1200 B=-200"},
        {"negative before empty", expense("A", -1, equal({})), "An expense amount cannot be negative."},
        {"empty", expense("A", 1, equal({})), "Select at least one person to split this expense."},
        {"64 entries may not repeat", expense("A", 1, equal(sixty_four_repeated)),
         "The same person appears twice in this split."},
        {"65 entries counted first", expense("A", 1, equal(sixty_five)),
         "An expense can be split among at most 64 people."},
        {"weights zero", expense("A", 1, weighted({{"A", 0}, {"B", 0}})), "Split weights must sum to more than zero."},
        {"parts differ", expense("A", 1000, amounts({{"A", 600}, {"B", 399}})),
         "The parts sum to 9,99 and the expense is 10,00. Correct one of them."},
        {"parts summed in 128 bits", expense("A", 0, amounts({{"A", i64_max}, {"B", i64_max}})),
         "The parts sum to 184467440737095516,14 and the expense is 0,00. Correct one of them."},
    };
    for (const auto& c : cases) EXPECT_EQ(shares_text(c.expense), c.expected) << c.name;
    // 6401 cents over 64 people is 100 each with one left for p0. The long text is checked by its
    // beginning alone.
    EXPECT_TRUE(shares_text(expense("A", 6401, equal(many(64)))).starts_with("p0=101 p1=100 p2=100")) << "64 entries";
}

// The cases cover zero padding below one unit (5 gives 0,05), a single sign before the whole
// amount, and both 64-bit ends.
TEST(AgendaExpenses, WritesMoneyWithCommaAndTwoDigits) {
    const struct {
        WideCents cents;
        const char* text;
    } cases[] = {{1234, "12,34"},
                 {5, "0,05"},
                 {-250, "-2,50"},
                 {0, "0,00"},
                 {i64_max, "92233720368547758,07"},
                 {i64_min, "-92233720368547758,08"}};
    for (const auto& c : cases) EXPECT_EQ(money_text(c.cents), c.text);
}

// Sets nothing about people, so the participants in a summary can come only from the expenses and
// declarations passed in.
Meeting meeting_of(std::vector<Expense> expenses, std::vector<SettlementDeclaration> settlements = {}) {
    Meeting meeting;
    meeting.id = "mee-1";
    meeting.expenses = std::move(expenses);
    meeting.settlements = std::move(settlements);
    return meeting;
}

// A declared payment raises the payer's balance and lowers the receiver's: with B at -30 and A at
// 60, paid("B", "A", 30) leaves 0 and 30.
SettlementDeclaration paid(std::string from, std::string to, std::int64_t cents, std::string currency = "EUR") {
    return {.id = "set-1",
            .from_participant_id = std::move(from),
            .to_participant_id = std::move(to),
            .currency = std::move(currency),
            .amount_cents = cents,
            .declared_at_ms = 1,
            .declaration_note = {}};
}

// "A:EUR=60 B:EUR=-30 | B>A 30", or the failure's text.
std::string summary_text(const Meeting& meeting) {
    const auto summary = summarize_settlements(meeting);
    if (!summary) return render(summary.error());
    std::string text;
    // Each balance ends with a space, so the bar follows directly. Zero balances are printed too,
    // giving "A:EUR=0 |" when nothing is owed.
    for (const ParticipantBalance& b : summary->balances)
        text += b.participant_id + ":" + b.currency + "=" + std::to_string(b.cents) + " ";
    text += "|";
    for (const SuggestedTransfer& t : summary->transfers)
        text +=
            " " + t.from_participant_id + ">" + t.to_participant_id + ":" + t.currency + " " + std::to_string(t.cents);
    return text;
}

// After dinner A has paid 90 and owes 30, so stands at 60 while B and C stand at -30. If B then
// declares 50, B rises to 20 and A falls to 10; C's debt of 30 goes first to the larger credit, 20
// to B, then 10 to A. The "eur" case shows that codes differing in case stay separate and that
// capitals sort first.
TEST(AgendaExpenses, BalancesAndTheGreedyWalkSettleEachCurrency) {
    const Expense dinner = expense("A", 90, equal({"A", "B", "C"}));
    const struct {
        const char* name;
        Meeting meeting;
        std::string expected;
    } cases[] = {
        {"one expense", meeting_of({dinner}), "A:EUR=60 B:EUR=-30 C:EUR=-30 | B>A:EUR 30 C>A:EUR 30"},
        {"B declares 30", meeting_of({dinner}, {paid("B", "A", 30)}), "A:EUR=30 B:EUR=0 C:EUR=-30 | C>A:EUR 30"},
        {"B declares 50", meeting_of({dinner}, {paid("B", "A", 50)}),
         "A:EUR=10 B:EUR=20 C:EUR=-30 | C>B:EUR 20 C>A:EUR 10"},
        {"currencies by bytes", meeting_of({expense("A", 10, equal({"B"}), "eur"), expense("B", 10, equal({"A"}))}),
         "A:EUR=-10 A:eur=10 B:EUR=10 B:eur=-10 | A>B:EUR 10 B>A:eur 10"},
        {"all zero", meeting_of({expense("A", 10, equal({"A"}))}), "A:EUR=0 |"},
        {"self payment", meeting_of({}, {paid("A", "A", 10)}), "A:EUR=0 |"},
        {"a broken expense", meeting_of({dinner, expense("A", -5, equal({"A"}))}),
         "An expense amount cannot be negative."},
        {"the most negative balance", meeting_of({expense("A", i64_max, equal({"B"}))}, {paid("C", "B", 1)}),
         "A:EUR=9223372036854775807 B:EUR=-9223372036854775808 C:EUR=1 | B>A:EUR 9223372036854775807 B>C:EUR 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(summary_text(c.meeting), c.expected) << c.name;
    // Three balances share the currency, yet it is listed once.
    EXPECT_EQ(summarize_settlements(meeting_of({dinner}))->currencies, std::vector<std::string>{"EUR"});
}

TEST(AgendaExpenses, BalancesBeyondSixtyFourBitsAreFoundNotWrapped) {
    // A gains i64_max and then 1, which is one more than 64 bits can hold. B's matching debt is
    // exactly i64_min and still fits, so A's side alone makes the meeting fail.
    const Meeting over = meeting_of({}, {paid("A", "B", i64_max), paid("A", "B", 1)});
    EXPECT_FALSE(balances_fit(over));
    EXPECT_EQ(summary_text(over),
              "This amount would take a balance of this meeting beyond what Zelvo can count. Check the amount.");
    // The amounts declared add up to twice i64_max, but both people end at zero. What has to fit
    // is the balance, not the total paid.
    EXPECT_TRUE(balances_fit(meeting_of({}, {paid("A", "B", i64_max), paid("B", "A", i64_max)})));
}

}  // namespace
}  // namespace zelvo::apps::agenda
