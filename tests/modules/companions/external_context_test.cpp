// The external reading context: matching a guide's control, the reading session's rules on a
// manual clock, and the answers' JSON.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/json_write.hpp"
#include "external_fakes.hpp"
#include "modules/companions/external_context.hpp"
#include "platform/sim/sim_settings_windows.hpp"

namespace zelvo::companions {
namespace {

using enum ExternalDestination;
using testing::element;
using testing::ScriptedReader;

// Checks the reading context from the inside out: first the matching of one element against a
// guide's spec, then the pick of one control from a reader's list, then the session held by
// ExternalContextState. In the session tests a window is offered, then chosen by its candidate id,
// and the token from that choice is what an observation must present. The fixture's gate, reader
// and clock are shared with the state, so a test changes them between two calls and looks at how
// the next answer differs. A failed check ends the session, while a reading that finds nothing
// leaves it open.
TEST(ExternalControlMatching, FollowsTheGuidesSpec) {
    struct Case {
        const char* what;
        ExternalDestination guide;
        Element element;
        bool matches;
    };
    // An element needs an accepted ControlType, and then either an id that starts with a known
    // prefix or a name that matches as a whole after folding. So the id ending in ScaleFactor_x
    // passes by its prefix, while SystemSettings_Display stops short of one and fails. element()
    // leaves out the key of an empty id or name, so the row with the empty name has no Name at
    // all. The literal with the control character is split in two because \x01 would otherwise
    // take the c and a that follow as further hex digits.
    const Case cases[] = {
        {"scale id with a suffix", DisplayScale, element("ComboBox", "SystemSettings_Display_ScaleFactor_x", ""), true},
        {"scale id exactly", DisplayScale, element("ComboBox", "SystemSettings_Display_Scaling_ItemSizeOverride", ""),
         true},
        {"right id, wrong type", DisplayScale, element("List", "SystemSettings_Display_ScaleFactor", ""), false},
        {"id shorter than a prefix", DisplayScale, element("ComboBox", "SystemSettings_Display", ""), false},
        {"list with the output id", SoundOutput, element("List", "SystemSettings_Audio_OutputCollection", ""), true},
        {"slider is no accepted type", SoundOutput, element("Slider", "SystemSettings_Audio_OutputCollection", ""),
         false},
        {"folded name with capitals, accent and outer spaces", SoundOutput,
         element("List", "", " \tDispositivo de SAÍDA\u00a0 "), true},
        {"unknown id still matched by name", DisplayScale, element("ComboBox", "Other_Id", "Scale"), true},
        {"name followed by more words", DisplayScale, element("ComboBox", "", "escala e esquema"), false},
        {"control characters dropped from the name", DisplayScale,
         element("ComboBox", "",
                 "es\x01"
                 "cala"),
         true},
        {"no type", DisplayScale, Element{{"Name", std::string("scale")}}, false},
        {"type given as a flag", DisplayScale, Element{{"ControlType", true}, {"Name", std::string("scale")}}, false},
        {"empty name", DisplayScale, element("ComboBox", "", ""), false},
    };
    for (const Case& c : cases) EXPECT_EQ(matches_control_spec(c.element, control_spec(c.guide)), c.matches) << c.what;
}

// The first row loses the accents of its vowels and of Ç, but letters such as Å, ñ and ý in the
// second keep their marks, with case alone folded. White space goes at both ends, Unicode spaces
// included, while the two spaces between a and b stay. İ becomes two code points, i and a
// combining dot, so folded text can be longer than its source.
TEST(ExternalControlMatching, FoldsCaseAccentsAndOuterWhiteSpace) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ÀÁÂÃÄ Ç ÈÉÊË ÌÍÎÏ ÒÓÔÕÖ ÙÚÛÜ", "aaaaa c eeee iiii ooooo uuuu"},
        {"Åæñøýÿ", "åæñøýÿ"},
        {"\u2003 a  b \u3000", "a  b"},
        {"İ", "i\u0307"},
        {"", ""},
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(fold_for_matching(text), folded) << text;
}

TEST(ExternalControlMatching, IdentifiesTheFirstMatchAmongFiveHundredTwelve) {
    ScriptedReader reader;
    std::vector<Element> elements(600, element("ComboBox", "", "other"));
    // The single match sits at index 513, outside the first 512 elements (0 to 511), so it goes
    // unfound although the reader returned it.
    elements[513] = element("ComboBox", "", "scale");
    reader.elements = elements;
    EXPECT_EQ(identify_control(reader, 1, DisplayScale), std::nullopt);

    // Matches now stand at indexes 3 and 4, and the names Escala and scale tell which one was
    // taken. The properties go in unsorted; the expected JSON has them ordered by name.
    elements[3] = Element{{"ValueState", std::string("100%")},
                          {"ControlType", std::string("ComboBox")},
                          {"Name", std::string("Escala")},
                          {"IsEnabled", true},
                          {"BoundingRectangle", ElementRect{1, 2, 30, -4}}};
    elements[4] = element("ComboBox", "", "scale");
    // The reader holds its own copy of the vector, so the edits above reach it through this
    // assignment.
    reader.elements = elements;
    const auto identified = identify_control(reader, 1, DisplayScale);
    ASSERT_TRUE(identified);
    const ObservationView view{.identified = identified};
    // Pins the whole JSON form: each value carries its kind, the height of -4 passes through
    // unchanged, and the absent notice and fallback guide are written as null rather than left
    // out.
    EXPECT_EQ(json::write_compact(json::to_value(view)),
              R"({"outcome":{"kind":"identified","control":{"control":"displayScale","properties":[)"
              R"({"name":"BoundingRectangle","value":{"kind":"rect","x":1,"y":2,"width":30,"height":-4}},)"
              R"({"name":"ControlType","value":{"kind":"text","text":"ComboBox"}},)"
              R"({"name":"IsEnabled","value":{"kind":"flag","flag":true}},)"
              R"({"name":"Name","value":{"kind":"text","text":"Escala"}},)"
              R"({"name":"ValueState","value":{"kind":"text","text":"100%"}}]}},"notice":null,"fallbackGuide":null})");

    // An absent list, unlike an empty one, is a reader without an answer. identify_control reports
    // it just as it reports a list with no match.
    reader.elements.reset();
    EXPECT_EQ(identify_control(reader, 1, DisplayScale), std::nullopt);
}

class ExternalSession : public ::testing::Test {
public:
    // Gate, reader and clock must be declared before state: members are built in declaration
    // order, and state is constructed from all three.
    std::shared_ptr<platform::SimWindowGate> gate = std::make_shared<platform::SimWindowGate>();
    std::shared_ptr<ScriptedReader> reader = std::make_shared<ScriptedReader>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    ExternalContextState state{gate, reader, clock};

    void SetUp() override {
        script_windows();
        // The display scale guide matches this element by its id, so an observation for that guide
        // succeeds until a test changes the reader or breaks the session.
        reader->elements = std::vector<Element>{element("ComboBox", "SystemSettings_Display_ScaleFactor", "")};
    }

    // Two Settings windows, 10 and 11, in this login session.
    void script_windows() {
        // Removal comes first so that the function can run again after a test has altered or
        // closed a window. It also puts the login session back to 1, but does not touch the clock
        // or an open reading session.
        gate->remove_window(10);
        gate->remove_window(11);
        gate->add_window(testing::settings_window(10, "Definições", 500));
        gate->add_window(testing::settings_window(11, "Som", 501));
        gate->set_session_id(1);
    }

    // Offers the scripted windows and chooses the first; answers the session's token.
    std::string open_session(ExternalDestination guide = DisplayScale) {
        // These are EXPECT checks because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a string. A new offer also ends a session left open
        // earlier, so a second call starts afresh.
        const auto offer = state.offer_windows(true, guide);
        EXPECT_TRUE(offer && offer->candidates.size() == 2);
        const auto chosen = state.choose_window(true, guide, offer->candidates.at(0).candidate_id);
        EXPECT_TRUE(chosen && chosen->token);
        return chosen->token.value_or("");
    }

    // Asks with the consent given. The question has effects: when a check on the session fails,
    // the session ends with it, whereas a false that comes from a reading without a match keeps
    // it.
    bool reads(ExternalDestination guide, std::string_view token) {
        return state.observe(true, guide, token).identified.has_value();
    }
};

TEST_F(ExternalSession, OfferGivesFreshIdsAndTheNotices) {
    const auto offer = state.offer_windows(true, SoundOutput);
    ASSERT_TRUE(offer);
    // A view with nothing filled in still writes all its keys, with null for the absent values and
    // an empty array for the candidates.
    EXPECT_EQ(
        json::write_compact(json::to_value(ExternalContextView{.consent = true, .guide = SoundOutput})),
        R"({"consent":true,"guide":"soundOutput","token":null,"windowCaption":null,"candidates":[],"notice":null})");
    ASSERT_EQ(offer->candidates.size(), 2U);
    EXPECT_EQ(offer->candidates[1].caption, "Som");
    for (const auto& candidate : offer->candidates) {
        EXPECT_EQ(candidate.candidate_id.size(), 32U);
        EXPECT_EQ(candidate.candidate_id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_NE(offer->candidates[0].candidate_id, offer->candidates[1].candidate_id);
    EXPECT_EQ(offer->notice, std::nullopt);

    // Both windows still qualify here, so the refusal comes from the missing consent alone.
    // Further down, consent without a window gives an ordinary view that carries a notice.
    EXPECT_EQ(state.offer_windows(false, SoundOutput), refused_without_consent());
    gate->remove_window(10);
    gate->remove_window(11);
    EXPECT_EQ(state.offer_windows(true, SoundOutput)->notice, notice::text(notice::no_window));
}

TEST_F(ExternalSession, ChoiceNeedsAFreshOfferedCandidateThatStillQualifies) {
    // The second offer replaces the first, so an id from the first is stale although its window
    // has not changed.
    const auto first = state.offer_windows(true, DisplayScale);
    const auto second = state.offer_windows(true, DisplayScale);
    const auto not_identified = [](const auto& view) {
        return view && !view->token && view->notice == notice::text(notice::not_identified);
    };
    EXPECT_TRUE(not_identified(state.choose_window(true, DisplayScale, first->candidates[0].candidate_id)));
    // The failed choice emptied the offer: the current candidate is gone too.
    EXPECT_TRUE(not_identified(state.choose_window(true, DisplayScale, second->candidates[0].candidate_id)));

    const auto third = state.offer_windows(true, DisplayScale);
    // The window's facts are checked again at the choice: 10 was offered as process 500 and
    // belongs to 777 by the time it is chosen.
    gate->change_facts(10, testing::settings_facts(777));  // the frame now shows another app
    EXPECT_TRUE(not_identified(state.choose_window(true, DisplayScale, third->candidates[0].candidate_id)));

    gate->change_facts(10, testing::settings_facts(500));
    const auto fourth = state.offer_windows(true, DisplayScale);
    const auto chosen = state.choose_window(true, DisplayScale, fourth->candidates[0].candidate_id);
    ASSERT_TRUE(chosen && chosen->token);
    EXPECT_EQ(chosen->window_caption, "Definições");
    // The token is a value of its own, so an offered candidate id does not double as one.
    EXPECT_NE(*chosen->token, fourth->candidates[0].candidate_id);
    EXPECT_TRUE(chosen->candidates.empty());
    // Choosing the same candidate again fails and keeps the open session.
    EXPECT_TRUE(not_identified(state.choose_window(true, DisplayScale, fourth->candidates[0].candidate_id)));
    // A failed choice differs in this from a new offer, which would have ended the session.
    EXPECT_TRUE(reads(DisplayScale, *chosen->token));

    // Without the consent a choice clears everything.
    EXPECT_EQ(state.choose_window(false, DisplayScale, fourth->candidates[1].candidate_id), refused_without_consent());
    // reads passes the consent as true, so false here means the session itself was dropped, not
    // just that one call was refused.
    EXPECT_FALSE(reads(DisplayScale, *chosen->token));
}

TEST_F(ExternalSession, ObserveEndsTheSessionOnAnyFailedCheck) {
    struct Case {
        const char* what;
        // Token and guide come by reference so that a case can alter either the surroundings or
        // the arguments of the observation. The lambdas capture nothing, which lets them convert
        // to this plain function pointer.
        void (*change)(ExternalSession&, std::string& token, ExternalDestination& guide);
        bool still_reads;
    };
    // The age limit is inclusive: a session chosen at 1000 ms still reads at 601000 and is over at
    // 601001. Swapping the token's first character, a for b and anything else for a, keeps the
    // length and guarantees a different value.
    const Case cases[] = {
        {"600 s after the choice", [](auto& t, auto&, auto&) { t.clock->advance_ms(600'000); }, true},
        {"just after 600 s", [](auto& t, auto&, auto&) { t.clock->advance_ms(600'001); }, false},
        {"another token", [](auto&, auto& token, auto&) { token[0] = token[0] == 'a' ? 'b' : 'a'; }, false},
        {"another guide", [](auto&, auto&, auto& guide) { guide = SoundOutput; }, false},
        {"another login session", [](auto& t, auto&, auto&) { t.gate->set_session_id(2); }, false},
        {"window shows another process",
         [](auto& t, auto&, auto&) { t.gate->change_facts(10, testing::settings_facts(9)); }, false},
        {"window closed", [](auto& t, auto&, auto&) { t.gate->remove_window(10); }, false},
        {"a second offer", [](auto& t, auto&, auto&) { (void)t.state.offer_windows(true, DisplayScale); }, false},
        {"consent withdrawn", [](auto& t, auto&, auto&) { t.state.external_context_withdrawn(); }, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own session. The first case leaves its session open, and the offer
        // made here for the second one ends it.
        std::string token = open_session();
        const std::string original = token;
        ExternalDestination guide = DisplayScale;
        c.change(*this, token, guide);
        const ObservationView view = state.observe(true, guide, token);
        EXPECT_EQ(view.identified.has_value(), c.still_reads) << c.what;
        if (!c.still_reads) {
            EXPECT_EQ(view.notice, notice::text(notice::session_ended)) << c.what;
            // The fallback is the guide that was asked for, so the case with another guide gets
            // SoundOutput back and not the session's DisplayScale.
            EXPECT_EQ(view.fallback_guide, guide) << c.what;
            // The session is gone, even for the original token.
            script_windows();
            // The windows and the login session were put back just before, so neither of them can
            // be the cause of this refusal.
            EXPECT_FALSE(reads(DisplayScale, original)) << c.what;
        }
        // Back to the starting time, so that the advances of the first two cases do not add up.
        clock->set_ms(1000);
    }
}

TEST_F(ExternalSession, ObserveKeepsTheSessionWhenNothingIsIdentified) {
    const std::string token = open_session();
    // The type is accepted but the name is not, so the reading works and yields no match.
    reader->elements = std::vector<Element>{element("ComboBox", "", "brilho")};
    const ObservationView view = state.observe(true, DisplayScale, token);
    // The notice is pasted between the quotes as it stands, so its text must hold nothing that
    // JSON would escape.
    EXPECT_EQ(json::write_compact(json::to_value(view)), R"({"outcome":{"kind":"notIdentified"},"notice":")" +
                                                             notice::text(notice::not_identified) +
                                                             R"(","fallbackGuide":"displayScale"})");
    // A reader without an answer keeps the session too: the same token reads again once the
    // element is back.
    reader->elements.reset();
    EXPECT_FALSE(reads(DisplayScale, token));
    reader->elements = std::vector<Element>{element("ComboBox", "SystemSettings_Display_ScaleFactor", "")};
    EXPECT_TRUE(reads(DisplayScale, token));

    const ObservationView refused = state.observe(false, DisplayScale, token);
    EXPECT_EQ(refused.notice, notice::text(notice::no_consent));
    // The consent is given again in this call and the element matches, so the refusal above must
    // have ended the session.
    EXPECT_FALSE(reads(DisplayScale, token));
    // The session checks come before the reading: with no session open, the counter must not move.
    const int reads_before = reader->reads;
    EXPECT_EQ(state.observe(true, SoundOutput, "").notice, notice::text(notice::session_ended));
    EXPECT_EQ(reader->reads, reads_before);
}

}  // namespace
}  // namespace zelvo::companions
