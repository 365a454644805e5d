#pragma once
// The intent bus: apps hand files and references to records to one another, and only when
// the user accepts the handoff in the target app. A source app offers a proposal of one of
// nine fixed kinds; the bus checks that this app may propose that kind, that the items fit
// it and that the target is not flooded, and keeps the proposal. The target app lists what
// waits for it; accepting hands the accept command a copy of the items; either side may
// decline while the proposal is still offered; one that nobody answers expires 15 minutes
// after it was offered and loses its items. Offering copies, moves and starts nothing.
//
// Expiry is lazy: every proposal operation first turns the overdue offered proposals into
// expired ones; no timer runs. Settled proposals (accepted, declined, expired) stay until
// purge_settled removes them, so the source can still ask for their state.
//
// The bus also keeps the newest 16 files the editor exported in the last hour, so that the
// editor can offer one of them by an export identifier instead of a path.
//
// A failed operation changes nothing, except that the expiry pass may already have run. A
// poisoned lock makes every operation answer Unavailable and the process goes on.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo::apps {

// The apps that take part in handoffs: the nine apps of AppId, in their order, then the editor.
enum class IntentParty : std::uint8_t { Files, Media, Desktop, Link, Clipboard, Focus, Backup, House, Agenda, Editor };
// What an item is, and what a kind carries.
enum class IntentPayloadKind : std::uint8_t { Files, Folder, Reference };
enum class IntentState : std::uint8_t { Offered, Accepted, Declined, Expired };
enum class IntentKind : std::uint8_t {
    PrepareDocuments,
    DeliverCopy,
    TreatPhoto,
    AttachPhoto,
    MaintenanceReminder,
    PrepareFocusSession,
    ReviewOutputFolder,
    AddFolderToPlan,
    IncludeDataExport,
};

inline constexpr std::array<IntentParty, 10> all_intent_parties = {
    IntentParty::Files, IntentParty::Media,  IntentParty::Desktop, IntentParty::Link,   IntentParty::Clipboard,
    IntentParty::Focus, IntentParty::Backup, IntentParty::House,   IntentParty::Agenda, IntentParty::Editor,
};
inline constexpr std::array<IntentKind, 9> all_intent_kinds = {
    IntentKind::PrepareDocuments,   IntentKind::DeliverCopy,         IntentKind::TreatPhoto,
    IntentKind::AttachPhoto,        IntentKind::MaintenanceReminder, IntentKind::PrepareFocusSession,
    IntentKind::ReviewOutputFolder, IntentKind::AddFolderToPlan,     IntentKind::IncludeDataExport,
};

// The JSON names (json::name_of): "files", "prepare_documents", "offered", "folder", ...
// The apps are named by their keys.
constexpr auto json_enum(json::For<IntentParty>) {
    std::array<json::EnumName<IntentParty>, 10> names{};
    for (std::size_t i = 0; i < app_work::all_app_ids.size(); ++i)
        names[i] = {static_cast<IntentParty>(app_work::all_app_ids[i]), app_work::app_key(app_work::all_app_ids[i])};
    names[9] = {IntentParty::Editor, "editor"};
    return names;
}
constexpr auto json_enum(json::For<IntentKind>) {
    using enum IntentKind;
    return json::enum_names<IntentKind>({{PrepareDocuments, "prepare_documents"},
                                         {DeliverCopy, "deliver_copy"},
                                         {TreatPhoto, "treat_photo"},
                                         {AttachPhoto, "attach_photo"},
                                         {MaintenanceReminder, "maintenance_reminder"},
                                         {PrepareFocusSession, "prepare_focus_session"},
                                         {ReviewOutputFolder, "review_output_folder"},
                                         {AddFolderToPlan, "add_folder_to_plan"},
                                         {IncludeDataExport, "include_data_export"}});
}
constexpr auto json_enum(json::For<IntentState>) {
    using enum IntentState;
    return json::enum_names<IntentState>(
        {{Offered, "offered"}, {Accepted, "accepted"}, {Declined, "declined"}, {Expired, "expired"}});
}
constexpr auto json_enum(json::For<IntentPayloadKind>) {
    using enum IntentPayloadKind;
    return json::enum_names<IntentPayloadKind>({{Files, "files"}, {Folder, "folder"}, {Reference, "reference"}});
}

// The party's name in the active locale, the one its tool has on every surface.
[[nodiscard]] std::string display_name(IntentParty party);
// The party as an app of the shared infrastructure; none for the editor.
[[nodiscard]] std::optional<app_work::AppId> app_of(IntentParty party);

// What a kind fixes: who may offer it, the one app it is addressed to, the payload every
// item must have, how many items it takes, its requirement code and its confirmation text
// (its catalogue key; confirmation_text gives it in the active locale).
struct IntentKindRule {
    std::array<std::optional<IntentParty>, 3> sources;
    IntentParty target;
    IntentPayloadKind payload;
    std::size_t max_items;
    std::string_view requirement;
    std::string_view confirmation;

    [[nodiscard]] bool offered_by(IntentParty party) const;
};
[[nodiscard]] const IntentKindRule& rule_of(IntentKind kind);
// The kind's confirmation text in the active locale.
[[nodiscard]] std::string confirmation_text(IntentKind kind);

inline constexpr std::uint64_t intent_lifetime_ms = 900'000;
inline constexpr std::uint64_t max_pending_per_target = 32;
inline constexpr std::size_t max_editor_exports = 16;
inline constexpr std::uint64_t editor_export_lifetime_ms = 3'600'000;
inline constexpr std::size_t max_label_characters = 120;

// A handed file or folder. The path never leaves the bus in a view.
struct IntentFile {
    std::string label;
    std::optional<std::filesystem::path> path;
    bool folder = false;
    friend bool operator==(const IntentFile&, const IntentFile&) = default;
};

// A reference to a record of the app that owns it, as the offering command read it.
struct RecordReference {
    IntentParty origin = IntentParty::Files;
    std::string origin_id;
    std::uint64_t origin_revision = 0;
    std::uint32_t schema_version = 0;
    std::string label;
    std::string detail;
    friend bool operator==(const RecordReference&, const RecordReference&) = default;
};

using IntentItem = std::variant<IntentFile, RecordReference>;
[[nodiscard]] IntentPayloadKind payload_of(const IntentItem& item);

// What accept hands the target app's command: a copy of the items, in their order.
struct AcceptedIntent {
    std::string intent_id;
    std::vector<IntentItem> items;
    IntentKind kind = IntentKind::PrepareDocuments;
    IntentParty source = IntentParty::Files;
    IntentParty target = IntentParty::Files;
};

struct IntentItemView {
    std::string label;
    IntentPayloadKind payload = IntentPayloadKind::Files;
    std::optional<RecordReference> reference;  // absent for a file or folder
    friend bool operator==(const IntentItemView&, const IntentItemView&) = default;
};

// One proposal as the interface sees it. The requirement, the display names, the kind's
// payload and its confirmation come from the kind's rule when it is written.
struct IntentOfferView {
    std::string intent_id;
    IntentKind kind = IntentKind::PrepareDocuments;
    IntentParty source = IntentParty::Files;
    IntentParty target = IntentParty::Files;
    std::vector<IntentItemView> items;
    IntentState state = IntentState::Offered;
    std::uint64_t expires_in_ms = 0;  // 0 once the time has passed
    friend bool operator==(const IntentOfferView&, const IntentOfferView&) = default;
};

// A declined proposal; its JSON form adds the requirement, itemsChanged 0 and the notice.
struct DeclineReply {
    std::string intent_id;
    IntentKind kind = IntentKind::PrepareDocuments;
    friend bool operator==(const DeclineReply&, const DeclineReply&) = default;
};
// "Proposta cancelada. ...": the fixed notice of every decline.
[[nodiscard]] std::string decline_notice();

struct EditorExportView {
    std::string export_id;
    std::string label;
    bool still_present = false;  // the path names an existing file (not a folder) now
    std::uint64_t expires_in_ms = 0;
    friend bool operator==(const EditorExportView&, const EditorExportView&) = default;
};

struct IntentError {
    enum class Code : std::uint8_t {
        CannotPropose,  // kind, party
        WrongParty,     // kind (of the proposal), party (the asking app)
        NotFound,
        NotOffered,  // state: the proposal's current state
        NoItems,
        TooManyItems,    // maximum: the kind's limit
        WrongPayload,    // expected: the kind's payload
        TooManyPending,  // maximum: always max_pending_per_target
        Unavailable,
        Message,  // text: a user text that is already final
    };
    Code code = Code::Unavailable;
    IntentKind kind = IntentKind::PrepareDocuments;
    IntentParty party = IntentParty::Files;
    IntentState state = IntentState::Offered;
    std::uint64_t maximum = 0;
    IntentPayloadKind expected = IntentPayloadKind::Files;
    std::string text = {};

    [[nodiscard]] static IntentError cannot_propose(IntentKind kind, IntentParty party) {
        return {.code = Code::CannotPropose, .kind = kind, .party = party};
    }
    [[nodiscard]] static IntentError of(Code code) { return {.code = code}; }

    // The user's text; NotOffered {expired} and a Message text are the same in every locale.
    [[nodiscard]] zelvo::Message message() const;
    // For logs and test output: "NotOffered { state: accepted }".
    [[nodiscard]] std::string describe() const;

    friend bool operator==(const IntentError&, const IntentError&) = default;
};

// One per process. One lock guards the proposals and the editor exports together; each
// operation reads the clock before it takes the lock, takes it once and holds it to its
// end (the random draw and the making of every view included). The bus takes no other
// lock while it holds its own.
class IntentBus {
public:
    // A bus around a MonotonicClock and the system's generator.
    IntentBus();
    // `random` must outlive the bus.
    explicit IntentBus(std::shared_ptr<const Clock> clock, RandomSource& random = system_random());
    IntentBus(const IntentBus&) = delete;
    IntentBus& operator=(const IntentBus&) = delete;

    // Stores a new proposal, addressed to the kind's target, and returns its view. Checks
    // in this order, the first failing decides: CannotPropose, NoItems, TooManyItems,
    // WrongPayload, Unavailable, TooManyPending (32 offered to that target, whatever their
    // kind and source), Message (no randomness). The items are discarded on failure.
    [[nodiscard]] std::expected<IntentOfferView, IntentError> offer(IntentParty source, IntentKind kind,
                                                                    std::vector<IntentItem> items);
    // Marks the proposal accepted and gives a copy of its items; only its target may.
    // Unavailable, NotFound, WrongParty, NotOffered. Of two concurrent accepts one wins.
    [[nodiscard]] std::expected<AcceptedIntent, IntentError> accept(std::string_view intent_id, IntentParty party);
    // The source withdraws or the target refuses; either way the items are dropped.
    // Unavailable, NotFound, WrongParty, NotOffered.
    [[nodiscard]] std::expected<DeclineReply, IntentError> decline(std::string_view intent_id, IntentParty party);
    // The state, whatever it is, for the source or the target. Unavailable, NotFound, WrongParty.
    [[nodiscard]] std::expected<IntentState, IntentError> state_of(std::string_view intent_id, IntentParty party);
    // Offered proposals addressed to / made by the party, ascending by identifier.
    [[nodiscard]] std::expected<std::vector<IntentOfferView>, IntentError> pending_for(IntentParty party);
    [[nodiscard]] std::expected<std::vector<IntentOfferView>, IntentError> outgoing_for(IntentParty party);
    // Removes every accepted, declined and expired proposal; gives how many went.
    [[nodiscard]] std::expected<std::uint64_t, IntentError> purge_settled();

    // Registers a file the editor has exported, for one hour or until 16 newer ones push it
    // out. Message (no randomness), Unavailable.
    [[nodiscard]] std::expected<EditorExportView, IntentError> record_editor_export(const std::filesystem::path& path);
    // The live exports, oldest registration first.
    [[nodiscard]] std::expected<std::vector<EditorExportView>, IntentError> editor_exports();
    // The path of a live export. Unavailable, NotFound.
    [[nodiscard]] std::expected<std::filesystem::path, IntentError> editor_export_path(std::string_view export_id);

    [[nodiscard]] std::string describe() const;
    void poison_for_test() { state_.poison_for_test(); }

private:
    struct Proposal {
        std::vector<IntentItem> items;
        std::uint64_t expires_at_ms = 0;
        IntentState state = IntentState::Offered;
        IntentKind kind = IntentKind::PrepareDocuments;
        IntentParty source = IntentParty::Files;
        IntentParty target = IntentParty::Files;
    };
    struct EditorExport {
        std::string export_id;
        std::filesystem::path path;
        std::string label;
        std::uint64_t expires_at_ms = 0;
    };
    struct State {
        std::map<std::string, Proposal, std::less<>> proposals;  // ascending byte order of the identifier
        std::vector<EditorExport> exports;                       // registration order
    };

    static void purge_expired(State& state, std::uint64_t now_ms);
    static void drop_expired_exports(State& state, std::uint64_t now_ms);
    [[nodiscard]] static IntentOfferView view_of(const std::string& intent_id, const Proposal& proposal,
                                                 std::uint64_t now_ms);
    [[nodiscard]] static EditorExportView view_of(const EditorExport& entry, std::uint64_t now_ms);
    // The proposal under the identifier, after the expiry pass; NotFound, or WrongParty when
    // `party` is none of the parties `may_ask` allows.
    template <class MayAsk>
    [[nodiscard]] static std::expected<Proposal*, IntentError> find_for(State& state, std::string_view intent_id,
                                                                        IntentParty party, MayAsk may_ask);
    // Moves the offered proposal `party` may answer to `answer` and gives what `reply` makes of
    // it, under the lock; Unavailable, NotFound, WrongParty, NotOffered.
    template <class MayAnswer, class Reply>
    [[nodiscard]] auto answer_offered(std::string_view intent_id, IntentParty party, MayAnswer may_answer,
                                      IntentState answer, Reply reply)
        -> std::expected<std::invoke_result_t<Reply, Proposal&>, IntentError>;
    [[nodiscard]] std::expected<std::vector<IntentOfferView>, IntentError> list_offered(bool (*belongs)(const Proposal&,
                                                                                                        IntentParty),
                                                                                        IntentParty party);

    std::shared_ptr<const Clock> clock_;
    RandomSource* random_;
    Poisonable<State> state_;
};

// The display label of an item: the path's final name (the whole path when it ends in no
// name), as text with ill-formed parts replaced by U+FFFD, then label_from_text.
[[nodiscard]] std::string label_from_path(const std::filesystem::path& path);
// Without "/", ":", "\" and control characters, trimmed of white space, at most 120
// characters; "(unnamed)" in the active locale when nothing remains.
[[nodiscard]] std::string label_from_text(std::string_view text);

// The path of every item, in order, when every item is a folder with a path; otherwise
// the user's text of the first fault, and no partial list.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, Message> collect_folder_paths(
    const std::vector<IntentItem>& items);

}  // namespace zelvo::apps
