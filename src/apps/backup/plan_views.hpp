#pragma once
// What the plan commands answer (a plan's summary and view, the constant capability report)
// and the folder rules a new plan passes: comparison keys, containment and
// validate_plan_folders.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/plan_records.hpp"
#include "apps/backup/schedule.hpp"
#include "apps/backup/version_records.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::backup {

inline constexpr std::uint64_t max_plans = 32;
inline constexpr std::uint64_t max_sources_per_plan = 16;
inline constexpr std::uint64_t max_exclusions = 64;

// The path as text (invalid UTF-8 as U+FFFD), fully lower-cased, "/" read as "\", without
// trailing "\". Nothing else is normalised: "/" gives the empty key.
[[nodiscard]] std::string path_comparison_key(const std::filesystem::path& path);
// a's key equals b's, or begins with b's followed by "\".
[[nodiscard]] bool is_same_or_inside(const std::filesystem::path& a, const std::filesystem::path& b);

// The rules a new plan's folders pass, first failure first: 1 to 16 sources, at most 64
// exclusions; per source, in order, a link at the folder itself, then the destination inside
// it, then it inside the destination; last a link at the destination. Containment is judged
// on the keys as written and also on the folders with links resolved, when both resolve: a
// destination reached through a linked parent may lie inside a source all the same. A folder
// that cannot be examined is not refused. Sources are not compared with one another.
[[nodiscard]] std::expected<ResolvedPlan, BackupError> validate_plan_folders(
    std::string id, std::string name, std::vector<std::filesystem::path> sources, std::filesystem::path destination,
    std::vector<std::string> exclusions, PlanPersistence persistence, std::uint64_t created_at_ms);

// A plan's definition with its scope sentence, translated when the summary is built, and the
// metadata a version keeps and does not keep.
struct PlanSummary {
    BackupPlan plan;
    std::string scope_sentence;
    [[nodiscard]] static PlanSummary from_plan(BackupPlan plan);
    friend bool operator==(const PlanSummary&, const PlanSummary&) = default;
};
constexpr auto json_record(json::For<PlanSummary>) {
    using json::computed;
    using S = PlanSummary;
    return json::record(
        "PlanSummary", computed<S>("id", [](const S& s) { return s.plan.id; }),
        computed<S>("name", [](const S& s) { return s.plan.name; }),
        computed<S>("sourceLabels", [](const S& s) { return s.plan.source_labels; }),
        computed<S>("destinationLabel", [](const S& s) { return s.plan.destination_label; }),
        computed<S>("exclusions", [](const S& s) { return s.plan.exclusions; }),
        computed<S>("persistence", [](const S& s) { return s.plan.persistence; }),
        json::field("scopeSentence", &S::scope_sentence),
        computed<S>("preservedMetadata", [](const S&) { return shown_metadata_texts(preserved_metadata_texts); }),
        computed<S>("notPreservedMetadata",
                    [](const S&) { return shown_metadata_texts(not_preserved_metadata_texts); }),
        computed<S>("createdAtMs", [](const S& s) { return s.plan.created_at_ms; }));
}

// One plan as the list and the revocation answer it.
struct PlanView {
    PlanSummary plan;
    std::optional<bool> authorised{};  // none for a plan without authorisation (one-off)
    ScheduleStatus schedule{};
    RetentionPolicy retention{};
    bool running = false;
    friend bool operator==(const PlanView&, const PlanView&) = default;
};
constexpr auto json_record(json::For<PlanView>) {
    using json::field;
    return json::record("PlanView", field("plan", &PlanView::plan), field("authorised", &PlanView::authorised),
                        field("schedule", &PlanView::schedule), field("retention", &PlanView::retention),
                        field("running", &PlanView::running));
}

// The view of a stored plan at `now`.
[[nodiscard]] PlanView plan_view(const PlanRecord& record, std::uint64_t now, std::uint64_t today_start, bool running);

// One verification level with its fixed label and sentence.
struct LevelDescription {
    VerificationLevel level = VerificationLevel::Copied;
    friend bool operator==(const LevelDescription&, const LevelDescription&) = default;
};
constexpr auto json_record(json::For<LevelDescription>) {
    using json::computed;
    using L = LevelDescription;
    return json::record("LevelDescription", json::field("level", &L::level),
                        computed<L>("label", [](const L& l) { return shown_text(level_label(l.level)); }),
                        computed<L>("sentence", [](const L& l) { return shown_text(level_sentence(l.level)); }));
}

// What a backup keeps and what it does not, and the module's limits: constant, in fixed
// Portuguese texts that are also the catalogue's pt-PT texts of their keys, answered in the
// active locale.
struct BackupCapabilities {
    [[nodiscard]] static BackupCapabilities current() { return {}; }
    friend bool operator==(const BackupCapabilities&, const BackupCapabilities&) = default;
};
namespace capability_texts {
inline constexpr std::string_view not_a_sync =
    "Uma cópia do Zelvo guarda versões. Apagar um ficheiro na origem nunca apaga nada no arquivo, e o Zelvo não "
    "sincroniza pastas.";
inline constexpr std::string_view not_a_system_image =
    "O Zelvo não faz uma imagem do disco nem do sistema, não guarda o estado do sistema para voltar atrás e não "
    "garante que uma aplicação aberta fique consistente dentro da cópia. Copia ficheiros e diz exactamente o que "
    "copiou.";
inline constexpr std::string_view credential_warning =
    "Guarda esta palavra-passe num sítio seguro. O arquivo portátil é aberto só com ela: o Zelvo não guarda cópia, "
    "não a envia para lado nenhum e não consegue recuperá-la. Sem a palavra-passe, o conteúdo deste arquivo fica "
    "irrecuperável.";
inline constexpr std::string_view portability =
    "Este arquivo abre noutro computador com a mesma palavra-passe. Não depende deste computador, de contas, de "
    "chaves da máquina nem de nenhum serviço.";
inline constexpr std::string_view private_data_warning =
    "O histórico da área de transferência pode conter palavras-passe, códigos e mensagens que copiaste sem pensar "
    "nisso. Fica de fora das cópias de segurança a não ser que o escolhas aqui, e o arquivo passa a ter esse conteúdo.";
}  // namespace capability_texts
inline constexpr std::uint64_t max_version_entries = 200'000;
inline constexpr std::uint64_t max_archive_entry_bytes = 256ULL * 1024 * 1024;
inline constexpr std::uint64_t minimum_passphrase_chars = 12;

constexpr auto json_record(json::For<BackupCapabilities>) {
    using json::computed;
    using C = BackupCapabilities;
    const auto text = [](std::string_view value) { return [value](const C&) { return shown_text(value); }; };
    const auto number = [](std::uint64_t value) { return [value](const C&) { return value; }; };
    return json::record(
        "BackupCapabilities", computed<C>("notASync", text(capability_texts::not_a_sync)),
        computed<C>("notASystemImage", text(capability_texts::not_a_system_image)),
        computed<C>("preservedMetadata", [](const C&) { return shown_metadata_texts(preserved_metadata_texts); }),
        computed<C>("notPreservedMetadata",
                    [](const C&) { return shown_metadata_texts(not_preserved_metadata_texts); }),
        computed<C>("levels",
                    [](const C&) {
                        return std::vector<LevelDescription>{{VerificationLevel::Copied},
                                                             {VerificationLevel::IntegrityVerified},
                                                             {VerificationLevel::RecoveryRehearsed}};
                    }),
        computed<C>("scheduleAvailability", text(schedule_availability)),
        computed<C>("credentialWarning", text(capability_texts::credential_warning)),
        computed<C>("portability", text(capability_texts::portability)),
        computed<C>("privateDataWarning", text(capability_texts::private_data_warning)),
        computed<C>("maxPlans", number(max_plans)), computed<C>("maxSourcesPerPlan", number(max_sources_per_plan)),
        computed<C>("maxExclusions", number(max_exclusions)),
        computed<C>("maxVersionEntries", number(max_version_entries)),
        computed<C>("maxArchiveEntryBytes", number(max_archive_entry_bytes)),
        computed<C>("minimumPassphraseChars", number(minimum_passphrase_chars)));
}

}  // namespace zelvo::apps::backup
