#pragma once
// The diagnostic report: the interface's model of the checks' results, held to the 31
// supported checks and to rules that keep an entry without a result free of made-up data,
// rendered as Markdown in the active locale and written where the user chooses.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_table.hpp"

namespace zelvo::diagnostics {

struct DiagnosticExportEvidence {
    std::string label = {};
    std::string value = {};
    std::string source = {};
};

struct DiagnosticExportEntry {
    std::string check_id = {};
    std::string status = {};
    std::optional<std::string> outcome = {};
    std::optional<std::string> severity = {};
    std::optional<std::string> confidence = {};
    std::optional<std::string> observed_at_utc = {};
    std::string title = {};
    std::string description = {};
    std::optional<std::string> limitation = {};
    std::optional<std::string> recommended_action = {};
    std::vector<DiagnosticExportEvidence> evidence = {};
};

struct DiagnosticExportModel {
    std::string generated_at_utc = {};
    std::vector<DiagnosticExportEntry> entries = {};
};

// The command's answer: "written", with the file it wrote, or "cancelled".
struct DiagnosticExportResult {
    std::string status = {};
    std::optional<std::string> path = {};
};

inline constexpr std::size_t max_report_bytes = 262144;

// The checks a report covers, in the order of its entries.
[[nodiscard]] std::span<const std::string_view> supported_export_checks();

[[nodiscard]] std::expected<void, std::string> validate_export_model(const DiagnosticExportModel& model);
// The document in the active locale; only for a model that passed validation.
[[nodiscard]] std::expected<std::string, std::string> render_diagnostic_markdown(const DiagnosticExportModel& model);
// A backslash before each of ! # ( ) * + - > [ ] \ _ ` |.
[[nodiscard]] std::string escape_markdown(std::string_view text);
[[nodiscard]] std::string strip_backticks(std::string_view text);
// The path with ".md" added when its name has no extension (a leading dot is no extension).
[[nodiscard]] std::filesystem::path ensure_markdown_extension(std::filesystem::path path);
// Written beside the destination and renamed over it, so a failed write leaves any earlier
// file whole.
[[nodiscard]] std::expected<void, std::string> write_diagnostic_report(const std::filesystem::path& path,
                                                                       std::string_view document);

constexpr auto json_record(json::For<DiagnosticExportEvidence>) {
    using json::field;
    using R = DiagnosticExportEvidence;
    return json::record("DiagnosticExportEvidence", field("label", &R::label), field("value", &R::value),
                        field("source", &R::source))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<DiagnosticExportEntry>) {
    using json::field;
    using R = DiagnosticExportEntry;
    return json::record("DiagnosticExportEntry", field("checkId", &R::check_id), field("status", &R::status),
                        field("outcome", &R::outcome), field("severity", &R::severity),
                        field("confidence", &R::confidence), field("observedAtUtc", &R::observed_at_utc),
                        field("title", &R::title), field("description", &R::description),
                        field("limitation", &R::limitation), field("recommendedAction", &R::recommended_action),
                        field("evidence", &R::evidence))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<DiagnosticExportModel>) {
    using json::field;
    using R = DiagnosticExportModel;
    return json::record("DiagnosticExportModel", field("generatedAtUtc", &R::generated_at_utc),
                        field("entries", &R::entries))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<DiagnosticExportResult>) {
    using R = DiagnosticExportResult;
    return json::record("DiagnosticExportResult", json::field("status", &R::status),
                        json::field("path", &R::path, json::IfAbsent::Omit));
}

}  // namespace zelvo::diagnostics
