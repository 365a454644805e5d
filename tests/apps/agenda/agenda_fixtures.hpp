#pragma once
// Small builders shared by the agenda's tests.
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "apps/agenda/agenda_records.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "core/json.hpp"

namespace zelvo::apps::agenda {
inline void PrintTo(const CivilDateTime& civil, std::ostream* out) { *out << civil_text(civil); }
}  // namespace zelvo::apps::agenda

namespace zelvo::apps::agenda::testing {

// The value of a JSON text, parsed as the hub parses a call.
inline json::Value parsed(std::string_view text) {
    auto document = json::parse(text);
    EXPECT_TRUE(document.has_value()) << text;
    if (!document) return json::Value();
    return std::move(*document).take_value();
}

// The failure text of an outcome, or "(read)".
template <class T>
std::string refusal_of(const std::expected<T, std::string>& outcome) {
    return outcome ? "(read)" : outcome.error();
}

// A stored single appointment without location, notes, repetition or link.
inline Event single_event() {
    Event event;
    event.id = "evt-0123456789abcdef-1";
    event.uid = "u1";
    event.title = "Dentista";
    event.start = {2026, 2, 3, 9, 0};
    event.end = {2026, 2, 3, 10, 30};
    event.zone = ZoneId::EuropeLisbon;
    event.created_at_ms = 1;
    event.updated_at_ms = 2;
    return event;
}

}  // namespace zelvo::apps::agenda::testing
