// Checks the fuzz targets of the record readers share: a reader gives a value or one non-empty
// failure text, and a stored record that reads is written to its stored value and reads back
// the same. A broken check aborts, which the fuzzer reports with its input.
#pragma once

#include <cstdlib>

#include "apps/shared/record_json.hpp"

namespace zelvo::fuzz {

template <class Outcome>
void expect_value_or_text(const Outcome& outcome) {
    if (!outcome && outcome.error().empty()) std::abort();
}

template <class Record>
void expect_stored_round_trip(const json::Value& value) {
    const auto record = apps::read_record_value<Record>(value);
    expect_value_or_text(record);
    if (!record) return;
    const auto again = apps::read_record_value<Record>(apps::to_record_value(*record));
    if (!again || !(*again == *record)) std::abort();
}

}  // namespace zelvo::fuzz
