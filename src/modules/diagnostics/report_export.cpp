/*
 * Checks a report model against a fixed list of check ids, turns it into one Markdown string and
 * writes that string to a given path. validate_export_model has to run first, because rendering
 * checks nothing again except the finished size and relies on the entry count and the status
 * combinations that validation lets through. Validation walks the entries and the list side by
 * side and stops at the first refusal. Rendering then appends the summary and the numbered entries
 * to a single string. Text from the model enters that string either through escape_markdown, for
 * prose, or through code(), for literal values.
 */
#include "modules/diagnostics/report_export.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/documents.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "modules/diagnostics/check_rules.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::diagnostics {

namespace {

// The position matters as much as the id: entry i of a model must carry the id at index i. Adding,
// removing or moving an id here changes which models are accepted, and the array's length feeds
// the totals in the summary.
constexpr std::string_view supported_checks[] = {
    "system_drive_space", "pending_restart",       "problem_devices",   "windows_update_configuration",
    "battery_health",     "fast_startup",          "storage_sense",     "display_mode",
    "power_plan",         "update_policy",         "account_hygiene",   "disk_encryption",
    "system_protection",  "app_package_integrity", "service_startup",   "memory_channel",
    "network_link",       "drive_health",          "page_file",         "system_clock",
    "drive_maintenance",  "browser_policy",        "trim_state",        "antivirus_overlap",
    "network_power",      "proxy_configuration",   "organisation_join", "user_profile",
    "defender_exclusion", "backup_protection",     "storage_controller"};

// Refusal texts, handed to the caller as they stand and not passed through translation. The last
// one is a prefix, which write_diagnostic_report completes with the system's message.
constexpr struct {
    std::string_view timestamp = "the diagnostic report generation timestamp was invalid";
    std::string_view coverage = "the diagnostic report did not cover every supported check";
    std::string_view ordering = "the diagnostic report contained an unexpected check ordering";
    std::string_view heading = "the diagnostic report contained an invalid heading";
    std::string_view too_much_evidence = "the diagnostic report contained too much evidence";
    std::string_view evidence = "the diagnostic report contained invalid evidence";
    std::string_view invented = "a report entry without results must not carry invented data";
    std::string_view no_outcome = "a measured report entry lacked its outcome";
    std::string_view no_severity = "a measured report entry lacked its severity";
    std::string_view no_confidence = "a measured report entry lacked its confidence";
    std::string_view combination = "a measured report entry had an invalid outcome, severity or confidence";
    std::string_view unverifiable = "an unverifiable report entry had invalid severity or confidence";
    std::string_view unknown_status = "the diagnostic report contained an unknown status";
    std::string_view no_time = "a measured report entry lacked its observation time";
    std::string_view bad_time = "a measured report entry had an invalid observation time";
    std::string_view no_limitation = "a measured report entry lacked its limitation";
    std::string_view bad_limitation = "a measured report entry had an invalid limitation";
    std::string_view bad_action = "a measured report entry had an invalid recommended action";
    std::string_view no_evidence = "a measured report entry lacked evidence";
    std::string_view too_large = "the diagnostic report exceeded its internal size limit";
    std::string_view write = "Could not write the diagnostic report: ";
} export_texts;

// Per entry and inclusive: six items pass, a seventh refuses the whole report.
constexpr std::size_t max_evidence = 6;

// Not blank, no control character, at most `characters` characters.
bool shown_text(std::string_view text, std::size_t characters) {
    // The limit is inclusive, so with a limit of 200 a title of 200 characters passes and one of
    // 201 does not.
    return !contains_control_character(text) && is_non_blank(text) && count_characters(text) <= characters;
}

// An absent value matches nothing, so callers can test an optional field without checking first
// that it is there.
bool one_of(const std::optional<std::string>& value, std::initializer_list<std::string_view> values) {
    return value && std::ranges::find(values, *value) != values.end();
}

// Reached only for statuses other than "failed" and "not_run", which validate_entry settles
// beforehand; anything but the two handled here is therefore unknown.
Verdict validate_status(const DiagnosticExportEntry& entry) {
    if (entry.status == "measured") {
        if (!entry.outcome) return refuse(export_texts.no_outcome);
        if (!entry.severity) return refuse(export_texts.no_severity);
        if (!entry.confidence) return refuse(export_texts.no_confidence);
        // Presence was tested above, so the dereferences are valid and a missing field gets its
        // own message. Outcome and severity must agree: "attention" with "medium" passes, while
        // "attention" with "healthy" or "healthy" with "low" is refused.
        const bool graded = (*entry.outcome == "healthy" && *entry.severity == "healthy") ||
                            (*entry.outcome == "attention" && one_of(entry.severity, {"low", "medium", "high"}));
        if (!graded || !one_of(entry.confidence, {"high", "unknown", "confirmed"}))
            return refuse(export_texts.combination);
        return {};
    }
    // A check that could not reach a verdict must have no outcome at all, and its confidence may
    // not be "high".
    if (entry.status == "could_not_check") {
        if (entry.outcome || !one_of(entry.severity, {"low", "information"}) ||
            !one_of(entry.confidence, {"confirmed", "unknown"}))
            return refuse(export_texts.unverifiable);
        return {};
    }
    return refuse(export_texts.unknown_status);
}

// The fields that "measured" and "could_not_check" share. Only a measured entry must bring
// evidence; the other may have an empty list.
Verdict validate_result(const DiagnosticExportEntry& entry) {
    if (!entry.observed_at_utc) return refuse(export_texts.no_time);
    if (!is_timestamp_form(*entry.observed_at_utc)) return refuse(export_texts.bad_time);
    if (!entry.limitation) return refuse(export_texts.no_limitation);
    if (!shown_text(*entry.limitation, 600)) return refuse(export_texts.bad_limitation);
    // The action may be absent, but one that is present must hold visible text, so an empty string
    // is refused instead of printing an empty recommendation.
    if (entry.recommended_action && !shown_text(*entry.recommended_action, 600)) return refuse(export_texts.bad_action);
    if (entry.status == "measured" && entry.evidence.empty()) return refuse(export_texts.no_evidence);
    return {};
}

// Compares the id first, so a missing, repeated or swapped check is reported as an ordering
// problem before its contents are looked at.
Verdict validate_entry(const DiagnosticExportEntry& entry, std::string_view check_id) {
    if (entry.check_id != check_id) return refuse(export_texts.ordering);
    if (!shown_text(entry.title, 200) || !shown_text(entry.description, 600)) return refuse(export_texts.heading);
    if (entry.evidence.size() > max_evidence) return refuse(export_texts.too_much_evidence);
    for (const DiagnosticExportEvidence& item : entry.evidence)
        if (!shown_text(item.label, 160) || !shown_text(item.value, 300) || !shown_text(item.source, 160))
            return refuse(export_texts.evidence);
    // Title and description were required above even here, since render_entry prints them for
    // every status. Returning from this branch also keeps the two statuses away from
    // validate_status, which would call them unknown.
    if (entry.status == "failed" || entry.status == "not_run") {
        const bool bare = !entry.outcome && !entry.severity && !entry.confidence && !entry.observed_at_utc &&
                          !entry.limitation && !entry.recommended_action && entry.evidence.empty();
        if (!bare) return refuse(export_texts.invented);
        return {};
    }
    TRY_VOID(validate_status(entry));
    return validate_result(entry);
}

std::string t(std::string_view key) { return i18n::translate(key); }
std::string t(std::string_view key, Message::Values values) { return i18n::translate_with(key, values); }

// Gives a translation key, not text; the caller passes it to t(). In a validated model only
// "not_run" falls through to the last line.
std::string_view status_key(std::string_view status) {
    if (status == "failed") return "backend.pcDiagnosticsModule.statusFailed";
    if (status == "could_not_check") return "backend.pcDiagnosticsModule.statusCouldNotCheck";
    if (status == "measured") return "backend.pcDiagnosticsModule.statusMeasured";
    return "backend.pcDiagnosticsModule.statusNotRun";
}

std::string_view severity_key(const std::optional<std::string>& severity) {
    constexpr std::pair<std::string_view, std::string_view> keys[] = {
        {"low", "backend.pcDiagnosticsModule.severityLow"},
        {"medium", "backend.pcDiagnosticsModule.severityMedium"},
        {"high", "backend.pcDiagnosticsModule.severityHigh"},
        {"healthy", "backend.pcDiagnosticsModule.severityHealthy"},
        {"information", "backend.pcDiagnosticsModule.severityInformation"},
    };
    // An empty optional equals none of the values and so ends at the unknown key. The returned
    // views point at string literals, so they outlive the local table.
    for (const auto& [value, key] : keys)
        if (severity == value) return key;
    return "backend.pcDiagnosticsModule.severityUnknown";
}

// "unknown" is an accepted confidence and has no branch of its own: it shares the last line with
// absent values.
std::string_view confidence_key(const std::optional<std::string>& confidence) {
    if (confidence == "high") return "backend.pcDiagnosticsModule.confidenceHigh";
    if (confidence == "confirmed") return "backend.pcDiagnosticsModule.confidenceConfirmed";
    return "backend.pcDiagnosticsModule.confidenceUnknown";
}

// Backslash escapes have no effect inside a Markdown code span, so backticks are removed instead
// of escaped: a`b comes out as `ab`.
std::string code(std::string_view text) { return "`" + strip_backticks(text) + "`"; }

void render_summary(const DiagnosticExportModel& model, std::string& out) {
    std::uint64_t measured = 0, healthy = 0, could_not_check = 0, failed = 0;
    for (const DiagnosticExportEntry& entry : model.entries) {
        // Each comparison adds 0 or 1.
        measured += entry.status == "measured";
        healthy += entry.status == "measured" && entry.outcome == "healthy";
        could_not_check += entry.status == "could_not_check";
        failed += entry.status == "failed";
    }
    // Found by subtraction, so the four groups always add up to the full list: 20 measured, 3 not
    // checkable and 2 failed leave 31 - 25 = 6. The arithmetic is unsigned and would wrap if the
    // model held more counted entries than the list, which validation rules out.
    const std::uint64_t not_run = std::size(supported_checks) - measured - could_not_check - failed;
    const auto n = [](std::uint64_t value) { return std::to_string(value); };
    out += "# " + t("backend.pcDiagnosticsModule.exportTitle") + "\n\n";
    out += t("backend.pcDiagnosticsModule.exportGeneratedAt") + ": " + code(model.generated_at_utc) + "\n\n";
    out += "> " + t("backend.pcDiagnosticsModule.exportDisclaimer") + "\n\n";
    out += "## " + t("backend.pcDiagnosticsModule.exportSummary") + "\n\n";
    out += t("backend.pcDiagnosticsModule.supportedChecks",
             {{"sUPPORTEDEXPORTCHECKCOUNT", n(std::size(supported_checks))}}) +
           "\n";
    // Every measured outcome that is not healthy is "attention" after validation, so the
    // difference is exact: 20 measured with 15 healthy gives 5.
    out += t("backend.pcDiagnosticsModule.withResultHealthyRequires",
             {{"measured", n(measured)}, {"healthy", n(healthy)}, {"attention", n(measured - healthy)}}) +
           "\n";
    out += t("backend.pcDiagnosticsModule.couldNotCheck", {{"couldNotCheck", n(could_not_check)}}) + "\n";
    out += "- " + t("backend.pcDiagnosticsModule.exportFailed") + ": " + n(failed) + "\n";
    out += t("backend.pcDiagnosticsModule.notYetExecuted", {{"notRun", n(not_run)}}) + "\n\n";
}

void render_entry(const DiagnosticExportEntry& entry, std::size_t number, std::string& out) {
    const bool graded = entry.status == "measured" || entry.status == "could_not_check";
    out += "## " + std::to_string(number) + ". " + escape_markdown(entry.title) + "\n\n";
    out += "- " + t("backend.pcDiagnosticsModule.exportStatus") + ": " + t(status_key(entry.status)) + "\n";
    // Only measured entries have an outcome; without this test a "could_not_check" entry would be
    // printed as needing attention.
    if (entry.status == "measured") {
        const auto outcome = entry.outcome == "healthy" ? "backend.pcDiagnosticsModule.outcomeHealthy"
                                                        : "backend.pcDiagnosticsModule.outcomeAttention";
        out += "- " + t("backend.pcDiagnosticsModule.exportResult") + ": " + t(outcome) + "\n";
    }
    if (graded) {
        out += t("backend.pcDiagnosticsModule.severityConfidence",
                 {{"asDeref", t(severity_key(entry.severity))}, {"asDeref2", t(confidence_key(entry.confidence))}}) +
               "\n";
        // validate_result demands the time for both graded statuses, so the empty fallback is not
        // used for a validated model.
        out += "- " + t("backend.pcDiagnosticsModule.exportObservedAt") + ": " +
               code(entry.observed_at_utc.value_or("")) + "\n";
    }
    out += "\n" + escape_markdown(entry.description) + "\n\n";
    if (entry.limitation)
        out += "> " + t("backend.pcDiagnosticsModule.exportLimitation") + ": " + escape_markdown(*entry.limitation) +
               "\n\n";
    if (entry.recommended_action)
        out += t("backend.pcDiagnosticsModule.recommendedAction",
                 {{"action", escape_markdown(*entry.recommended_action)}}) +
               "\n\n";
    // Leaves before the evidence label, so no label stands above an empty list. The text so far
    // already ends in a blank line, which separates it from the next heading.
    if (entry.evidence.empty()) return;
    out += t("backend.pcDiagnosticsModule.exportEvidence") + ":\n";
    const std::string source = t("backend.pcDiagnosticsModule.exportSource");
    for (const DiagnosticExportEvidence& item : entry.evidence)
        out += "- " + code(item.label) + ": " + code(item.value) + " (" + source + ": " + code(item.source) + ")\n";
    out += "\n";
}

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<const std::string_view> supported_export_checks() { return supported_checks; }

std::expected<void, std::string> validate_export_model(const DiagnosticExportModel& model) {
    if (!is_timestamp_form(model.generated_at_utc)) return refuse(export_texts.timestamp);
    // Must precede the loop, which indexes the fixed list by the model's position. With the count
    // equal and each position tied to one id, no check can be missing or appear twice.
    if (model.entries.size() != std::size(supported_checks)) return refuse(export_texts.coverage);
    for (std::size_t i = 0; i < model.entries.size(); ++i)
        TRY_VOID(validate_entry(model.entries[i], supported_checks[i]));
    return {};
}

std::expected<std::string, std::string> render_diagnostic_markdown(const DiagnosticExportModel& model) {
    std::string out;
    out.reserve(16384);
    render_summary(model, out);
    for (std::size_t i = 0; i < model.entries.size(); ++i) render_entry(model.entries[i], i + 1, out);
    // Measured in bytes on the finished text, because the character limits alone don't bound it:
    // one entry may hold 2000 characters of prose and 6 * 620 = 3720 of evidence, about 177000
    // over 31 entries, before escaping and multi-byte characters enlarge it. Exactly
    // max_report_bytes is still accepted.
    if (out.size() > max_report_bytes) return refuse(export_texts.too_large);
    return out;
}

std::string escape_markdown(std::string_view text) {
    constexpr std::string_view special = "!#()*+->[]\\_`|";
    std::string out;
    out.reserve(text.size());
    // Works byte by byte, which leaves UTF-8 intact because the special characters are all ASCII
    // and never occur inside a multi-byte sequence. For example, trim_state becomes trim\_state.
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string strip_backticks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '`') out += c;
    return out;
}

std::filesystem::path ensure_markdown_extension(std::filesystem::path path) {
    const std::string name = path.filename().string();
    // Any dot after the first character counts as an extension, whatever follows it: "report"
    // becomes "report.md" and ".notes" becomes ".notes.md", while "report.txt" stays as it is. The
    // += appends to the name itself, where /= would add a new path component.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) path += ".md";
    return path;
}

std::expected<void, std::string> write_diagnostic_report(const std::filesystem::path& path, std::string_view document) {
    // The parent directory is passed along with the target, so the path needs a directory part;
    // the export command accepts only absolute paths with a file name before calling this.
    auto written = write_file_atomically(path.parent_path(), path, document);
    if (!written) return refuse(std::string(export_texts.write) + written.error().code.message());
    return {};
}

}  // namespace zelvo::diagnostics
