/*
 * Defines the consent record, its enums and their JSON names, together with consent(), which
 * reaches one consent by its flag. A flag's number, its JSON name and the member it stands for are
 * kept in three separate lists, so a new consent has to be added to each in the same position or
 * under the same name. companions_state.cpp loads and saves the record as a whole.
 */
#pragma once
// What the companion may do ("consents.json"): the eight separate consents, the answer to the
// companion's invitation and the help style. Default-constructed: the record of a hub that
// has no file yet.
#include <array>
#include <cstdint>

#include "core/json_table.hpp"

namespace zelvo::companions {

// Each consent may be left out when read (not granted).
struct ConsentState {
    // Every consent starts as false, so a new hub or a failed load grants nothing.
    bool hub_presence = false;
    bool desktop_presence = false;
    bool external_context = false;
    bool background = false;
    bool startup = false;
    bool proactive_tips = false;
    bool sound = false;
    bool voice = false;
    friend bool operator==(const ConsentState&, const ConsentState&) = default;
};

constexpr auto json_record(json::For<ConsentState>) {
    using json::field;
    using json::IfMissing;
    using C = ConsentState;
    // KeepDefault on each field lets a key be absent: a file without "voice" reads with voice
    // false instead of failing for that key.
    return json::record("ConsentState", field("hubPresence", &C::hub_presence, IfMissing::KeepDefault),
                        field("desktopPresence", &C::desktop_presence, IfMissing::KeepDefault),
                        field("externalContext", &C::external_context, IfMissing::KeepDefault),
                        field("background", &C::background, IfMissing::KeepDefault),
                        field("startup", &C::startup, IfMissing::KeepDefault),
                        field("proactiveTips", &C::proactive_tips, IfMissing::KeepDefault),
                        field("sound", &C::sound, IfMissing::KeepDefault),
                        field("voice", &C::voice, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// Names one consent, in the order of ConsentState.
enum class ConsentFlag : std::uint8_t {
    // The enumerators count from 0 to 7 and consent() uses that number as an index, so reordering
    // them means reordering its array too.
    HubPresence,
    DesktopPresence,
    ExternalContext,
    Background,
    Startup,
    ProactiveTips,
    Sound,
    Voice,
};

constexpr auto json_enum(json::For<ConsentFlag>) {
    using enum ConsentFlag;
    // These strings equal the keys of ConsentState, so the interface can use one name both to read
    // a consent and to set it.
    return json::enum_names<ConsentFlag>({
        {HubPresence, "hubPresence"},
        {DesktopPresence, "desktopPresence"},
        {ExternalContext, "externalContext"},
        {Background, "background"},
        {Startup, "startup"},
        {ProactiveTips, "proactiveTips"},
        {Sound, "sound"},
        {Voice, "voice"},
    });
}

// The consent `flag` names.
[[nodiscard]] constexpr bool& consent(ConsentState& state, ConsentFlag flag) {
    // Pointers to members, in enumerator order: Sound is 6, members[6] is &ConsentState::sound,
    // and the result refers to state.sound. The flag must be one of the eight enumerators. The
    // returned reference serves for reading and for assigning, and is valid only as long as the
    // state it came from.
    constexpr std::array members = {&ConsentState::hub_presence,
                                    &ConsentState::desktop_presence,
                                    &ConsentState::external_context,
                                    &ConsentState::background,
                                    &ConsentState::startup,
                                    &ConsentState::proactive_tips,
                                    &ConsentState::sound,
                                    &ConsentState::voice};
    return state.*members[static_cast<std::size_t>(flag)];
}

// Only NotAnswered lets the snapshot offer the invitation. Later becomes NotAnswered again at the
// next load, while Activated and NeverShow stay as stored.
enum class InvitationState : std::uint8_t { NotAnswered, Activated, Later, NeverShow };

constexpr auto json_enum(json::For<InvitationState>) {
    using enum InvitationState;
    return json::enum_names<InvitationState>(
        {{NotAnswered, "notAnswered"}, {Activated, "activated"}, {Later, "later"}, {NeverShow, "neverShow"}});
}

// The first enumerator is Direct, yet records start as Explanatory, so a value-initialized
// HelpStyle differs from the record's default.
enum class HelpStyle : std::uint8_t { Direct, Explanatory, Discreet };

constexpr auto json_enum(json::For<HelpStyle>) {
    using enum HelpStyle;
    return json::enum_names<HelpStyle>({{Direct, "direct"}, {Explanatory, "explanatory"}, {Discreet, "discreet"}});
}

// save_consents writes all of this to one file, so changing only the help style rewrites the
// consents as well.
struct ConsentRecord {
    std::uint32_t schema_version = 1;
    ConsentState consents{};
    InvitationState invitation = InvitationState::NotAnswered;
    HelpStyle help_style = HelpStyle::Explanatory;
    friend bool operator==(const ConsentRecord&, const ConsentRecord&) = default;
};

constexpr auto json_record(json::For<ConsentRecord>) {
    using json::field;
    using C = ConsentRecord;
    // These four fields do not ask for KeepDefault; only the single consents inside "consents" do.
    return json::record("ConsentRecord", field("schemaVersion", &C::schema_version), field("consents", &C::consents),
                        field("invitation", &C::invitation), field("helpStyle", &C::help_style))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::companions
