#pragma once
// Compact text from typed data, by the same tables json::to_value walks (core/json_table.hpp),
// without building the value first: the text is byte for byte json::write_compact(json::to_value(x)),
// and so is its failure (a string holding invalid UTF-8, named by its offset).
//
//   auto text = json::to_text(overview);        // std::expected<std::string, std::string>
//
// For a large answer the value in between costs more than the text: a node per field, a key
// string per member, all freed again once written. A type with a json_text hook is written as
// the text its hook gives, one with a json_write hook from the value its hook gives; a
// json::Value as it is.
//
// A type whose text is long and mostly unchanged from one answer to the next may be written by
// other means, into a json::Written<T>: an answer, or a larger text, takes that text as it is.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/json_write.hpp"

namespace zelvo::json {

// The text json::to_text gives of a T (or the reason it has none), written by other means than
// T's table: an answer of T may be this instead, and is sent as it is.
template <class T>
struct Written {
    std::expected<std::string, std::string> text;
};

namespace detail {

template <class T>
struct IsWritten : std::false_type {};
template <class T>
struct IsWritten<Written<T>> : std::true_type {};

// A type that writes its own compact text, without a value in between:
// json_text(For<T>, value) gives something a string_view is made of, byte for byte
// json::write_compact(json_write(For<T>, value)).
template <class T>
concept HasText = requires(const T& value) {
    std::string_view(json_text(For<T>{}, value));
};

// The end of a text as a writer builds it, a character or a few at a time: they are gathered
// here and go to the string in runs, since each of std::string's own appends is a call into
// the library (it is compiled there, not inlined here). `flush` before the text is read.
class TextSink {
public:
    // Whether the runs go to the string as they come, or to parts of the sink's own that
    // `finish` puts together: a long text then makes its room once and is copied once, instead
    // of at every growth of its string (each into fresh pages).
    enum class Runs { ToText, InParts };

    explicit TextSink(std::string& text, Runs runs = Runs::ToText) : text_(text), in_parts_(runs == Runs::InParts) {}
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    [[nodiscard]] std::string& text() { return text_; }

    void put(char c) {
        if (used_ == buffer_.size()) flush();
        buffer_[used_++] = c;
    }

    void put(std::string_view run) {
        if (run.size() > buffer_.size() - used_) {
            flush();
            if (run.size() > buffer_.size()) {
                append(run);
                return;
            }
        }
        std::memcpy(buffer_.data() + used_, run.data(), run.size());
        used_ += run.size();
    }

    void put(std::size_t count, char c) {
        for (; count > 0; --count) put(c);
    }

    void flush() {
        append(std::string_view(buffer_.data(), used_));
        used_ = 0;
    }

    // Flushes, and puts the parts (if any) at the end of the text.
    void finish() {
        flush();
        std::size_t length = text_.size();
        for (const std::string& part : parts_) length += part.size();
        text_.reserve(length);
        for (const std::string& part : parts_) text_.append(part);
        parts_.clear();
    }

private:
    // Below the size the allocator maps fresh pages for, so that parts reuse freed room.
    static constexpr std::size_t part_size = 64 * 1024;

    void append(std::string_view run) {
        if (run.empty()) return;
        if (!in_parts_) {
            text_.append(run);
            return;
        }
        if (parts_.empty() || run.size() > parts_.back().capacity() - parts_.back().size())
            parts_.emplace_back().reserve(std::max(part_size, run.size()));
        parts_.back().append(run);
    }

    std::string& text_;
    bool in_parts_;
    std::vector<std::string> parts_;
    std::array<char, 512> buffer_{};
    std::size_t used_ = 0;
};

// The pieces every JSON writer writes alike (core/json_writer.cpp). A failed string leaves
// `error` saying why; what it wrote of the string stays in the sink.
[[nodiscard]] bool put_string(TextSink& out, std::string_view text, std::string& error);
void put_integer(TextSink& out, std::int64_t value);
void put_integer(TextSink& out, std::uint64_t value);
// A double as the writers write it; NaN and infinities as null.
void put_double(TextSink& out, double value);
// A value as write_compact writes it.
[[nodiscard]] bool put_value(TextSink& out, const Value& value, std::string& error);

}  // namespace detail

// Writes typed data as compact JSON text at the end of a string; see to_text.
class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out, detail::TextSink::Runs::InParts) {}

    // Writes `value` as json::to_value(value, omissions) would be written; false when a string
    // in it is not UTF-8 (error() says which).
    template <class T>
    [[nodiscard]] bool write(const T& value, Omissions omissions = Omissions::AsDeclared);

    // Writes a record by its table; for a type whose hook writes with a table of its own.
    template <class T, class... Fields>
    [[nodiscard]] bool write_record(const T& value, const Record<T, Fields...>& record, Omissions omissions);

    // Passes what was written on to the string.
    void flush() { out_.finish(); }
    [[nodiscard]] std::string take_error() { return std::move(error_); }

private:
    template <class T, class M>
    bool write_field(bool& first, const Field<T, M>& field, const T& value, Omissions omissions);
    template <class T, class Get>
    bool write_field(bool& first, const Computed<T, Get>& field, const T& value, Omissions omissions);
    template <class Member>
    bool write_member(bool& first, std::string_view key, const Member& member, Omissions omissions);
    template <class Range>
    bool write_elements(const Range& range, Omissions omissions);

    detail::TextSink out_;
    std::string error_;
};

// json::write_compact(json::to_value(value, omissions)), written without the value in between.
template <class T>
[[nodiscard]] std::expected<std::string, std::string> to_text(const T& value,
                                                              Omissions omissions = Omissions::AsDeclared) {
    std::string text;
    TextWriter writer(text);
    const bool written = writer.write(value, omissions);
    writer.flush();
    if (!written) return std::unexpected(writer.take_error());
    return text;
}

// The cases follow json::to_value's, in its order, so that a type both could take is written
// as that one writes it.
template <class T>
bool TextWriter::write(const T& value, Omissions omissions) {
    if constexpr (detail::HasText<T>) {
        out_.put(std::string_view(json_text(For<T>{}, value)));
        return true;
    } else if constexpr (detail::IsWritten<T>::value) {
        if (!value.text) {
            error_ = value.text.error();
            return false;
        }
        out_.put(*value.text);
        return true;
    } else if constexpr (detail::HasWriter<T>) {
        return detail::put_value(out_, json_write(For<T>{}, value), error_);
    } else if constexpr (std::is_same_v<T, Value>) {
        return detail::put_value(out_, value, error_);
    } else if constexpr (std::is_same_v<T, bool>) {
        out_.put(value ? std::string_view("true") : std::string_view("false"));
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        detail::put_double(out_, static_cast<double>(value));
        return true;
    } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, char>) {
        if constexpr (std::is_signed_v<T>) detail::put_integer(out_, static_cast<std::int64_t>(value));
        else detail::put_integer(out_, static_cast<std::uint64_t>(value));
        return true;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return detail::put_string(out_, value, error_);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value) return write(*value, omissions);
        out_.put(std::string_view("null"));
        return true;
    } else if constexpr (detail::IsPair<T>::value) {
        out_.put('[');
        if (!write(value.first, omissions)) return false;
        out_.put(',');
        if (!write(value.second, omissions)) return false;
        out_.put(']');
        return true;
    } else if constexpr (detail::IsStringMap<T>::value) {
        out_.put('{');
        bool first = true;
        for (const auto& [key, member] : value)
            if (!write_member(first, key, member, omissions)) return false;
        out_.put('}');
        return true;
    } else if constexpr (std::ranges::input_range<T>) {
        return write_elements(value, omissions);
    } else if constexpr (detail::HasNames<T>) {
        return detail::put_string(out_, name_of(value), error_);
    } else if constexpr (detail::HasRecord<T>) {
        return write_record(value, json_record(For<T>{}), omissions);
    } else {
        static_assert(detail::HasRecord<T>,
                      "no JSON writer for this type: declare json_record, json_enum or json_write");
    }
}

template <class T, class... Fields>
bool TextWriter::write_record(const T& value, const Record<T, Fields...>& record, Omissions omissions) {
    out_.put('{');
    bool first = true;
    const bool written = std::apply(
        [&](const auto&... field) { return (write_field(first, field, value, omissions) && ...); }, record.fields);
    if (!written) return false;
    out_.put('}');
    return true;
}

template <class T, class M>
bool TextWriter::write_field(bool& first, const Field<T, M>& field, const T& value, Omissions omissions) {
    const M& member = value.*field.member;
    if constexpr (detail::IsOptional<M>::value) {
        if (!member && field.if_absent == IfAbsent::Omit && omissions == Omissions::AsDeclared) return true;
    }
    return write_member(first, field.name, member, omissions);
}

template <class T, class Get>
bool TextWriter::write_field(bool& first, const Computed<T, Get>& field, const T& value, Omissions omissions) {
    const auto& member = std::invoke(field.get, value);
    return write_member(first, field.name, member, omissions);
}

template <class Member>
bool TextWriter::write_member(bool& first, std::string_view key, const Member& member, Omissions omissions) {
    if (!std::exchange(first, false)) out_.put(',');
    if (!detail::put_string(out_, key, error_)) return false;
    out_.put(':');
    return write(member, omissions);
}

template <class Range>
bool TextWriter::write_elements(const Range& range, Omissions omissions) {
    out_.put('[');
    bool first = true;
    for (const auto& element : range) {
        if (!std::exchange(first, false)) out_.put(',');
        if (!write(element, omissions)) return false;
    }
    out_.put(']');
    return true;
}

}  // namespace zelvo::json
