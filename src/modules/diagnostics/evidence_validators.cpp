// The validators whose evidence is free bounded text: held to an outcome table and the
// ledger's counts, or to a list of labels that only name aggregates and states.
#include "modules/diagnostics/check_validators.hpp"

namespace zelvo::diagnostics {

namespace {

// These word lists, the tables and the label lists are constants at namespace scope because the
// rules below refer to them through spans and do not copy them.
constexpr std::string_view healthy_or_medium[] = {"healthy", "medium"};
// This list and the next serve the battery table's could_not_check row alone.
constexpr std::string_view information_or_low[] = {"information", "low"};
constexpr std::string_view unknown_or_confirmed[] = {"unknown", "confirmed"};

// A row pairs an outcome word with the list of severity words that may go with it. The two rows
// here are shared, so a change to one reaches each table that names it.
constexpr OutcomeRow healthy_row{"healthy", words::healthy};
constexpr OutcomeRow attention_row{"attention", words::low_medium_high};

// Used by update_policy, account_hygiene, disk_encryption and system_protection.
constexpr OutcomeRow standard_outcomes[] = {healthy_row, attention_row, could_not_check_row};
// Differs from the standard table in its last row, which spells out its own lists:
// "could_not_check" may come with "information" or "low", and with "unknown" or "confirmed".
constexpr OutcomeRow battery_outcomes[] = {
    healthy_row, attention_row, {"could_not_check", information_or_low, unknown_or_confirmed}};
// A healthy power plan may also carry "medium", which healthy_row is not used for here.
constexpr OutcomeRow power_plan_outcomes[] = {{"healthy", healthy_or_medium}, attention_row, could_not_check_row};
// Has no row for "attention", so the display mode, Fast Startup and Storage Sense checks have two
// outcomes to choose from: healthy or could not check.
constexpr OutcomeRow healthy_only_outcomes[] = {healthy_row, could_not_check_row};
// Here "attention" goes with words::low, where attention_row would take words::low_medium_high.
// The memory channel, service startup and app package checks use it.
constexpr OutcomeRow low_attention_outcomes[] = {healthy_row, {"attention", words::low}, could_not_check_row};

// Builds the rules of a check that has an outcome table but no label list. The ledger kind is the
// same for each caller, and texts.label stays unset as there are no labels to refuse.
constexpr EvidenceRules outcome_rules(std::string_view id, std::string_view area, std::span<const OutcomeRow> table,
                                      EvidenceTexts texts) {
    return {.check_id = id, .area = area, .ledger = Ledger::Balanced, .outcomes = table, .labels = {}, .texts = texts};
}

// Designated initialisers must follow the declaration order of EvidenceTexts: ledger,
// completeness, outcome, evidence, label, counts. A text may be left out, but not moved.
constexpr auto battery_health = outcome_rules(  //
    "battery_health", "power", battery_outcomes,
    {.ledger = "the battery-health check ledger was inconsistent",
     .completeness = "the battery-health check was incomplete",
     .outcome = "the battery-health check outcome was invalid",
     .evidence = "the battery-health evidence was invalid",
     .counts = "the battery-health check counts did not match its outcome"});

// Shares the area "power" with battery_health; the check id is what sets the two apart.
constexpr auto power_plan = outcome_rules(  //
    "power_plan", "power", power_plan_outcomes,
    {.ledger = "the power plan check ledger was inconsistent",
     .completeness = "the power plan check was incomplete",
     .outcome = "the power plan check outcome was invalid",
     .evidence = "the power plan evidence was invalid",
     .counts = "the power plan check counts did not match its outcome"});

constexpr auto display_mode = outcome_rules(  //
    "display_mode", "display", healthy_only_outcomes,
    {.ledger = "the display mode check ledger was inconsistent",
     .completeness = "the display mode check was incomplete",
     .outcome = "the display mode check outcome was invalid",
     .evidence = "the display mode evidence was invalid",
     .counts = "the display mode check counts did not match its outcome"});

// The id is the engine's wire word "fast_startup"; the texts are for people and may be worded
// differently without touching the protocol.
constexpr auto fast_startup = outcome_rules(  //
    "fast_startup", "windows", healthy_only_outcomes,
    {.ledger = "the Fast Startup check ledger was inconsistent",
     .completeness = "the Fast Startup check was incomplete",
     .outcome = "the Fast Startup check outcome was invalid",
     .evidence = "the Fast Startup evidence was invalid",
     .counts = "the Fast Startup check counts did not match its outcome"});

constexpr auto storage_sense = outcome_rules(  //
    "storage_sense", "storage", healthy_only_outcomes,
    {.ledger = "the Storage Sense check ledger was inconsistent",
     .completeness = "the Storage Sense check was incomplete",
     .outcome = "the Storage Sense check outcome was invalid",
     .evidence = "the Storage Sense evidence was invalid",
     .counts = "the Storage Sense check counts did not match its outcome"});

// Of the checks built by outcome_rules, this is the one with the plain standard table: "attention"
// is allowed, with any severity in words::low_medium_high.
constexpr auto update_policy = outcome_rules(  //
    "update_policy", "windows", standard_outcomes,
    {.ledger = "the Update Policy check ledger was inconsistent",
     .completeness = "the Update Policy check was incomplete",
     .outcome = "the Update Policy check outcome was invalid",
     .evidence = "the Update Policy evidence was invalid",
     .counts = "the Update Policy check counts did not match its outcome"});

// Label lists: precomposed UTF-8, compared byte for byte.
constexpr std::string_view memory_channel_labels[] = {"Módulos avaliados", "Módulos mistos", "Arranjo agregado",
                                                      "Velocidade configurada abaixo da nominal",
                                                      "Disponibilidade da evidência"};
// An editor that decomposes accents would break the match without any visible change: "á" is the
// bytes C3 A1 here, but 61 CC 81 when written as a letter and a combining mark.
constexpr std::string_view page_file_labels[] = {
    "Gestão automática",  "Entradas configuradas", "Ficheiros observados em uso",
    "Máximo configurado", "Memória visível",       "Disponibilidade da evidência"};
// The last entry, "Disponibilidade da evidência", stands in each of the label lists; a change to
// its wording has to be made in all of them.
constexpr std::string_view drive_health_labels[] = {"Discos saudáveis", "Discos em aviso", "Discos não saudáveis",
                                                    "Estado desconhecido", "Disponibilidade da evidência"};
// The labels are names of counts and carry no adapter name; the count itself travels in the
// evidence value.
constexpr std::string_view network_link_labels[] = {"Adaptadores ligados", "Adaptadores físicos com fio",
                                                    "Links a 100 Mbps ou menos", "Disponibilidade da evidência"};
// These strings are also what show_evidence_labels_in_locale hands to the translation, so a new
// label needs a catalogue entry to appear in another language.
constexpr std::string_view system_clock_labels[] = {"Relógio local", "Referência local mais recente",
                                                    "Disponibilidade da evidência"};
// Some labels are English and stay so, and "desactivadas" keeps its older spelling. Modernising it
// to "desativadas" would make the engine's label unknown here.
constexpr std::string_view account_hygiene_labels[] = {"Auto sign-in",           "Contas locais",
                                                       "Contas desactivadas",    "Passwordless sign-in",
                                                       "PasswordRequired=false", "Disponibilidade da evidência"};
// "Protecção" also keeps the spelling with a double c, here and in the system protection list.
constexpr std::string_view disk_encryption_labels[] = {"Volume do sistema", "Estado da encriptação", "Protecção",
                                                       "Disponibilidade da evidência"};
constexpr std::string_view service_startup_labels[] = {"Serviços automáticos", "Serviços automáticos atrasados",
                                                       "Atrasados fora do Windows", "Disponibilidade da evidência"};
// "Media desconhecido" is one fixed label like the rest; correcting its grammar here alone would
// make it differ from the engine's bytes.
constexpr std::string_view drive_maintenance_labels[] = {"Discos HDD",
                                                         "Discos SSD",
                                                         "Estado da tarefa",
                                                         "Resultado anterior",
                                                         "Histórico de execução",
                                                         "Media desconhecido",
                                                         "Disponibilidade da evidência"};
constexpr std::string_view system_protection_labels[] = {"Pontos de restauro", "Idade do mais recente",
                                                         "Protecção do sistema", "Disponibilidade da evidência"};
// The three component labels name totals, so a single package's name is not an accepted label.
constexpr std::string_view app_package_labels[] = {"Componentes avaliados", "Componentes presentes",
                                                   "Componentes ausentes", "Disponibilidade da evidência"};

// A label-list validator whose bounded-text and label failures share one text.
constexpr EvidenceRules redaction_rules(std::string_view id, std::string_view area, Ledger ledger,
                                        std::span<const OutcomeRow> table, std::span<const std::string_view> labels,
                                        EvidenceTexts texts) {
    // Works on the by-value copy of the texts. Any .evidence text a caller passes is overwritten,
    // so a check that needs two separate texts has to write out its EvidenceRules, as
    // account_hygiene does.
    texts.evidence = texts.label;
    return {.check_id = id, .area = area, .ledger = ledger, .outcomes = table, .labels = labels, .texts = texts};
}

// Has both an outcome table and a label list, but gives no counts text; that member keeps its
// default.
constexpr auto memory_channel = redaction_rules(  //
    "memory_channel", "hardware", Ledger::Balanced, low_attention_outcomes, memory_channel_labels,
    {.ledger = "the memory channel ledger was inconsistent",
     .completeness = "the memory channel check was incomplete",
     .outcome = "the memory channel outcome was invalid",
     .label = "the memory channel evidence was not redacted"});

// An empty table means that this check lists no outcome rows, which is why no outcome text is
// given. The label list is what describes its evidence.
constexpr auto page_file = redaction_rules(  //
    "page_file", "memory", Ledger::SingleEntry, {}, page_file_labels,
    {.ledger = "the page-file ledger was inconsistent",
     .completeness = "the page-file check was incomplete",
     .label = "the page-file evidence was not redacted"});

// Same shape as page_file: a single-entry ledger, no table, a label list.
constexpr auto drive_health = redaction_rules(  //
    "drive_health", "storage", Ledger::SingleEntry, {}, drive_health_labels,
    {.ledger = "the drive health ledger was inconsistent",
     .completeness = "the drive health check was incomplete",
     .label = "the drive health evidence was not redacted"});

// The one check here that joins a balanced ledger with an empty outcome table; the other checks
// without a table use Ledger::SingleEntry.
constexpr auto network_link = redaction_rules(  //
    "network_link", "network", Ledger::Balanced, {}, network_link_labels,
    {.ledger = "the network link ledger was inconsistent",
     .completeness = "the network link check was incomplete",
     .label = "the network link evidence was not redacted"});

constexpr auto system_clock = redaction_rules(  //
    "system_clock", "system", Ledger::SingleEntry, {}, system_clock_labels,
    {.ledger = "the system-clock ledger was inconsistent",
     .completeness = "the system-clock check was incomplete",
     .label = "the system-clock evidence was not redacted"});

// Written out in full because it tells invalid evidence from a label that is not on the list,
// which redaction_rules would merge. The ledger member is not named and so takes the type's
// default.
constexpr EvidenceRules account_hygiene{
    .check_id = "account_hygiene",
    .area = "accounts",
    .outcomes = standard_outcomes,
    .labels = account_hygiene_labels,
    .texts = {.ledger = "the account hygiene check ledger was inconsistent",
              .completeness = "the account hygiene check was incomplete",
              .outcome = "the account hygiene check outcome was invalid",
              .evidence = "the account hygiene evidence was invalid",
              .label = "the account hygiene evidence label was not redacted",
              .counts = "the account hygiene check counts did not match its outcome"}};

// Written out for the same reason as account_hygiene, with the standard table and separate
// evidence and label texts.
constexpr EvidenceRules disk_encryption{
    .check_id = "disk_encryption",
    .area = "security",
    .outcomes = standard_outcomes,
    .labels = disk_encryption_labels,
    .texts = {.ledger = "the disk encryption check ledger was inconsistent",
              .completeness = "the disk encryption check was incomplete",
              .outcome = "the disk encryption check outcome was invalid",
              .evidence = "the disk encryption evidence was invalid",
              .label = "the disk encryption evidence was not redacted",
              .counts = "the disk encryption check counts did not match its outcome"}};

// With low_attention_outcomes a late service can be reported as "attention" at words::low, but no
// higher.
constexpr auto service_startup = redaction_rules(  //
    "service_startup", "performance", Ledger::Balanced, low_attention_outcomes, service_startup_labels,
    {.ledger = "the service startup ledger was inconsistent",
     .completeness = "the service startup check was incomplete",
     .outcome = "the service startup outcome was invalid",
     .label = "the service startup evidence was not redacted"});

// Shares the area "storage" with drive_health and storage_sense, but has its own label list, so a
// label of one check is not accepted for another unless both lists hold it.
constexpr auto drive_maintenance = redaction_rules(  //
    "drive_maintenance", "storage", Ledger::SingleEntry, {}, drive_maintenance_labels,
    {.ledger = "the drive-maintenance ledger was inconsistent",
     .completeness = "the drive-maintenance check was incomplete",
     .label = "the drive-maintenance evidence was not redacted"});

// The third set of rules written out by hand. Its outcome and counts texts leave out the word
// "check" that the two before it have; the texts are independent of each other.
constexpr EvidenceRules system_protection{
    .check_id = "system_protection",
    .area = "recovery",
    .outcomes = standard_outcomes,
    .labels = system_protection_labels,
    .texts = {.ledger = "the system protection check ledger was inconsistent",
              .completeness = "the system protection check was incomplete",
              .outcome = "the system protection outcome was invalid",
              .evidence = "the system protection evidence was invalid",
              .label = "the system protection evidence was not redacted",
              .counts = "the system protection counts did not match its outcome"}};

// The lambda is called on the spot at compile time. It allows a local copy to be changed before
// the result becomes a constant.
constexpr auto app_package_integrity = [] {
    auto rules = redaction_rules(  //
        "app_package_integrity", "system", Ledger::Balanced, low_attention_outcomes, app_package_labels,
        {.ledger = "the app package integrity ledger was inconsistent",
         .completeness = "the app package integrity check was incomplete",
         .outcome = "the app package integrity outcome was invalid",
         .label = "the app package evidence was not redacted"});
    // Set after the helper has run, which is fine for counts since redaction_rules rewrites the
    // evidence text alone.
    rules.texts.counts = "the app package counts did not match its outcome";
    return rules;
}();

}  // namespace

// Each use defines one function outside the unnamed namespace, so it can be called from other
// sources, while the rules it names stay private to this one. The signature must agree with the
// declaration callers see.
#define ZELVO_EVIDENCE_VALIDATOR(name, rules)                                                        \
    Verdict name(const PcEssentialCheckup& essentials, const std::optional<std::string>& captured) { \
        return validate_evidence_check(essentials, captured, rules);                                 \
    }

// Each function has the same signature, so the compiler does not notice a name paired with the
// wrong rules; the check would then be held to another check's id, area and labels. Compare both
// arguments when adding a line.
ZELVO_EVIDENCE_VALIDATOR(validate_battery_health_check, battery_health)
ZELVO_EVIDENCE_VALIDATOR(validate_power_plan_check, power_plan)
ZELVO_EVIDENCE_VALIDATOR(validate_display_mode_check, display_mode)
ZELVO_EVIDENCE_VALIDATOR(validate_fast_startup_check, fast_startup)
ZELVO_EVIDENCE_VALIDATOR(validate_storage_sense_check, storage_sense)
ZELVO_EVIDENCE_VALIDATOR(validate_update_policy_check, update_policy)
ZELVO_EVIDENCE_VALIDATOR(validate_memory_channel_check, memory_channel)
ZELVO_EVIDENCE_VALIDATOR(validate_page_file_check, page_file)
ZELVO_EVIDENCE_VALIDATOR(validate_drive_health_check, drive_health)
ZELVO_EVIDENCE_VALIDATOR(validate_network_link_check, network_link)
ZELVO_EVIDENCE_VALIDATOR(validate_system_clock_check, system_clock)
ZELVO_EVIDENCE_VALIDATOR(validate_account_hygiene_check, account_hygiene)
ZELVO_EVIDENCE_VALIDATOR(validate_disk_encryption_check, disk_encryption)
ZELVO_EVIDENCE_VALIDATOR(validate_service_startup_check, service_startup)
ZELVO_EVIDENCE_VALIDATOR(validate_drive_maintenance_check, drive_maintenance)
ZELVO_EVIDENCE_VALIDATOR(validate_system_protection_check, system_protection)
ZELVO_EVIDENCE_VALIDATOR(validate_app_package_integrity_check, app_package_integrity)

#undef ZELVO_EVIDENCE_VALIDATOR

}  // namespace zelvo::diagnostics
