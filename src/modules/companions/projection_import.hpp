#pragma once
// Reading a projection file the person picked, and the report of one import. The file is
// read and checked before the companions lock is taken; the merge happens under it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_table.hpp"
#include "modules/companions/companion_projection.hpp"
#include "modules/companions/store_document.hpp"

namespace zelvo::companions {

// The largest projection file read.
inline constexpr std::uint64_t max_projection_file_bytes = 256 * 1024;

// Exactly one of these describes an import: cancelled, or one of outcome, issues (not
// empty), futureProtocol, unreadable.
struct ImportOutcome {
    bool cancelled = false;
    std::optional<MergeOutcome> outcome{};
    std::vector<ValidationIssue> issues{};
    std::optional<std::string> future_protocol{};
    std::optional<std::string> unreadable{};
    friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
};

constexpr auto json_record(json::For<ImportOutcome>) {
    using json::field;
    using I = ImportOutcome;
    return json::record("ImportOutcome", field("cancelled", &I::cancelled), field("outcome", &I::outcome),
                        field("issues", &I::issues), field("futureProtocol", &I::future_protocol),
                        field("unreadable", &I::unreadable));
}

// What reading a picked file gives: the report so far (no merge outcome yet) and the
// projection when the file holds an acceptable one.
struct ProjectionReading {
    ImportOutcome report;
    std::optional<CompanionProjection> projection{};
};

// Reads and checks the file: unreadable (its metadata or bytes cannot be read; a folder, a
// link or more than 256 KiB), a newer protocol, the validation's issues, or the projection.
[[nodiscard]] ProjectionReading read_projection_file(const std::filesystem::path& path);

}  // namespace zelvo::companions
