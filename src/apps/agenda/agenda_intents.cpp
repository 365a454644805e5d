/*
 * Forwards each intent to the shared AgendaState and turns a failure into the error's Message
 * through in_message, so that callers see no AgendaError; receive_links also converts the receipt
 * to JSON, and the snapshot's exclude_private is the caller's leave_private_out.
 */
#include "apps/agenda/agenda_intents.hpp"

#include "apps/agenda/agenda_answers.hpp"
#include "core/result.hpp"

namespace zelvo::apps::agenda {
namespace {

Message in_message(const AgendaError& error) { return error.message(); }

}  // namespace

std::expected<EventSummary, Message> AgendaIntents::event_summary(std::string_view event_id) {
    return TRY_MAP(state_->event_summary(event_id), in_message);
}

std::expected<json::Value, Message> AgendaIntents::receive_links(ReceiveLinksRequest request) {
    return answer_value(TRY_MAP(state_->receive_links(request), in_message));
}

std::expected<StoreSnapshot, Message> AgendaIntents::export_agenda_snapshot(bool leave_private_out) {
    return TRY_MAP(state_->export_snapshot(SnapshotRequest{.exclude_private = leave_private_out}), in_message);
}

}  // namespace zelvo::apps::agenda
