#pragma once
// The device-lease coordinator decides, in one place and atomically, which module may use
// which shared resource: cameras, microphones, audio outputs, a GPU budget of 100 units per
// GPU endpoint, the virtual camera, system diagnostics and disk volumes. A request is granted
// whole or not at all, never queued and never waited on: a conflict is refused at once with an
// error that names the holder. Every refusal leaves the state exactly as it was (same grants,
// same revision). A poisoned state lock answers `Poisoned` for the rest of the process.
//
// Owners and keys are built through their checked constructors; the kind-level operations
// lease a whole kind on the fixed endpoint "zelvo:legacy-default", which conflicts with every
// named device or volume of the same kind as if both named one resource.
//
// All texts here are fixed English texts; modules that show them wrap them in their own keys.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/message.hpp"
#include "core/poisonable.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
}  // namespace zelvo::hub

namespace zelvo::device_leases {

enum class ResourceKind : std::uint8_t {
    Camera,
    Microphone,
    AudioOutput,
    Gpu,
    VirtualCamera,
    SystemDiagnostics,
    StorageIo
};
inline constexpr std::array<ResourceKind, 7> all_resource_kinds = {
    ResourceKind::Camera,        ResourceKind::Microphone,        ResourceKind::AudioOutput, ResourceKind::Gpu,
    ResourceKind::VirtualCamera, ResourceKind::SystemDiagnostics, ResourceKind::StorageIo,
};

enum class LeaseMode : std::uint8_t { ExclusiveProducer, SharedConsumer, SharedRead, ExclusiveWrite, Budget };
inline constexpr std::array<LeaseMode, 5> all_lease_modes = {
    LeaseMode::ExclusiveProducer, LeaseMode::SharedConsumer, LeaseMode::SharedRead,
    LeaseMode::ExclusiveWrite,    LeaseMode::Budget,
};

// Text forms used in every message: "camera", "exclusive_producer", ...
[[nodiscard]] std::string_view to_string(ResourceKind kind);
[[nodiscard]] std::string_view to_string(LeaseMode mode);
// Names for diagnostic forms: "Camera", "ExclusiveProducer", ...
[[nodiscard]] std::string_view debug_name(ResourceKind kind);
[[nodiscard]] std::string_view debug_name(LeaseMode mode);

inline constexpr std::uint32_t gpu_budget_limit = 100;
inline constexpr std::size_t lease_owner_field_limit = 128;
inline constexpr std::size_t endpoint_id_limit = 1024;
inline constexpr std::string_view kind_level_endpoint = "zelvo:legacy-default";

enum class LeaseOwnerError {
    NamespaceEmpty,
    NamespaceSegments,    // fewer than two segments, or an empty one
    NamespaceCharacters,  // a segment is not [a-z0-9][a-z0-9-]*
    InstanceEmpty,
    InstanceCharacters,  // not [a-z0-9][a-z0-9._-]*
    NamespaceTooLong,    // over lease_owner_field_limit bytes
    InstanceTooLong,
    NotOwnerForm,  // a written owner without the namespace/instance form
};
[[nodiscard]] std::string text(LeaseOwnerError error);
[[nodiscard]] Message message(LeaseOwnerError error);

enum class ResourceKeyError {
    EndpointEmpty,
    EndpointWhitespace,  // Unicode white space at the start or the end
    EndpointControl,     // U+0000-U+001F or U+007F-U+009F inside
    EndpointTooLong,     // over endpoint_id_limit bytes
    VirtualCameraNotClsid,
};
[[nodiscard]] std::string text(ResourceKeyError error);
[[nodiscard]] Message message(ResourceKeyError error);

// A GPU budget claim outside 1 to gpu_budget_limit units.
struct GpuBudgetError {
    std::uint32_t units;
    [[nodiscard]] std::string text() const;
    [[nodiscard]] Message message() const { return Message::fixed(text()); }
    friend bool operator==(const GpuBudgetError&, const GpuBudgetError&) = default;
};

// Who holds a lease: namespace and instance, written "namespace/instance". Ordered by
// namespace, then instance, byte by byte.
class LeaseOwner {
public:
    [[nodiscard]] static std::expected<LeaseOwner, LeaseOwnerError> create(std::string name_space,
                                                                           std::string instance);
    [[nodiscard]] const std::string& name_space() const { return namespace_; }
    [[nodiscard]] const std::string& instance() const { return instance_; }
    [[nodiscard]] std::string text() const { return namespace_ + "/" + instance_; }
    friend bool operator==(const LeaseOwner&, const LeaseOwner&) = default;
    friend auto operator<=>(const LeaseOwner&, const LeaseOwner&) = default;

private:
    LeaseOwner(std::string name_space, std::string instance)
        : namespace_(std::move(name_space)), instance_(std::move(instance)) {}
    std::string namespace_;
    std::string instance_;
};

// A resource as the caller names it, written "kind@endpoint". Ordered by kind, then endpoint
// id byte by byte. The endpoint keeps its letter case: "A" and "a" are different keys.
class ResourceKey {
public:
    [[nodiscard]] static std::expected<ResourceKey, ResourceKeyError> create(ResourceKind resource,
                                                                             std::string endpoint_id);
    // A virtual-camera key from a class id with or without braces, in any letter case; the
    // key is the lower-case class id inside braces.
    [[nodiscard]] static std::expected<ResourceKey, ResourceKeyError> virtual_camera(std::string_view class_id);
    // The key that stands for the whole kind (endpoint kind_level_endpoint).
    [[nodiscard]] static ResourceKey kind_level(ResourceKind resource);

    [[nodiscard]] ResourceKind resource() const { return resource_; }
    [[nodiscard]] const std::string& endpoint_id() const { return endpoint_id_; }
    [[nodiscard]] bool is_kind_level() const { return endpoint_id_ == kind_level_endpoint; }
    [[nodiscard]] std::string text() const;
    friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
    friend auto operator<=>(const ResourceKey&, const ResourceKey&) = default;

private:
    ResourceKey(ResourceKind resource, std::string endpoint_id)
        : resource_(resource), endpoint_id_(std::move(endpoint_id)) {}
    ResourceKind resource_;
    std::string endpoint_id_;
};

// What one owner holds on one key: the claim's values as they came.
struct LeaseGrant {
    LeaseMode mode = LeaseMode::ExclusiveProducer;
    std::optional<LeaseOwner> producer;  // the producer a shared consumer consumes from
    std::uint32_t budget_units = 0;
    friend bool operator==(const LeaseGrant&, const LeaseGrant&) = default;
};

// The producer lets the consumer hold a shared-consumer grant on the key.
struct ConsumerAuthorisation {
    ResourceKey key;
    LeaseOwner producer;
    LeaseOwner consumer;
    friend bool operator==(const ConsumerAuthorisation&, const ConsumerAuthorisation&) = default;
    friend auto operator<=>(const ConsumerAuthorisation&, const ConsumerAuthorisation&) = default;
};

// One item of a request. A SharedConsumer claim must name its producer.
struct LeaseClaim {
    ResourceKey key;
    std::optional<LeaseOwner> producer;
    std::uint32_t budget_units = 0;
    LeaseMode mode = LeaseMode::ExclusiveProducer;

    // A Budget claim of 1 to gpu_budget_limit units on `gpu_key`.
    [[nodiscard]] static std::expected<LeaseClaim, GpuBudgetError> gpu_budget(ResourceKey gpu_key, std::uint32_t units);
    friend bool operator==(const LeaseClaim&, const LeaseClaim&) = default;
};

// The claim a kind-level operation makes for `kind`: its mode, and the whole budget for the GPU.
[[nodiscard]] LeaseClaim kind_level_claim(ResourceKind kind);

struct LeaseAcquisition {
    std::vector<LeaseClaim> acquired;      // granted by this call, in key order
    std::vector<LeaseClaim> already_held;  // held exactly so before, in key order
    friend bool operator==(const LeaseAcquisition&, const LeaseAcquisition&) = default;
};

struct LeaseRelease {
    std::vector<ResourceKey> released;  // in key order
    std::vector<ResourceKey> not_held;  // requested keys nobody held, in key order
    friend bool operator==(const LeaseRelease&, const LeaseRelease&) = default;
};

struct ResourceLeaseView {
    ResourceKey key;
    std::vector<std::pair<LeaseOwner, LeaseGrant>> grants;  // in owner order
    std::vector<ConsumerAuthorisation> authorisations;
    bool budgeted = false;  // the key is a GPU key
    std::uint32_t budget_limit = gpu_budget_limit;
    std::uint32_t budget_in_use = 0;  // the sum over this key's grants
    friend bool operator==(const ResourceLeaseView&, const ResourceLeaseView&) = default;
};

struct LeaseSnapshot {
    std::vector<ResourceLeaseView> resources;  // keys with a grant or an authorisation, in key order
    std::uint64_t revision = 0;
    friend bool operator==(const LeaseSnapshot&, const LeaseSnapshot&) = default;
};

struct KindAcquisition {
    std::vector<ResourceKind> acquired;  // in kind order
    std::vector<ResourceKind> already_held;
    friend bool operator==(const KindAcquisition&, const KindAcquisition&) = default;
};

// One counted share of a grant (see DeviceLeaseCoordinator::hold).
struct LeaseHold {
    std::uint64_t id = 0;        // names the grant's lifetime: a later grant on the same key gets a new id
    bool newly_granted = false;  // this hold recorded the grant; false when it joined an existing one
};

struct DeviceLeaseError {
    struct KindAlreadyLeased {
        LeaseOwner requester;
        LeaseOwner holder;
        ResourceKind resource;
        friend bool operator==(const KindAlreadyLeased&, const KindAlreadyLeased&) = default;
    };
    struct KindLeasedByOther {
        LeaseOwner requester;
        LeaseOwner holder;
        ResourceKind resource;
        friend bool operator==(const KindLeasedByOther&, const KindLeasedByOther&) = default;
    };
    struct ModeConflict {
        ResourceKey key;
        LeaseOwner requester;
        LeaseOwner holder;
        LeaseMode requested_mode;
        LeaseMode held_mode;
        friend bool operator==(const ModeConflict&, const ModeConflict&) = default;
    };
    struct DifferentLeaseHeld {
        ResourceKey key;
        LeaseOwner owner;
        LeaseMode requested_mode;
        LeaseMode held_mode;
        friend bool operator==(const DifferentLeaseHeld&, const DifferentLeaseHeld&) = default;
    };
    struct ProducerInactive {
        ResourceKey key;
        LeaseOwner consumer;
        LeaseOwner producer;
        friend bool operator==(const ProducerInactive&, const ProducerInactive&) = default;
    };
    struct ConsumerNotAuthorised {
        ResourceKey key;
        LeaseOwner consumer;
        LeaseOwner producer;
        friend bool operator==(const ConsumerNotAuthorised&, const ConsumerNotAuthorised&) = default;
    };
    struct ProducerAsConsumer {
        ResourceKey key;
        LeaseOwner producer;
        friend bool operator==(const ProducerAsConsumer&, const ProducerAsConsumer&) = default;
    };
    struct BudgetExceeded {
        ResourceKey key;
        LeaseOwner requester;
        std::vector<LeaseOwner> holders;  // in owner order; not part of the text
        std::uint32_t requested;
        std::uint32_t in_use;
        std::uint32_t limit;
        friend bool operator==(const BudgetExceeded&, const BudgetExceeded&) = default;
    };
    struct InvalidMode {
        ResourceKey key;
        LeaseMode mode;
        friend bool operator==(const InvalidMode&, const InvalidMode&) = default;
    };
    struct IncompatibleClaims {
        ResourceKey key;
        friend bool operator==(const IncompatibleClaims&, const IncompatibleClaims&) = default;
    };
    struct NotLeasedBy {
        ResourceKey key;
        LeaseOwner requester;
        LeaseOwner holder;
        friend bool operator==(const NotLeasedBy&, const NotLeasedBy&) = default;
    };
    struct NoClaim {
        ResourceKey key;
        LeaseOwner owner;
        friend bool operator==(const NoClaim&, const NoClaim&) = default;
    };
    struct ConsumersActive {
        ResourceKey key;
        LeaseOwner producer;
        std::vector<LeaseOwner> consumers;
        friend bool operator==(const ConsumersActive&, const ConsumersActive&) = default;
    };
    // A refused revocation of a consumer's access; no operation here raises it yet.
    struct ConsumerLeaseActive {
        ResourceKey key;
        LeaseOwner producer;
        LeaseOwner consumer;
        friend bool operator==(const ConsumerLeaseActive&, const ConsumerLeaseActive&) = default;
    };
    struct Poisoned {
        friend bool operator==(const Poisoned&, const Poisoned&) = default;
    };

    using Detail =
        std::variant<KindAlreadyLeased, KindLeasedByOther, ModeConflict, DifferentLeaseHeld, ProducerInactive,
                     ConsumerNotAuthorised, ProducerAsConsumer, BudgetExceeded, InvalidMode, IncompatibleClaims,
                     NotLeasedBy, NoClaim, ConsumersActive, ConsumerLeaseActive, Poisoned>;
    Detail detail;

    template <class T>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<T>(detail);
    }
    [[nodiscard]] std::string text() const;
    [[nodiscard]] Message message() const { return Message::fixed(text()); }
    friend bool operator==(const DeviceLeaseError&, const DeviceLeaseError&) = default;
};

// Diagnostic forms, for logs, test output and the text of ConsumersActive.
[[nodiscard]] std::string describe(const LeaseOwner& owner);
[[nodiscard]] std::string describe(const ResourceKey& key);
[[nodiscard]] std::string describe(const LeaseGrant& grant);
[[nodiscard]] std::string describe(const ConsumerAuthorisation& authorisation);

// Everything the coordinator guards with its one lock.
struct LeaseState {
    // Raised by 1 by each call that changed grants or authorisations; saturates at 2^64-1.
    std::uint64_t revision = 0;
    // A key is present only while someone holds a grant on it; one grant per owner and key.
    std::map<ResourceKey, std::map<LeaseOwner, LeaseGrant>> grants;
    std::set<ConsumerAuthorisation> consumer_authorisations;
    // Counted holds on grants (hold / drop_hold); an entry goes with its grant.
    struct HoldCount {
        std::uint64_t id = 0;
        std::uint64_t count = 0;
    };
    std::map<std::pair<ResourceKey, LeaseOwner>, HoldCount> holds;
    std::uint64_t next_hold_id = 1;
};

class DeviceLeaseCoordinator {
public:
    // Revision 0, no grants.
    [[nodiscard]] static std::shared_ptr<DeviceLeaseCoordinator> create();

    // Grants every claim or none. Repeating a claim the owner holds exactly so is not an error
    // (already_held); the same key claimed twice differently in one request is.
    [[nodiscard]] std::expected<LeaseAcquisition, DeviceLeaseError> acquire(const std::vector<LeaseClaim>& claims,
                                                                            const LeaseOwner& owner);
    // Checks every key before removing any.
    [[nodiscard]] std::expected<LeaseRelease, DeviceLeaseError> release_keys(const std::vector<ResourceKey>& keys,
                                                                             const LeaseOwner& owner);
    // True when nothing was released (nobody held the key).
    [[nodiscard]] std::expected<bool, DeviceLeaseError> release_one(const ResourceKey& key, const LeaseOwner& owner);
    // Every grant of the owner on any endpoint, and every authorisation naming it as consumer.
    [[nodiscard]] std::expected<LeaseRelease, DeviceLeaseError> release_all(const LeaseOwner& owner);
    // Changes the units of the owner's GPU share; true when it was already exactly so.
    [[nodiscard]] std::expected<bool, DeviceLeaseError> set_budget(const LeaseClaim& claim, const LeaseOwner& owner);
    [[nodiscard]] std::expected<LeaseSnapshot, DeviceLeaseError> snapshot() const;

    // Kind-level leases on the endpoint kind_level_endpoint, with the claims of kind_level_claim.
    // A conflict is reported as KindAlreadyLeased naming the holder.
    [[nodiscard]] std::expected<KindAcquisition, DeviceLeaseError> acquire_kinds(const std::vector<ResourceKind>& kinds,
                                                                                 const LeaseOwner& owner);
    // True when nothing was released; another owner's grant gives KindLeasedByOther.
    [[nodiscard]] std::expected<bool, DeviceLeaseError> release_kind(ResourceKind kind, const LeaseOwner& owner);
    // The owner's kind-level grants, in one step; grants on named endpoints stay.
    [[nodiscard]] std::expected<std::vector<ResourceKind>, DeviceLeaseError> release_owner(const LeaseOwner& owner);

    // Counted holds, for a holder that may take one grant several times over (the disk
    // reservation): the first hold acquires the claim as acquire() would, each later hold of
    // the same claim adds a share, and the grant is released with the last share dropped.
    // A release of the grant by any other operation ends its holds.
    [[nodiscard]] std::expected<LeaseHold, DeviceLeaseError> hold(const LeaseClaim& claim, const LeaseOwner& owner);
    // Drops one share of hold `hold_id`; true when this released the grant. A hold whose grant
    // is already gone changes nothing.
    [[nodiscard]] std::expected<bool, DeviceLeaseError> drop_hold(const ResourceKey& key, const LeaseOwner& owner,
                                                                  std::uint64_t hold_id);

    [[nodiscard]] std::string describe() const;

    void poison_for_test() { state_.poison_for_test(); }
    void set_revision_for_test(std::uint64_t revision);
    // No operation grants consumer authorisations yet, but acquire and the releases honour them.
    void authorise_for_test(ConsumerAuthorisation authorisation);

private:
    DeviceLeaseCoordinator() = default;
    mutable Poisonable<LeaseState> state_;
};

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor device_leases_descriptor;

}  // namespace zelvo::device_leases
