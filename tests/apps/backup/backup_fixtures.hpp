#pragma once
// Plan records and version folders as the backup tests write them.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/plan_records.hpp"
#include "apps/backup/version_records.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps::backup {
// Test output: the case's tag and its sentence.
inline void PrintTo(const BackupError& error, std::ostream* out) {
    *out << "BackupError " << static_cast<int>(error.code) << " \"" << render(error.message()) << '"';
}
}  // namespace zelvo::apps::backup

namespace zelvo::apps::backup::testing {

// A saved plan of the folder /fotos into `destination`, granted at 1000.
[[nodiscard]] inline PlanRecord saved_plan(std::string id, std::string destination) {
    PlanRecord record{.plan = {.id = id,
                               .name = "Fotos",
                               .source_labels = {"fotos"},
                               .destination_label = std::filesystem::path(destination).filename().string(),
                               .persistence = PlanPersistence::Saved,
                               .created_at_ms = 1000},
                      .source_roots = {"/fotos"},
                      .destination_root = destination};
    record.authorisation = PlanAuthorisation{
        .plan_id = id, .source_roots = {"/fotos"}, .destination_root = destination, .granted_at_ms = 1000};
    return record;
}

// A work port that counts its tickets, or refuses every one.
class CountingWork final : public app_work::AppWorkPort {
public:
    std::string describe() const override { return "CountingWork"; }
    std::expected<app_work::WorkTicket, app_work::WorkError> begin(app_work::AppId app,
                                                                   app_work::AppWorkKind kind) override {
        if (refuse) return std::unexpected(app_work::WorkError{.code = app_work::WorkError::Code::LedgerUnavailable});
        ++begun;
        ++open;
        return app_work::WorkTicket{.id = begun, .app = app, .kind = kind};
    }
    std::expected<void, app_work::WorkError> finish(const app_work::WorkTicket&) override {
        --open;
        return {};
    }
    std::uint64_t open_count() const override { return open; }

    bool refuse = false;
    std::uint64_t begun = 0;
    std::uint64_t open = 0;
};

// The "plans" collection of the data folder replaced by these plans.
void store_plans(const std::filesystem::path& data, const std::vector<PlanRecord>& records);

// A complete manifest of the given entry paths, one byte each.
[[nodiscard]] VersionManifest manifest_of(std::string version_id, const std::vector<std::string>& paths);
// The manifest as the copy run writes it.
[[nodiscard]] std::string manifest_text(const VersionManifest& manifest);
// <versions>/<id>/manifest.json with the manifest.
void write_version(const std::filesystem::path& versions, const VersionManifest& manifest);

// Whether /dev/shm is there and on another file system than `folder`, so a move between the
// two really crosses devices (otherwise a test tells the move so through the fault hook).
[[nodiscard]] bool shm_is_another_device(const std::filesystem::path& folder);

}  // namespace zelvo::apps::backup::testing
