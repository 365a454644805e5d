#pragma once
// Seeded values of any type a JSON table describes (core/json_table.hpp), for properties that
// must hold whatever a record holds: strings with every escape, text beyond ASCII and, when
// asked, now and then a byte that is not UTF-8; integers at their extremes; doubles of every
// written form, the ones written as null included; empty arrays and maps, absent optionals.
//
//   json::testing::Samples samples(seed);
//   const HouseOverview overview = samples.make<HouseOverview>();
//
// A record's fields are filled through its table (computed fields derive from them); a
// std::variant takes one of its alternatives; a type known by a json_write hook alone keeps its
// default value.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::json::testing {

template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

class Samples {
public:
    // `invalid_utf8_one_in`: how rarely a string holds a byte that is not UTF-8 (0: never).
    explicit Samples(std::uint64_t seed, std::size_t invalid_utf8_one_in = 0)
        : random_(seed), invalid_utf8_one_in_(invalid_utf8_one_in) {}

    template <class T>
    T make() {
        T value{};
        fill(value, 0);
        return value;
    }

    template <class T>
    void fill(T& value, std::size_t depth) {
        if constexpr (std::is_same_v<T, bool>) {
            value = one_in(2);
        } else if constexpr (std::is_floating_point_v<T>) {
            value = static_cast<T>(pick(doubles()));
        } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char>) {
            value = integer<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            value = text();
        } else if constexpr (std::is_same_v<T, Value>) {
            value = json_value();
        } else if constexpr (detail::IsOptional<T>::value) {
            if (one_in(3)) value.reset();
            else fill(value.emplace(), depth + 1);
        } else if constexpr (detail::IsPair<T>::value) {
            fill(value.first, depth + 1);
            fill(value.second, depth + 1);
        } else if constexpr (detail::IsStringMap<T>::value) {
            for (std::size_t n = count(depth); n > 0; --n) fill(value[text()], depth + 1);
        } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
            value.resize(count(depth));
            for (auto&& element : value) element = one_in(2);
        } else if constexpr (detail::IsVector<T>::value) {
            value.resize(count(depth));
            for (auto& element : value) fill(element, depth + 1);
        } else if constexpr (detail::HasNames<T>) {
            value = pick(detail::names_of<T>).value;
        } else if constexpr (detail::HasRecord<T>) {
            std::apply([&](const auto&... field) { (fill_field(value, field, depth), ...); },
                       json_record(For<T>{}).fields);
        } else if constexpr (IsVariant<T>::value) {
            fill_alternative(value, below(std::variant_size_v<T>), depth,
                             std::make_index_sequence<std::variant_size_v<T>>{});
        }
    }

private:
    static constexpr std::size_t deepest = 5;

    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }

    template <class List>
    const auto& pick(const List& list) {
        return list[below(std::size(list))];
    }

    // Arrays and maps: empty as often as not, and always so deep down.
    std::size_t count(std::size_t depth) { return depth >= deepest || one_in(2) ? 0 : 1 + below(3); }

    template <class T, class M>
    void fill_field(T& record, const Field<T, M>& field, std::size_t depth) {
        fill(record.*field.member, depth + 1);
    }
    template <class T, class Get>
    void fill_field(T&, const Computed<T, Get>&, std::size_t) {}

    template <class Variant, std::size_t... I>
    void fill_alternative(Variant& value, std::size_t index, std::size_t depth, std::index_sequence<I...>) {
        ((index == I ? fill(value.template emplace<I>(), depth + 1) : void()), ...);
    }

    template <class T>
    T integer() {
        using Limits = std::numeric_limits<T>;
        switch (below(6)) {
            case 0: return Limits::max();
            case 1: return Limits::min();
            case 2: return T{0};
            case 3: return std::is_signed_v<T> ? static_cast<T>(-1) : T{1};
            default: return static_cast<T>(random_());
        }
    }

    static const std::vector<double>& doubles() {
        static const std::vector<double> list{0.0,
                                              -0.0,
                                              0.1,
                                              -2.5,
                                              1.5e-7,
                                              1e20,
                                              1e16,
                                              123456789.125,
                                              -9007199254740993.0,
                                              5e-324,
                                              std::numeric_limits<double>::max(),
                                              std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity(),
                                              1.0 / 3};
        return list;
    }

    // Pieces whose runs cross the writer's eight-byte steps at every offset.
    std::string text() {
        static constexpr std::string_view pieces[] = {
            "",     "a",     "Objeto número 7", "\"quoted\"", "back\\slash", "line\nbreak\ttab\r",   "\x01\x1f\x7f",
            "\b\f", "çãõ €", "日本語",          "😀 emoji",    "</script>",   "0123456789abcdefghij", "/"};
        std::string out;
        for (std::size_t n = below(4); n > 0; --n) out += pick(pieces);
        if (invalid_utf8_one_in_ != 0 && one_in(invalid_utf8_one_in_)) out.insert(below(out.size() + 1), "\xff");
        return out;
    }

    Value json_value() {
        switch (below(5)) {
            case 0: return Value(nullptr);
            case 1: return Value::object({{text(), integer<std::int64_t>()}, {"list", Value::array({1.5, true})}});
            case 2: return Value::array();
            case 3: return std::move(*json::parse("[18446744073709551616,-0.0,1E+2]")).take_value();  // a big integer
            default: return Value(text());
        }
    }

    std::mt19937_64 random_;
    std::size_t invalid_utf8_one_in_;
};

}  // namespace zelvo::json::testing
