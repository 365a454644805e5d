#include "services/zip/zip_entry_names.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace zelvo::apps {
namespace {

using Problem = EntryNameProblem;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool begins_with_drive(std::string_view text) { return text.size() >= 2 && text[1] == ':' && is_ascii_letter(text[0]); }

std::size_t length_of(std::string_view text, LengthUnit unit) {
    return unit == LengthUnit::Characters ? count_characters(text) : text.size();
}

bool is_dos_device_name(std::string_view segment) {
    static constexpr std::array<std::string_view, 22> names = {
        "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
    return std::ranges::find(names, ascii_lowercase(segment.substr(0, segment.find('.')))) != names.end();
}

bool is_windows_device_name(std::string_view segment) {
    if (is_reserved_device_name(segment)) return true;
    const std::string stem = ascii_lowercase(segment.substr(0, segment.find('.')));
    return stem == "com0" || stem == "lpt0";
}

bool is_reserved(std::string_view segment, ReservedNames names) {
    return names == ReservedNames::Dos ? is_dos_device_name(segment) : is_windows_device_name(segment);
}

std::optional<Problem> segment_problem(std::string_view segment, SegmentTest test, const EntryNameRules& rules) {
    switch (test) {
        case SegmentTest::NotEmptyOrDot:
            if (segment.empty() || segment == ".") return Problem::EmptySegment;
            break;
        case SegmentTest::NotParent:
            if (segment == "..") return Problem::ParentFolder;
            break;
        case SegmentTest::NoControlCharacter:
            if (contains_control_character(segment)) return Problem::ControlCharacter;
            break;
        case SegmentTest::Length:
            if (count_characters(segment) > rules.max_segment_characters) return Problem::SegmentTooLong;
            break;
        case SegmentTest::NoColon:
            if (segment.contains(':')) return Problem::Colon;
            break;
        case SegmentTest::NoLeadingDrive:
            if (begins_with_drive(segment)) return Problem::Drive;
            break;
        case SegmentTest::NoTrailingDotOrSpace:
            if (has_trailing_dot_or_space(segment)) return Problem::TrailingDotOrSpace;
            break;
        case SegmentTest::NotReserved:
            if (is_reserved(segment, rules.reserved)) return Problem::ReservedName;
            break;
    }
    return std::nullopt;
}

class NameCheck {
public:
    NameCheck(std::string_view name, const EntryNameRules& rules) : name_(name), rules_(rules) {}

    std::expected<std::vector<std::string>, EntryNameRefusal> run() {
        for (const NameTest test : rules_.tests)
            if (auto problem = name_problem(test)) return std::unexpected(std::move(*problem));
        return std::move(kept_);
    }

private:
    static EntryNameRefusal whole(Problem problem) { return {problem, {}}; }

    [[nodiscard]] bool is_separator(char c) const { return c == '/' || (rules_.backslash_separates && c == '\\'); }

    std::optional<EntryNameRefusal> name_problem(NameTest test) {
        switch (test) {
            case NameTest::NotEmpty:
                if (name_.empty()) return whole(Problem::Empty);
                break;
            case NameTest::Length:
                if (length_of(name_, rules_.length_unit) > rules_.max_length) return whole(Problem::TooLong);
                break;
            case NameTest::NoLeadingSeparator:
                if (!name_.empty() && is_separator(name_.front())) return whole(Problem::Absolute);
                break;
            case NameTest::NoLeadingDrive:
                if (begins_with_drive(name_)) return whole(Problem::Drive);
                break;
            case NameTest::NoColon:
                if (name_.contains(':')) return whole(Problem::Colon);
                break;
            case NameTest::NoForbiddenCharacter:
                if (name_.find_first_of(rules_.forbidden) != std::string_view::npos)
                    return whole(Problem::ForbiddenCharacter);
                break;
            case NameTest::NoControlCharacter:
                if (contains_control_character(name_)) return whole(Problem::ControlCharacter);
                break;
            case NameTest::NoBackslash:
                if (name_.contains('\\')) return whole(Problem::Backslash);
                break;
            case NameTest::NoDoubleDot:
                if (name_.contains("..")) return whole(Problem::ParentFolder);
                break;
            case NameTest::Segments: return walk_segments();
            case NameTest::Depth:
                if (kept_.size() > rules_.max_depth) return whole(Problem::TooDeep);
                break;
            case NameTest::ResolvedNotEmpty:
                if (kept_.empty()) return whole(Problem::Empty);
                break;
            case NameTest::ResolvedLength:
                if (resolved_bytes() > rules_.max_resolved_bytes) return whole(Problem::TooLong);
                break;
        }
        return std::nullopt;
    }

    // The segments of `text`, empty ones included.
    [[nodiscard]] std::vector<std::string_view> split(std::string_view text) const {
        std::vector<std::string_view> out;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || is_separator(text[i])) {
                out.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }

    // The name without a leading drive ("C:") or share ("\\server\share"); a root is left
    // for the walk, which drops the empty segment it makes.
    [[nodiscard]] std::string_view without_prefix(std::string_view text) const {
        if (begins_with_drive(text)) return text.substr(2);
        if (text.size() < 2 || !is_separator(text[0]) || !is_separator(text[1])) return text;
        const auto segments = split(text.substr(2));
        std::size_t skip = 2;
        for (std::size_t i = 0; i < std::min<std::size_t>(2, segments.size()); ++i) skip += segments[i].size() + 1;
        return skip >= text.size() ? std::string_view{} : text.substr(skip);
    }

    // Cuts the name into segments (resolving them when the rules say so), then runs the
    // segment tests over what is kept, in order.
    std::optional<EntryNameRefusal> walk_segments() {
        std::string_view text = rules_.dots == DotSegments::Resolve ? without_prefix(name_) : name_;
        if (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
        if (text.empty()) return std::nullopt;  // no segment at all, which the name tests judge
        for (const std::string_view segment : split(text)) {
            if (rules_.dots != DotSegments::Test && (segment.empty() || segment == ".")) continue;
            if (rules_.dots == DotSegments::Resolve && segment == "..") {
                if (kept_.empty()) return whole(Problem::Outside);
                kept_.pop_back();
                continue;
            }
            kept_.emplace_back(segment);
        }
        for (const std::string& segment : kept_)
            for (const SegmentTest test : rules_.segment_tests)
                if (auto problem = segment_problem(segment, test, rules_)) return EntryNameRefusal{*problem, segment};
        return std::nullopt;
    }

    [[nodiscard]] std::size_t resolved_bytes() const {
        std::size_t bytes = kept_.empty() ? 0 : kept_.size() - 1;
        for (const auto& segment : kept_) bytes += segment.size();
        return bytes;
    }

    std::string_view name_;
    const EntryNameRules& rules_;
    std::vector<std::string> kept_;
};

}  // namespace

std::expected<std::vector<std::string>, EntryNameRefusal> check_entry_name(std::string_view name,
                                                                           const EntryNameRules& rules) {
    return NameCheck(name, rules).run();
}

}  // namespace zelvo::apps
