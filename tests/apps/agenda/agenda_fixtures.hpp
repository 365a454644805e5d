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
#include "support/json_values.hpp"

namespace zelvo::apps::agenda {
inline void PrintTo(const CivilDateTime& civil, std::ostream* out) { *out << civil_text(civil); }
}  // namespace zelvo::apps::agenda

namespace zelvo::apps::agenda::testing {

using zelvo::testing::parsed;
using zelvo::testing::refusal_of;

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
