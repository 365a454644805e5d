/*
 * Loads the stored routing rules and hands them out only after a chain of checks. The bytes are
 * read up to a fixed size and parsed as an envelope, and the body's digest is compared with the
 * recorded one; then an older schema is migrated, the body is read into rules and the rules are
 * validated as a set. The digest has to come before migration, because it covers the body as
 * stored. File system failures are reported as Unreadable and content failures as Corrupted, while
 * a missing file means no rules.
 */
#include "modules/audio_routing/application_rules.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/text.hpp"

namespace zelvo::audio_routing {

constexpr auto json_record(json::For<PackagedIdentity>) {
    using json::field;
    return json::record(
               "PackagedIdentity", field("packageFamilyName", &PackagedIdentity::package_family_name),
               field("applicationUserModelId", &PackagedIdentity::application_user_model_id, json::IfAbsent::Omit))
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<ExecutableIdentity>) {
    using json::field;
    // The name the rules file's messages give the stored `win32` form.
    return json::record("Win32Identity", field("imagePathSha256", &ExecutableIdentity::image_path_sha256),
                        field("displayName", &ExecutableIdentity::display_name))
        .with(json::UnknownFields::Ignore);
}

// Stored as an object whose single member names the variant, such as {"packaged": {...}}. An empty
// object or one with both members is refused by its length, so the kind is certain.
std::expected<ApplicationIdentity, json::ReadError> json_read(json::For<ApplicationIdentity>, const json::Node& node) {
    constexpr std::string_view expected = "an object with one member, `packaged` or `win32`";
    if (node.kind() != json::Kind::Object) return std::unexpected(node.invalid_type(expected));
    const auto members = node.members();
    if (members.size() != 1) return std::unexpected(node.invalid_length(members.size(), expected));
    const auto& [variant, value] = members.front();
    if (variant == "packaged") {
        auto packaged = json::read_record(value, json_record(json::For<PackagedIdentity>{}));
        if (!packaged) return std::unexpected(std::move(packaged).error());
        return ApplicationIdentity(std::move(*packaged));
    }
    if (variant == "win32") {
        auto executable = json::read_record(value, json_record(json::For<ExecutableIdentity>{}));
        if (!executable) return std::unexpected(std::move(executable).error());
        return ApplicationIdentity(std::move(*executable));
    }
    return std::unexpected(value.error(fmt::format("unknown variant `{}`, expected `packaged` or `win32`", variant),
                                       json::Where::AfterKey));
}

// The counterpart of json_read: the tags written here must be the ones it accepts.
json::Value json_write(json::For<ApplicationIdentity>, const ApplicationIdentity& identity) {
    json::Value object = json::Value::object();
    if (const auto* packaged = std::get_if<PackagedIdentity>(&identity)) {
        object["packaged"] = json::to_value(*packaged);
    } else {
        object["win32"] = json::to_value(std::get<ExecutableIdentity>(identity));
    }
    return object;
}

namespace {

using Json = json::Value;

RuleStoreError corrupted(std::string text) { return {RuleStoreError::Kind::Corrupted, std::move(text)}; }
RuleStoreError unreadable(const std::error_code& error) { return {RuleStoreError::Kind::Unreadable, error.message()}; }

constexpr std::size_t max_envelope_depth = 127;  // the envelope object is level 1

// --- reading the file ---

std::expected<std::optional<std::string>, RuleStoreError> read_rules_file(const std::filesystem::path& path) {
    struct stat info {};
    // c_str ends at the first zero byte, so stat would look at a shorter path than the one given.
    if (file_ops::has_nul_byte(path)) return std::unexpected(unreadable(file_ops::errno_code(EINVAL)));
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;  // no file, or no folder: no rules
        return std::unexpected(unreadable(file_ops::errno_code(errno)));
    }
    auto file = file_ops::open_regular(AT_FDCWD, path);
    if (!file) return std::unexpected(unreadable(file.error()));
    // One byte more than the limit tells a full file from one that is too long: a larger file
    // fills the buffer, and load_application_rules refuses it by its size without the rest being
    // read.
    std::string bytes(max_rules_file_bytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto count = file_ops::read_some(file->fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (!count) return std::unexpected(unreadable(count.error()));
        if (*count == 0) break;
        filled += *count;
    }
    bytes.resize(filled);
    return bytes;
}

// --- the envelope ---

struct Envelope {
    std::uint32_t schema_version = 0;
    std::string body_sha256;
    Json body;
};

// The text as one JSON value: strict JSON with nothing but white space around it, nesting at
// most max_envelope_depth, no member repeated in the envelope object itself. Inside the body a
// repeated member keeps its last value.
std::expected<Json, std::string> parse_envelope_text(std::string_view text) {
    // The JSON library skips a leading byte-order mark by itself, so it has to be refused before
    // parsing.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("a byte-order mark is not JSON at line 1 column 1");
    std::string fault;
    std::set<std::string, std::less<>> envelope_keys;
    // The watcher records the first fault and returns true, which keeps the value and lets parsing
    // go on. A syntax error found later is therefore reported in place of the recorded fault.
    const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        // The library passes depth 0 for the outermost value, hence the + 1: an object opened at
        // depth 126 is level 127 and passes, one at 127 is refused.
        if ((event == Event::object_start || event == Event::array_start) &&
            static_cast<std::size_t>(depth) + 1 > max_envelope_depth && fault.empty()) {
            fault = "recursion limit exceeded";
        }
        if (event == Event::key && depth == 1 && !envelope_keys.insert(parsed.get<std::string>()).second &&
            fault.empty()) {
            fault = fmt::format("duplicate field `{}`", parsed.get<std::string>());
        }
        return true;
    };
    Json value;
    try {
        value = Json::parse(text, watch);
    } catch (const Json::exception& error) {
        // The message without the library's "[json.exception.parse_error.N] " tag.
        const std::string_view message = error.what();
        const auto tag_end = message.starts_with('[') ? message.find("] ") : std::string_view::npos;
        return std::unexpected(std::string(tag_end == std::string_view::npos ? message : message.substr(tag_end + 2)));
    }
    if (!fault.empty()) return std::unexpected(std::move(fault));
    return value;
}

std::string value_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a sequence";
        case Json::value_t::object: return "a map";
        default: return "a number";
    }
}

std::expected<Envelope, std::string> read_envelope(Json value) {
    if (!value.is_object()) return std::unexpected("invalid type: " + value_name(value) + ", expected struct Envelope");
    Envelope envelope;
    // Presence is checked before values, because operator[] on a non-const object would add a
    // missing member as null. With several missing, the first in this order is named.
    for (std::string_view name : {"schema_version", "body_sha256", "body"}) {
        if (!value.contains(name)) return std::unexpected(fmt::format("missing field `{}`", name));
    }
    const Json& version = value["schema_version"];
    // Negative numbers and fractions, 2.0 among them, are not unsigned and fail here; 4294967295
    // is the largest version that passes.
    if (!version.is_number_unsigned() || version.get<std::uint64_t>() > 0xFFFFFFFFu)
        return std::unexpected("invalid value: " + json::write_lossy(version) + ", expected u32 for `schema_version`");
    envelope.schema_version = version.get<std::uint32_t>();
    const Json& digest = value["body_sha256"];
    if (!digest.is_string())
        return std::unexpected("invalid type: " + value_name(digest) + ", expected a string for `body_sha256`");
    envelope.body_sha256 = digest.get<std::string>();
    envelope.body = std::move(value["body"]);
    return envelope;
}

// body_digest gives upper case, but a digest recorded in lower case is accepted as well. Texts of
// different length are unequal.
bool digest_matches(std::string_view recorded, std::string_view computed) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(recorded, computed, [&](char a, char b) { return lower(a) == lower(b); });
}

// --- the canonical body ---

// The core writer's string escaping is the canonical one: '"', '\\' and control characters
// only, the short forms where JSON has them, "\u00xx" for the others.
void write_canonical_string(std::string& out, std::string_view text) {
    out += json::write_compact(Json(std::string(text))).value();
}

void write_canonical_double(std::string& out, double number) {
    std::array<char, 32> digits{};
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // whatever the locale: 0.1 stays 0.1 and 1.0 becomes 1. That is at most 24 characters, so 32
    // are enough.
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), written.ptr);
}

// Appends the same text whatever the member order or spacing in the file: {"b": [1, 2], "a": "x"}
// becomes {"a":"x","b":[1,2]}. It calls itself for nested values; for a body from
// load_application_rules the depth limit of the envelope bounds that recursion.
void write_canonical(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            // Views and pointers into the object are sorted instead of copies, so value must not
            // change while they are in use. The order is by key bytes.
            std::vector<std::pair<std::string_view, const Json*>> members;
            for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
            std::ranges::sort(members, {}, &std::pair<std::string_view, const Json*>::first);
            out.push_back('{');
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i > 0) out.push_back(',');
                write_canonical_string(out, members[i].first);
                out.push_back(':');
                write_canonical(out, *members[i].second);
            }
            out.push_back('}');
            return;
        }
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                write_canonical(out, element);
            }
            out.push_back(']');
            return;
        }
        case Json::value_t::string: write_canonical_string(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        // Integers are written from their own type, not through a double, so 9007199254740993
        // keeps its last digit.
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case Json::value_t::number_float: write_canonical_double(out, value.get<double>()); return;
        case Json::value_t::binary:
            // An integer beyond 64 bits digests as the double it always was.
            if (json::is_big_integer(value)) {
                write_canonical_double(out, json::big_integer_value(value));
                return;
            }
            out += "null";
            return;
        default: out += "null"; return;
    }
}

// --- schema versions ---

void migrate_version_1(Json& body) {
    // A body or rule of the wrong shape is passed over here and left for read_rules to refuse.
    if (!body.is_array()) return;
    for (auto& rule : body) {
        if (!rule.is_object()) continue;
        // Only missing members are filled in: a rule with revision 3 and no state keeps its 3. The
        // u suffix makes the added zeros unsigned, like those the parser gives.
        if (!rule.contains("state")) rule["state"] = "pending_endpoint";
        if (!rule.contains("revision")) rule["revision"] = 0u;
        if (!rule.contains("updatedAtUnixMs")) rule["updatedAtUnixMs"] = 0u;
    }
}

std::expected<std::vector<ApplicationRoutingRule>, RuleStoreError> read_rules(std::string_view prefix,
                                                                              const Json& body) {
    auto rules = json::read<std::vector<ApplicationRoutingRule>>(body);
    if (!rules) return std::unexpected(corrupted(std::string(prefix) + rules.error().text()));
    return std::move(*rules);
}

// --- validation ---

bool is_safe_id(std::string_view id) {
    // Counted in bytes, which equals characters since the allowed set is ASCII. "usb-1.2_a"
    // passes; "a b", "a/b" and the empty id fail.
    constexpr std::size_t max_id_length = 96;
    return !id.empty() && id.size() <= max_id_length && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// Not blank, at most `limit` characters, no control character.
bool is_presentable(std::string_view text, std::size_t limit) {
    // Refuses a text instead of repairing it, unlike bounded_display_text. The limit counts
    // characters, not bytes, so letters outside ASCII are not charged more.
    return !trim_unicode_whitespace(text).empty() && count_characters(text) <= limit &&
           !contains_control_character(text);
}

bool is_hex_digest(std::string_view text) {
    // A SHA-256 is 32 bytes, so 64 digits. Both letter cases pass, which suits identities_match,
    // where case is ignored.
    return text.size() == 2 * crypto::sha256_size && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Gives the first fault found, or nothing. The views point at string literals, so they stay valid
// after the return.
std::optional<std::string_view> identity_fault(const ApplicationIdentity& identity) {
    if (const auto* executable = std::get_if<ExecutableIdentity>(&identity)) {
        if (!is_hex_digest(executable->image_path_sha256)) return "a Win32 image identity was not a SHA-256 digest";
        if (!is_presentable(executable->display_name, display_name_limit))
            return "a Win32 display name exceeded its presentation bound";
        return std::nullopt;
    }
    const auto& packaged = std::get<PackagedIdentity>(identity);
    if (!is_presentable(packaged.package_family_name, 256)) return "a package-family identity was invalid";
    if (packaged.application_user_model_id && !is_presentable(*packaged.application_user_model_id, 512))
        return "an application-user-model identity was invalid";
    return std::nullopt;
}

// One bad rule fails the whole set, and only the first fault is named. The count is tested first,
// which bounds the work of the loop.
std::optional<std::string> validation_fault(const std::vector<ApplicationRoutingRule>& rules) {
    if (rules.size() > max_rules)
        return fmt::format("the rule count {} exceeded the fixed {} limit", rules.size(), max_rules);
    // The views refer to the ids inside rules, which outlives the set. Ids differing only in
    // letter case count as different.
    std::set<std::string_view> seen;
    for (const auto& rule : rules) {
        if (!is_safe_id(rule.rule_id)) return "a rule id was empty, oversized or contained unsafe characters";
        if (!seen.insert(rule.rule_id).second) return "duplicate rule ids are not allowed";
        if (!is_safe_id(rule.endpoint.opaque_id))
            return "an endpoint reference was empty, oversized or contained unsafe characters";
        if (rule.endpoint.display_name && !is_presentable(*rule.endpoint.display_name, display_name_limit))
            return "an endpoint display name exceeded its presentation bound";
        if (auto fault = identity_fault(rule.identity)) return std::string(*fault);
    }
    return std::nullopt;
}

}  // namespace

std::string RuleStoreError::display() const {
    return (kind == Kind::Corrupted ? "rule store corrupted: " : "rule store unreadable: ") + text;
}

std::filesystem::path application_rules_path(const std::filesystem::path& data_folder) {
    return data_folder / rules_folder_name / rules_file_name;
}

// The digest is taken over this text, so a change to the canonical form makes the digests in
// existing files stop matching.
std::string canonical_body(const json::Value& body) {
    std::string out;
    write_canonical(out, body);
    return out;
}

// Hashes the canonical text, not the file's bytes, so new spacing in a file leaves its digest
// valid. The letters are raised to upper case: 0f becomes 0F.
std::string body_digest(const json::Value& body) {
    const std::string hex = hex_lower(crypto::sha256(bytes_of(canonical_body(body))));
    std::string upper;
    for (char c : hex) upper.push_back((c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c);
    return upper;
}

std::expected<std::vector<ApplicationRoutingRule>, RuleStoreError> load_application_rules(
    const std::filesystem::path& path) {
    auto bytes = read_rules_file(path);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    // No value means there is no file, which gives an empty list. A file of zero bytes is another
    // matter: it goes to the parser and is reported as corrupted.
    if (!*bytes) return std::vector<ApplicationRoutingRule>{};
    if ((*bytes)->size() > max_rules_file_bytes)
        return std::unexpected(corrupted(fmt::format("store exceeded the fixed {}-byte limit", max_rules_file_bytes)));
    auto parsed = parse_envelope_text(**bytes);
    if (!parsed) return std::unexpected(corrupted("envelope is not valid JSON: " + parsed.error()));
    auto envelope = read_envelope(std::move(*parsed));
    if (!envelope) return std::unexpected(corrupted("envelope is not valid JSON: " + envelope.error()));
    if (!digest_matches(envelope->body_sha256, body_digest(envelope->body)))
        return std::unexpected(corrupted("body hash does not match the recorded digest"));
    std::expected<std::vector<ApplicationRoutingRule>, RuleStoreError> rules;
    // Version 2 is read as it stands, version 1 after its gaps are filled; 0, 3 and other numbers
    // are refused, as their layout is not known here.
    switch (envelope->schema_version) {
        case 2: rules = read_rules("v2 rules do not parse: ", envelope->body); break;
        case 1:
            migrate_version_1(envelope->body);
            rules = read_rules("migrated v1 rules do not parse: ", envelope->body);
            break;
        default: return std::unexpected(corrupted(fmt::format("unknown schema version {}", envelope->schema_version)));
    }
    if (!rules) return rules;
    // Migrated and current rules meet here, so both are held to the same limits.
    if (auto fault = validation_fault(*rules)) return std::unexpected(corrupted(std::move(*fault)));
    return rules;
}

}  // namespace zelvo::audio_routing
