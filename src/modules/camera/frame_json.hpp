#pragma once
// The JSON of engine frames: a small value type, the reader with the frame layer's own
// rules, and the canonical writer whose bytes both sides authenticate.
//
// These rules differ on purpose from the hub's strict reader (core/json.hpp): a repeated key
// keeps its later value, and a number is an integer only when written without fraction or
// exponent, is not minus zero and lies in -2^63..2^64-1; anything else is floating. The
// canonical check then refuses every text that is not the one canonical writing of its
// value, so what the frame layer accepts has exactly one spelling.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "modules/camera/control_protocol_error.hpp"

namespace zelvo::camera {

class JsonValue;
// Members ordered by key bytes, as the canonical form writes them; a key occurs once.
using JsonObject = std::map<std::string, JsonValue, std::less<>>;
using JsonArray = std::vector<JsonValue>;

// A number read with a fraction or an exponent, minus zero, or an integer out of range.
struct JsonFloat {
    double value = 0;
    friend bool operator==(const JsonFloat&, const JsonFloat&) = default;
};

class JsonValue {
public:
    // Integers are held once: negative ones as int64, the others as uint64.
    using Storage =
        std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, JsonFloat, std::string, JsonArray, JsonObject>;

    JsonValue() : storage_(nullptr) {}
    JsonValue(std::nullptr_t) : storage_(nullptr) {}
    JsonValue(bool value) : storage_(value) {}
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) JsonValue(I value)
        : storage_(integer_storage(value)) {}
    JsonValue(JsonFloat value) : storage_(value) {}
    JsonValue(std::string value) : storage_(std::move(value)) {}
    JsonValue(std::string_view value) : storage_(std::string(value)) {}
    JsonValue(const char* value) : storage_(std::string(value)) {}
    JsonValue(JsonArray value) : storage_(std::move(value)) {}
    JsonValue(JsonObject value) : storage_(std::move(value)) {}

    [[nodiscard]] const Storage& storage() const { return storage_; }
    [[nodiscard]] Storage& storage() { return storage_; }

    template <class T>
    [[nodiscard]] const T* get() const {
        return std::get_if<T>(&storage_);
    }
    template <class T>
    [[nodiscard]] T* get() {
        return std::get_if<T>(&storage_);
    }
    [[nodiscard]] bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }
    // The value as an integer of the given range; none for any other value, floats included.
    [[nodiscard]] std::optional<std::uint64_t> as_unsigned(std::uint64_t max) const;
    [[nodiscard]] std::optional<std::int64_t> as_signed(std::int64_t min, std::int64_t max) const;

    friend bool operator==(const JsonValue&, const JsonValue&) = default;

private:
    template <class I>
    static Storage integer_storage(I value) {
        if constexpr (std::is_signed_v<I>) {
            if (value < 0) return static_cast<std::int64_t>(value);
        }
        return static_cast<std::uint64_t>(value);
    }

    Storage storage_;
};

// Arrays and objects nest at most this deep, the outermost counted.
inline constexpr std::size_t max_frame_json_depth = 127;

// Reads one JSON text (UTF-8) by the frame layer's rules; after the value only space, tab,
// carriage return and line feed may follow. Any fault is InvalidJson. Any escape JSON allows
// is read; an escaped lone surrogate is a fault, since the text would not be UTF-8.
[[nodiscard]] std::expected<JsonValue, ControlProtocolError> read_frame_json(std::string_view text);

// Appends the canonical text of `value`: no white space, members in ascending key order,
// only '"', '\', and control characters escaped (\b \t \n \f \r, others \u00xx in
// lowercase), integers in plain decimal. A float is FloatingPointNumber; on failure the
// caller discards `out`.
[[nodiscard]] std::expected<void, ControlProtocolError> write_canonical_json(const JsonValue& value, std::string& out);
[[nodiscard]] std::expected<void, ControlProtocolError> write_canonical_json(const JsonObject& object,
                                                                             std::string& out);

}  // namespace zelvo::camera
