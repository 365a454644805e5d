/*
 * Builds meetings for tests through the agenda state's own commands instead of writing records
 * directly. The writing helpers send the current revision and a rising clock value, so a test can
 * chain steps without tracking either. Helpers that build a meeting, person or date return its id
 * and report a refusal as a test failure, while voting, paying and settling hand back the whole
 * result so that a test can expect a refusal. What was stored can be read separately from what a
 * command answered, which lets a test compare the two.
 */
#pragma once
// An opened agenda with helpers that build a meeting step by step at the current revision.
#include <string>

#include "agenda_state_fixture.hpp"

namespace zelvo::apps::agenda::testing {

// A meeting's description with only a title (and the id of the meeting it changes).
inline MeetingInput titled(std::string title, std::optional<std::string> id = std::nullopt) {
    // Without an id, save_meeting creates a meeting; with one, it changes that meeting and refuses
    // an id it does not know.
    return {.id = std::move(id),
            .title = std::move(title),
            .objective = std::nullopt,
            .budget_cents = std::nullopt,
            .currency = std::nullopt,
            .private_notes = std::nullopt};
}

class MeetingTest : public AgendaStateTest {
protected:
    // The writing helpers send ++now, so the first write is stamped 1001 and no two share a time.
    // detail reads at the present value without advancing it. GoogleTest builds a new fixture for
    // each test, which restarts the clock at 1000.
    std::uint64_t now = 1'000;

    // Runs before each test body, so tests that plant records must open the agenda again
    // afterwards.
    void SetUp() override { open("UTC"); }

    // A new meeting's id.
    std::string new_meeting(std::string title = "Jantar") {
        const auto saved =
            state.save_meeting({.revision = current_revision(), .meeting = titled(std::move(title)), .now_ms = ++now});
        EXPECT_TRUE(saved.has_value()) << refusal(saved);
        // Relies on a new meeting being last in the answer. EXPECT does not stop the test, so a
        // refusal leaves it running with an empty id.
        return saved ? saved->meetings.back().id : std::string();
    }
    MeetingDetail detail(const std::string& meeting_id) {
        auto read = state.meeting_detail({.meeting_id = meeting_id, .now_ms = now});
        EXPECT_TRUE(read.has_value()) << refusal(read);
        // After a refused read the caller gets a default detail, so at(0) on an empty list throws
        // instead of reading past its end.
        return read.value_or(MeetingDetail{});
    }
    // The new participant's id.
    std::string add_person(const std::string& meeting_id, std::string name, bool organiser = false) {
        const auto added = state.add_participant({.revision = current_revision(),
                                                  .meeting_id = meeting_id,
                                                  .display_name = std::move(name),
                                                  .is_organiser = organiser,
                                                  .now_ms = ++now});
        EXPECT_TRUE(added.has_value()) << refusal(added);
        return added ? added->meeting.participants.back().id : std::string();
    }
    // Start and end are the same moment, which is accepted.
    std::string add_option(const std::string& meeting_id, CivilDateTime start = {2026, 3, 6, 20, 0}) {
        const auto added = state.add_date_option({.revision = current_revision(),
                                                  .meeting_id = meeting_id,
                                                  .start = start,
                                                  .end = start,
                                                  .zone = std::nullopt,
                                                  .notes = std::nullopt,
                                                  .now_ms = ++now});
        EXPECT_TRUE(added.has_value()) << refusal(added);
        return added ? added->meeting.date_options.back().id : std::string();
    }
    AgendaResult<MeetingDetail> vote(const std::string& meeting_id, const std::string& option_id,
                                     const std::string& participant_id, Availability availability,
                                     std::optional<std::string> token = std::nullopt,
                                     std::optional<std::uint64_t> revision = std::nullopt) {
        // A test passes a revision only to send a stale one.
        return state.record_vote({.revision = revision.value_or(current_revision()),
                                  .meeting_id = meeting_id,
                                  .option_id = option_id,
                                  .participant_id = participant_id,
                                  .availability = availability,
                                  .participant_token = std::move(token),
                                  .now_ms = ++now});
    }
    // With an expense id this corrects that expense instead of adding one.
    AgendaResult<MeetingDetail> expense(const std::string& meeting_id, std::string payer, std::int64_t cents,
                                        Split split, std::optional<std::string> expense_id = std::nullopt,
                                        std::optional<std::string> token = std::nullopt) {
        return state.save_expense({.revision = current_revision(),
                                   .meeting_id = meeting_id,
                                   .expense_id = std::move(expense_id),
                                   .description = "Jantar",
                                   .payer_id = std::move(payer),
                                   .currency = "EUR",
                                   .amount_cents = cents,
                                   .split = std::move(split),
                                   .participant_token = std::move(token),
                                   .now_ms = ++now});
    }
    AgendaResult<MeetingDetail> settle(const std::string& meeting_id, std::string from, std::string to,
                                       std::int64_t cents, std::optional<std::string> token = std::nullopt) {
        return state.declare_settlement({.revision = current_revision(),
                                         .meeting_id = meeting_id,
                                         .from_participant_id = std::move(from),
                                         .to_participant_id = std::move(to),
                                         .currency = "EUR",
                                         .amount_cents = cents,
                                         .participant_token = std::move(token),
                                         .now_ms = ++now});
    }
    // The stored meetings.
    [[nodiscard]] std::vector<Meeting> meetings() const {
        std::vector<Meeting> read;
        // A record that cannot be read as a Meeting is left out without a failure, so it shows
        // only as a shorter list.
        for (const zelvo::json::Value& value : stored("meetings"))
            if (auto meeting = read_record_value<Meeting>(value)) read.push_back(std::move(*meeting));
        return read;
    }
};

}  // namespace zelvo::apps::agenda::testing
