#pragma once
// The link app's managed state: its record store, the data root, the session registry over
// the shared session hub (open sessions with their devices and tokens, and the trusted
// list), the presentation control target with its generation, its plan store with the
// bindings of its save plans, the apps' work port with one ticket per open session, the
// receive destination, the transfers, the received payloads, the handoff tickets and the
// link clock.
//
// Every part has its own lock, and no operation holds two of them at once, with two
// exceptions: a session's ticket is ended through the work port while the tickets' lock is
// held, and a save plan is stored, checked or removed in the plan store while the bindings'
// lock is held. The hub's own lock is only taken inside its operations, never under a link
// lock. A poisoned lock is InternalState. Nothing here is stored but the record store's
// collections: a restart begins with no session, no target, no destination and no plan.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/link/link_error.hpp"
#include "apps/link/link_requests.hpp"
#include "apps/link/link_transfers.hpp"
#include "apps/link/link_views.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/record_store.hpp"
#include "apps/shared/transport/certificate.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "core/clock.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "platform/environment.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps {
class HandleStore;
struct PickedItems;
}  // namespace zelvo::apps

namespace zelvo::apps::link {

inline constexpr std::uint64_t max_link_sessions = 8;
// The most files one offer holds, and the chunk size an offer is sent in.
inline constexpr std::uint64_t max_offer_items = 512;
inline constexpr std::uint64_t offer_chunk_bytes = 256 * 1024;

// The address a phone on the local network would reach this computer at: the local end of a
// UDP socket connected towards a documentation address (connecting sends nothing), when it
// is a private, link-local or loopback IPv4 address; otherwise "127.0.0.1". Never empty.
[[nodiscard]] std::vector<std::string> local_link_addresses();
// Whether the probe takes an address: 10/8, 172.16/12, 192.168/16, 127/8 or 169.254/16.
[[nodiscard]] bool is_local_ipv4(const std::array<std::uint8_t, 4>& octets);

using AddressSource = std::function<std::vector<std::string>()>;

// The fingerprint in groups of four digits joined by one space.
[[nodiscard]] std::string readable_fingerprint(std::string_view fingerprint);

// A session as the link keeps it. The tokens are the paired devices' credentials: they are
// kept to revoke a device and are never shown.
struct OpenLinkSession {
    std::string session_id{};
    LinkScope scope = LinkScope::Transfer;
    std::uint64_t opened_ms = 0;
    std::string certificate_fingerprint{};
    std::map<std::string, std::string> device_tokens{};  // by device id
    std::map<std::string, PairedDevice> devices{};       // by device id
};

// What the state reads besides the hub and the port; tests give their own. The link clock
// times what lives in memory; the wall clock dates the records that outlive the process (a
// remembered device's firstSeenMs, a combination's recordedMs).
struct LinkSurroundings {
    std::shared_ptr<const Clock> clock = std::make_shared<MonotonicClock>();
    std::shared_ptr<const WallClock> wall_clock = std::make_shared<SystemWallClock>();
    AddressSource addresses = local_link_addresses;
    RandomSource* random = &system_random();
};

// Also the link's side of the intent bus: the files received in this run.
class LinkState final : public LinkIntentPort {
public:
    // Touches no file and cannot fail. The environment is what the folder dialog's path
    // check consults.
    LinkState(const std::filesystem::path& data_folder, std::shared_ptr<transport::SessionHub> hub,
              std::shared_ptr<app_work::AppWorkPort> work, std::shared_ptr<const platform::Environment> environment,
              LinkSurroundings surroundings = {});
    LinkState(const LinkState&) = delete;
    LinkState& operator=(const LinkState&) = delete;

    [[nodiscard]] const RecordStore& store() const { return store_; }
    [[nodiscard]] const std::filesystem::path& data_root() const { return data_root_; }
    [[nodiscard]] PlanStore& plan_store() { return plans_; }
    [[nodiscard]] const platform::Environment& environment() const { return *environment_; }
    [[nodiscard]] std::uint64_t now_ms() const { return clock_->now_ms(); }
    // Unix milliseconds.
    [[nodiscard]] std::uint64_t wall_now_ms() const { return wall_clock_->now_ms(); }
    [[nodiscard]] TransferRegistry& transfers() { return transfers_; }
    // The received files with their stored paths; empty when their lock is poisoned.
    [[nodiscard]] std::vector<apps::ReceivedFile> copy_received_files() override;

    // Sessions (link_sessions.cpp).

    // Drops the sessions the hub no longer holds open (it first closes those idle for more
    // than 30 minutes), with the payloads that came through them, and ends their tickets at
    // the same moment.
    [[nodiscard]] LinkResult<void> drop_closed_sessions();
    // TooMany with eight sessions open; a hub or port refusal is ConnectionFailed (a session
    // whose ticket could not begin stays open, and closes normally).
    [[nodiscard]] LinkResult<OpenedSession> open_session(LinkScope scope);
    // Any hub refusal is ConnectionFailed; a session the link no longer has is SessionClosed.
    // When the hub accepted the device but the link cannot keep it, the device's token is
    // revoked again, so no credential outlives the pairing that failed.
    [[nodiscard]] LinkResult<PairingResult> pair_device(std::string_view session_id, std::string_view code,
                                                        std::string_view display_name);
    // Ends the hub's session (ConnectionFailed when the hub no longer holds it open, and then
    // nothing else happens), forgets it with the payloads that came through it, clears the
    // control target and ends its ticket.
    [[nodiscard]] LinkResult<void> close_session(std::string_view session_id);
    // For the exit: drops the sessions the hub has closed, then closes every session that
    // still holds a ticket, in id order, each as close_session does; the texts of the closes
    // that failed.
    [[nodiscard]] std::vector<std::string> close_all_sessions();
    // The open sessions in id order, after dropping those the hub has closed.
    [[nodiscard]] LinkResult<std::vector<SessionView>> sessions();

    // The control target (link_state.cpp). Set and clear answer the new generation.
    [[nodiscard]] LinkResult<std::uint64_t> set_control_target(std::string name);
    [[nodiscard]] LinkResult<std::uint64_t> clear_control_target();
    // Never fails: a poisoned lock reads as no target.
    [[nodiscard]] ControlStatus control_status();
    // The status read afresh, with the four verbs' labels and the notice: what the three
    // control commands answer.
    [[nodiscard]] ControlView control_view();

    // The receive destination (link_state.cpp): NoDestination while none is chosen.
    [[nodiscard]] LinkResult<std::filesystem::path> destination();
    // Keeps `folder` when it is an existing directory (NoDestination otherwise).
    [[nodiscard]] LinkResult<void> set_destination(const std::filesystem::path& folder);

    // Trusted devices and coverage (link_trusted.cpp).

    // Marks the device remembered by the name it paired under, in every open session that
    // holds it, and stores the list; a name already remembered answers its own entry.
    // DeviceGone when no open session holds the device; TooMany past 32 names.
    [[nodiscard]] LinkResult<TrustedDevice> remember_device(std::string_view device_id);
    // Removes every entry of that record id and stores the list; DeviceGone when none.
    [[nodiscard]] LinkResult<void> forget_device(std::string_view record_id);
    // Replaces the list with the stored one (records that do not read are left out).
    [[nodiscard]] LinkResult<void> reload_trusted_devices();
    // A copy of the list; empty when its lock is poisoned.
    [[nodiscard]] std::vector<TrustedDevice> trusted_devices();
    // Abandons the device's inbound transfers, then takes its token from the hub and the
    // device out of every open session; DeviceGone when no session holds a token for it
    // (its transfers are abandoned all the same).
    [[nodiscard]] LinkResult<void> revoke_device(std::string_view device_id);
    // Appends the combination to `coverage` and answers the whole report read afresh.
    [[nodiscard]] LinkResult<CoverageReport> record_combination(const RecordCombinationRequest& combination);
    [[nodiscard]] LinkResult<CoverageReport> coverage();
    // The trusted list reloaded, then the sessions, transfers, payloads, control target and
    // whether a destination is chosen.
    [[nodiscard]] LinkResult<LinkOverview> overview();

    // Offers (link_offers.cpp).

    // Link file handles for the files picked in the dialog, their parent folders being the
    // allowed roots, in the link's current handle generation.
    [[nodiscard]] LinkResult<PickedItems> adopt_picked_files(HandleStore& handles,
                                                             std::vector<std::filesystem::path> files);
    // Reads every picked file (its size and digest) for one device of an open "transfer"
    // session and keeps the offer. Nothing is sent.
    [[nodiscard]] LinkResult<OfferAnswer> offer_files(HandleStore& handles, const OfferRequest& request);

    // Saving received files and payloads (link_saves.cpp). A save plan is a plan of the
    // link's plan store, bound to its revision and to what it saves; it stays until it is
    // discarded, so confirming it again skips what the first run wrote.

    // The staging folder of every save: apps/link/inbound under the data folder.
    [[nodiscard]] std::filesystem::path inbound_folder() const;
    // One item per received file of these ids, into the receive destination under a free
    // safe name; TransferGone when none of them is received.
    [[nodiscard]] LinkResult<SavePlan> plan_save(const std::vector<std::uint64_t>& transfer_ids);
    // Runs the plan; the files it wrote leave the received list.
    [[nodiscard]] LinkResult<PlanRunReport> confirm_save(std::uint64_t plan_id, std::uint64_t revision);
    // Removes the plan and its binding; the plan store's text when it no longer held it.
    [[nodiscard]] LinkResult<void> discard_save_plan(std::uint64_t plan_id);

    // Received payloads and handoffs (link_payloads.cpp).

    // A copy of the received payloads in arrival order, after dropping the sessions the hub
    // has closed; empty when their lock is poisoned.
    [[nodiscard]] std::vector<ReceivedPayload> payload_snapshot();
    // Copy and open are refused with their fixed texts; save marks the payload.
    [[nodiscard]] LinkResult<void> payload_action(std::uint64_t payload_id, PayloadAction action);
    [[nodiscard]] LinkResult<void> forget_payload(std::uint64_t payload_id);
    // A one-item plan writing the payload's content as a file of that name.
    [[nodiscard]] LinkResult<SavePlan> plan_save_payload(std::uint64_t payload_id, std::string_view file_name);
    [[nodiscard]] LinkResult<PlanRunReport> confirm_save_payload(std::uint64_t plan_id, std::uint64_t revision);
    // Records the wish to pass a received file on; nothing is delivered.
    [[nodiscard]] LinkResult<HandoffTicket> forward_photo(std::uint64_t transfer_id, LinkHandoffTarget target);
    // The tickets in creation order; empty when their lock is poisoned.
    [[nodiscard]] std::vector<HandoffTicket> handoff_snapshot();

    // Test hooks: the remembered devices pairing compares names with; poison every lock.
    void set_trusted_for_test(std::vector<transport::StoredTrustedDevice> devices);
    void poison_for_test();

private:
    using Sessions = std::map<std::string, OpenLinkSession, std::less<>>;
    using Tickets = std::map<std::string, app_work::WorkTicketGuard, std::less<>>;

    [[nodiscard]] LinkResult<void> keep_ticket(const std::string& session_id);
    [[nodiscard]] LinkResult<void> end_ticket(std::string_view session_id);
    // Removes the payloads that came through these sessions.
    [[nodiscard]] LinkResult<void> forget_payloads_of(const std::vector<std::string>& session_ids);
    [[nodiscard]] LinkResult<bool> remembered(std::string_view display_name);
    [[nodiscard]] LinkResult<std::string> display_name_of(std::string_view device_id);
    [[nodiscard]] LinkResult<std::pair<transport::StoredTrustedDevice, bool>> remember_name(
        const std::string& display_name, std::uint64_t now);
    [[nodiscard]] LinkResult<void> mark_remembered(std::string_view device_id);
    [[nodiscard]] LinkResult<void> load_trusted_once();
    [[nodiscard]] LinkResult<void> write_trusted_back();
    [[nodiscard]] LinkResult<PairedDevice> add_device(std::string_view session_id, const std::string& token,
                                                      const std::string& display_name, std::uint64_t now);
    [[nodiscard]] LinkResult<LinkScope> scope_of(std::string_view session_id);

    // What a save plan saves.
    enum class SaveKind : std::uint8_t { ReceivedFiles = 0, Payload = 1 };
    struct SaveBinding {
        std::uint64_t revision = 0;
        SaveKind kind = SaveKind::ReceivedFiles;
    };
    // Stores the items as a new plan of the link and binds it.
    [[nodiscard]] LinkResult<SavePlan> record_save_plan(SaveKind kind, std::vector<PlanItem> items);
    // The confirmation to run, when the plan is bound with this revision and kind and the
    // plan store still holds it so.
    [[nodiscard]] LinkResult<PlanConfirmation> check_save_plan(std::uint64_t plan_id, std::uint64_t revision,
                                                               SaveKind kind);
    [[nodiscard]] LinkResult<PlanRunReport> run_save_plan(const PlanConfirmation& confirmation, PlanExecutor& step);

    RecordStore store_;
    std::filesystem::path data_root_;
    std::shared_ptr<transport::SessionHub> hub_;
    std::shared_ptr<app_work::AppWorkPort> work_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<const WallClock> wall_clock_;
    AddressSource addresses_;
    RandomSource* random_;
    std::shared_ptr<const platform::Environment> environment_;
    PlanStore plans_;
    Poisonable<Sessions> sessions_;
    Poisonable<std::vector<transport::StoredTrustedDevice>> trusted_;
    // Whether `trusted` has been read into the list since start-up: remember and forget
    // read it first, so a write-back never replaces stored devices with an unread list.
    std::atomic<bool> trusted_loaded_{false};
    Poisonable<std::optional<std::string>> control_target_;
    std::atomic<std::uint64_t> control_generation_{1};
    Poisonable<std::optional<std::filesystem::path>> destination_;
    Poisonable<Tickets> tickets_;
    TransferRegistry transfers_;
    Poisonable<std::map<std::uint64_t, SaveBinding>> save_bindings_;
    Poisonable<std::vector<ReceivedPayload>> payloads_;
    Poisonable<std::vector<HandoffTicket>> handoffs_;

    friend struct TransferRegistryTestFace;
};

}  // namespace zelvo::apps::link
