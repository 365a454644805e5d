#pragma once
// The diagnostics engine's reply: one JSON document on its standard output, the same record
// shape for the quick scan and for every single check.
//
// The reader is strict: unknown and repeated members are refused at every depth, required
// members must be there, integers are read without fraction or exponent within their width,
// and only white space may follow the document. A record may also be written as an array of
// its values in declared order. The reader's own diagnosis stays here: callers report one
// fixed text of their own.
//
// The interface form of a validated reply is json::to_value(reply) with the tables below:
// every member in declared order, an absent optional written as null.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_table.hpp"

namespace zelvo::diagnostics {

struct PcQuickScanCoverage {
    std::uint32_t first_samples = 0;
    std::uint32_t second_samples = 0;
    std::uint32_t matched_samples = 0;
    std::uint32_t inaccessible_samples = 0;
    bool first_snapshot_complete = false;
    bool second_snapshot_complete = false;
    bool memory_available = false;
    friend bool operator==(const PcQuickScanCoverage&, const PcQuickScanCoverage&) = default;
};

struct PcQuickScanMemory {
    bool data_available = false;
    std::uint64_t committed_bytes = 0;
    std::uint64_t commit_limit_bytes = 0;
    std::uint64_t physical_used_bytes = 0;
    std::uint64_t physical_total_bytes = 0;
    friend bool operator==(const PcQuickScanMemory&, const PcQuickScanMemory&) = default;
};

struct PcQuickScanProcess {
    std::string display_name = {};
    std::uint32_t process_count = 0;
    double cpu_percentage = 0;
    std::int64_t working_set_bytes = 0;
    std::int64_t working_set_change_bytes = 0;
    double io_bytes_per_second = 0;
    bool io_data_available = false;
    friend bool operator==(const PcQuickScanProcess&, const PcQuickScanProcess&) = default;
};

struct PcEssentialEvidence {
    std::string label = {};
    std::string value = {};
    std::string source = {};
    friend bool operator==(const PcEssentialEvidence&, const PcEssentialEvidence&) = default;
};

struct PcEssentialCheck {
    std::string id = {};
    std::string area = {};
    std::string outcome = {};
    std::string severity = {};
    std::string confidence = {};
    std::string title = {};
    std::string summary = {};
    std::string limitation = {};
    std::string recommended_action = {};
    std::string observed_at_utc = {};
    std::vector<PcEssentialEvidence> evidence = {};
    friend bool operator==(const PcEssentialCheck&, const PcEssentialCheck&) = default;
};

struct PcEssentialCheckup {
    std::uint32_t total_checks = 0;
    std::uint32_t completed_checks = 0;
    std::uint32_t healthy = 0;
    std::uint32_t needs_attention = 0;
    std::uint32_t could_not_check = 0;
    std::vector<PcEssentialCheck> checks = {};
    friend bool operator==(const PcEssentialCheckup&, const PcEssentialCheckup&) = default;
};

struct PcQuickScanResponse {
    std::uint32_t protocol_version = 0;
    std::string operation = {};
    std::optional<std::string> request_id = {};
    std::string status = {};
    std::optional<std::string> captured_at_utc = {};
    std::optional<bool> nothing_significant = {};
    std::optional<bool> memory_pressure_high = {};
    std::optional<std::string> summary = {};
    std::optional<PcQuickScanCoverage> coverage = {};
    std::optional<PcQuickScanMemory> memory = {};
    std::vector<PcQuickScanProcess> processes = {};
    std::optional<PcEssentialCheckup> essentials = {};
    std::optional<std::string> error_code = {};
    std::optional<std::string> error_message = {};
    friend bool operator==(const PcQuickScanResponse&, const PcQuickScanResponse&) = default;
};

// The engine's whole standard output as a reply, or the reader's diagnosis (which never
// reaches the user or the interface).
[[nodiscard]] std::expected<PcQuickScanResponse, std::string> parse_engine_response(std::string_view reply);

// The reply as the person reads it: the engine writes its fixed evidence labels in Portuguese
// (the validators compare those bytes), and each label the catalogue knows is given in the
// active locale; every other text, values and sources included, stays as the engine wrote it.
void show_evidence_labels_in_locale(PcQuickScanResponse& reply);

constexpr auto json_record(json::For<PcQuickScanCoverage>) {
    using json::field;
    using R = PcQuickScanCoverage;
    return json::record("PcQuickScanCoverage", field("firstSamples", &R::first_samples),
                        field("secondSamples", &R::second_samples), field("matchedSamples", &R::matched_samples),
                        field("inaccessibleSamples", &R::inaccessible_samples),
                        field("firstSnapshotComplete", &R::first_snapshot_complete),
                        field("secondSnapshotComplete", &R::second_snapshot_complete),
                        field("memoryAvailable", &R::memory_available))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<PcQuickScanMemory>) {
    using json::field;
    using R = PcQuickScanMemory;
    return json::record("PcQuickScanMemory", field("dataAvailable", &R::data_available),
                        field("committedBytes", &R::committed_bytes), field("commitLimitBytes", &R::commit_limit_bytes),
                        field("physicalUsedBytes", &R::physical_used_bytes),
                        field("physicalTotalBytes", &R::physical_total_bytes))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<PcQuickScanProcess>) {
    using json::field;
    using R = PcQuickScanProcess;
    return json::record(
               "PcQuickScanProcess", field("displayName", &R::display_name), field("processCount", &R::process_count),
               field("cpuPercentage", &R::cpu_percentage), field("workingSetBytes", &R::working_set_bytes),
               field("workingSetChangeBytes", &R::working_set_change_bytes),
               field("ioBytesPerSecond", &R::io_bytes_per_second), field("ioDataAvailable", &R::io_data_available))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<PcEssentialEvidence>) {
    using json::field;
    using R = PcEssentialEvidence;
    return json::record("PcEssentialEvidence", field("label", &R::label), field("value", &R::value),
                        field("source", &R::source))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<PcEssentialCheck>) {
    using json::field;
    using R = PcEssentialCheck;
    return json::record("PcEssentialCheck", field("id", &R::id), field("area", &R::area), field("outcome", &R::outcome),
                        field("severity", &R::severity), field("confidence", &R::confidence), field("title", &R::title),
                        field("summary", &R::summary), field("limitation", &R::limitation),
                        field("recommendedAction", &R::recommended_action), field("observedAtUtc", &R::observed_at_utc),
                        field("evidence", &R::evidence))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<PcEssentialCheckup>) {
    using json::field;
    using R = PcEssentialCheckup;
    return json::record("PcEssentialCheckup", field("totalChecks", &R::total_checks),
                        field("completedChecks", &R::completed_checks), field("healthy", &R::healthy),
                        field("needsAttention", &R::needs_attention), field("couldNotCheck", &R::could_not_check),
                        field("checks", &R::checks))
        .with(json::ArrayForm::Accept);
}

constexpr auto json_record(json::For<PcQuickScanResponse>) {
    using json::field;
    using R = PcQuickScanResponse;
    return json::record("PcQuickScanResponse", field("protocolVersion", &R::protocol_version),
                        field("operation", &R::operation), field("requestId", &R::request_id),
                        field("status", &R::status), field("capturedAtUtc", &R::captured_at_utc),
                        field("nothingSignificant", &R::nothing_significant),
                        field("memoryPressureHigh", &R::memory_pressure_high), field("summary", &R::summary),
                        field("coverage", &R::coverage), field("memory", &R::memory), field("processes", &R::processes),
                        field("essentials", &R::essentials), field("errorCode", &R::error_code),
                        field("errorMessage", &R::error_message))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::diagnostics
