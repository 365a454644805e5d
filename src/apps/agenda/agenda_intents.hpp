#pragma once
// The agenda's side of the intents: an appointment's summary for the focus app's offers and
// acceptances, the house's maintenance links, and the store snapshot for the data export,
// each answering an agenda failure as its text.
#include <memory>
#include <string_view>

#include "apps/agenda/agenda_state.hpp"
#include "apps/shared/intent/intent_targets.hpp"

namespace zelvo::apps::agenda {

class AgendaIntents final : public AgendaIntentPort {
public:
    explicit AgendaIntents(std::shared_ptr<AgendaState> state) : state_(std::move(state)) {}

    std::expected<EventSummary, Message> event_summary(std::string_view event_id) override;
    // Answers the receipt as the command does: {added, updated, duplicates, snapshot}.
    std::expected<json::Value, Message> receive_links(ReceiveLinksRequest request) override;
    std::expected<StoreSnapshot, Message> export_agenda_snapshot(bool leave_private_out) override;

private:
    std::shared_ptr<AgendaState> state_;
};

}  // namespace zelvo::apps::agenda
