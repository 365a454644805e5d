// Accepting an agenda proposal in the focus app through the intent bus: the appointment as a
// fake agenda holds it now becomes the preparation's origin, over the preparations' revision.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/focus/focus_preparations.hpp"
#include "apps/shared/intent/intent_acceptance.hpp"
#include "core/clock.hpp"
#include "focus_fixture.hpp"

namespace zelvo::apps::focus {
namespace {

// An appointment offered on the intent bus is accepted into a stored preparation, with this fake
// agenda answering for a single event. Acceptance takes the intent, the expected "preparations"
// revision and the preparation's id, then asks the agenda port for the appointment as it stands
// now. The result is checked both in the returned value and in the list read back from the store.
class OneAppointment final : public AgendaIntentPort {
public:
    std::expected<EventSummary, Message> event_summary(std::string_view id) override {
        if (id != "ev-7") return std::unexpected(Message::fixed("no such appointment"));
        return EventSummary{.id = "ev-7", .title = "Dentista", .time_text = "seg", .revision = 12};
    }
    std::expected<json::Value, Message> receive_links(ReceiveLinksRequest) override {
        return std::unexpected(Message::fixed("unused"));
    }
    std::expected<StoreSnapshot, Message> export_agenda_snapshot(bool) override {
        return std::unexpected(Message::fixed("unused"));
    }
};

TEST(FocusIntent, AcceptingAnAppointmentAttachesItsOrigin) {
    testing::FocusFixture fixture;
    fixture.store("preparations", {Preparation{.id = 4, .goal = "Consulta"}.to_stored()});
    IntentBus bus{std::make_shared<ManualClock>(10'000)};
    const IntentApps apps{.agenda = std::make_shared<OneAppointment>(), .focus = focus_intent_port(fixture.state)};
    // The offer carries event revision 3 while the agenda answers 12, so the origin checked below
    // shows which of the two was used.
    const RecordReference appointment{IntentParty::Agenda, "ev-7", 3, 1, "Dentista", "seg"};
    // Each attempt makes its own offer, so none depends on what an earlier refusal did to its
    // intent.
    const auto offer = [&] {
        return bus.offer(IntentParty::Agenda, IntentKind::PrepareFocusSession, {appointment})->intent_id;
    };

    EXPECT_EQ(testing::refusal(accept_in_focus(bus, apps, {offer(), 0, 4})),
              "These preparations changed in another tab. Reload before saving.");
    // Storing the preparation made revision 1, so only the id is wrong here.
    EXPECT_EQ(testing::refusal(accept_in_focus(bus, apps, {offer(), 1, 5})), "This preparation no longer exists.");
    const auto accepted = accept_in_focus(bus, apps, {offer(), 1, 4});
    ASSERT_TRUE(accepted);
    EXPECT_EQ((*accepted)["agendaOrigin"],
              json::Value::parse(R"({"eventId":"ev-7","eventRevision":12,"label":"Dentista"})"));
    const auto listed = list_preparations(*fixture.state);
    // Only the accepted call wrote: the two refusals left revision 1 in place.
    EXPECT_EQ(listed->revision, 2U);
    EXPECT_EQ(listed->preparations.at(0).agenda_origin->label, "Dentista");
}

}  // namespace
}  // namespace zelvo::apps::focus
