#pragma once
// The agenda's one error: every agenda operation that fails gives one AgendaError, and the
// command turns it into the single text the interface receives (`message`, rendered in the
// locale active at that moment). Cases that carry a finished text pass it on unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/message.hpp"

namespace zelvo::apps::agenda {

struct AgendaError {
    enum class Code : std::uint8_t {
        NotOpened,
        RevisionChanged,
        EventNotFound,
        OccurrenceNotFound,
        TitleRequired,
        EndBeforeStart,
        FieldTooLong,  // carries the catalogue key of the field's name
        TooManyEvents,
        TooManyReminders,
        InvalidRecurrence,
        PeriodTooLong,
        TimeText,      // a date received from another app that is not one
        HandlesText,   // the random source failed while drawing an identifier
        StoreText,     // the record store's text, or the internal-state text of a poisoned lock
        ReminderText,  // a snooze out of range
        MeetingText,   // a finished text of the meeting rules, the phone sessions or a split
        NoOpenSession,
        CalendarText,         // a calendar file refused, or no preview to import
        PickerText,           // the picker's text
        PlanText,             // the plan store's text, or the export plan no longer open
        WorkText,             // the work port's text
        DiskOperationFailed,  // the picked file could not be read; the system's detail is not shown
    };

    Code code = Code::NotOpened;
    std::string detail;          // the field key, the finished text or the system's detail; empty otherwise
    std::string_view refusal{};  // the code of the picker's refusal, when it has one

    [[nodiscard]] static AgendaError of(Code code) { return {.code = code, .detail = {}}; }
    [[nodiscard]] static AgendaError field_too_long(std::string field_key) {
        return {.code = Code::FieldTooLong, .detail = std::move(field_key)};
    }
    [[nodiscard]] static AgendaError text(Code code, const Message& message) {
        return {.code = code, .detail = render(message)};
    }
    // The internal-state text, for a poisoned lock.
    [[nodiscard]] static AgendaError internal_state();

    [[nodiscard]] Message message() const;
    [[nodiscard]] std::string_view refusal_code() const { return refusal; }
    friend bool operator==(const AgendaError&, const AgendaError&) = default;
};

inline constexpr std::uint64_t max_events = 20'000;
inline constexpr std::size_t max_reminders_per_event = 5;
// Characters (Unicode scalar values) of an appointment's texts, as saved and as imported.
inline constexpr std::size_t max_title_characters = 200;
inline constexpr std::size_t max_location_characters = 200;
inline constexpr std::size_t max_notes_characters = 8000;

}  // namespace zelvo::apps::agenda
