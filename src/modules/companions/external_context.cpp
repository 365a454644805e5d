/*
 * Offers windows to choose from, opens a reading session on the chosen one, and names the control
 * in it that a guide is about. offer_windows replaces the state with fresh candidate ids,
 * choose_window trades one of them for a session token, and observe accepts that token until
 * session_holds refuses it. These three share one locked Fields value, and each empties it when
 * consent is missing. The matching functions keep no state: control_spec picks the tables,
 * identify_control reads the window, and matches_control_spec judges an element.
 */
#include "modules/companions/external_context.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/message.hpp"
#include "core/overloaded.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "platform/control_reader.hpp"

namespace zelvo::companions {
namespace {

constexpr std::string_view display_types[] = {"ComboBox"};
// Compared with the start of the raw automation id, case included, so
// "SystemSettings_Display_ScaleFactor2" would match as well.
constexpr std::string_view display_prefixes[] = {"SystemSettings_Display_Scaling_ItemSizeOverride_ComboBox",
                                                 "SystemSettings_Display_Scaling_ItemSizeOverride",
                                                 "SystemSettings_Display_ScaleFactor"};
// Names are compared after fold_for_matching, so entries must already be lower case and without
// these accents; an entry "Escala" could not match.
constexpr std::string_view display_names[] = {"escala", "scale"};
constexpr std::string_view sound_types[] = {"List", "ComboBox"};
constexpr std::string_view sound_prefixes[] = {"SystemSettings_Audio_OutputCollection_ItemsControl",
                                               "SystemSettings_Audio_OutputCollection",
                                               "SystemSettings_Audio_Output_DeviceSelection"};
constexpr std::string_view sound_names[] = {"dispositivo de saida", "output device"};

// A ControlSpec holds only spans, so the arrays have to outlive it. At namespace scope they do,
// and the references from control_spec stay valid for the whole run.
constexpr ControlSpec display_spec{display_types, display_prefixes, display_names};
constexpr ControlSpec sound_spec{sound_types, sound_prefixes, sound_names};

// The names must be spelled as in the specs and as control_type_name in the reader writes them. If
// the two sides differ, a type is asked for but its elements fail the ControlType comparison.
constexpr std::pair<std::string_view, std::int32_t> type_ids[] = {
    {"ComboBox", platform::combo_box_type}, {"List", platform::list_type}, {"Slider", platform::slider_type}};

// The reader delivers at most this many elements; matching looks at no more.
constexpr std::size_t element_limit = 512;

// The plain letter for the second byte of a two-byte Latin-1 lower-case letter (lead 0xC3),
// or 0 for one that stays.
constexpr char plain_letter(unsigned char second) {
    // The range ends before 0xA5, so "å" stays as it is; "ñ" (0xB1) and "ø" (0xB8) fall between
    // the later ranges and stay too.
    if (second >= 0xA0 && second <= 0xA4) return 'a';
    if (second == 0xA7) return 'c';
    if (second >= 0xA8 && second <= 0xAB) return 'e';
    if (second >= 0xAC && second <= 0xAF) return 'i';
    if (second >= 0xB2 && second <= 0xB6) return 'o';
    if (second >= 0xB9 && second <= 0xBC) return 'u';
    return 0;
}

// Works on UTF-8 bytes: "saída" is six bytes, its "í" being 0xC3 0xAD, and comes out as the five
// bytes "saida". An accent written as a separate combining character is not touched.
std::string plain_accents(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length check keeps a lead byte at the very end from reading past the text; that byte
        // is then copied unchanged.
        const char plain =
            text[i] == '\xC3' && i + 1 < text.size() ? plain_letter(static_cast<unsigned char>(text[i + 1])) : 0;
        if (plain != 0) {
            out += plain;
            // The second byte belongs to the letter just replaced and must not be copied on its
            // own.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The view points into the element, so it must not outlive it. A missing property and one that is
// not text both come back as empty text.
std::string_view text_property(const Element& element, std::string_view name) {
    const auto found = element.find(name);
    if (found == element.end()) return {};
    const auto* text = std::get_if<std::string>(&found->second);
    return text != nullptr ? std::string_view(*text) : std::string_view();
}

bool one_of(std::string_view value, std::span<const std::string_view> accepted) {
    return std::ranges::find(accepted, value) != accepted.end();
}

// The kinds and field names have to agree with the literal in json_typescript for ObservationView,
// which is separate text and does not follow a change made here.
json::Value property_json(const PropertyValue& value) {
    return std::visit(Overloaded{
                          [](const std::string& text) {
                              return json::Value{{"kind", "text"}, {"text", text}};
                          },
                          [](bool flag) {
                              return json::Value{{"kind", "flag"}, {"flag", flag}};
                          },
                          [](const ElementRect& rect) {
                              return json::Value{{"kind", "rect"},
                                                 {"x", rect.left},
                                                 {"y", rect.top},
                                                 {"width", rect.width},
                                                 {"height", rect.height}};
                          },
                      },
                      value);
}

json::Value outcome_json(const std::optional<IdentifiedControl>& identified) {
    if (!identified) return json::Value{{"kind", "notIdentified"}};
    json::Value properties = json::Value::array();
    for (const auto& [name, value] : identified->properties)
        properties.push_back(json::Value{{"name", name}, {"value", property_json(value)}});
    // The name of the control, not of the guide: sound output is "soundOutputDevice" here but
    // "soundOutput" in the JSON names of ExternalDestination.
    const std::string_view control =
        identified->guide == ExternalDestination::DisplayScale ? "displayScale" : "soundOutputDevice";
    return json::Value{{"kind", "identified"},
                       {"control", json::Value{{"control", control}, {"properties", std::move(properties)}}}};
}

}  // namespace

// Every value but DisplayScale gets the sound spec, so a further destination needs a branch of its
// own here and in outcome_json.
const ControlSpec& control_spec(ExternalDestination guide) {
    return guide == ExternalDestination::DisplayScale ? display_spec : sound_spec;
}

std::vector<std::int32_t> control_type_ids(const ControlSpec& spec) {
    std::vector<std::int32_t> ids;
    // The order of the spec decides, not that of type_ids: sound output yields the list id and
    // then the combo box id.
    for (const std::string_view type : spec.control_types)
        for (const auto& [name, id] : type_ids)
            if (name == type) ids.push_back(id);
    return ids;
}

// Lower case has to come before plain_accents, which knows only the lower-case letters: " SAÍDA "
// becomes " saída ", then " saida ", and is trimmed to "saida".
std::string fold_for_matching(std::string_view text) {
    const std::string folded = plain_accents(unicode_lower(remove_control_characters(text)));
    return std::string(trim_unicode_whitespace(folded));
}

// The control type must match in any case; after that either the automation id or the name is
// enough.
bool matches_control_spec(const Element& element, const ControlSpec& spec) {
    if (!one_of(text_property(element, "ControlType"), spec.control_types)) return false;
    const std::string_view automation_id = text_property(element, "AutomationId");
    if (!automation_id.empty() && std::ranges::any_of(spec.automation_id_prefixes, [&](std::string_view prefix) {
            return automation_id.starts_with(prefix);
        }))
        return true;
    // Reached only when the id did not decide. The whole folded name must be equal: "Escala"
    // matches, "Escala 125%" does not.
    const std::string name = fold_for_matching(text_property(element, "Name"));
    return !name.empty() && one_of(name, spec.folded_names);
}

std::optional<IdentifiedControl> identify_control(ExternalReader& reader, WindowHandle window,
                                                  ExternalDestination guide) {
    const ControlSpec& spec = control_spec(guide);
    const auto elements = reader.read_elements(window, spec);
    if (!elements) return std::nullopt;
    // first() may not ask for more than there is, hence the minimum: 40 elements give 40, 600 give
    // 512.
    const auto considered = std::span(*elements).first(std::min(elements->size(), element_limit));
    const auto match =
        std::ranges::find_if(considered, [&](const Element& element) { return matches_control_spec(element, spec); });
    if (match == considered.end()) return std::nullopt;
    // Copies the element, because the vector it lies in ends with this function.
    return IdentifiedControl{guide, *match};
}

json::Value json_write(json::For<ObservationView>, const ObservationView& view) {
    return json::Value{{"outcome", outcome_json(view.identified)},
                       {"notice", view.notice ? json::Value(*view.notice) : json::Value(nullptr)},
                       {"fallbackGuide",
                        view.fallback_guide ? json::Value(json::name_of(*view.fallback_guide)) : json::Value(nullptr)}};
}

ExternalContextView refused_without_consent() { return {.notice = notice::text(notice::no_consent)}; }

ExternalContextView session_ended_view(bool consent) {
    return {.consent = consent, .notice = notice::text(notice::session_ended)};
}

// ---- ExternalContextState ----------------------------------------------------------------

ExternalContextState::ExternalContextState(std::shared_ptr<platform::WindowGate> gate,
                                           std::shared_ptr<ExternalReader> reader, std::shared_ptr<const Clock> clock,
                                           RandomSource& random)
    : gate_(std::move(gate)), reader_(std::move(reader)), clock_(std::move(clock)), random_(random) {}

// The lock is held for as long as the caller keeps the returned guard.
std::expected<Poisonable<ExternalContextState::Fields>::Guard, std::string> ExternalContextState::lock() {
    auto guard = fields_.lock();
    if (!guard) return std::unexpected(render(Message::key("backend.companions.main.readingSessionDidNot")));
    return std::move(*guard);
}

void ExternalContextState::clear() {
    if (auto guard = fields_.lock()) **guard = Fields{};
}

std::expected<std::string, std::string> ExternalContextState::new_context_token() {
    auto token = random_hex(16, random_);
    if (!token) return std::unexpected(render(Message::key("backend.companions.main.readingSessionDidNot")));
    return std::move(*token);
}

std::expected<ExternalContextView, std::string> ExternalContextState::offer_windows(bool consent,
                                                                                    ExternalDestination guide) {
    // Comes before the consent check, so every new offer ends a running session. If an id or the
    // lock fails later, the state stays empty.
    clear();
    if (!consent) return refused_without_consent();
    std::vector<CandidateWindow> listed = list_candidate_windows(*gate_);
    std::vector<OfferedWindow> offered;
    ExternalContextView view{.consent = true, .guide = guide};
    for (CandidateWindow& window : listed) {
        std::string id = TRY(new_context_token());
        // The id and caption are copied for the answer before the next line moves both away.
        view.candidates.push_back({id, window.caption});
        offered.push_back({std::move(id), std::move(window)});
    }
    if (view.candidates.empty()) view.notice = notice::text(notice::no_window);
    auto guard = TRY(lock());
    guard->offered = std::move(offered);
    return view;
}

std::expected<ExternalContextView, std::string> ExternalContextState::choose_window(bool consent,
                                                                                    ExternalDestination guide,
                                                                                    std::string_view candidate) {
    if (!consent) {
        clear();
        return refused_without_consent();
    }
    const std::uint32_t login_session = gate_->current_session_id();
    auto guard = TRY(lock());
    Fields& fields = *guard;
    const auto found = std::ranges::find(fields.offered, candidate, &OfferedWindow::candidate_id);
    std::optional<CandidateWindow> chosen;
    // Moved out before the list is cleared, since found points into it. An offer serves one
    // choice: an unknown id uses it up as well.
    if (found != fields.offered.end()) chosen = std::move(found->window);
    fields.offered.clear();
    ExternalContextView view{.consent = true, .guide = guide};
    // The test for an empty choice must stand first, as the rest dereferences it. An unknown id
    // and a window that no longer qualifies get the same notice.
    if (!chosen || !revalidate_chosen_window(*gate_, chosen->window, chosen->process_id)) {
        view.notice = notice::text(notice::not_identified);
        return view;
    }
    // Made before the session is stored, so a failure here opens no session.
    std::string token = TRY(new_context_token());
    view.token = token;
    view.window_caption = chosen->caption;
    fields.session = ReadingSession{std::move(token), std::move(*chosen), clock_->now_ms(), login_session, guide};
    return view;
}

bool ExternalContextState::session_holds(const ReadingSession& session, ExternalDestination guide,
                                         std::string_view token, std::uint32_t login_session) const {
    if (token != session.token || login_session != session.login_session || guide != session.guide) return false;
    const std::uint64_t now = clock_->now_ms();
    // A clock that went back ends the session too. Started at 1,000,000, it holds at 1,600,000 and
    // is over at 1,600,001.
    if (now < session.started_ms || now - session.started_ms > session_lifetime_ms) return false;
    // The gate is asked again at each observation, because the window may have changed since it
    // was chosen.
    return revalidate_chosen_window(*gate_, session.window.window, session.window.process_id);
}

ObservationView ExternalContextState::observe(bool consent, ExternalDestination guide, std::string_view token) {
    if (!consent) {
        clear();
        return {.notice = notice::text(notice::no_consent), .fallback_guide = guide};
    }
    const ObservationView ended{.notice = notice::text(notice::session_ended), .fallback_guide = guide};
    const std::uint32_t login_session = gate_->current_session_id();
    // Carries the handle out of the locked block, as the fields may not be touched after it.
    WindowHandle window = 0;
    {
        auto guard = fields_.lock();
        if (!guard || !(*guard)->session) return ended;
        Fields& fields = **guard;
        if (!session_holds(*fields.session, guide, token, login_session)) {
            // Emptied through the guard already held, since clear() would take the lock again. A
            // single call with a wrong token or guide therefore ends the session.
            fields = Fields{};
            return ended;
        }
        window = fields.session->window.window;
    }
    // Read outside the lock: the reader may take its whole wait.
    auto identified = identify_control(*reader_, window, guide);
    if (identified) return {.identified = std::move(identified)};
    // A failed reading or a missing control leaves the session open, so the same token can be
    // tried again.
    return {.notice = notice::text(notice::not_identified), .fallback_guide = guide};
}

}  // namespace zelvo::companions
