// RFC 2822 date-times as HTTP's expires header carries them: an optional day name, day, month
// name, year (two and three digits in their obsolete forms), hours and minutes with optional
// seconds, and a zone: a numeric offset or one of the obsolete names.
#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <string_view>

#include "modules/widgets/widget_fetch.hpp"

namespace zelvo::widgets {
namespace {

// Sunday comes first so that an index equals weekday::c_encoding(), against which read_rfc2822_ms
// compares it.
constexpr std::array<std::string_view, 7> day_names = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr std::array<std::string_view, 12> month_names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};

// The offset counts minutes ahead of UTC, so "est", five hours behind, is -300.
struct Zone {
    std::string_view name;
    int offset_minutes;
};
constexpr std::array<Zone, 10> zone_names = {{{"ut", 0},
                                              {"gmt", 0},
                                              {"est", -300},
                                              {"edt", -240},
                                              {"cst", -360},
                                              {"cdt", -300},
                                              {"mst", -420},
                                              {"mdt", -360},
                                              {"pst", -480},
                                              {"pdt", -420}}};

// A cursor over borrowed text: each read drops what it consumed from the front, and a failed
// take() or digits() leaves the position unchanged. The text must outlive the scanner. Copies are
// cheap and advance independently, which allows reading ahead.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Carriage return and line feed count as blanks, so a folded header value still parses.
    // Finding no blank is fine too, which makes the blanks between fields optional.
    void skip_blanks() {
        while (!text_.empty() && (text_[0] == ' ' || text_[0] == '\t' || text_[0] == '\r' || text_[0] == '\n'))
            text_.remove_prefix(1);
    }
    bool take(char c) {
        if (text_.empty() || text_[0] != c) return false;
        text_.remove_prefix(1);
        return true;
    }
    // Up to `most` digits, at least `least`.
    std::optional<int> digits(std::size_t least, std::size_t most, std::size_t* count = nullptr) {
        std::size_t n = 0;
        int value = 0;
        // The largest `most` used here is 9, and 999,999,999 still fits an int. Digits beyond
        // `most` stay in the text for the next read.
        while (n < most && n < text_.size() && std::isdigit(static_cast<unsigned char>(text_[n])) != 0)
            value = value * 10 + (text_[n++] - '0');
        if (n < least) return std::nullopt;
        text_.remove_prefix(n);
        if (count != nullptr) *count = n;
        return value;
    }
    // A run of letters, lower-cased.
    std::string word() {
        std::string out;
        while (!text_.empty() && std::isalpha(static_cast<unsigned char>(text_[0])) != 0) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(text_[0])));
            text_.remove_prefix(1);
        }
        return out;
    }
    [[nodiscard]] bool at_end() const { return text_.empty(); }

private:
    std::string_view text_;
};

template <std::size_t N>
std::optional<int> index_of(const std::array<std::string_view, N>& names, std::string_view word) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == word) return static_cast<int>(i);
    return std::nullopt;
}

// Reads the zone as one lower-cased word, so case doesn't matter and "Z" takes the single-letter
// branch. A missing zone gives an empty word, which matches nothing, and the date is refused.
std::optional<int> named_zone_offset(Scanner& scan) {
    const std::string name = scan.word();
    for (const Zone& zone : zone_names)
        if (zone.name == name) return zone.offset_minutes;
    // The military letters (any but "j") carry no reliable offset and read as -0000.
    if (name.size() == 1 && name != "j") return 0;
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> read_rfc2822_ms(std::string_view text) {
    using namespace std::chrono;
    Scanner scan(text);
    scan.skip_blanks();
    std::optional<int> weekday;
    {
        Scanner probe = scan;
        const std::string name = probe.word();
        // Text that starts with letters must have a known day name and then a comma. Text that
        // starts with a digit leaves the scan where it was, and no weekday is checked later.
        if (!name.empty()) {
            weekday = index_of(day_names, name);
            if (!weekday) return std::nullopt;
            probe.skip_blanks();
            if (!probe.take(',')) return std::nullopt;
            probe.skip_blanks();
            scan = probe;
        }
    }
    const auto day = scan.digits(1, 2);
    scan.skip_blanks();
    const auto month = index_of(month_names, scan.word());
    scan.skip_blanks();
    std::size_t year_digits = 0;
    auto year = scan.digits(2, 9, &year_digits);
    // The three fields are read before any is tested. A failed read doesn't stop the scan, so this
    // check must come before the year is dereferenced.
    if (!day || !month || !year) return std::nullopt;
    // Two digits pivot at 50: 49 becomes 2049 and 50 becomes 1950. Three digits count from 1900,
    // so 103 becomes 2003.
    if (year_digits == 2) *year += *year < 50 ? 2000 : 1900;
    if (year_digits == 3) *year += 1900;
    scan.skip_blanks();
    // Exactly two digits are needed, so "9:05" is refused.
    const auto hour = scan.digits(2, 2);
    scan.skip_blanks();
    if (!hour || !scan.take(':')) return std::nullopt;
    scan.skip_blanks();
    const auto minute = scan.digits(2, 2);
    if (!minute) return std::nullopt;
    scan.skip_blanks();
    int second = 0;
    if (scan.take(':')) {
        scan.skip_blanks();
        const auto read = scan.digits(2, 2);
        if (!read) return std::nullopt;
        second = *read;
    }
    scan.skip_blanks();
    int offset = 0;
    const bool positive = scan.take('+');
    // '-' is tried only when '+' was not taken. The four digits are read as two pairs: "-0330"
    // gives -(3 * 60 + 30) = -210.
    if (positive || scan.take('-')) {
        const auto hours = scan.digits(2, 2);
        const auto minutes = scan.digits(2, 2);
        if (!hours || !minutes || *minutes > 59) return std::nullopt;
        offset = (positive ? 1 : -1) * (*hours * 60 + *minutes);
    } else {
        const auto named = named_zone_offset(scan);
        if (!named) return std::nullopt;
        offset = *named;
    }
    scan.skip_blanks();
    // Anything left after the zone, such as a bracketed remark, refuses the whole text. Second 60
    // is let through for leap seconds and counts as the first second of the next minute.
    if (!scan.at_end() || *hour > 23 || *minute > 59 || second > 60) return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month + 1)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses days the month doesn't have, such as 31 April, before the conversion to sys_days,
    // which is only meaningful for a valid date.
    if (!date.ok()) return std::nullopt;
    const sys_days days_since{date};
    if (weekday && std::chrono::weekday(days_since).c_encoding() != static_cast<unsigned>(*weekday))
        return std::nullopt;
    // The offset is subtracted to get from local time to UTC: "Tue, 01 Jul 2003 10:52:37 +0200"
    // has offset 120, is 08:52:37 UTC and returns 1057049557000. Dates before 1970 come out
    // negative.
    const auto instant = days_since + hours(*hour) + minutes(*minute) + seconds(second) - minutes(offset);
    return duration_cast<milliseconds>(instant.time_since_epoch()).count();
}

}  // namespace zelvo::widgets
