/*
 * Walks JSON text once, byte by byte, and answers whether its counts and sizes stay within given
 * limits, without building any value. Each opening bracket pushes a frame whose role follows from
 * its parent's role and the current key or place, so only the path down to the records is
 * recognised. Commas and closing brackets end an array's element, and that is where the limits are
 * checked. Two positions advance together: one over the raw text, and one that leaves out the
 * white space between tokens and measures the records.
 */
#include "apps/backup/snapshot_scan.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "apps/backup/data_snapshot.hpp"
#include "apps/shared/record_store.hpp"

namespace zelvo::apps::backup {

namespace {

// Arrays and objects count together: the 256th open one is accepted, and one more makes the scan
// answer false.
constexpr std::size_t max_scan_depth = 256;
// Longer keys are none of the members followed.
constexpr std::size_t max_key_bytes = 32;

// What an open array or object is in the bundle.
enum class Role : std::uint8_t { Bundle, Apps, App, Snapshot, Collections, Envelope, Records, Other };

struct Frame {
    Role role = Role::Other;
    bool object = false;
    std::uint64_t index = 0;          // elements or members finished before the current one
    bool has_value = false;           // the current element has begun
    bool key_next = false;            // an object waits for a key
    std::string key{};                // the current member's key, unescaped
    std::uint64_t element_start = 0;  // compact bytes before the current element
    // The sum over the finished records, without the commas between them; only end_element adds to
    // it, and only for Role::Records.
    std::uint64_t records_bytes = 0;
};

// The role of an array or object opened as the current value of `parent`: the members of
// each record by name, or by place in its array form.
Role child_role(const Frame& parent) {
    // In an object the key decides, in an array the place counted from 0: "apps" is either the
    // member of that name or the third element, whose index is 2.
    const auto member = [&](std::string_view name, std::uint64_t place) {
        return parent.object ? parent.key == name : parent.index == place;
    };
    switch (parent.role) {
        case Role::Bundle: return member("apps", 2) ? Role::Apps : Role::Other;
        case Role::Apps: return parent.object ? Role::Other : Role::App;
        case Role::App: return member("snapshot", 2) ? Role::Snapshot : Role::Other;
        case Role::Snapshot: return member("collections", 2) ? Role::Collections : Role::Other;
        case Role::Collections: return parent.object ? Role::Other : Role::Envelope;
        case Role::Envelope: return member("records", 4) ? Role::Records : Role::Other;
        // Nothing inside a record is followed further; its nested arrays and objects get the role
        // Other, while their bytes still count towards the record.
        case Role::Records:
        case Role::Other: break;
    }
    return Role::Other;
}

char unescaped(char escape) {
    switch (escape) {
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        // Covers the quote, the backslash and the slash, which stand for themselves.
        default: return escape;
    }
}

unsigned hex_digit(char digit) {
    if (digit >= '0' && digit <= '9') return static_cast<unsigned>(digit - '0');
    if (digit >= 'a' && digit <= 'f') return static_cast<unsigned>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F') return static_cast<unsigned>(digit - 'A' + 10);
    return 0;
}

class Scan {
public:
    Scan(std::string_view text, const SnapshotLimits& limits) : text_(text), limits_(limits) {}

    bool run() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++at_;
                continue;
            }
            if (!step(c)) return false;
        }
        return true;
    }

private:
    bool step(char c) {
        Frame* top = frames_.empty() ? nullptr : &frames_.back();
        // Any byte other than a comma or the closing bracket begins an element. This tells [] with
        // no elements from [1] with one, since both reach close with index 0.
        if (top && !top->object && c != ',' && c != ']') top->has_value = true;
        switch (c) {
            case '"': return string(top != nullptr && top->object && top->key_next);
            case '{':
            case '[': return open(c == '{');
            case '}':
            case ']': return close();
            case ',': return next();
            case ':': break;
            default: break;
        }
        ++compact_;
        ++at_;
        return true;
    }

    bool open(bool object) {
        if (frames_.size() >= max_scan_depth) return false;
        // The role must be taken before the push, while the parent is still the last frame.
        const Role role = frames_.empty() ? Role::Bundle : child_role(frames_.back());
        ++compact_;
        ++at_;
        frames_.push_back({.role = role, .object = object, .key_next = object, .element_start = compact_});
        return true;
    }

    bool close() {
        if (frames_.empty()) return false;
        // The last element has no comma after it, so it is checked here. An empty array has no
        // element to check.
        if (!frames_.back().object && frames_.back().has_value && !end_element(frames_.back())) return false;
        frames_.pop_back();
        ++compact_;
        ++at_;
        return true;
    }

    bool next() {
        if (frames_.empty()) return false;
        Frame& top = frames_.back();
        // The element is checked before index moves on, because end_element counts it as index +
        // 1. The new start is set after the comma is counted, so separators belong to no record.
        if (!top.object && !end_element(top)) return false;
        ++top.index;
        top.has_value = false;
        top.key_next = top.object;
        ++compact_;
        ++at_;
        top.element_start = compact_;
        return true;
    }

    // The current element of an array ends before the byte at hand.
    bool end_element(Frame& frame) const {
        const std::uint64_t count = frame.index + 1;
        switch (frame.role) {
            case Role::Apps: return count <= limits_.max_apps;
            case Role::Collections: return count <= limits_.max_collections;
            case Role::Records: {
                // For the records [{"a":1}, 2] the first starts at compact position 1 and ends at
                // 8, which gives 7 bytes. The comma moves the start to 9, the second record ends
                // at 10 with 1 byte, and the sum is 8 for 2 records.
                const std::uint64_t bytes = compact_ - frame.element_start;
                frame.records_bytes += bytes;
                return count <= limits_.max_records && bytes <= limits_.max_record_bytes &&
                       frame.records_bytes <= limits_.max_collection_bytes;
            }
            default: return true;
        }
    }

    // A string from its opening quote; a key is kept unescaped to name the member.
    bool string(bool is_key) {
        std::string key;
        const std::size_t start = at_++;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\' && at_ < text_.size()) {
                const char escape = text_[at_++];
                if (escape == 'u') {
                    // Near the end of the text fewer than four digits may be left; at_ moves only
                    // by what was there and so never passes the end.
                    const auto digits = text_.substr(at_, 4);
                    at_ += digits.size();
                    unsigned code = 0;
                    for (const char digit : digits) code = code * 16 + hex_digit(digit);
                    c = code < 0x80 ? static_cast<char>(code) : '\x80';
                } else {
                    c = unescaped(escape);
                }
            }
            // One byte more than the maximum may be stored, so that an overlong key shows by its
            // size. A 40-byte key stops at 33 and is replaced by an empty one, which matches no
            // member.
            if (is_key && key.size() <= max_key_bytes) key.push_back(c);
        }
        // Steps over the closing quote, or stays at the end of the text when the string was never
        // closed.
        at_ = std::min(at_ + 1, text_.size());
        compact_ += at_ - start;
        if (is_key) {
            Frame& top = frames_.back();
            top.key = key.size() <= max_key_bytes ? std::move(key) : std::string();
            top.key_next = false;
        }
        return true;
    }

    std::string_view text_;
    const SnapshotLimits& limits_;
    std::size_t at_ = 0;
    std::uint64_t compact_ = 0;  // bytes read outside white space
    std::vector<Frame> frames_;
};

}  // namespace

SnapshotLimits store_snapshot_limits() {
    const StoreLimits store;
    std::uint64_t collections = 0;
    for (const app_work::AppId app : app_work::all_app_ids)
        collections = std::max<std::uint64_t>(collections, app_collections(app).size());
    return {.max_apps = max_snapshot_sources,
            .max_collections = collections,
            .max_records = store.max_records,
            .max_record_bytes = store.max_record_bytes,
            .max_collection_bytes = store.max_bytes};
}

// The scan keeps a view of the text and a reference to the limits; both outlive this temporary.
bool snapshot_within_limits(std::string_view text, const SnapshotLimits& limits) { return Scan(text, limits).run(); }

}  // namespace zelvo::apps::backup
