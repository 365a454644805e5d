// The validators whose evidence is a fixed set of labelled aggregates (counts and states):
// each item fills the slot of its label, and the filled slots must agree with each other
// and with the outcome the engine concluded.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/result.hpp"
#include "modules/diagnostics/check_validators.hpp"

namespace zelvo::diagnostics {

namespace {

// The columns are outcome, accepted severities and accepted confidences. The storage-controller
// table has a healthy row of its own instead, because it accepts a second severity there.
constexpr OutcomeRow confirmed_healthy_row{"healthy", words::healthy, words::confirmed};
// Shared by the two TRIM states and by the two user settings of the proxy check, so a change here
// reaches both validators.
constexpr std::string_view enabled_or_disabled[] = {"Enabled", "Disabled"};

// Items whose value is a count of digits (or one of a few states): one shape test, then
// the label, its slot, and the count's width and cap.
struct TallyTexts {
    // Covers a bad source and a bad value alike, and also a label that is not bounded when
    // `label_bounded` is set.
    std::string_view shape = {};
    std::string_view label = {};
    std::string_view duplicates = {};
    // Used when a value consists of digits but digit_count still gives no number for it.
    std::string_view overflow = {};
    std::string_view cap = {};  // empty: no cap
};
// The defaults describe a check made of plain counts without a cap, so a check names just the
// fields in which it differs.
struct TallyRules {
    std::span<const std::string_view> states = {};  // empty: every value a count of digits
    // Decides which text an unbounded label gets: with the flag it is refused by the shape test,
    // without it the label goes on to the slot lookup.
    bool label_bounded = false;
    // Inclusive, and looked at only when `texts.cap` is set: with 64, a count of 64 passes and 65
    // is refused. A cap given without its text has no effect.
    std::uint32_t cap = 0;
    TallyTexts texts = {};
};

// Works through the evidence in order and stops at the first refusal, which can leave the slots
// partly filled, so callers return a refusal before they read any slot. Unknown and repeated
// labels are refused, which means that as many accepted items as there are labels fills every
// slot. A label that never appears is not noticed here.
Verdict read_tallies(const PcEssentialCheck& check, Slots& slots, const TallyRules& rules) {
    for (const PcEssentialEvidence& item : check.evidence) {
        // One list of states serves the whole check, so a check that mixes states and counts
        // cannot use this reader; read_slots chooses per label instead.
        const bool value_shaped = rules.states.empty() ? is_digits(item.value) : is_one_of(item.value, rules.states);
        // The shape is judged before the label is looked up: an item with an unlisted label and
        // the value "12a" is reported under `shape`, not under `label`, when the check expects
        // counts.
        if ((rules.label_bounded && !is_bounded(item.label)) || !is_bounded(item.source) || !value_shaped)
            return refuse(rules.texts.shape);
        const auto index = slots.index_of(item.label);
        if (!index) return refuse(rules.texts.label);
        // Comes before the number is read, so a repeated label whose count is also too large is
        // reported as a duplicate.
        if (slots.filled(*index)) return refuse(rules.texts.duplicates);
        if (rules.states.empty()) {
            // The shape test looked at the characters alone; a long enough run of digits passes it
            // and is stopped here.
            const auto count = digit_count(item.value);
            if (!count) return refuse(rules.texts.overflow);
            if (!rules.texts.cap.empty() && *count > rules.cap) return refuse(rules.texts.cap);
        }
        // The slot receives the value as text. The item functions later ask for it by label,
        // through count() for numbers and text() for states.
        slots.fill(*index, item.value);
    }
    return {};
}

// Items tested by their label's row: a state from a list, or a count in the plain decimal
// form; the source first, then the label.
struct SlotRule {
    // The position of the row in its table doubles as the slot index, which is how read_slots gets
    // from a label to its rule.
    std::string_view label;
    std::span<const std::string_view> states;  // empty: a count
    std::string_view invalid;                  // the value is not of its row, or a state repeats
};
// Holds the texts that are the same for every row of a check; what depends on the row is in
// SlotRule::invalid.
struct SlotTexts {
    std::string_view source = {};
    std::string_view label = {};
    std::string_view duplicates = {};     // a count repeats
    bool duplicate_before_count = false;  // a repeated count is reported before its form
};

// Derives the label list from the rule table, so that index i means the same label in both. A
// separately typed list could fall out of step, and a value would then be tested against another
// label's rule.
template <std::size_t N>
constexpr std::array<std::string_view, N> labels_of(const SlotRule (&rules)[N]) {
    std::array<std::string_view, N> labels{};
    for (std::size_t i = 0; i < N; ++i) labels[i] = rules[i].label;
    return labels;
}

// Requires slots whose labels stand in the same order as `rules`, as labels_of produces them,
// because the index found in one is used in the other. As in read_tallies, the first refusal ends
// the reading and may leave later slots unfilled.
Verdict read_slots(const PcEssentialCheck& check, Slots& slots, std::span<const SlotRule> rules,
                   const SlotTexts& texts) {
    for (const PcEssentialEvidence& item : check.evidence) {
        if (!is_bounded(item.source)) return refuse(texts.source);
        const auto index = slots.index_of(item.label);
        if (!index) return refuse(texts.label);
        // The index comes from the slots and is not checked against the size of `rules`, so both
        // must have the same number of rows.
        const SlotRule& rule = rules[*index];
        if (!rule.states.empty()) {
            // A repeated state shares the text of a wrong one: "Normal" sent twice for "Estado do
            // perfil" is refused as an invalid user-profile state, not as a duplicate.
            if (!is_one_of(item.value, rule.states) || slots.filled(*index)) return refuse(rule.invalid);
        } else {
            // Worked out first because the flag below decides which of two faults is named when an
            // item has both. If a second item for the same count holds "abc", the flag gives the
            // duplicates text, and without the flag the row's `invalid` text is given.
            const bool counted = decimal_count(item.value).has_value();
            if (texts.duplicate_before_count && slots.filled(*index)) return refuse(texts.duplicates);
            if (!counted) return refuse(rule.invalid);
            // Catches a repeated count that is well formed when the flag is off; with the flag on,
            // repeats have already been refused above.
            if (slots.filled(*index)) return refuse(texts.duplicates);
        }
        slots.fill(*index, item.value);
    }
    return {};
}

// Turns a relation between slots into a verdict. One text stands for the whole condition, so the
// message does not tell which part of it failed.
Verdict agree(bool holds, std::string_view text) {
    if (!holds) return refuse(text);
    return {};
}

// TRIM state.
constexpr std::string_view trim_labels[] = {"TRIM NTFS",  "TRIM ReFS",          "Discos SSD",
                                            "Discos HDD", "Media desconhecido", "Volumes ReFS"};
constexpr OutcomeRow trim_outcomes[] = {
    confirmed_healthy_row, {"attention", words::medium, words::high}, could_not_check_row};
// These rules and texts go to validate_aggregate_check; the texts that trim_items reports itself
// are kept apart in trim_texts.
constexpr AggregateRules trim_rules{.check_id = "trim_state",
                                    .area = "storage",
                                    .outcomes = trim_outcomes,
                                    .labels = trim_labels,
                                    .texts = {.ledger = "the TRIM-state ledger was inconsistent",
                                              .completeness = "the TRIM-state check was incomplete",
                                              .outcome = "the TRIM-state outcome was invalid",
                                              .counts = "the TRIM-state counts did not match its outcome",
                                              .unknown_evidence = "the TRIM-state Unknown evidence was invalid",
                                              .item_count = "the TRIM-state aggregate evidence was incomplete"}};
// In the order trim_items reaches them: `invalid` for a bad source or a repeat, `not_aggregate`
// for an unlisted label or a value of the wrong kind, `aggregate` for digits that give no count,
// and `bounds` for totals out of range.
constexpr struct {
    std::string_view invalid = "the TRIM-state evidence was invalid";
    std::string_view not_aggregate = "the TRIM-state evidence was not aggregate-only";
    std::string_view aggregate = "the TRIM-state aggregate was invalid";
    std::string_view bounds = "the TRIM-state aggregate exceeded its bounds";
} trim_texts;

// Has its own loop because the check mixes states and counts and judges a repeat together with the
// source, before the label is looked up. Neither shared reader reports in that order.
Verdict trim_items(const PcEssentialCheck& check, Slots& slots) {
    const auto& evidence = check.evidence;
    for (std::size_t i = 0; i < evidence.size(); ++i) {
        const PcEssentialEvidence& item = evidence[i];
        bool repeated = false;
        // Compares with the labels of the earlier items, as no slot index is known yet. A repeated
        // label with a malformed value is therefore reported as `invalid`, not as `not_aggregate`.
        for (std::size_t j = 0; j < i; ++j) repeated = repeated || evidence[j].label == item.label;
        if (!is_bounded(item.source) || repeated) return refuse(trim_texts.invalid);
        const auto index = slots.index_of(item.label);
        // The first two entries of trim_labels, "TRIM NTFS" and "TRIM ReFS", hold states and the
        // rest hold counts. Reordering that list changes which values are accepted, so this limit
        // must move with it.
        const bool is_state = index && *index < 2;
        // An unlisted label makes is_state false and is refused by the first operand, before its
        // value is examined. For a listed one the kind must match: "Enabled" under "Discos SSD" is
        // refused because it is not digits.
        if (!index || !(is_state ? is_one_of(item.value, enabled_or_disabled) : is_digits(item.value)))
            return refuse(trim_texts.not_aggregate);
        if (!is_state && !digit_count(item.value)) return refuse(trim_texts.aggregate);
        slots.fill(*index, item.value);
    }
    // Disks of unknown media count towards the total, so a machine whose one disk has no known
    // type still reaches the minimum of one.
    const std::uint64_t disks =
        slots.count("Discos SSD") + slots.count("Discos HDD") + slots.count("Media desconhecido");
    // Both ends are inclusive. One SSD, one HDD and no unknown media make 2 and pass; three zeros
    // are refused, and so is a total of 33. ReFS volumes may be zero and are not part of the disk
    // total.
    return agree(disks >= 1 && disks <= 32 && slots.count("Volumes ReFS") <= 64, trim_texts.bounds);
}

// User profile.
constexpr std::string_view profile_states[] = {"Normal", "Temporary", "LoadFailed"};
constexpr std::string_view no_or_yes[] = {"No", "Yes"};
// The two rows without a state list are counts. The labels are matched as written, accents
// included, and profile_items repeats them when it asks for the values, so a changed label must be
// changed in both places.
constexpr SlotRule profile_slots[] = {
    {"Estado do perfil", profile_states, "the user-profile state was invalid"},
    {"Chave de perfil .bak", no_or_yes, "the user-profile backup-key state was invalid"},
    {"Eventos de perfil temporário", {}, "the temporary-profile count was invalid"},
    {"Eventos de falha de carregamento", {}, "the profile-load count was invalid"},
};
// A named constant, because profile_rules needs the labels as a list of their own while read_slots
// works from the full rows.
constexpr auto profile_labels = labels_of(profile_slots);
constexpr OutcomeRow profile_outcomes[] = {
    confirmed_healthy_row, {"attention", words::high, words::confirmed}, could_not_check_row};
constexpr AggregateRules profile_rules{.check_id = "user_profile",
                                       .area = "system",
                                       .outcomes = profile_outcomes,
                                       .labels = profile_labels,
                                       .texts = {.ledger = "the user-profile ledger was inconsistent",
                                                 .completeness = "the user-profile check was incomplete",
                                                 .outcome = "the user-profile outcome was invalid",
                                                 .counts = "the user-profile counts contradicted its outcome",
                                                 .unknown_evidence = "the user-profile Unknown evidence was invalid",
                                                 .item_count = "the user-profile evidence was incomplete"}};
// The flag is set for this check alone: a repeated event count is reported as a duplicate even
// when its second value is malformed.
constexpr SlotTexts profile_slot_texts{.source = "the user-profile evidence source was invalid",
                                       .label = "the user-profile label was not allow-listed",
                                       .duplicates = "the user-profile evidence contained duplicates",
                                       .duplicate_before_count = true};

// Reads the slots first and then tests the state against the two event counts and the outcome. The
// state list has already been enforced by read_slots, so the state is one of three known words
// here.
Verdict profile_items(const PcEssentialCheck& check, Slots& slots) {
    TRY_VOID(read_slots(check, slots, profile_slots, profile_slot_texts));
    const std::string_view state = slots.text("Estado do perfil");
    const std::uint64_t temporary = slots.count("Eventos de perfil temporário");
    const std::uint64_t failed = slots.count("Eventos de falha de carregamento");
    // Temporary-profile events take precedence over load failures. With 2 temporary and 1 failed
    // event the state must be "Temporary"; "LoadFailed" fits only when there are no temporary
    // events at all.
    const bool attention_state =
        (state == "Temporary" && temporary >= 1) || (state == "LoadFailed" && failed >= 1 && temporary == 0);
    // Up to 100 events in total are accepted. "Normal" needs both counts at zero, so a healthy
    // outcome with one load failure is refused. An outcome other than healthy needs one of the two
    // attention states, so "Normal" cannot support it.
    const bool holds = temporary + failed <= 100 && (state != "Normal" || (temporary == 0 && failed == 0)) &&
                       (check.outcome == "healthy" ? state == "Normal" : attention_state);
    return agree(holds, "the user-profile evidence contradicted its outcome");
}

// Network power.
constexpr std::string_view network_power_labels[] = {"Adaptadores físicos ligados", "Power-down permitido",
                                                     "Power-down desactivado", "Estado desconhecido"};
constexpr OutcomeRow network_power_outcomes[] = {
    confirmed_healthy_row, {"attention", words::low, words::high}, could_not_check_row};
constexpr AggregateRules network_power_rules{
    .check_id = "network_power",
    .area = "network",
    .outcomes = network_power_outcomes,
    .labels = network_power_labels,
    .texts = {.ledger = "the network-power ledger was inconsistent",
              .completeness = "the network-power check was incomplete",
              .outcome = "the network-power outcome was invalid",
              .counts = "the network-power counts contradicted its outcome",
              .unknown_evidence = "the network-power Unknown evidence was invalid",
              .item_count = "the network-power evidence was incomplete"}};
// No cap is given here: the limit on adapters is part of the relation in network_power_items, so
// 65 adapters are reported as a contradiction and not as an excessive count.
constexpr TallyRules network_power_tallies{.texts = {.shape = "the network-power evidence was not aggregate-only",
                                                     .label = "the network-power evidence label was not allow-listed",
                                                     .duplicates = "the network-power evidence contained duplicates",
                                                     .overflow = "the network-power count was invalid"}};

// Ties three figures together once the tallies are read: the adapters must be fully divided
// between power-down allowed and power-down disabled, and the outcome must follow from the allowed
// ones.
Verdict network_power_items(const PcEssentialCheck& check, Slots& slots) {
    TRY_VOID(read_tallies(check, slots, network_power_tallies));
    const std::uint64_t adapters = slots.count("Adaptadores físicos ligados");
    const std::uint64_t allowed = slots.count("Power-down permitido");
    // An unknown power state is not tolerated, which lets the two known groups add up to the
    // total. With 3 adapters, 1 allowed and 2 disabled, the outcome must not be healthy; with 0
    // allowed and 3 disabled it must be. Zero adapters also fit a healthy outcome.
    const bool holds = adapters <= 64 && slots.count("Estado desconhecido") == 0 &&
                       adapters == allowed + slots.count("Power-down desactivado") &&
                       (check.outcome == "healthy" ? allowed == 0 : allowed >= 1);
    return agree(holds, "the network-power aggregates contradicted the conclusion");
}

// Browser policy.
constexpr std::string_view browser_policy_labels[] = {
    "Políticas Edge",     "Políticas Chrome",  "Políticas de máquina",  "Políticas do utilizador",
    "Extensões forçadas", "Página e arranque", "Fornecedor de pesquisa"};
// Without an attention row, finding policies does not change the conclusion, which is why
// browser_policy_items never looks at the outcome.
constexpr OutcomeRow browser_policy_outcomes[] = {confirmed_healthy_row, could_not_check_row};
constexpr AggregateRules browser_policy_rules{
    .check_id = "browser_policy",
    .area = "browser",
    .outcomes = browser_policy_outcomes,
    .labels = browser_policy_labels,
    .texts = {.ledger = "the browser-policy ledger was inconsistent",
              .completeness = "the browser-policy check was incomplete",
              .outcome = "the browser-policy outcome was invalid",
              .counts = "the browser-policy counts did not match its outcome",
              .unknown_evidence = "the browser-policy Unknown evidence was invalid",
              .item_count = "the browser-policy aggregate evidence was incomplete"}};
// The cap applies to each count by itself; the sum over both browsers is limited separately in
// browser_policy_items.
constexpr TallyRules browser_policy_tallies{
    .label_bounded = true,
    .cap = 64,
    .texts = {.shape = "the browser-policy evidence was not aggregate-only",
              .label = "the browser-policy evidence label was not allow-listed",
              .duplicates = "the browser-policy evidence contained a duplicate label",
              .overflow = "the browser-policy aggregate was invalid",
              .cap = "the browser-policy aggregate exceeded its cap"}};

// The same policies are counted in three ways, by browser, by scope and by kind, and the three
// sums must be equal. Edge 3 and Chrome 2 make 5, which fits machine 4 and user 1, and also forced
// extensions 2, page and startup 2 and search provider 1.
Verdict browser_policy_items(const PcEssentialCheck& check, Slots& slots) {
    TRY_VOID(read_tallies(check, slots, browser_policy_tallies));
    const std::uint64_t browsers = slots.count("Políticas Edge") + slots.count("Políticas Chrome");
    // Needed besides the cap on single counts: Edge 40 and Chrome 40 pass read_tallies one by one,
    // but their sum of 80 is refused here.
    const bool holds = browsers <= 64 &&
                       browsers == slots.count("Políticas de máquina") + slots.count("Políticas do utilizador") &&
                       browsers == slots.count("Extensões forçadas") + slots.count("Página e arranque") +
                                       slots.count("Fornecedor de pesquisa");
    return agree(holds, "the browser-policy aggregate counts were inconsistent");
}

// Antivirus overlap.
constexpr std::string_view antivirus_labels[] = {"Produtos registados", "Protecção em tempo real activa",
                                                 "Protecção em tempo real inactiva", "Estado desconhecido"};
constexpr OutcomeRow antivirus_outcomes[] = {
    {"attention", words::high, words::high}, confirmed_healthy_row, could_not_check_row};
constexpr AggregateRules antivirus_rules{
    .check_id = "antivirus_overlap",
    .area = "security",
    .outcomes = antivirus_outcomes,
    .labels = antivirus_labels,
    .texts = {.ledger = "the antivirus-overlap ledger was inconsistent",
              .completeness = "the antivirus-overlap check was incomplete",
              .outcome = "the antivirus-overlap outcome was invalid",
              .counts = "the antivirus-overlap counts did not match its outcome",
              .unknown_evidence = "the antivirus-overlap Unknown evidence was invalid",
              .item_count = "the antivirus-overlap aggregate evidence was incomplete"}};
// Leaves the cap unset; the limit of 16 products is tested in antivirus_items with the other
// relations and shares their text.
constexpr TallyRules antivirus_tallies{.texts = {.shape = "the antivirus-overlap evidence was not aggregate-only",
                                                 .label = "the antivirus-overlap evidence label was not allow-listed",
                                                 .duplicates = "the antivirus-overlap evidence contained duplicates",
                                                 .overflow = "the antivirus-overlap aggregate was invalid"}};

// Takes the outcome from the number of products with active real-time protection, after checking
// that the registered products are fully accounted for.
Verdict antivirus_items(const PcEssentialCheck& check, Slots& slots) {
    TRY_VOID(read_tallies(check, slots, antivirus_tallies));
    const std::uint64_t registered = slots.count("Produtos registados");
    const std::uint64_t active = slots.count("Protecção em tempo real activa");
    const std::uint64_t unknown = slots.count("Estado desconhecido");
    // With the unknown count forced to zero, the registered products must equal active plus
    // inactive. Comparing the two conditions with == tests both directions: 2 active products need
    // "attention", and 1 active product forbids it. So 3 registered, 2 active and 1 inactive hold
    // with "attention" alone.
    const bool holds = registered <= 16 && unknown == 0 &&
                       registered == active + slots.count("Protecção em tempo real inactiva") + unknown &&
                       (check.outcome == "attention") == (active >= 2);
    return agree(holds, "the antivirus-overlap aggregate contradicted its outcome");
}

// Backup protection.
constexpr std::string_view cloud_states[] = {"Configured", "NotConfigured"};
// "Disconnected" exists for File History and not for Windows Backup, so the DisconnectedBackup
// state below can come from File History alone.
constexpr std::string_view file_history_states[] = {"Recent", "NotRecent", "Disconnected", "NotConfigured"};
constexpr std::string_view windows_backup_states[] = {"Recent", "NotRecent", "NotConfigured"};
// backup_state_holds compares with the first three names and treats whatever remains as the
// fourth. A state added here needs a branch there, or it would be judged by the rule for failing
// drives.
constexpr std::string_view protection_states[] = {"RecentBackup", "NoConfirmedBackup", "DisconnectedBackup",
                                                  "NoConfirmedBackupFailingDrive"};
// Shared by the three count rows, so the message does not say which count was malformed.
constexpr std::string_view backup_count_invalid = "a backup-protection count was invalid";
constexpr SlotRule backup_slots[] = {
    {"Cloud sync", cloud_states, "the cloud-copy state was invalid"},
    {"File History", file_history_states, "the File History state was invalid"},
    {"Windows Backup", windows_backup_states, "the Windows Backup state was invalid"},
    {"Estado da protecção", protection_states, "the backup-protection state was invalid"},
    {"Discos em falha", {}, backup_count_invalid},
    {"Pastas conhecidas em cloud", {}, backup_count_invalid},
    {"Software de backup instalado", {}, backup_count_invalid},
};
constexpr auto backup_labels = labels_of(backup_slots);
// Both confidences are admitted for attention at this level; backup_state_holds then narrows them,
// asking for "confirmed" when a drive is failing and "high" otherwise.
constexpr std::string_view confirmed_or_high[] = {"confirmed", "high"};
constexpr OutcomeRow backup_outcomes[] = {
    {"attention", words::high, confirmed_or_high}, confirmed_healthy_row, could_not_check_row};
constexpr AggregateRules backup_rules{
    .check_id = "backup_protection",
    .area = "security",
    .outcomes = backup_outcomes,
    .labels = backup_labels,
    .texts = {.ledger = "the backup-protection ledger was inconsistent",
              .completeness = "the backup-protection check was incomplete",
              .outcome = "the backup-protection outcome was invalid",
              .counts = "the backup-protection counts contradicted its outcome",
              .unknown_evidence = "the backup-protection Unknown evidence was invalid",
              .item_count = "the backup-protection evidence was incomplete"}};
// The duplicate flag keeps its default of false, so a repeated count that is also malformed is
// reported with the row's count text, unlike in the user-profile check.
constexpr SlotTexts backup_slot_texts{.source = "the backup-protection evidence source was invalid",
                                      .label = "the backup-protection label was not allow-listed",
                                      .duplicates = "the backup-protection evidence contained duplicates"};

// What the backup-protection state requires of the rest.
bool backup_state_holds(const PcEssentialCheck& check, const Slots& slots) {
    // Expects slots that read_slots has accepted. The branches divide the possible readings
    // without overlap: a recent backup comes first, then a disconnected File History, then the
    // number of failing drives. For any set of readings just one protection state can hold.
    const std::string_view history = slots.text("File History");
    const std::string_view windows = slots.text("Windows Backup");
    // Either source is enough. Cloud sync and installed backup software do not count as a recent
    // backup.
    const bool recent = history == "Recent" || windows == "Recent";
    const std::uint64_t failing = slots.count("Discos em falha");
    const std::string_view state = slots.text("Estado da protecção");
    const auto concludes = [&](std::string_view outcome, std::string_view confidence) {
        return check.outcome == outcome && check.confidence == confidence;
    };
    // Failing drives are not consulted once a backup is recent: "Recent" with one failing drive
    // still has to conclude healthy and confirmed.
    if (state == "RecentBackup") return recent && concludes("healthy", "confirmed");
    if (state == "NoConfirmedBackup")
        return !recent && failing == 0 && history != "Disconnected" && concludes("attention", "high");
    // A disconnected File History settles the state whatever the number of failing drives, but a
    // recent Windows Backup takes precedence and requires "RecentBackup" instead.
    if (state == "DisconnectedBackup")
        return history == "Disconnected" && windows != "Recent" && concludes("attention", "high");
    // Reached for "NoConfirmedBackupFailingDrive", the one name left after read_slots has enforced
    // the list. For example, File History "NotRecent", Windows Backup "NotConfigured" and 1
    // failing drive must conclude attention with "confirmed".
    return !recent && failing >= 1 && history != "Disconnected" && concludes("attention", "confirmed");
}

// Adds the numeric limits and the cloud relation to what backup_state_holds requires; a failure of
// either part gives the same text.
Verdict backup_items(const PcEssentialCheck& check, Slots& slots) {
    TRY_VOID(read_slots(check, slots, backup_slots, backup_slot_texts));
    const std::uint64_t cloud_folders = slots.count("Pastas conhecidas em cloud");
    // The cloud relation runs one way: "NotConfigured" forbids any folder in the cloud, while
    // "Configured" with 0 folders is accepted. All limits are inclusive, so 3 folders pass and 4
    // do not.
    const bool bounded = slots.count("Discos em falha") <= 64 && slots.count("Software de backup instalado") <= 1024 &&
                         cloud_folders <= 3 && (slots.text("Cloud sync") != "NotConfigured" || cloud_folders == 0);
    return agree(bounded && backup_state_holds(check, slots),
                 "the backup-protection aggregates contradicted its outcome");
}

// Organisation join.
constexpr std::string_view organisation_join_labels[] = {"Gestão MDM", "Registo cloud", "Domínio local"};
constexpr std::string_view registration_states[] = {"Registered", "NotRegistered"};
// Shared by the organisation-join and Defender-exclusion checks. Neither has an attention row, and
// neither item function reads the outcome.
constexpr OutcomeRow healthy_only_aggregates[] = {confirmed_healthy_row, could_not_check_row};
constexpr AggregateRules organisation_join_rules{
    .check_id = "organisation_join",
    .area = "security",
    .outcomes = healthy_only_aggregates,
    .labels = organisation_join_labels,
    .texts = {.ledger = "the organisation-join ledger was inconsistent",
              .completeness = "the organisation-join check was incomplete",
              .outcome = "the organisation-join outcome was invalid",
              .counts = "the organisation-join counts contradicted its outcome",
              .unknown_evidence = "the organisation-join Unknown evidence was invalid",
              .item_count = "the organisation-join evidence was incomplete"}};
// With a state list set, read_tallies skips its number and cap tests, so those two texts are left
// empty. The shape text covers a bad source as well as an unknown state.
constexpr TallyRules organisation_join_tallies{
    .states = registration_states,
    .texts = {.shape = "the organisation-join state was not allow-listed",
              .label = "the organisation-join label was not allow-listed",
              .duplicates = "the organisation-join evidence contained duplicates"}};

// The three registrations are independent of each other, so any combination of listed states is
// accepted and the reader's verdict is final.
Verdict organisation_join_items(const PcEssentialCheck& check, Slots& slots) {
    return read_tallies(check, slots, organisation_join_tallies);
}

// Defender exclusion.
constexpr std::string_view provider_classes[] = {"ThirdParty", "NoActiveProvider", "MicrosoftDefender"};
// One text for the seven count rows below; the provider class has its own.
constexpr std::string_view defender_count_invalid = "a Defender-exclusion count was invalid";
// The exclusions are described by origin (local or policy) and by type (paths, processes or
// extensions), with the broad ones as a separate figure; defender_items relates these groups to
// the total.
constexpr SlotRule defender_slots[] = {
    {"Exclusões totais", {}, defender_count_invalid},
    {"Exclusões locais", {}, defender_count_invalid},
    {"Exclusões por política", {}, defender_count_invalid},
    {"Exclusões amplas", {}, defender_count_invalid},
    {"Exclusões de paths", {}, defender_count_invalid},
    {"Exclusões de processos", {}, defender_count_invalid},
    {"Exclusões de extensões", {}, defender_count_invalid},
    {"Contexto do antivírus", provider_classes, "the Defender provider class was invalid"},
};
constexpr auto defender_labels = labels_of(defender_slots);
constexpr AggregateRules defender_rules{
    .check_id = "defender_exclusion",
    .area = "security",
    .outcomes = healthy_only_aggregates,
    .labels = defender_labels,
    .texts = {.ledger = "the Defender-exclusion ledger was inconsistent",
              .completeness = "the Defender-exclusion check was incomplete",
              .outcome = "the Defender-exclusion outcome was invalid",
              .counts = "the Defender-exclusion counts contradicted its outcome",
              .unknown_evidence = "the Defender-exclusion Unknown evidence was invalid",
              .item_count = "the Defender-exclusion evidence was incomplete"}};
constexpr SlotTexts defender_slot_texts{.source = "the Defender-exclusion evidence source was invalid",
                                        .label = "the Defender-exclusion label was not allow-listed",
                                        .duplicates = "the Defender-exclusion evidence contained duplicates"};

// Tests the counts against the total. The provider class is checked against its list while the
// slots are read and takes no part in the relation.
Verdict defender_items(const PcEssentialCheck& check, Slots& slots) {
    TRY_VOID(read_slots(check, slots, defender_slots, defender_slot_texts));
    const std::uint64_t total = slots.count("Exclusões totais");
    // The total must be reached twice: 3 paths, 1 process and 1 extension make 5, and so do 4
    // local and 1 by policy. Broad exclusions are a subset that may overlap any of these groups,
    // so they are only required not to exceed the total.
    const bool holds = total <= 64 && slots.count("Exclusões amplas") <= total &&
                       slots.count("Exclusões de paths") + slots.count("Exclusões de processos") +
                               slots.count("Exclusões de extensões") ==
                           total &&
                       slots.count("Exclusões locais") + slots.count("Exclusões por política") == total;
    return agree(holds, "the Defender-exclusion aggregates were inconsistent");
}

// Storage controller.
constexpr std::string_view readable[] = {"Readable"};
// controller_items names the first two and lets the last branch stand for "MissingDriver"; a
// further state would need a branch of its own there.
constexpr std::string_view controller_states[] = {"StandardStack", "VendorStack", "MissingDriver"};
constexpr std::string_view controller_count_invalid = "a storage-controller count was invalid";
// The first three rows accept a single word, so they act as conditions: evidence from a source
// that was not "Readable" is refused with that source's own text.
constexpr SlotRule controller_slots[] = {
    {"Fonte PnP", readable, "the PnP-source state was invalid"},
    {"Fonte dos drivers", readable, "the driver-source state was invalid"},
    {"Fonte dos controladores", readable, "the controller-source state was invalid"},
    {"Estado do controlador", controller_states, "the storage-controller state was invalid"},
    {"Controladores", {}, controller_count_invalid},
    {"Controladores NVMe", {}, controller_count_invalid},
    {"Controladores AHCI", {}, controller_count_invalid},
    {"Controladores RAID/VMD vendor", {}, controller_count_invalid},
    {"Controladores de classe desconhecida", {}, controller_count_invalid},
    {"Dispositivos com erro 28", {}, controller_count_invalid},
};
constexpr auto controller_labels = labels_of(controller_slots);
// The second severity is for a vendor stack, which controller_items accepts as healthy but
// requires to be marked as information.
constexpr std::string_view healthy_or_information[] = {"healthy", "information"};
// This table decides which combinations exist at all; which healthy severity fits which controller
// state is settled in controller_items.
constexpr OutcomeRow controller_outcomes[] = {{"attention", words::medium, words::confirmed},
                                              {"healthy", healthy_or_information, words::confirmed},
                                              could_not_check_row};
constexpr AggregateRules controller_rules{
    .check_id = "storage_controller",
    .area = "storage",
    .outcomes = controller_outcomes,
    .labels = controller_labels,
    .texts = {.ledger = "the storage-controller ledger was inconsistent",
              .completeness = "the storage-controller check was incomplete",
              .outcome = "the storage-controller outcome was invalid",
              .counts = "the storage-controller counts contradicted its outcome",
              .unknown_evidence = "the storage-controller Unknown evidence was invalid",
              .item_count = "the storage-controller evidence was incomplete"}};
constexpr SlotTexts controller_slot_texts{.source = "the storage-controller evidence source was invalid",
                                          .label = "the storage-controller label was not allow-listed",
                                          .duplicates = "the storage-controller evidence contained duplicates"};

// Checks first that the controllers are fully classified, then that the state, the outcome and the
// severity follow from the vendor and missing-driver counts.
Verdict controller_items(const PcEssentialCheck& check, Slots& slots) {
    TRY_VOID(read_slots(check, slots, controller_slots, controller_slot_texts));
    const std::uint64_t controllers = slots.count("Controladores");
    const std::uint64_t vendor = slots.count("Controladores RAID/VMD vendor");
    const std::uint64_t unknown = slots.count("Controladores de classe desconhecida");
    const std::uint64_t missing = slots.count("Dispositivos com erro 28");
    // At least one controller is required and none may be of unknown class, so NVMe, AHCI and
    // vendor controllers must add up to the total: 1 NVMe, 1 AHCI and 0 vendor fit a total of 2.
    // Devices with error 28 have their own limit and are not part of that sum.
    const bool bounded =
        missing <= 128 && controllers >= 1 && controllers <= 64 && unknown == 0 &&
        slots.count("Controladores NVMe") + slots.count("Controladores AHCI") + vendor + unknown == controllers;
    const std::string_view state = slots.text("Estado do controlador");
    // Compares the severity, not the confidence, because the severity is what separates a standard
    // stack from a vendor stack when both are healthy.
    const auto concludes = [&](std::string_view outcome, std::string_view severity) {
        return check.outcome == outcome && check.severity == severity;
    };
    // Error 28 devices outrank the kind of stack. One vendor controller and no such device needs
    // "VendorStack", healthy with information; the same controller with 2 such devices needs
    // "MissingDriver", attention with medium. The vendor count is free in that last case.
    const bool state_holds = state == "StandardStack" ? vendor == 0 && missing == 0 && concludes("healthy", "healthy")
                             : state == "VendorStack"
                                 ? vendor >= 1 && missing == 0 && concludes("healthy", "information")
                                 : missing >= 1 && concludes("attention", "medium");
    return agree(bounded && state_holds, "the storage-controller aggregates contradicted its outcome");
}

// Proxy configuration: the values are tested once all three items are in.
constexpr std::string_view proxy_or_direct[] = {"Proxy", "Direct"};
// The `invalid` texts are empty because this table does not go through read_slots; proxy_items
// uses the labels and state lists and reports a wrong value with proxy_texts.state.
constexpr SlotRule proxy_slots[] = {
    {"Proxy manual do utilizador", enabled_or_disabled, {}},
    {"Configuração automática do utilizador", enabled_or_disabled, {}},
    {"Proxy WinHTTP", proxy_or_direct, {}},
};
constexpr auto proxy_labels = labels_of(proxy_slots);
constexpr OutcomeRow proxy_outcomes[] = {
    {"attention", words::low, words::high}, confirmed_healthy_row, could_not_check_row};
constexpr AggregateRules proxy_rules{
    .check_id = "proxy_configuration",
    .area = "network",
    .outcomes = proxy_outcomes,
    .labels = proxy_labels,
    .texts = {.ledger = "the proxy-configuration ledger was inconsistent",
              .completeness = "the proxy-configuration check was incomplete",
              .outcome = "the proxy-configuration outcome was invalid",
              .counts = "the proxy-configuration counts contradicted its outcome",
              .unknown_evidence = "the proxy-configuration Unknown evidence was invalid",
              .item_count = "the proxy-configuration evidence was incomplete"}};
// Listed in the order in which proxy_items can report them, from the source of an item to the
// relation between the three settings.
constexpr struct {
    std::string_view source = "the proxy-configuration evidence source was invalid";
    std::string_view label = "the proxy-configuration evidence label was not allow-listed";
    std::string_view duplicates = "the proxy-configuration evidence contained duplicates";
    std::string_view state = "the proxy-configuration state was not allow-listed";
    std::string_view contradicted = "the proxy-configuration evidence contradicted its outcome";
} proxy_texts;

// Places the values in a first pass and tests them in a second, so faults in sources and labels
// come before faults in values. If the first item has an unknown state and the third an unlisted
// label, the label is reported.
Verdict proxy_items(const PcEssentialCheck& check, Slots& slots) {
    for (const PcEssentialEvidence& item : check.evidence) {
        if (!is_bounded(item.source)) return refuse(proxy_texts.source);
        const auto index = slots.index_of(item.label);
        if (!index) return refuse(proxy_texts.label);
        if (slots.filled(*index)) return refuse(proxy_texts.duplicates);
        slots.fill(*index, item.value);
    }
    // Follows the order of the table, not of the evidence, though the text is the same whichever
    // setting is wrong.
    for (const SlotRule& rule : proxy_slots)
        if (!is_one_of(slots.text(rule.label), rule.states)) return refuse(proxy_texts.state);
    // True when WinHTTP uses a proxy while the user's manual and automatic settings are both off.
    // If either of them is enabled, a WinHTTP proxy is no reason for attention.
    const bool only_winhttp = slots.text("Proxy WinHTTP") == "Proxy" &&
                              slots.text("Proxy manual do utilizador") == "Disabled" &&
                              slots.text("Configuração automática do utilizador") == "Disabled";
    // Tests both directions: the mismatch must conclude "attention", and other combinations must
    // not. "Proxy" with both user settings "Disabled" needs attention; "Proxy" with the manual one
    // "Enabled" does not allow it.
    return agree((check.outcome == "attention") == only_winhttp, proxy_texts.contradicted);
}

}  // namespace

// Defines a validator with external linkage around tables and an item function that stay local to
// this translation unit. It expands to a complete function, so the uses below take no semicolon.
#define ZELVO_AGGREGATE_VALIDATOR(name, rules, items)                                                \
    Verdict name(const PcEssentialCheckup& essentials, const std::optional<std::string>& captured) { \
        return validate_aggregate_check(essentials, captured, rules, items);                         \
    }

// The rules and the item function on a line must belong to the same check, because the item
// function asks the slots for labels that those rules list. A new check needs its line here and a
// matching declaration for its callers.
ZELVO_AGGREGATE_VALIDATOR(validate_trim_state_check, trim_rules, trim_items)
ZELVO_AGGREGATE_VALIDATOR(validate_user_profile_check, profile_rules, profile_items)
ZELVO_AGGREGATE_VALIDATOR(validate_network_power_check, network_power_rules, network_power_items)
ZELVO_AGGREGATE_VALIDATOR(validate_browser_policy_check, browser_policy_rules, browser_policy_items)
ZELVO_AGGREGATE_VALIDATOR(validate_antivirus_overlap_check, antivirus_rules, antivirus_items)
ZELVO_AGGREGATE_VALIDATOR(validate_backup_protection_check, backup_rules, backup_items)
ZELVO_AGGREGATE_VALIDATOR(validate_organisation_join_check, organisation_join_rules, organisation_join_items)
ZELVO_AGGREGATE_VALIDATOR(validate_defender_exclusion_check, defender_rules, defender_items)
ZELVO_AGGREGATE_VALIDATOR(validate_storage_controller_check, controller_rules, controller_items)
ZELVO_AGGREGATE_VALIDATOR(validate_proxy_configuration_check, proxy_rules, proxy_items)

#undef ZELVO_AGGREGATE_VALIDATOR

}  // namespace zelvo::diagnostics
