// The per-check validators, through the whole road of a reply: each case changes the valid
// fixture reply of its operation and expects the text the validator answers with.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "diagnostics_fixtures.hpp"

namespace zelvo::diagnostics {
namespace {

using testing::accepted;
using testing::Change;
using testing::conclude;
using testing::item;
using testing::set_ledger;
using testing::set_value;
using testing::the_check;

// One row of a table. The operation picks the valid fixture reply, the change spoils or adapts it,
// and the expected text is compared whole. The two views own nothing: they point at string
// literals or at the constexpr texts of a test, so a row built from a temporary string would
// dangle.
struct CheckCase {
    std::string_view operation;
    // Serves only the failure message. It says what the change does, so keep it in step with the
    // change beside it.
    const char* name;
    // Runs on the reply in place, and only when the row is evaluated, long after the expression
    // that built it has ended. Whatever it needs must therefore be captured by value.
    Change change;
    // Either `accepted` or the exact refusal. Because the texts differ by stage, a row also pins
    // which test refuses first when a reply breaks several rules.
    std::string_view expected;
};

// The changes keep their own copies of the texts they set.
Change triple(std::string outcome, std::string severity, std::string confidence) {
    // Capture by copy is required: the three parameters die when triple returns, while the lambda
    // runs later inside expect_cases. Where a row also needs particular counts, ledger comes after
    // triple, so that its figures are the last ones written.
    return [=](json::Value& r) { conclude(r, outcome, severity, confidence); };
}
// Addresses an entry by its label, so use it while that label belongs to one entry. Once a row has
// given two entries the same label, reach the wanted one by index through item, as the backup row
// with the letter "x" does.
Change value(std::string label, std::string text) {
    return [=](json::Value& r) { set_value(r, label, text); };
}
Change values(std::initializer_list<std::pair<std::string_view, std::string_view>> list) {
    // The array behind an initializer_list ends with the full expression that made it, and its
    // views own no text. A change such as `normal` or `no_backup` is stored first and run in a
    // later statement, so both the list and its strings are copied here.
    std::vector<std::pair<std::string, std::string>> copy(list.begin(), list.end());
    return [copy](json::Value& r) {
        // Applied in list order, so if a label were listed twice the later text would be the last
        // one set.
        for (const auto& [label, text] : copy) set_value(r, label, text);
    };
}
// Item `index` relabelled, or given a value, or a source.
Change label_of(std::size_t index, std::string label) {
    // The index counts from 0 in the order of the fixture's evidence, so rows that make a
    // duplicate rest on that order: label_of(1, "TRIM NTFS") repeats a label only while another
    // entry carries it. The entry loses its former label and keeps its value and source.
    return [=](json::Value& r) { item(r, index)["label"] = label; };
}
Change source_of(std::size_t index, std::string source) {
    // Only the source changes, leaving label and value as they were. The rows use it with empty
    // text, a space, a space with a tab, and a no-break space, to fix what counts as blank.
    return [=](json::Value& r) { item(r, index)["source"] = source; };
}
// Composes two changes into one, and nests: then(then(a, b), c) runs a, b, c. The order matters,
// because the second works on what the first left and may overwrite it. In then(normal,
// value("Eventos de falha de carregamento", "1")) the count becomes 0 and then 1.
Change then(Change first, Change second) {
    // The comma operator guarantees that first has finished before second starts. Both callables
    // are captured by copy, so the composed change does not depend on the lifetime of its parts.
    return [=](json::Value& r) { first(r), second(r); };
}
// Brings the evidence to exactly `count` entries. Shrinking removes from the end, so the leading
// entries keep their indexes; growing appends copies of entry 0, label included. With three
// entries, items(7) adds four copies and items(0) removes all three. Growing needs at least one
// entry to copy.
Change items(std::size_t count) {
    return [=](json::Value& r) {
        // Must be a reference: the loops below have to resize the reply's own list, not a copy of
        // it.
        json::Value& evidence = the_check(r)["evidence"];
        while (evidence.size() > count) evidence.erase(evidence.size() - 1);
        while (evidence.size() < count) evidence.push_back(evidence[0]);
    };
}
// Sets the four counts independently of the outcome, which allows two different faults. ledger(1,
// 1, 1, 0) does not balance, since 1 healthy and 1 attention make 2 against 1 completed. ledger(1,
// 0, 1, 0) balances but contradicts a healthy outcome. The total is not among the arguments; rows
// that need another one write essentials.totalChecks directly.
Change ledger(unsigned completed, unsigned healthy, unsigned attention, unsigned could_not_check) {
    return [=](json::Value& r) { set_ledger(r, completed, healthy, attention, could_not_check); };
}
// Turns a reply into a could-not-check conclusion with a single evidence entry. The TRIM-state row
// accepts it unaltered, so rows that add one more change to it test that change alone.
const Change unknown_item = testing::could_not_check_with_unknown_item;

// Evaluates the rows in order. EXPECT_EQ does not stop at a mismatch, so one run reports the
// failing rows together. The assertion's location is the same for them all, which is why operation
// and name are streamed into the message: they are the only way to tell which row failed.
void expect_cases(std::initializer_list<CheckCase> cases) {
    for (const CheckCase& c : cases)
        EXPECT_EQ(testing::verdict_after(c.operation, c.change), c.expected) << c.operation << ": " << c.name;
}

// The same triple can pass one validator and fail another: attention with medium severity is
// accepted for update_policy_check and refused for display_mode_check, and a low, confirmed
// could-not-check is accepted for battery_health_check and refused for update_policy_check. Do not
// carry an expectation from one operation to the next.
TEST(CheckValidators, OutcomeValidatorsHoldTheTripleTheLedgerAndBoundedEvidence) {
    // Rows that aim at one rule keep the others satisfied. "Healthy" with a capital comes with
    // ledger(1, 1, 0, 0), the counts of a healthy check, so only the letter case can be refused.
    // The evidence limits are tried just outside: no entry, seven entries, and a label of 1025
    // bytes, one over the 1024 allowed.
    expect_cases({
        {"display_mode_check", "attention", triple("attention", "medium", "high"),
         "the display mode check outcome was invalid"},
        {"update_policy_check", "attention medium", triple("attention", "medium", "high"), accepted},
        {"power_plan_check", "healthy medium", triple("healthy", "medium", "confirmed"), accepted},
        {"power_plan_check", "healthy low", triple("healthy", "low", "confirmed"),
         "the power plan check outcome was invalid"},
        {"battery_health_check", "could not check, low, confirmed", triple("could_not_check", "low", "confirmed"),
         accepted},
        {"update_policy_check", "could not check, low, confirmed", triple("could_not_check", "low", "confirmed"),
         "the Update Policy check outcome was invalid"},
        {"fast_startup_check", "any confidence but unknown", triple("healthy", "healthy", "certain"), accepted},
        {"fast_startup_check", "healthy in other letters",
         then(triple("Healthy", "healthy", "high"), ledger(1, 1, 0, 0)), "the Fast Startup check outcome was invalid"},
        {"storage_sense_check", "healthy", triple("healthy", "healthy", "high"), accepted},
        {"storage_sense_check", "attention", triple("attention", "low", "high"),
         "the Storage Sense check outcome was invalid"},
        {"battery_health_check", "counts of another outcome",
         then(triple("healthy", "healthy", "high"), ledger(1, 0, 1, 0)),
         "the battery-health check counts did not match its outcome"},
        {"battery_health_check", "two checks said", [](json::Value& r) { r["essentials"]["totalChecks"] = 2; },
         "the battery-health check ledger was inconsistent"},
        {"power_plan_check", "an unbalanced ledger", ledger(1, 1, 1, 0),
         "the power plan check ledger was inconsistent"},
        {"display_mode_check", "another area", [](json::Value& r) { the_check(r)["area"] = "windows"; },
         "the display mode check was incomplete"},
        {"display_mode_check", "a time not the capture's",
         [](json::Value& r) { the_check(r)["observedAtUtc"] = "2026-05-01T10:00:01Z"; },
         "the display mode check was incomplete"},
        {"fast_startup_check", "seven items", items(7), "the Fast Startup check was incomplete"},
        {"fast_startup_check", "no item", items(0), "the Fast Startup check was incomplete"},
        {"battery_health_check", "a blank source", source_of(0, " \t"), "the battery-health evidence was invalid"},
        {"update_policy_check", "a label over 1024 bytes", label_of(0, std::string(1025, 'l')),
         "the Update Policy evidence was invalid"},
    });
}

// These validators differ in how much of the conclusion they examine. An all-zero ledger passes
// for page_file_check with attention but is inconsistent for network_link_check;
// system_clock_check takes any outcome text, and memory_channel_check accepts a healthy outcome
// beside attention counts while still refusing attention with medium severity.
TEST(CheckValidators, RedactionValidatorsHoldLabelsToTheirLists) {
    // Labels are compared byte for byte, without Unicode normalisation. The bytes CC 81 are the
    // combining acute accent, so "sauda" followed by them looks like "saudá" on screen yet is
    // refused, just as the unaccented spelling is. A hexadecimal escape takes in following
    // hexadecimal digits, so text placed after one must not begin with a digit or a letter from a
    // to f.
    expect_cases({
        {"page_file_check", "attention with an unbalanced single entry",
         then(triple("attention", "medium", "high"), ledger(0, 0, 0, 0)), accepted},
        {"network_link_check", "the same ledger", ledger(0, 0, 0, 0), "the network link ledger was inconsistent"},
        {"system_clock_check", "any outcome text", triple("maybe", "none", "unknown"), accepted},
        {"drive_health_check", "a label without its accent", label_of(0, "Discos saudaveis"),
         "the drive health evidence was not redacted"},
        {"drive_health_check", "a decomposed accent", label_of(0, "Discos sauda\xCC\x81veis"),
         "the drive health evidence was not redacted"},
        {"drive_health_check", "an empty source", source_of(1, ""), "the drive health evidence was not redacted"},
        {"system_clock_check", "the availability item alone",
         [](json::Value& r) {
             // Replaces the whole list instead of using items(1), which would keep the fixture's
             // first entry with its own label. The row needs this label to stand alone.
             the_check(r)["evidence"] = {
                 {{"label", "Disponibilidade da evidência"}, {"value", "Sim"}, {"source", "s"}}};
         },
         accepted},
        {"page_file_check", "seven items", items(7), "the page-file check was incomplete"},
        {"memory_channel_check", "healthy with an attention ledger",
         then(triple("healthy", "healthy", "high"), ledger(1, 0, 1, 0)), accepted},
        {"memory_channel_check", "attention medium", triple("attention", "medium", "high"),
         "the memory channel outcome was invalid"},
        {"memory_channel_check", "a free label", label_of(1, "Fabricante"),
         "the memory channel evidence was not redacted"},
    });
}

// Strictness varies here too. A healthy outcome with ledger(1, 0, 1, 0) passes for
// service_startup_check but not for disk_encryption_check or system_protection_check, and
// drive_maintenance_check accepts even ledger(7, 0, 0, 0) with an outcome of "whatever", though it
// still refuses a blank value.
TEST(CheckValidators, LabelListValidatorsExamineItemsOneAtATime) {
    // Expected by the rows with a changed letter case and a trailing space, which show that labels
    // are neither folded nor trimmed. The row with a bad label at entry 0 and an empty source at
    // entry 1 expects it as well: the first faulty entry decides the text.
    constexpr std::string_view label_text = "the account hygiene evidence label was not redacted";
    // The last row guards the width of the ledger sum: 4294967295 completed plus 2 not checked is
    // 4294967297, which cut to 32 bits becomes 1, the right number for a single check. The reply
    // must still be refused, so the addition has to be done in a wider type.
    expect_cases({
        {"account_hygiene_check", "attention medium confirmed", triple("attention", "medium", "confirmed"), accepted},
        {"service_startup_check", "attention medium confirmed", triple("attention", "medium", "confirmed"),
         "the service startup outcome was invalid"},
        {"app_package_integrity_check", "attention medium confirmed", triple("attention", "medium", "confirmed"),
         "the app package integrity outcome was invalid"},
        {"system_protection_check", "attention any confidence", triple("attention", "high", "medium"), accepted},
        {"account_hygiene_check", "could not check with high confidence",
         triple("could_not_check", "information", "high"), "the account hygiene check outcome was invalid"},
        {"account_hygiene_check", "a label in another case", label_of(0, "Contas Locais"), label_text},
        {"account_hygiene_check", "a label with a trailing space", label_of(0, "Contas locais "), label_text},
        {"account_hygiene_check", "a value of spaces", value("Contas locais", "   "),
         "the account hygiene evidence was invalid"},
        {"account_hygiene_check", "a bad label before a blank source",
         then(label_of(0, "Utilizador"), source_of(1, "")), label_text},
        {"disk_encryption_check", "six items of one label",
         then(items(6),
              [](json::Value& r) {
                  // Runs after items(6), so the copies are relabelled along with the original
                  // entries. Accepting the result shows that this validator allows repeated
                  // labels, unlike the aggregate ones further down.
                  for (json::Value& entry : the_check(r)["evidence"]) entry["label"] = "Protecção";
              }),
         accepted},
        {"disk_encryption_check", "no item", items(0), "the disk encryption check was incomplete"},
        {"disk_encryption_check", "a blank value", value("Protecção", ""), "the disk encryption evidence was invalid"},
        {"service_startup_check", "healthy with an attention ledger", ledger(1, 0, 1, 0), accepted},
        {"disk_encryption_check", "healthy with an attention ledger", ledger(1, 0, 1, 0),
         "the disk encryption check counts did not match its outcome"},
        {"system_protection_check", "healthy with an attention ledger", ledger(1, 0, 1, 0),
         "the system protection counts did not match its outcome"},
        {"app_package_integrity_check", "attention with a healthy ledger", ledger(1, 1, 0, 0),
         "the app package counts did not match its outcome"},
        {"drive_maintenance_check", "counts and outcome unexamined",
         then(triple("whatever", "none", "unknown"), ledger(7, 0, 0, 0)), accepted},
        {"drive_maintenance_check", "a blank value", value("Estado da tarefa", " "),
         "the drive-maintenance evidence was not redacted"},
        {"system_protection_check", "a capture time of 41 bytes",
         [](json::Value& r) {
             // Forty bytes long as written; the next line appends one more to pass the limit.
             const std::string long_time = "2026-05-01T10:00:00.0000000000000000000Z";
             // Both times receive the same text, because a check whose time differs from the
             // capture's is refused as incomplete too, and that would hide the length test. The
             // following row accepts 39 letters T and a Z, so the length is limited but the text
             // need not be a real time.
             r["capturedAtUtc"] = the_check(r)["observedAtUtc"] = long_time + "0";
         },
         "the system protection check was incomplete"},
        {"system_protection_check", "a capture time of 40 bytes",
         [](json::Value& r) { r["capturedAtUtc"] = the_check(r)["observedAtUtc"] = std::string(39, 'T') + "Z"; },
         accepted},
        {"account_hygiene_check", "counts that wrap in 32 bits", ledger(4294967295u, 0, 0, 2),
         "the account hygiene check ledger was inconsistent"},
    });
}

// The could-not-check road wants exactly one entry, whose value is spelt "Unknown" and whose
// source is not blank. The row with two entries appends a copy of the valid one, so nothing but
// the number is wrong. Healthy and attention replies instead go on to the limits of severity,
// confidence and entry count.
TEST(CheckValidators, AggregateFramesCheckTheOutcomeBeforeAnyItem) {
    // Accepted severities and confidences depend on the operation: trim_state_check refuses
    // attention when it is high, and also when it is medium but confirmed, while
    // backup_protection_check refuses a healthy outcome whose confidence is only high.
    expect_cases({
        {"trim_state_check", "could not check with its one item", unknown_item, accepted},
        {"trim_state_check", "could not check with two items",
         then(unknown_item, [](json::Value& r) { the_check(r)["evidence"].push_back(item(r, 0)); }),
         "the TRIM-state Unknown evidence was invalid"},
        {"antivirus_overlap_check", "Unknown in lower case",
         then(unknown_item, value("Completude da leitura", "unknown")),
         "the antivirus-overlap Unknown evidence was invalid"},
        {"proxy_configuration_check", "could not check with a blank source", then(unknown_item, source_of(0, " ")),
         "the proxy-configuration Unknown evidence was invalid"},
        {"network_power_check", "healthy with an attention ledger", ledger(1, 0, 1, 0),
         "the network-power counts contradicted its outcome"},
        {"trim_state_check", "five items", items(5), "the TRIM-state aggregate evidence was incomplete"},
        {"storage_controller_check", "eleven items", items(11), "the storage-controller evidence was incomplete"},
        {"trim_state_check", "attention high", triple("attention", "high", "high"),
         "the TRIM-state outcome was invalid"},
        {"trim_state_check", "attention medium confirmed", triple("attention", "medium", "confirmed"),
         "the TRIM-state outcome was invalid"},
        {"browser_policy_check", "attention", triple("attention", "low", "high"),
         "the browser-policy outcome was invalid"},
        {"organisation_join_check", "attention", triple("attention", "low", "high"),
         "the organisation-join outcome was invalid"},
        {"defender_exclusion_check", "a ledger of two", [](json::Value& r) { r["essentials"]["totalChecks"] = 2; },
         "the Defender-exclusion ledger was inconsistent"},
        {"user_profile_check", "another check id", [](json::Value& r) { the_check(r)["id"] = "user_profiles"; },
         "the user-profile check was incomplete"},
        {"backup_protection_check", "healthy with high confidence", triple("healthy", "healthy", "high"),
         "the backup-protection outcome was invalid"},
    });
}

// The refusals show the order of the tests. "+1" and " 1" fail as not being plain digits, while
// 4294967296, which is all digits but one above the largest 32-bit value, fails later as a number.
// With "Outro" on two entries the unknown label is reported and not the repetition, since the
// first of them is already refused.
TEST(CheckValidators, TrimStateAndNetworkPowerAndBrowserPolicyAggregates) {
    // Covers both ends of the disk count and the top of the volume count. The disks are summed
    // across the kinds: 30 SSD and 1 of unknown medium, with the 1 HDD of the fixture, make 32 and
    // pass; 31 SSD make 33 and fail. No disk at all fails as well. For ReFS volumes 64 passes and
    // 65 does not.
    constexpr std::string_view trim_bounds = "the TRIM-state aggregate exceeded its bounds";
    // The states must add up to the connected adapters, of which the fixture has 3. One allowed
    // and one disabled make 2 and are refused; one allowed and two disabled make 3 and pass with
    // attention. An adapter of unknown state is refused even when the adapters are raised to 4 to
    // match.
    constexpr std::string_view network_power = "the network-power aggregates contradicted the conclusion";
    constexpr std::string_view browser = "the browser-policy aggregate counts were inconsistent";
    expect_cases({
        {"trim_state_check", "no disk", values({{"Discos SSD", "0"}, {"Discos HDD", "0"}}), trim_bounds},
        {"trim_state_check", "32 disks", values({{"Discos SSD", "30"}, {"Media desconhecido", "1"}}), accepted},
        {"trim_state_check", "33 disks", values({{"Discos SSD", "31"}, {"Media desconhecido", "1"}}), trim_bounds},
        {"trim_state_check", "64 ReFS volumes", value("Volumes ReFS", "64"), accepted},
        {"trim_state_check", "65 ReFS volumes", value("Volumes ReFS", "65"), trim_bounds},
        {"trim_state_check", "a plus sign", value("Discos SSD", "+1"),
         "the TRIM-state evidence was not aggregate-only"},
        {"trim_state_check", "a leading space", value("Discos SSD", " 1"),
         "the TRIM-state evidence was not aggregate-only"},
        {"trim_state_check", "a state in lower case", value("TRIM NTFS", "enabled"),
         "the TRIM-state evidence was not aggregate-only"},
        {"trim_state_check", "beyond 32 bits", value("Discos SSD", "4294967296"),
         "the TRIM-state aggregate was invalid"},
        {"trim_state_check", "a repeated label", label_of(1, "TRIM NTFS"), "the TRIM-state evidence was invalid"},
        {"trim_state_check", "an unknown label repeated", then(label_of(0, "Outro"), label_of(1, "Outro")),
         "the TRIM-state evidence was not aggregate-only"},
        {"network_power_check", "as attention", triple("attention", "low", "high"), network_power},
        {"network_power_check", "allowed and disabled short of the adapters",
         values({{"Power-down permitido", "1"}, {"Power-down desactivado", "1"}}), network_power},
        {"network_power_check", "attention with one allowed",
         then(triple("attention", "low", "high"),
              values({{"Power-down permitido", "1"}, {"Power-down desactivado", "2"}})),
         accepted},
        {"network_power_check", "an unknown state",
         values({{"Estado desconhecido", "1"}, {"Adaptadores físicos ligados", "4"}}), network_power},
        {"network_power_check", "a letter", value("Power-down permitido", "x"),
         "the network-power evidence was not aggregate-only"},
        {"network_power_check", "a free label", label_of(0, "Adaptadores"),
         "the network-power evidence label was not allow-listed"},
        {"network_power_check", "a repeated label", label_of(1, "Adaptadores físicos ligados"),
         "the network-power evidence contained duplicates"},
        {"network_power_check", "beyond 32 bits", value("Estado desconhecido", "99999999999"),
         "the network-power count was invalid"},
        {"browser_policy_check", "search providers off by one", value("Fornecedor de pesquisa", "2"), browser},
        {"browser_policy_check", "a count of 65", value("Políticas de máquina", "65"),
         "the browser-policy aggregate exceeded its cap"},
        {"browser_policy_check", "a repeated label", label_of(1, "Políticas Edge"),
         "the browser-policy evidence contained a duplicate label"},
        {"browser_policy_check", "a blank label", label_of(1, " "),
         "the browser-policy evidence was not aggregate-only"},
    });
}

// The fixture reports a failed load. Counts are read more loosely here than in the TRIM-state
// check: "+2" is accepted, but "2 " with a trailing space and "-1" are not. A repeated state label
// is answered as an invalid state, a repeated count label as a duplicate.
TEST(CheckValidators, UserProfileAggregates) {
    constexpr std::string_view contradicted = "the user-profile evidence contradicted its outcome";
    // A consistent healthy reply needs the outcome, the state and the failure count changed
    // together; altering one alone would contradict the rest. It leaves the count of temporary
    // profiles as the fixture has it.
    const Change normal = then(triple("healthy", "healthy", "confirmed"),
                               values({{"Estado do perfil", "Normal"}, {"Eventos de falha de carregamento", "0"}}));
    // The event limit applies to the sum of the two counts: 60 temporary profiles and 41 failed
    // loads are each below a hundred, but together make 101 and are refused. The state must agree
    // with the events as well, so Temporary passes with one temporary-profile event and fails
    // without any.
    expect_cases({
        {"user_profile_check", "normal and healthy", normal, accepted},
        {"user_profile_check", "normal with a failed load",
         then(normal, value("Eventos de falha de carregamento", "1")), contradicted},
        {"user_profile_check", "load failed with a temporary profile", value("Eventos de perfil temporário", "1"),
         contradicted},
        {"user_profile_check", "temporary without events", value("Estado do perfil", "Temporary"), contradicted},
        {"user_profile_check", "temporary with an event",
         values({{"Estado do perfil", "Temporary"}, {"Eventos de perfil temporário", "1"}}), accepted},
        {"user_profile_check", "a count with a plus sign", value("Eventos de falha de carregamento", "+2"), accepted},
        {"user_profile_check", "a count with a trailing space", value("Eventos de falha de carregamento", "2 "),
         "the profile-load count was invalid"},
        {"user_profile_check", "101 events",
         values({{"Estado do perfil", "Temporary"},
                 {"Eventos de perfil temporário", "60"},
                 {"Eventos de falha de carregamento", "41"}}),
         contradicted},
        {"user_profile_check", "a repeated state", label_of(1, "Estado do perfil"),
         "the user-profile state was invalid"},
        {"user_profile_check", "a repeated count", label_of(3, "Eventos de perfil temporário"),
         "the user-profile evidence contained duplicates"},
        {"user_profile_check", "a backup key of another word", value("Chave de perfil .bak", "Maybe"),
         "the user-profile backup-key state was invalid"},
        {"user_profile_check", "a bad temporary count", value("Eventos de perfil temporário", "-1"),
         "the temporary-profile count was invalid"},
        {"user_profile_check", "a free label", label_of(1, "Perfil"), "the user-profile label was not allow-listed"},
        {"user_profile_check", "a blank source", source_of(3, ""), "the user-profile evidence source was invalid"},
    });
}

// For organisation_join_check the state is matched with its letter case, so "registered" is
// refused, while three entries of "Registered" at once are no contradiction.
TEST(CheckValidators, AntivirusOverlapAndOrganisationJoinAggregates) {
    // Active and inactive products must add up to those registered. With 3 registered, 1 active
    // and 2 inactive pass as healthy, whereas the fixture's 2 active do not. The row of 17 sets 15
    // inactive beside those 2 active, so the sum holds and only the size is left to refuse.
    constexpr std::string_view contradicted = "the antivirus-overlap aggregate contradicted its outcome";
    expect_cases({
        {"antivirus_overlap_check", "two active as healthy", triple("healthy", "healthy", "confirmed"), contradicted},
        {"antivirus_overlap_check", "one active as healthy",
         then(triple("healthy", "healthy", "confirmed"),
              values({{"Protecção em tempo real activa", "1"}, {"Protecção em tempo real inactiva", "2"}})),
         accepted},
        {"antivirus_overlap_check", "17 registered",
         values({{"Produtos registados", "17"}, {"Protecção em tempo real inactiva", "15"}}), contradicted},
        {"antivirus_overlap_check", "a plus sign", value("Produtos registados", "+3"),
         "the antivirus-overlap evidence was not aggregate-only"},
        {"antivirus_overlap_check", "beyond 32 bits", value("Produtos registados", "4294967296"),
         "the antivirus-overlap aggregate was invalid"},
        {"antivirus_overlap_check", "a repeated label", label_of(3, "Produtos registados"),
         "the antivirus-overlap evidence contained duplicates"},
        {"antivirus_overlap_check", "a free label", label_of(3, "Outros"),
         "the antivirus-overlap evidence label was not allow-listed"},
        {"organisation_join_check", "registered in other letters", value("Registo cloud", "registered"),
         "the organisation-join state was not allow-listed"},
        {"organisation_join_check", "all registered",
         values({{"Gestão MDM", "Registered"}, {"Registo cloud", "Registered"}, {"Domínio local", "Registered"}}),
         accepted},
        {"organisation_join_check", "a free label", label_of(0, "Gestão"),
         "the organisation-join label was not allow-listed"},
        {"organisation_join_check", "a repeated label", label_of(0, "Registo cloud"),
         "the organisation-join evidence contained duplicates"},
    });
}

// File History and Windows Backup do not share one list of states: "Disconnected" is valid for the
// first and refused for the second. Counts may carry a plus sign here.
TEST(CheckValidators, BackupProtectionAggregates) {
    constexpr std::string_view contradicted = "the backup-protection aggregates contradicted its outcome";
    // Changes the three states but not the outcome, so a row must add the triple that fits. With
    // no failing drive that is attention, high, high; "confirmed" is accepted only once the state
    // names a failing drive and "Discos em falha" is at least 1.
    const Change no_backup = values(
        {{"File History", "NotRecent"}, {"Windows Backup", "NotRecent"}, {"Estado da protecção", "NoConfirmedBackup"}});
    // A count is parsed before its label is checked for repetition: a second "Discos em falha"
    // with a readable number is a duplicate, but with "x" it is an invalid count. The cloud
    // entries depend on each other, so "NotConfigured" passes only with 0 known folders.
    expect_cases({
        {"backup_protection_check", "no confirmed backup", then(no_backup, triple("attention", "high", "high")),
         accepted},
        {"backup_protection_check", "no confirmed backup said confirmed",
         then(no_backup, triple("attention", "high", "confirmed")), contradicted},
        {"backup_protection_check", "a failing drive without its count",
         then(then(no_backup, value("Estado da protecção", "NoConfirmedBackupFailingDrive")),
              triple("attention", "high", "confirmed")),
         contradicted},
        {"backup_protection_check", "a failing drive",
         then(then(no_backup,
                   values({{"Estado da protecção", "NoConfirmedBackupFailingDrive"}, {"Discos em falha", "1"}})),
              triple("attention", "high", "confirmed")),
         accepted},
        {"backup_protection_check", "disconnected",
         then(values({{"File History", "Disconnected"}, {"Estado da protecção", "DisconnectedBackup"}}),
              triple("attention", "high", "high")),
         accepted},
        {"backup_protection_check", "a recent backup without one", value("File History", "NotRecent"), contradicted},
        {"backup_protection_check", "a second File History", label_of(2, "File History"),
         "the File History state was invalid"},
        {"backup_protection_check", "a second failing-drive count", label_of(5, "Discos em falha"),
         "the backup-protection evidence contained duplicates"},
        {"backup_protection_check", "a second failing-drive count of a letter",
         then(label_of(5, "Discos em falha"), [](json::Value& r) { item(r, 5)["value"] = "x"; }),
         "a backup-protection count was invalid"},
        {"backup_protection_check", "no cloud copy with a cloud folder", value("Cloud sync", "NotConfigured"),
         contradicted},
        {"backup_protection_check", "no cloud copy and no folder",
         values({{"Cloud sync", "NotConfigured"}, {"Pastas conhecidas em cloud", "0"}}), accepted},
        {"backup_protection_check", "a count with a plus sign", value("Pastas conhecidas em cloud", "+2"), accepted},
        {"backup_protection_check", "four cloud folders", value("Pastas conhecidas em cloud", "4"), contradicted},
        {"backup_protection_check", "1025 backup programs", value("Software de backup instalado", "1025"),
         contradicted},
        {"backup_protection_check", "a cloud state of another word", value("Cloud sync", "On"),
         "the cloud-copy state was invalid"},
        {"backup_protection_check", "a Windows Backup of another word", value("Windows Backup", "Disconnected"),
         "the Windows Backup state was invalid"},
        {"backup_protection_check", "a protection state of another word", value("Estado da protecção", "Recent"),
         "the backup-protection state was invalid"},
        {"backup_protection_check", "a free label", label_of(0, "Nuvem"),
         "the backup-protection label was not allow-listed"},
        {"backup_protection_check", "a blank source", source_of(6, ""),
         "the backup-protection evidence source was invalid"},
    });
}

// Both validators cross-check sums, so a row that changes one count usually has to change another
// to reach the rule it is after.
TEST(CheckValidators, DefenderExclusionAndStorageControllerAggregates) {
    // The total must equal local plus policy exclusions and also the sum of the kinds. In the row
    // of 65, 65 local and 0 by policy give 65, and 63 paths with the 2 of other kinds that the
    // fixture keeps give 65 again, so only the upper bound can refuse it.
    constexpr std::string_view defender = "the Defender-exclusion aggregates were inconsistent";
    constexpr std::string_view controller = "the storage-controller aggregates contradicted its outcome";
    // Swaps the fixture's one AHCI controller for a vendor one, so the total of 2 still holds with
    // the NVMe controller. The outcome is untouched, and the reply is refused until a row adds the
    // "information" severity that a vendor stack calls for.
    const Change vendor = values({{"Estado do controlador", "VendorStack"},
                                  {"Controladores AHCI", "0"},
                                  {"Controladores RAID/VMD vendor", "1"}});
    // The controller rows keep their sums right in the same way: 64 NVMe and 1 AHCI make 65, and
    // one of unknown class raises the total from 2 to 3, yet both are refused. MissingDriver needs
    // at least one device with error 28; 1 passes, and 129 is too many.
    expect_cases({
        {"defender_exclusion_check", "broad above the total", value("Exclusões amplas", "6"), defender},
        {"defender_exclusion_check", "a total of 65 that adds up",
         values({{"Exclusões totais", "65"},
                 {"Exclusões locais", "65"},
                 {"Exclusões por política", "0"},
                 {"Exclusões de paths", "63"}}),
         defender},
        {"defender_exclusion_check", "kinds that do not add up", value("Exclusões de paths", "3"), defender},
        {"defender_exclusion_check", "a provider of another word", value("Contexto do antivírus", "Other"),
         "the Defender provider class was invalid"},
        {"defender_exclusion_check", "a second provider", label_of(0, "Contexto do antivírus"),
         "the Defender provider class was invalid"},
        {"defender_exclusion_check", "a count with a sign", value("Exclusões locais", "-3"),
         "a Defender-exclusion count was invalid"},
        {"defender_exclusion_check", "a repeated count", label_of(1, "Exclusões totais"),
         "the Defender-exclusion evidence contained duplicates"},
        {"storage_controller_check", "standard stack said information", triple("healthy", "information", "confirmed"),
         controller},
        {"storage_controller_check", "a vendor stack", then(vendor, triple("healthy", "information", "confirmed")),
         accepted},
        {"storage_controller_check", "a vendor stack said healthy", vendor, controller},
        {"storage_controller_check", "no controller",
         values({{"Controladores", "0"}, {"Controladores NVMe", "0"}, {"Controladores AHCI", "0"}}), controller},
        {"storage_controller_check", "65 controllers", values({{"Controladores", "65"}, {"Controladores NVMe", "64"}}),
         controller},
        {"storage_controller_check", "129 missing drivers",
         then(values({{"Estado do controlador", "MissingDriver"}, {"Dispositivos com erro 28", "129"}}),
              triple("attention", "medium", "confirmed")),
         controller},
        {"storage_controller_check", "a missing driver",
         then(values({{"Estado do controlador", "MissingDriver"}, {"Dispositivos com erro 28", "1"}}),
              triple("attention", "medium", "confirmed")),
         accepted},
        {"storage_controller_check", "missing driver without one",
         then(value("Estado do controlador", "MissingDriver"), triple("attention", "medium", "confirmed")), controller},
        {"storage_controller_check", "an unreadable PnP source", value("Fonte PnP", "Unreadable"),
         "the PnP-source state was invalid"},
        {"storage_controller_check", "a second PnP source", label_of(1, "Fonte PnP"),
         "the PnP-source state was invalid"},
        {"storage_controller_check", "a driver source of another word", value("Fonte dos drivers", "readable"),
         "the driver-source state was invalid"},
        {"storage_controller_check", "a controller count of a letter", value("Controladores", "II"),
         "a storage-controller count was invalid"},
        {"storage_controller_check", "an unknown class",
         values({{"Controladores de classe desconhecida", "1"}, {"Controladores", "3"}}), controller},
    });
}

// Labels, repetitions and sources are examined over the whole list before any state is judged. So
// with "On" as a bad state and a repeated label in one reply, the repetition is reported. In that
// row the value is set first, while its label still names a single entry.
TEST(CheckValidators, ProxyConfigurationTestsValuesAfterEveryItem) {
    constexpr std::string_view contradicted = "the proxy-configuration evidence contradicted its outcome";
    // Enabling the manual proxy and calling the reply healthy are each refused alone and accepted
    // together, because the right outcome follows from the pair of proxy states. The bytes C2 A0
    // in the last row are a no-break space, which counts as blank.
    expect_cases({
        {"proxy_configuration_check", "only WinHTTP as healthy", triple("healthy", "healthy", "confirmed"),
         contradicted},
        {"proxy_configuration_check", "a manual proxy as attention", value("Proxy manual do utilizador", "Enabled"),
         contradicted},
        {"proxy_configuration_check", "a manual proxy as healthy",
         then(value("Proxy manual do utilizador", "Enabled"), triple("healthy", "healthy", "confirmed")), accepted},
        {"proxy_configuration_check", "a WinHTTP state of another word", value("Proxy WinHTTP", "Auto"),
         "the proxy-configuration state was not allow-listed"},
        {"proxy_configuration_check", "a bad state before a repeated label",
         then(value("Proxy manual do utilizador", "On"), label_of(2, "Proxy manual do utilizador")),
         "the proxy-configuration evidence contained duplicates"},
        {"proxy_configuration_check", "a free label", label_of(2, "Proxy"),
         "the proxy-configuration evidence label was not allow-listed"},
        {"proxy_configuration_check", "a blank source", source_of(0, "\xC2\xA0"),
         "the proxy-configuration evidence source was invalid"},
    });
}

}  // namespace
}  // namespace zelvo::diagnostics
