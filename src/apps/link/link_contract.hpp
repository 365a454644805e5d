/*
 * Ties each link command's public name to its request record and its answer type in one
 * compile-time entry, then gathers the entries into a single tuple. The handlers in
 * link_commands.cpp are bound through these same entries, so the name and types are written once.
 * A change to an entry therefore reaches both the registration and the tuple.
 */
#pragma once
// The link commands' arguments and answers, as the interface's contract is written from them
// (hub/command_contract.hpp) and their handlers are bound to them: each takes its record
// under `request`.
#include <cstddef>
#include <tuple>
#include <vector>

#include "apps/link/link_requests.hpp"
#include "apps/link/link_views.hpp"
#include "apps/shared/plans.hpp"
#include "hub/command_contract.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::link {

namespace contract {
using hub::command;
using hub::InRequest;
// The first type is the record read from the call, the second the answer on success. The string is
// the name callers use, so changing it breaks them, while renaming the constant affects just the
// C++ code.
inline constexpr auto open_session = command<InRequest<OpenSessionRequest>, OpenedSession>("zelvo_link_open_session");
inline constexpr auto pair_device = command<InRequest<PairRequest>, PairingResult>("zelvo_link_pair_device");
// `std::nullptr_t` as the answer type means that success carries no data; a caller learns only
// whether the command worked.
inline constexpr auto close_session = command<InRequest<SessionRequest>, std::nullptr_t>("zelvo_link_close_session");
// A command without arguments still names a request record, the empty one, so every entry has the
// same shape and handlers always receive a request parameter.
inline constexpr auto sessions = command<InRequest<EmptyRequest>, std::vector<SessionView>>("zelvo_link_sessions");
// Setting, clearing and asking for the control target share one answer type, so an interface can
// refresh its display from the reply to a change without a second call.
inline constexpr auto set_control_target =
    command<InRequest<ControlTargetRequest>, ControlView>("zelvo_link_set_control_target");
inline constexpr auto clear_control_target =
    command<InRequest<EmptyRequest>, ControlView>("zelvo_link_clear_control_target");
inline constexpr auto control_status = command<InRequest<EmptyRequest>, ControlView>("zelvo_link_control_status");
inline constexpr auto destination = command<InRequest<EmptyRequest>, DestinationView>("zelvo_link_destination");
// Answers the same view as `destination`, so one piece of interface code can show both. Here a
// missing choice is an error, whereas `destination` answers a default view.
inline constexpr auto choose_destination =
    command<InRequest<EmptyRequest>, DestinationView>("zelvo_link_choose_destination");
inline constexpr auto remember_device = command<InRequest<DeviceRequest>, TrustedDevice>("zelvo_link_remember_device");
// Has its own request record because it names a stored record, while remembering and revoking name
// a device.
inline constexpr auto forget_device =
    command<InRequest<ForgetDeviceRequest>, std::nullptr_t>("zelvo_link_forget_device");
inline constexpr auto trusted_devices =
    command<InRequest<EmptyRequest>, std::vector<TrustedDevice>>("zelvo_link_trusted_devices");
inline constexpr auto revoke_device = command<InRequest<DeviceRequest>, std::nullptr_t>("zelvo_link_revoke_device");
// Answers the whole coverage report and not just the recorded combination, the same type that
// `coverage` gives.
inline constexpr auto record_combination =
    command<InRequest<RecordCombinationRequest>, CoverageReport>("zelvo_link_record_combination");
inline constexpr auto coverage = command<InRequest<EmptyRequest>, CoverageReport>("zelvo_link_coverage");
// Its answer is produced from files adopted into the handle store, and `offer_files` is given that
// same store. Picking therefore comes before offering.
inline constexpr auto pick_files = command<InRequest<EmptyRequest>, PickedItems>("zelvo_link_pick_files");
inline constexpr auto offer_files = command<InRequest<OfferRequest>, OfferAnswer>("zelvo_link_offer_files");
inline constexpr auto offer_state = command<InRequest<OfferIdRequest>, TransferOffer>("zelvo_link_offer_state");
// Answers the offer itself, as `offer_state` does, so the caller gets the offer's data back from
// the cancellation.
inline constexpr auto cancel_offer = command<InRequest<OfferIdRequest>, TransferOffer>("zelvo_link_cancel_offer");
inline constexpr auto transfer_status = command<InRequest<EmptyRequest>, TransferStatus>("zelvo_link_transfer_status");
// The request carries a transfer id and a digest of the source, and both go into the lookup of the
// resume point. The answer repeats the id next to the index to continue from.
inline constexpr auto resume_transfer = command<InRequest<ResumeRequest>, ResumePoint>("zelvo_link_resume_transfer");
inline constexpr auto abandon_transfer =
    command<InRequest<TransferRequest>, std::nullptr_t>("zelvo_link_abandon_transfer");
// The plan answered here is what a caller shows before anything is confirmed; its id and revision
// go back in `confirm_save`, or its id alone in `discard_save`.
inline constexpr auto plan_save = command<InRequest<SaveRequest>, SavePlan>("zelvo_link_plan_save");
inline constexpr auto confirm_save = command<InRequest<ConfirmSaveRequest>, PlanRunReport>("zelvo_link_confirm_save");
inline constexpr auto discard_save = command<InRequest<PlanIdRequest>, std::nullptr_t>("zelvo_link_discard_save");
inline constexpr auto payloads = command<InRequest<EmptyRequest>, std::vector<ReceivedPayload>>("zelvo_link_payloads");
inline constexpr auto payload_action =
    command<InRequest<PayloadActionRequest>, std::nullptr_t>("zelvo_link_payload_action");
// Plans for one received payload under a file name from the request, whereas `plan_save` takes a
// list of transfer ids. Both answer a `SavePlan`, so the caller has to remember which of the two
// confirm commands belongs to it.
inline constexpr auto plan_save_payload =
    command<InRequest<SavePayloadRequest>, SavePlan>("zelvo_link_plan_save_payload");
inline constexpr auto confirm_save_payload =
    command<InRequest<ConfirmSaveRequest>, PlanRunReport>("zelvo_link_confirm_save_payload");
inline constexpr auto forget_payload =
    command<InRequest<PayloadIdRequest>, std::nullptr_t>("zelvo_link_forget_payload");
// Takes a transfer id and a target, not a payload id, although its handler is registered among the
// payload commands.
inline constexpr auto forward_photo = command<InRequest<ForwardRequest>, HandoffTicket>("zelvo_link_forward_photo");
inline constexpr auto handoffs = command<InRequest<EmptyRequest>, std::vector<HandoffTicket>>("zelvo_link_handoffs");
inline constexpr auto overview = command<InRequest<EmptyRequest>, LinkOverview>("zelvo_link_overview");
}  // namespace contract

// The list is kept by hand. An entry declared above but left out here can still be bound to a
// handler and compiles without complaint, yet it is absent from the contract, so add each new
// command in both places. The tuple holds copies of the entries, and its type is deduced from
// them, since entries with different requests or answers need not share a type.
inline constexpr auto link_contract = std::tuple{contract::open_session,
                                                 contract::pair_device,
                                                 contract::close_session,
                                                 contract::sessions,
                                                 contract::set_control_target,
                                                 contract::clear_control_target,
                                                 contract::control_status,
                                                 contract::destination,
                                                 contract::choose_destination,
                                                 contract::remember_device,
                                                 contract::forget_device,
                                                 contract::trusted_devices,
                                                 contract::revoke_device,
                                                 contract::record_combination,
                                                 contract::coverage,
                                                 contract::pick_files,
                                                 contract::offer_files,
                                                 contract::offer_state,
                                                 contract::cancel_offer,
                                                 contract::transfer_status,
                                                 contract::resume_transfer,
                                                 contract::abandon_transfer,
                                                 contract::plan_save,
                                                 contract::confirm_save,
                                                 contract::discard_save,
                                                 contract::payloads,
                                                 contract::payload_action,
                                                 contract::plan_save_payload,
                                                 contract::confirm_save_payload,
                                                 contract::forget_payload,
                                                 contract::forward_photo,
                                                 contract::handoffs,
                                                 contract::overview};

}  // namespace zelvo::apps::link
