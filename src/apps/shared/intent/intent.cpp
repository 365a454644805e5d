#include "apps/shared/intent/intent.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::apps {
namespace {

constexpr std::size_t id_bytes = 16;

std::uint64_t remaining(std::uint64_t expires_at_ms, std::uint64_t now_ms) {
    return expires_at_ms > now_ms ? expires_at_ms - now_ms : 0;
}

std::size_t index_of(auto value) { return static_cast<std::size_t>(value); }

// A new intent or export identifier; the handle store's no-randomness text when the
// system has none to give.
std::expected<std::string, IntentError> new_identifier(RandomSource& random) {
    auto id = random_hex(id_bytes, random);
    if (!id)
        return std::unexpected(
            IntentError{.code = IntentError::Code::Message,
                        .text = render(HandleError{.code = HandleError::Code::NoRandomness}.message())});
    return std::move(*id);
}

// A file, not a folder, exists at the path now (links followed).
bool names_existing_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool is_label_separator(char32_t c) { return c == U'/' || c == U':' || c == U'\\'; }

// The next code point of well-formed UTF-8 and its length in bytes.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    auto c = static_cast<char32_t>(length == 1 ? lead : lead & (0x7Fu >> length));
    for (std::size_t i = 1; i < length && i < text.size(); ++i)
        c = (c << 6) | static_cast<char32_t>(static_cast<unsigned char>(text[i]) & 0x3Fu);
    return {c, std::min(length, text.size())};
}

// The catalogue keys of the parties' names, in IntentParty's order.
constexpr std::array<std::string_view, 10> party_name_keys = {
    "catalogue.files.name",     "catalogue.media.name",  "catalogue.desktop.name", "catalogue.link.name",
    "catalogue.clipboard.name", "catalogue.focus.name",  "catalogue.backup.name",  "catalogue.house.name",
    "catalogue.agenda.name",    "catalogue.editor.name",
};
using P = IntentParty;
using K = IntentPayloadKind;
// clang-format off
const std::array<IntentKindRule, 9> kind_rules = {{
    {{P::Files}, P::Editor, K::Files, 24, "IN-01",
     "backend.shared.intent.proposalFilesToEditorPdf"},
    {{P::Editor}, P::Link, K::Files, 1, "IN-01",
     "backend.shared.intent.proposalEditorToLink"},
    {{P::Link}, P::Editor, K::Files, 1, "IN-02",
     "backend.shared.intent.proposalLinkToEditor"},
    {{P::Editor}, P::House, K::Files, 1, "IN-02",
     "backend.shared.intent.proposalEditorToHouse"},
    {{P::House}, P::Agenda, K::Reference, 1, "IN-03",
     "backend.shared.intent.proposalHouseToAgenda"},
    {{P::Agenda}, P::Focus, K::Reference, 1, "IN-03",
     "backend.shared.intent.proposalAgendaToFocus"},
    {{P::Media}, P::Files, K::Folder, 1, "IN-04",
     "backend.shared.intent.proposalMediaToFiles"},
    {{P::Files}, P::Backup, K::Folder, 1, "IN-04",
     "backend.shared.intent.proposalFilesToBackup"},
    {{P::House, P::Agenda, P::Focus}, P::Backup, K::Reference, 200, "IN-05",
     "backend.shared.intent.proposalDataToBackup"},
}};
// clang-format on

IntentItemView item_view(const IntentItem& item) {
    if (const auto* reference = std::get_if<RecordReference>(&item))
        return {reference->label, IntentPayloadKind::Reference, *reference};
    const auto& file = std::get<IntentFile>(item);
    return {file.label, payload_of(item), std::nullopt};
}

}  // namespace

std::string display_name(IntentParty party) {
    return render(Message::key(std::string(party_name_keys[index_of(party)])));
}

std::string confirmation_text(IntentKind kind) { return render(Message::key(std::string(rule_of(kind).confirmation))); }

std::optional<app_work::AppId> app_of(IntentParty party) {
    // The first nine parties are the apps, in AppId's order.
    if (party == IntentParty::Editor) return std::nullopt;
    return app_work::all_app_ids[index_of(party)];
}

bool IntentKindRule::offered_by(IntentParty party) const { return std::ranges::find(sources, party) != sources.end(); }

const IntentKindRule& rule_of(IntentKind kind) { return kind_rules[index_of(kind)]; }

IntentPayloadKind payload_of(const IntentItem& item) {
    if (std::holds_alternative<RecordReference>(item)) return IntentPayloadKind::Reference;
    return std::get<IntentFile>(item).folder ? IntentPayloadKind::Folder : IntentPayloadKind::Files;
}

std::string decline_notice() { return render(Message::key("backend.shared.intent.proposalDeclined")); }

// ---- errors ----

Message IntentError::message() const {
    switch (code) {
        case Code::CannotPropose: return Message::key("backend.shared.intent.thisAppCannotPropose");
        case Code::WrongParty: return Message::key("backend.shared.intent.thisProposalIsFrom");
        case Code::NotFound: return Message::key("backend.shared.intent.thisProposalNoLonger");
        case Code::NotOffered:
            switch (state) {
                case IntentState::Offered: return Message::key("backend.shared.intent.thisProposalIsStill");
                case IntentState::Accepted: return Message::key("backend.shared.intent.thisProposalHasAlready");
                case IntentState::Declined: return Message::key("backend.shared.intent.thisProposalWasCanceled");
                case IntentState::Expired: return Message::key("backend.shared.intent.proposalExpired");
            }
            break;
        case Code::NoItems: return Message::key("backend.shared.intent.selectAtLeastOne");
        case Code::TooManyItems:
            return Message::key("backend.shared.intent.thisHandoffCanInclude", {{"maximum", std::to_string(maximum)}});
        case Code::WrongPayload:
            switch (expected) {
                case IntentPayloadKind::Files: return Message::key("backend.shared.intent.thisHandoffOnlyAccepts");
                case IntentPayloadKind::Folder: return Message::key("backend.shared.intent.thisHandoffOnlyAccepts2");
                case IntentPayloadKind::Reference: return Message::key("backend.shared.intent.thisHandoffOnlyAccepts3");
            }
            break;
        case Code::TooManyPending:
            return Message::key("backend.shared.intent.thisAppAlreadyHas", {{"maximum", std::to_string(maximum)}});
        case Code::Unavailable: return Message::key("backend.shared.intent.internalStateOfZelvo");
        case Code::Message: return Message::fixed(text);
    }
    return Message::key("backend.shared.intent.internalStateOfZelvo");
}

std::string IntentError::describe() const {
    switch (code) {
        case Code::CannotPropose:
            return fmt::format("CannotPropose {{ kind: {}, party: {} }}", json::name_of(kind), json::name_of(party));
        case Code::WrongParty:
            return fmt::format("WrongParty {{ kind: {}, party: {} }}", json::name_of(kind), json::name_of(party));
        case Code::NotFound: return "NotFound";
        case Code::NotOffered: return fmt::format("NotOffered {{ state: {} }}", json::name_of(state));
        case Code::NoItems: return "NoItems";
        case Code::TooManyItems: return fmt::format("TooManyItems {{ maximum: {} }}", maximum);
        case Code::WrongPayload: return fmt::format("WrongPayload {{ expected: {} }}", json::name_of(expected));
        case Code::TooManyPending: return fmt::format("TooManyPending {{ maximum: {} }}", maximum);
        case Code::Unavailable: return "Unavailable";
        case Code::Message: return fmt::format("Message {{ text: \"{}\" }}", text);
    }
    return "Unavailable";
}

// ---- the bus ----

IntentBus::IntentBus() : IntentBus(std::make_shared<MonotonicClock>()) {}

IntentBus::IntentBus(std::shared_ptr<const Clock> clock, RandomSource& random)
    : clock_(std::move(clock)), random_(&random) {}

std::string IntentBus::describe() const { return fmt::format("IntentBus {{ clock: {} }}", clock_->describe()); }

void IntentBus::drop_expired_exports(State& state, std::uint64_t now_ms) {
    std::erase_if(state.exports, [now_ms](const EditorExport& entry) { return entry.expires_at_ms <= now_ms; });
}

void IntentBus::purge_expired(State& state, std::uint64_t now_ms) {
    for (auto& [id, proposal] : state.proposals) {
        if (proposal.state != IntentState::Offered || proposal.expires_at_ms > now_ms) continue;
        proposal.state = IntentState::Expired;
        proposal.items.clear();
    }
    drop_expired_exports(state, now_ms);
}

IntentOfferView IntentBus::view_of(const std::string& intent_id, const Proposal& proposal, std::uint64_t now_ms) {
    IntentOfferView view{.intent_id = intent_id,
                         .kind = proposal.kind,
                         .source = proposal.source,
                         .target = proposal.target,
                         .items = {},
                         .state = proposal.state,
                         .expires_in_ms = remaining(proposal.expires_at_ms, now_ms)};
    view.items.reserve(proposal.items.size());
    for (const IntentItem& item : proposal.items) view.items.push_back(item_view(item));
    return view;
}

EditorExportView IntentBus::view_of(const EditorExport& entry, std::uint64_t now_ms) {
    return {entry.export_id, entry.label, names_existing_file(entry.path), remaining(entry.expires_at_ms, now_ms)};
}

template <class MayAsk>
std::expected<IntentBus::Proposal*, IntentError> IntentBus::find_for(State& state, std::string_view intent_id,
                                                                     IntentParty party, MayAsk may_ask) {
    const auto found = state.proposals.find(intent_id);
    if (found == state.proposals.end()) return std::unexpected(IntentError::of(IntentError::Code::NotFound));
    Proposal& proposal = found->second;
    if (!may_ask(proposal, party))
        return std::unexpected(
            IntentError{.code = IntentError::Code::WrongParty, .kind = proposal.kind, .party = party});
    return &proposal;
}

namespace {
template <class P>
bool is_target(const P& proposal, IntentParty party) {
    return proposal.target == party;
}
template <class P>
bool is_source_or_target(const P& proposal, IntentParty party) {
    return proposal.source == party || proposal.target == party;
}
}  // namespace

std::expected<IntentOfferView, IntentError> IntentBus::offer(IntentParty source, IntentKind kind,
                                                             std::vector<IntentItem> items) {
    const IntentKindRule& rule = rule_of(kind);
    if (!rule.offered_by(source)) return std::unexpected(IntentError::cannot_propose(kind, source));
    if (items.empty()) return std::unexpected(IntentError::of(IntentError::Code::NoItems));
    if (items.size() > rule.max_items)
        return std::unexpected(IntentError{.code = IntentError::Code::TooManyItems, .maximum = rule.max_items});
    for (const IntentItem& item : items) {
        if (payload_of(item) != rule.payload)
            return std::unexpected(IntentError{.code = IntentError::Code::WrongPayload, .expected = rule.payload});
    }

    const std::uint64_t now = clock_->now_ms();
    auto state = state_.lock();
    if (!state) return std::unexpected(IntentError::of(IntentError::Code::Unavailable));
    purge_expired(**state, now);
    const auto pending = std::ranges::count_if((*state)->proposals, [&rule](const auto& entry) {
        return entry.second.state == IntentState::Offered && entry.second.target == rule.target;
    });
    if (static_cast<std::uint64_t>(pending) >= max_pending_per_target)
        return std::unexpected(
            IntentError{.code = IntentError::Code::TooManyPending, .maximum = max_pending_per_target});

    auto id = new_identifier(*random_);
    if (!id) return std::unexpected(std::move(id).error());
    // 128 random bits do not repeat; should they, the newer proposal takes the place.
    Proposal& stored = (*state)->proposals[*id];
    stored = Proposal{.items = std::move(items),
                      .expires_at_ms = saturating_add(now, intent_lifetime_ms),
                      .state = IntentState::Offered,
                      .kind = kind,
                      .source = source,
                      .target = rule.target};
    return view_of(*id, stored, now);
}

template <class MayAnswer, class Reply>
auto IntentBus::answer_offered(std::string_view intent_id, IntentParty party, MayAnswer may_answer, IntentState answer,
                               Reply reply) -> std::expected<std::invoke_result_t<Reply, Proposal&>, IntentError> {
    const std::uint64_t now = clock_->now_ms();
    auto state = state_.lock();
    if (!state) return std::unexpected(IntentError::of(IntentError::Code::Unavailable));
    purge_expired(**state, now);
    auto proposal = find_for(**state, intent_id, party, may_answer);
    if (!proposal) return std::unexpected(std::move(proposal).error());
    Proposal& found = **proposal;
    if (found.state != IntentState::Offered)
        return std::unexpected(IntentError{.code = IntentError::Code::NotOffered, .state = found.state});
    found.state = answer;
    return reply(found);
}

std::expected<AcceptedIntent, IntentError> IntentBus::accept(std::string_view intent_id, IntentParty party) {
    // Only the target answers yes: the source cannot accept its own proposal.
    return answer_offered(intent_id, party, is_target<Proposal>, IntentState::Accepted, [&](const Proposal& found) {
        return AcceptedIntent{std::string(intent_id), found.items, found.kind, found.source, found.target};
    });
}

std::expected<DeclineReply, IntentError> IntentBus::decline(std::string_view intent_id, IntentParty party) {
    return answer_offered(intent_id, party, is_source_or_target<Proposal>, IntentState::Declined, [&](Proposal& found) {
        found.items.clear();
        return DeclineReply{std::string(intent_id), found.kind};
    });
}

std::expected<IntentState, IntentError> IntentBus::state_of(std::string_view intent_id, IntentParty party) {
    const std::uint64_t now = clock_->now_ms();
    auto state = state_.lock();
    if (!state) return std::unexpected(IntentError::of(IntentError::Code::Unavailable));
    purge_expired(**state, now);
    auto proposal = find_for(**state, intent_id, party, is_source_or_target<Proposal>);
    if (!proposal) return std::unexpected(std::move(proposal).error());
    return (*proposal)->state;
}

std::expected<std::vector<IntentOfferView>, IntentError> IntentBus::list_offered(bool (*belongs)(const Proposal&,
                                                                                                 IntentParty),
                                                                                 IntentParty party) {
    const std::uint64_t now = clock_->now_ms();
    auto state = state_.lock();
    if (!state) return std::unexpected(IntentError::of(IntentError::Code::Unavailable));
    purge_expired(**state, now);
    std::vector<IntentOfferView> views;
    for (const auto& [id, proposal] : (*state)->proposals) {
        if (proposal.state == IntentState::Offered && belongs(proposal, party))
            views.push_back(view_of(id, proposal, now));
    }
    return views;
}

std::expected<std::vector<IntentOfferView>, IntentError> IntentBus::pending_for(IntentParty party) {
    return list_offered([](const Proposal& proposal, IntentParty p) { return proposal.target == p; }, party);
}

std::expected<std::vector<IntentOfferView>, IntentError> IntentBus::outgoing_for(IntentParty party) {
    return list_offered([](const Proposal& proposal, IntentParty p) { return proposal.source == p; }, party);
}

std::expected<std::uint64_t, IntentError> IntentBus::purge_settled() {
    const std::uint64_t now = clock_->now_ms();
    auto state = state_.lock();
    if (!state) return std::unexpected(IntentError::of(IntentError::Code::Unavailable));
    purge_expired(**state, now);
    return static_cast<std::uint64_t>(std::erase_if(
        (*state)->proposals, [](const auto& entry) { return entry.second.state != IntentState::Offered; }));
}

std::expected<EditorExportView, IntentError> IntentBus::record_editor_export(const std::filesystem::path& path) {
    const std::uint64_t now = clock_->now_ms();
    auto id = new_identifier(*random_);
    if (!id) return std::unexpected(std::move(id).error());
    EditorExport entry{std::move(*id), path, label_from_path(path), saturating_add(now, editor_export_lifetime_ms)};
    EditorExportView view = view_of(entry, now);

    auto state = state_.lock();
    if (!state) return std::unexpected(IntentError::of(IntentError::Code::Unavailable));
    drop_expired_exports(**state, now);
    auto& exports = (*state)->exports;
    exports.push_back(std::move(entry));
    if (exports.size() > max_editor_exports)
        exports.erase(exports.begin(),
                      exports.begin() + static_cast<std::ptrdiff_t>(exports.size() - max_editor_exports));
    return view;
}

std::expected<std::vector<EditorExportView>, IntentError> IntentBus::editor_exports() {
    const std::uint64_t now = clock_->now_ms();
    auto state = state_.lock();
    if (!state) return std::unexpected(IntentError::of(IntentError::Code::Unavailable));
    drop_expired_exports(**state, now);
    std::vector<EditorExportView> views;
    views.reserve((*state)->exports.size());
    for (const EditorExport& entry : (*state)->exports) views.push_back(view_of(entry, now));
    return views;
}

std::expected<std::filesystem::path, IntentError> IntentBus::editor_export_path(std::string_view export_id) {
    const std::uint64_t now = clock_->now_ms();
    auto state = state_.lock();
    if (!state) return std::unexpected(IntentError::of(IntentError::Code::Unavailable));
    drop_expired_exports(**state, now);
    for (const EditorExport& entry : (*state)->exports) {
        if (entry.export_id == export_id) return entry.path;
    }
    return std::unexpected(IntentError::of(IntentError::Code::NotFound));
}

// ---- labels and folders ----

std::string label_from_path(const std::filesystem::path& path) { return label_from_text(path_display_name(path)); }

std::string label_from_text(std::string_view text) {
    // Texts from records and peers may carry ill-formed bytes; a label must be writable as JSON.
    const std::string whole = utf8_lossy(text);
    std::string kept;
    kept.reserve(whole.size());
    for (std::string_view rest = whole; !rest.empty();) {
        const auto [c, length] = next_code_point(rest);
        if (!is_label_separator(c) && !is_control_character(c)) kept.append(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    const std::string_view trimmed = trim_unicode_whitespace(kept);
    if (trimmed.empty()) return render(Message::key("backend.shared.intent.unnamed"));
    return std::string(truncate_to_characters(trimmed, max_label_characters));
}

std::expected<std::vector<std::filesystem::path>, Message> collect_folder_paths(const std::vector<IntentItem>& items) {
    std::vector<std::filesystem::path> paths;
    paths.reserve(items.size());
    for (const IntentItem& item : items) {
        const auto* file = std::get_if<IntentFile>(&item);
        if (file == nullptr || !file->folder)
            return std::unexpected(Message::key("backend.apps.intents.thisPassOnlyAccepts"));
        if (!file->path) return std::unexpected(Message::key("backend.apps.intents.thisProposalDoesNot"));
        paths.push_back(*file->path);
    }
    return paths;
}

}  // namespace zelvo::apps
