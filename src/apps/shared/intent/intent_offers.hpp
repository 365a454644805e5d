#pragma once
// The offers: where a source app turns what the interface names (handle identifiers of its
// selection, a received transfer, an editor export, a house maintenance link, an
// appointment, its data export, its chosen output folder) into the items of one kind,
// checks them against its own state and offers them on the bus.
//
// Each answers the OfferReply {offer, notice} or the user's text of the first failing step.
// Nothing is stored before the bus accepts the offer; a failed offer changes nothing in
// the source app (identifiers it resolved stay valid). The checks and the offer are not
// one atomic step: the app's data may change in between, and the bus checks only its own
// rules.
//
// An app whose port is not registered cannot offer: its offers answer the bus's
// cannot-propose text, except the link app's photo offer, which finds no received transfer
// (as when the link state is unavailable).
#include <expected>

#include "apps/shared/intent/intent.hpp"
#include "apps/shared/intent/intent_replies.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "apps/shared/intent/intent_views.hpp"
#include "core/json.hpp"
#include "core/message.hpp"

namespace zelvo::apps {

class HandleStore;

using OfferResult = std::expected<OfferReply, Message>;

// prepare_documents (1 to 24 files) or add_folder_to_plan (one folder) from the files
// app, named by identifiers of its current selection.
[[nodiscard]] OfferResult offer_files(IntentBus& bus, const HandleStore& handles, const OfferFilesRequest& request);
// treat_photo: the one file of a transfer the link app received in this run.
[[nodiscard]] OfferResult offer_photo(IntentBus& bus, const IntentApps& apps, const OfferPhotoRequest& request);
// deliver_copy or attach_photo: the file of a registered editor export, still in place.
[[nodiscard]] OfferResult offer_editor_copy(IntentBus& bus, const OfferEditorCopyRequest& request);
// review_output_folder: the media app's chosen output folder.
[[nodiscard]] OfferResult offer_output_folder(IntentBus& bus, const IntentApps& apps);
// maintenance_reminder: a reference to a maintenance task the house shares with the agenda.
[[nodiscard]] OfferResult offer_maintenance(IntentBus& bus, const IntentApps& apps,
                                            const OfferMaintenanceRequest& request);
// prepare_focus_session: a reference to an appointment of the agenda.
[[nodiscard]] OfferResult offer_focus_session(IntentBus& bus, const IntentApps& apps,
                                              const OfferFocusSessionRequest& request);
// include_data_export: a reference to the whole data export of the house, the agenda or
// focus, private collections left out. The export is read only to describe it.
[[nodiscard]] OfferResult offer_data_export(IntentBus& bus, const IntentApps& apps,
                                            const OfferDataExportRequest& request);

}  // namespace zelvo::apps
