#include "services/device_leases/device_leases.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include <fmt/format.h>

#include "core/overloaded.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "hub/module.hpp"

namespace zelvo::device_leases {
namespace {

using Error = DeviceLeaseError;
using Grants = std::map<LeaseOwner, LeaseGrant>;

// --- text rules -------------------------------------------------------------------------

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// [a-z0-9] first, then [a-z0-9] or one of `more`.
bool is_canonical(std::string_view text, std::string_view more) {
    if (text.empty() || !is_lower_alnum(text.front())) return false;
    return std::ranges::all_of(text.substr(1),
                               [&](char c) { return is_lower_alnum(c) || more.find(c) != std::string_view::npos; });
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string describe_owners(const std::vector<LeaseOwner>& owners) {
    std::string text = "[";
    for (std::size_t i = 0; i < owners.size(); ++i) {
        if (i > 0) text += ", ";
        text += describe(owners[i]);
    }
    return text + "]";
}

// --- conflict rules ---------------------------------------------------------------------

// Whether a grant held by another owner keeps `requested` out. Budget claims are settled by
// the budget arithmetic instead.
bool mode_conflicts(LeaseMode requested, LeaseMode held) {
    switch (requested) {
        case LeaseMode::ExclusiveProducer:
        case LeaseMode::ExclusiveWrite: return true;
        case LeaseMode::SharedRead: return held != LeaseMode::SharedConsumer && held != LeaseMode::SharedRead;
        case LeaseMode::SharedConsumer: return held == LeaseMode::ExclusiveWrite || held == LeaseMode::Budget;
        case LeaseMode::Budget: return false;
    }
    return true;
}

struct GrantRef {
    const ResourceKey* key;
    const LeaseOwner* owner;
    const LeaseGrant* grant;
};

// The grants a claim on `key` is tested against, sorted by owner, then key. A kind-level key
// stands for the whole kind, so it overlaps every key of its kind and each named key overlaps
// it; otherwise a kind-level holder and a named-device holder could both hold one microphone
// or one disk exclusively.
std::vector<GrantRef> overlapping_grants(const LeaseState& state, const ResourceKey& key) {
    std::vector<GrantRef> refs;
    const auto add = [&](const ResourceKey& held_key, const Grants& grants) {
        for (const auto& [owner, grant] : grants) refs.push_back({&held_key, &owner, &grant});
    };
    if (key.is_kind_level()) {
        for (const auto& [held_key, grants] : state.grants)
            if (held_key.resource() == key.resource()) add(held_key, grants);
    } else {
        for (const auto& candidate : {key, ResourceKey::kind_level(key.resource())})
            if (auto it = state.grants.find(candidate); it != state.grants.end()) add(it->first, it->second);
    }
    std::ranges::sort(refs, [](const GrantRef& a, const GrantRef& b) {
        return std::tie(*a.owner, *a.key) < std::tie(*b.owner, *b.key);
    });
    return refs;
}

struct BudgetUse {
    std::uint32_t in_use = 0;
    std::vector<LeaseOwner> holders;  // in owner order, each once
};

// Units in use over `refs`, leaving out `owner`'s grant on `key` when `skip_own` is set.
BudgetUse budget_use(const std::vector<GrantRef>& refs, const LeaseOwner& owner, const ResourceKey& key,
                     bool skip_own) {
    BudgetUse use;
    for (const auto& ref : refs) {
        if (skip_own && *ref.owner == owner && *ref.key == key) continue;
        use.in_use = saturating_add(use.in_use, ref.grant->budget_units);
        if (use.holders.empty() || use.holders.back() != *ref.owner) use.holders.push_back(*ref.owner);
    }
    return use;
}

const LeaseGrant* grant_of(const LeaseState& state, const ResourceKey& key, const LeaseOwner& owner) {
    const auto it = state.grants.find(key);
    if (it == state.grants.end()) return nullptr;
    const auto grant = it->second.find(owner);
    return grant == it->second.end() ? nullptr : &grant->second;
}

std::expected<void, Error> check_consumer(const LeaseState& state, const LeaseClaim& claim, const LeaseOwner& owner) {
    // Claims of this mode are only ever made with a producer; one without is a programming error.
    if (!claim.producer) std::abort();
    const LeaseOwner& producer = *claim.producer;
    if (producer == owner) return std::unexpected(Error{Error::ProducerAsConsumer{claim.key, producer}});
    const LeaseGrant* produced = grant_of(state, claim.key, producer);
    if (produced == nullptr || produced->mode != LeaseMode::ExclusiveProducer)
        return std::unexpected(Error{Error::ProducerInactive{claim.key, owner, producer}});
    if (!state.consumer_authorisations.contains({claim.key, producer, owner}))
        return std::unexpected(Error{Error::ConsumerNotAuthorised{claim.key, owner, producer}});
    return {};
}

// True when the owner already holds the claim exactly so; an error when it may not have it.
std::expected<bool, Error> check_claim(const LeaseState& state, const LeaseClaim& claim, const LeaseOwner& owner) {
    if ((claim.key.resource() == ResourceKind::Gpu) != (claim.mode == LeaseMode::Budget))
        return std::unexpected(Error{Error::InvalidMode{claim.key, claim.mode}});
    if (const LeaseGrant* held = grant_of(state, claim.key, owner)) {
        if (*held == LeaseGrant{claim.mode, claim.producer, claim.budget_units}) return true;
        return std::unexpected(Error{Error::DifferentLeaseHeld{claim.key, owner, claim.mode, held->mode}});
    }
    const auto refs = overlapping_grants(state, claim.key);
    if (claim.mode == LeaseMode::Budget) {
        auto use = budget_use(refs, owner, claim.key, false);
        if (saturating_add(use.in_use, claim.budget_units) > gpu_budget_limit)
            return std::unexpected(Error{Error::BudgetExceeded{claim.key, owner, std::move(use.holders),
                                                               claim.budget_units, use.in_use, gpu_budget_limit}});
        return false;
    }
    if (claim.mode == LeaseMode::SharedConsumer) TRY_VOID(check_consumer(state, claim, owner));
    for (const auto& ref : refs) {
        if (*ref.owner != owner && mode_conflicts(claim.mode, ref.grant->mode))
            return std::unexpected(
                Error{Error::ModeConflict{claim.key, owner, *ref.owner, claim.mode, ref.grant->mode}});
    }
    return false;
}

void erase_grant(LeaseState& state, const ResourceKey& key, const LeaseOwner& owner) {
    const auto it = state.grants.find(key);
    it->second.erase(owner);
    if (it->second.empty()) state.grants.erase(it);
}

// Records every claim the owner does not yet hold, in key order, or nothing at all. Each claim
// is checked with the ones before it already recorded, so claims of one request that overlap
// (a kind-level and a named GPU share) count against each other.
std::expected<LeaseAcquisition, Error> acquire_locked(LeaseState& state, const std::vector<LeaseClaim>& claims,
                                                      const LeaseOwner& owner) {
    LeaseAcquisition result;
    for (const auto& claim : claims) {
        auto held = check_claim(state, claim, owner);
        if (!held) {
            for (const auto& recorded : result.acquired) erase_grant(state, recorded.key, owner);
            return std::unexpected(std::move(held).error());
        }
        if (*held) {
            result.already_held.push_back(claim);
        } else {
            state.grants[claim.key].emplace(owner, LeaseGrant{claim.mode, claim.producer, claim.budget_units});
            result.acquired.push_back(claim);
        }
    }
    if (!result.acquired.empty()) state.revision = saturating_add(state.revision, 1);
    return result;
}

// Removes the owner's grant on `key` with what hangs on it: the authorisations it gave as
// producer and the holds counted on it.
void remove_grant(LeaseState& state, const ResourceKey& key, const LeaseOwner& owner) {
    erase_grant(state, key, owner);
    std::erase_if(state.consumer_authorisations,
                  [&](const ConsumerAuthorisation& a) { return a.key == key && a.producer == owner; });
    state.holds.erase({key, owner});
}

// `keys` sorted and unique. Tests every key before removing any; leaves the revision alone.
std::expected<LeaseRelease, Error> release_locked(LeaseState& state, const std::vector<ResourceKey>& keys,
                                                  const LeaseOwner& owner) {
    LeaseRelease result;
    for (const auto& key : keys) {
        const auto it = state.grants.find(key);
        if (it == state.grants.end()) {
            result.not_held.push_back(key);
            continue;
        }
        const Grants& holders = it->second;
        const auto mine = holders.find(owner);
        if (mine == holders.end())
            return std::unexpected(Error{Error::NotLeasedBy{key, owner, holders.begin()->first}});
        if (mine->second.mode == LeaseMode::ExclusiveProducer) {
            std::vector<LeaseOwner> consumers;
            for (const auto& [holder, grant] : holders)
                if (grant.mode == LeaseMode::SharedConsumer && grant.producer == owner) consumers.push_back(holder);
            if (!consumers.empty())
                return std::unexpected(Error{Error::ConsumersActive{key, owner, std::move(consumers)}});
        }
        result.released.push_back(key);
    }
    for (const auto& key : result.released) remove_grant(state, key, owner);
    return result;
}

std::vector<ResourceKey> sorted_unique(std::vector<ResourceKey> keys) {
    std::ranges::sort(keys);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// One claim per key; a key claimed twice must be claimed the same way.
std::expected<std::vector<LeaseClaim>, Error> fold_claims(const std::vector<LeaseClaim>& claims) {
    std::map<ResourceKey, LeaseClaim> folded;
    for (const auto& claim : claims) {
        const auto [it, inserted] = folded.try_emplace(claim.key, claim);
        if (!inserted && it->second != claim) return std::unexpected(Error{Error::IncompatibleClaims{claim.key}});
    }
    std::vector<LeaseClaim> ordered;
    ordered.reserve(folded.size());
    for (auto& [key, claim] : folded) ordered.push_back(std::move(claim));
    return ordered;
}

Error poisoned() { return Error{Error::Poisoned{}}; }

}  // namespace

std::string_view to_string(ResourceKind value) {
    switch (value) {
        case ResourceKind::Camera: return "camera";
        case ResourceKind::Microphone: return "microphone";
        case ResourceKind::AudioOutput: return "audio_output";
        case ResourceKind::Gpu: return "gpu";
        case ResourceKind::VirtualCamera: return "virtual_camera";
        case ResourceKind::SystemDiagnostics: return "system_diagnostics";
        case ResourceKind::StorageIo: return "storage_io";
    }
    return "?";
}

std::string_view to_string(LeaseMode value) {
    switch (value) {
        case LeaseMode::ExclusiveProducer: return "exclusive_producer";
        case LeaseMode::SharedConsumer: return "shared_consumer";
        case LeaseMode::SharedRead: return "shared_read";
        case LeaseMode::ExclusiveWrite: return "exclusive_write";
        case LeaseMode::Budget: return "budget";
    }
    return "?";
}

std::string_view debug_name(ResourceKind value) {
    switch (value) {
        case ResourceKind::Camera: return "Camera";
        case ResourceKind::Microphone: return "Microphone";
        case ResourceKind::AudioOutput: return "AudioOutput";
        case ResourceKind::Gpu: return "Gpu";
        case ResourceKind::VirtualCamera: return "VirtualCamera";
        case ResourceKind::SystemDiagnostics: return "SystemDiagnostics";
        case ResourceKind::StorageIo: return "StorageIo";
    }
    return "?";
}

std::string_view debug_name(LeaseMode value) {
    switch (value) {
        case LeaseMode::ExclusiveProducer: return "ExclusiveProducer";
        case LeaseMode::SharedConsumer: return "SharedConsumer";
        case LeaseMode::SharedRead: return "SharedRead";
        case LeaseMode::ExclusiveWrite: return "ExclusiveWrite";
        case LeaseMode::Budget: return "Budget";
    }
    return "?";
}

std::string text(LeaseOwnerError error) {
    switch (error) {
        case LeaseOwnerError::NamespaceEmpty: return "lease owner namespace cannot be empty";
        case LeaseOwnerError::NamespaceSegments:
            return "lease owner namespace must contain at least two non-empty segments";
        case LeaseOwnerError::NamespaceCharacters:
            return "lease owner namespace must use canonical lowercase ASCII segments";
        case LeaseOwnerError::InstanceEmpty: return "lease owner instance cannot be empty";
        case LeaseOwnerError::InstanceCharacters: return "lease owner instance must use canonical ASCII characters";
        case LeaseOwnerError::NamespaceTooLong:
            return fmt::format("lease owner {} exceeds {} bytes", "namespace", lease_owner_field_limit);
        case LeaseOwnerError::InstanceTooLong:
            return fmt::format("lease owner {} exceeds {} bytes", "instance", lease_owner_field_limit);
        case LeaseOwnerError::NotOwnerForm: return "lease owner must use the namespace/instance form";
    }
    return {};
}
Message message(LeaseOwnerError error) { return Message::fixed(text(error)); }

std::string text(ResourceKeyError error) {
    switch (error) {
        case ResourceKeyError::EndpointEmpty: return "resource endpoint ID cannot be empty";
        case ResourceKeyError::EndpointWhitespace:
            return "resource endpoint ID cannot have leading or trailing whitespace";
        case ResourceKeyError::EndpointControl: return "resource endpoint ID contains a control character";
        case ResourceKeyError::EndpointTooLong:
            return fmt::format("resource endpoint ID exceeds {} bytes", endpoint_id_limit);
        case ResourceKeyError::VirtualCameraNotClsid: return "virtual-camera endpoint must be a valid Windows CLSID";
    }
    return {};
}
Message message(ResourceKeyError error) { return Message::fixed(text(error)); }

std::string GpuBudgetError::text() const {
    return fmt::format("GPU budget must be between 1 and {} units; received {}", gpu_budget_limit, units);
}

std::expected<LeaseOwner, LeaseOwnerError> LeaseOwner::create(std::string name_space, std::string instance) {
    if (name_space.empty()) return std::unexpected(LeaseOwnerError::NamespaceEmpty);
    if (name_space.size() > lease_owner_field_limit) return std::unexpected(LeaseOwnerError::NamespaceTooLong);
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const std::size_t dot = name_space.find('.', start);
        segments.push_back(std::string_view(name_space).substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (segments.size() < 2 || std::ranges::any_of(segments, &std::string_view::empty))
        return std::unexpected(LeaseOwnerError::NamespaceSegments);
    if (!std::ranges::all_of(segments, [](std::string_view s) { return is_canonical(s, "-"); }))
        return std::unexpected(LeaseOwnerError::NamespaceCharacters);
    if (instance.empty()) return std::unexpected(LeaseOwnerError::InstanceEmpty);
    if (instance.size() > lease_owner_field_limit) return std::unexpected(LeaseOwnerError::InstanceTooLong);
    if (!is_canonical(instance, "-._")) return std::unexpected(LeaseOwnerError::InstanceCharacters);
    return LeaseOwner(std::move(name_space), std::move(instance));
}

std::expected<ResourceKey, ResourceKeyError> ResourceKey::create(ResourceKind resource, std::string endpoint_id) {
    if (endpoint_id.empty()) return std::unexpected(ResourceKeyError::EndpointEmpty);
    if (endpoint_id.size() > endpoint_id_limit) return std::unexpected(ResourceKeyError::EndpointTooLong);
    if (trim_unicode_whitespace(endpoint_id).size() != endpoint_id.size())
        return std::unexpected(ResourceKeyError::EndpointWhitespace);
    if (contains_control_character(endpoint_id)) return std::unexpected(ResourceKeyError::EndpointControl);
    return ResourceKey(resource, std::move(endpoint_id));
}

std::expected<ResourceKey, ResourceKeyError> ResourceKey::virtual_camera(std::string_view class_id) {
    constexpr auto refused = ResourceKeyError::VirtualCameraNotClsid;
    std::string_view text = trim_unicode_whitespace(class_id);
    if (text.ends_with('}')) {
        if (text.size() <= 1 || !text.starts_with('{')) return std::unexpected(refused);
        text = text.substr(1, text.size() - 2);
    } else if (text.starts_with('{')) {
        return std::unexpected(refused);
    }
    if (text.size() != 36) return std::unexpected(refused);
    std::string endpoint = "{";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_position ? c != '-' : !is_hex_digit(c)) return std::unexpected(refused);
        endpoint.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    endpoint.push_back('}');
    return create(ResourceKind::VirtualCamera, std::move(endpoint));
}

ResourceKey ResourceKey::kind_level(ResourceKind resource) {
    return ResourceKey(resource, std::string(kind_level_endpoint));
}

std::string ResourceKey::text() const { return fmt::format("{}@{}", to_string(resource_), endpoint_id_); }

std::expected<LeaseClaim, GpuBudgetError> LeaseClaim::gpu_budget(ResourceKey gpu_key, std::uint32_t units) {
    if (units == 0 || units > gpu_budget_limit) return std::unexpected(GpuBudgetError{units});
    return LeaseClaim{std::move(gpu_key), std::nullopt, units, LeaseMode::Budget};
}

LeaseClaim kind_level_claim(ResourceKind kind) {
    LeaseClaim claim{ResourceKey::kind_level(kind), std::nullopt, 0, LeaseMode::ExclusiveWrite};
    switch (kind) {
        case ResourceKind::Camera:
        case ResourceKind::Microphone:
        case ResourceKind::VirtualCamera: claim.mode = LeaseMode::ExclusiveProducer; break;
        case ResourceKind::Gpu:
            claim.mode = LeaseMode::Budget;
            claim.budget_units = gpu_budget_limit;
            break;
        case ResourceKind::AudioOutput:
        case ResourceKind::SystemDiagnostics:
        case ResourceKind::StorageIo: break;
    }
    return claim;
}

std::string DeviceLeaseError::text() const {
    return std::visit(
        Overloaded{
            [](const KindAlreadyLeased& e) {
                return fmt::format("{} is already leased by {}; {} cannot acquire it", to_string(e.resource),
                                   e.holder.text(), e.requester.text());
            },
            [](const KindLeasedByOther& e) {
                return fmt::format("{} is leased by {}; {} cannot release another owner's lease", to_string(e.resource),
                                   e.holder.text(), e.requester.text());
            },
            [](const ModeConflict& e) {
                return fmt::format("{} has a {} lease held by {}; {} cannot acquire {}", e.key.text(),
                                   to_string(e.held_mode), e.holder.text(), e.requester.text(),
                                   to_string(e.requested_mode));
            },
            [](const DifferentLeaseHeld& e) {
                return fmt::format("{} already has a different {} lease on {}; release it before requesting {}",
                                   e.owner.text(), to_string(e.held_mode), e.key.text(), to_string(e.requested_mode));
            },
            [](const ProducerInactive& e) {
                return fmt::format("{} cannot consume {} because producer {} is not active", e.consumer.text(),
                                   e.key.text(), e.producer.text());
            },
            [](const ConsumerNotAuthorised& e) {
                return fmt::format("{} is not authorised by producer {} to consume {}", e.consumer.text(),
                                   e.producer.text(), e.key.text());
            },
            [](const ProducerAsConsumer& e) {
                return fmt::format("producer {} cannot also be its own shared consumer for {}", e.producer.text(),
                                   e.key.text());
            },
            [](const BudgetExceeded& e) {
                return fmt::format("GPU budget on {} has {}/{} units in use; {} requested {}", e.key.text(), e.in_use,
                                   e.limit, e.requester.text(), e.requested);
            },
            [](const InvalidMode& e) { return fmt::format("{} is not valid for {}", to_string(e.mode), e.key.text()); },
            [](const IncompatibleClaims& e) {
                return fmt::format("the same atomic request contains incompatible claims for {}", e.key.text());
            },
            [](const NotLeasedBy& e) {
                return fmt::format("{} is not leased by {}; it is held by {}", e.key.text(), e.requester.text(),
                                   e.holder.text());
            },
            [](const NoClaim& e) { return fmt::format("{} has no claim owned by {}", e.key.text(), e.owner.text()); },
            [](const ConsumersActive& e) {
                return fmt::format("producer {} cannot release {} while consumers are active: {}", e.producer.text(),
                                   e.key.text(), describe_owners(e.consumers));
            },
            [](const ConsumerLeaseActive& e) {
                return fmt::format("producer {} cannot revoke {}'s access to {} while its consumer lease is active",
                                   e.producer.text(), e.consumer.text(), e.key.text());
            },
            [](const Poisoned&) {
                return std::string("the device lease coordinator is unavailable because its state lock was poisoned");
            },
        },
        detail);
}

std::string describe(const LeaseOwner& owner) {
    return fmt::format("LeaseOwner {{ namespace: \"{}\", instance: \"{}\" }}", owner.name_space(), owner.instance());
}

std::string describe(const ResourceKey& key) {
    return fmt::format("ResourceKey {{ resource: {}, endpoint_id: \"{}\" }}", debug_name(key.resource()),
                       key.endpoint_id());
}

std::string describe(const LeaseGrant& grant) {
    return fmt::format("LeaseGrant {{ mode: {}, producer: {}, budget_units: {} }}", debug_name(grant.mode),
                       grant.producer ? fmt::format("Some({})", describe(*grant.producer)) : "None",
                       grant.budget_units);
}

std::string describe(const ConsumerAuthorisation& authorisation) {
    return fmt::format("ConsumerAuthorisation {{ key: {}, producer: {}, consumer: {} }}", describe(authorisation.key),
                       describe(authorisation.producer), describe(authorisation.consumer));
}

std::shared_ptr<DeviceLeaseCoordinator> DeviceLeaseCoordinator::create() {
    return std::shared_ptr<DeviceLeaseCoordinator>(new DeviceLeaseCoordinator());
}

std::expected<LeaseAcquisition, DeviceLeaseError> DeviceLeaseCoordinator::acquire(const std::vector<LeaseClaim>& claims,
                                                                                  const LeaseOwner& owner) {
    const auto folded = TRY(fold_claims(claims));
    auto state = state_.lock();
    if (!state) return std::unexpected(poisoned());
    return acquire_locked(**state, folded, owner);
}

std::expected<LeaseRelease, DeviceLeaseError> DeviceLeaseCoordinator::release_keys(const std::vector<ResourceKey>& keys,
                                                                                   const LeaseOwner& owner) {
    const auto ordered = sorted_unique(keys);
    auto state = state_.lock();
    if (!state) return std::unexpected(poisoned());
    auto released = TRY(release_locked(**state, ordered, owner));
    if (!released.released.empty()) (*state)->revision = saturating_add((*state)->revision, 1);
    return released;
}

std::expected<bool, DeviceLeaseError> DeviceLeaseCoordinator::release_one(const ResourceKey& key,
                                                                          const LeaseOwner& owner) {
    const auto released = TRY(release_keys({key}, owner));
    return released.released.empty();
}

std::expected<LeaseRelease, DeviceLeaseError> DeviceLeaseCoordinator::release_all(const LeaseOwner& owner) {
    auto state = state_.lock();
    if (!state) return std::unexpected(poisoned());
    LeaseState& s = **state;
    std::vector<ResourceKey> keys;
    for (const auto& [key, grants] : s.grants)
        if (grants.contains(owner)) keys.push_back(key);
    auto released = TRY(release_locked(s, keys, owner));
    const auto authorisations_removed =
        std::erase_if(s.consumer_authorisations, [&](const ConsumerAuthorisation& a) { return a.consumer == owner; });
    if (!released.released.empty() || authorisations_removed > 0) s.revision = saturating_add(s.revision, 1);
    return released;
}

std::expected<bool, DeviceLeaseError> DeviceLeaseCoordinator::set_budget(const LeaseClaim& claim,
                                                                         const LeaseOwner& owner) {
    if (claim.key.resource() != ResourceKind::Gpu || claim.mode != LeaseMode::Budget)
        return std::unexpected(Error{Error::InvalidMode{claim.key, claim.mode}});
    auto state = state_.lock();
    if (!state) return std::unexpected(poisoned());
    LeaseState& s = **state;
    const LeaseGrant* held = grant_of(s, claim.key, owner);
    if (held == nullptr) return std::unexpected(Error{Error::NoClaim{claim.key, owner}});
    if (held->mode != LeaseMode::Budget)
        return std::unexpected(Error{Error::DifferentLeaseHeld{claim.key, owner, LeaseMode::Budget, held->mode}});
    if (held->producer == claim.producer && held->budget_units == claim.budget_units) return true;
    auto use = budget_use(overlapping_grants(s, claim.key), owner, claim.key, true);
    if (saturating_add(use.in_use, claim.budget_units) > gpu_budget_limit)
        return std::unexpected(Error{Error::BudgetExceeded{claim.key, owner, std::move(use.holders), claim.budget_units,
                                                           use.in_use, gpu_budget_limit}});
    s.grants.at(claim.key).at(owner).budget_units = claim.budget_units;
    s.revision = saturating_add(s.revision, 1);
    return false;
}

std::expected<LeaseSnapshot, DeviceLeaseError> DeviceLeaseCoordinator::snapshot() const {
    auto state = state_.lock();
    if (!state) return std::unexpected(poisoned());
    const LeaseState& s = **state;
    std::set<ResourceKey> keys;
    for (const auto& [key, grants] : s.grants) keys.insert(key);
    for (const auto& authorisation : s.consumer_authorisations) keys.insert(authorisation.key);
    LeaseSnapshot snapshot{{}, s.revision};
    for (const auto& key : keys) {
        ResourceLeaseView view{key, {}, {}, key.resource() == ResourceKind::Gpu, gpu_budget_limit, 0};
        if (const auto it = s.grants.find(key); it != s.grants.end()) {
            for (const auto& [owner, grant] : it->second) {
                view.grants.emplace_back(owner, grant);
                view.budget_in_use = saturating_add(view.budget_in_use, grant.budget_units);
            }
        }
        for (const auto& authorisation : s.consumer_authorisations)
            if (authorisation.key == key) view.authorisations.push_back(authorisation);
        snapshot.resources.push_back(std::move(view));
    }
    return snapshot;
}

std::expected<KindAcquisition, DeviceLeaseError> DeviceLeaseCoordinator::acquire_kinds(
    const std::vector<ResourceKind>& kinds, const LeaseOwner& owner) {
    std::vector<ResourceKind> ordered = kinds;
    std::ranges::sort(ordered);
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    std::vector<LeaseClaim> claims;
    for (const auto kind : ordered) claims.push_back(kind_level_claim(kind));

    auto acquired = acquire(claims, owner);
    if (!acquired) {
        auto& detail = acquired.error().detail;
        if (const auto* conflict = std::get_if<Error::ModeConflict>(&detail))
            return std::unexpected(Error{Error::KindAlreadyLeased{owner, conflict->holder, conflict->key.resource()}});
        if (const auto* budget = std::get_if<Error::BudgetExceeded>(&detail); budget && !budget->holders.empty())
            return std::unexpected(Error{Error::KindAlreadyLeased{owner, budget->holders.front(), ResourceKind::Gpu}});
        return std::unexpected(std::move(acquired).error());
    }
    KindAcquisition result;
    for (const auto& claim : acquired->acquired) result.acquired.push_back(claim.key.resource());
    for (const auto& claim : acquired->already_held) result.already_held.push_back(claim.key.resource());
    return result;
}

std::expected<bool, DeviceLeaseError> DeviceLeaseCoordinator::release_kind(ResourceKind kind, const LeaseOwner& owner) {
    auto released = release_one(ResourceKey::kind_level(kind), owner);
    if (!released) {
        if (const auto* other = std::get_if<Error::NotLeasedBy>(&released.error().detail))
            return std::unexpected(Error{Error::KindLeasedByOther{owner, other->holder, kind}});
    }
    return released;
}

std::expected<std::vector<ResourceKind>, DeviceLeaseError> DeviceLeaseCoordinator::release_owner(
    const LeaseOwner& owner) {
    auto state = state_.lock();
    if (!state) return std::unexpected(poisoned());
    LeaseState& s = **state;
    std::vector<ResourceKey> keys;
    for (const auto kind : all_resource_kinds) {
        auto key = ResourceKey::kind_level(kind);
        if (grant_of(s, key, owner) != nullptr) keys.push_back(std::move(key));
    }
    const auto released = TRY(release_locked(s, keys, owner));
    if (!released.released.empty()) s.revision = saturating_add(s.revision, 1);
    std::vector<ResourceKind> kinds;
    for (const auto& key : released.released) kinds.push_back(key.resource());
    return kinds;
}

std::expected<LeaseHold, DeviceLeaseError> DeviceLeaseCoordinator::hold(const LeaseClaim& claim,
                                                                        const LeaseOwner& owner) {
    auto state = state_.lock();
    if (!state) return std::unexpected(poisoned());
    LeaseState& s = **state;
    const auto acquired = TRY(acquire_locked(s, {claim}, owner));
    const bool newly_granted = !acquired.acquired.empty();
    auto& count = s.holds[{claim.key, owner}];
    // A grant taken plainly by acquire() has no count yet; its first hold starts one.
    if (count.count == 0) {
        count = {s.next_hold_id++, 1};
    } else {
        ++count.count;
    }
    return LeaseHold{count.id, newly_granted};
}

std::expected<bool, DeviceLeaseError> DeviceLeaseCoordinator::drop_hold(const ResourceKey& key, const LeaseOwner& owner,
                                                                        std::uint64_t hold_id) {
    auto state = state_.lock();
    if (!state) return std::unexpected(poisoned());
    LeaseState& s = **state;
    const auto it = s.holds.find({key, owner});
    // The grant this hold counted on was released some other way (and may have been taken anew).
    if (it == s.holds.end() || it->second.id != hold_id) return false;
    if (it->second.count > 1) {
        --it->second.count;
        return false;
    }
    const auto released = TRY(release_locked(s, {key}, owner));  // also ends the count
    if (released.released.empty()) return false;
    s.revision = saturating_add(s.revision, 1);
    return true;
}

std::string DeviceLeaseCoordinator::describe() const {
    auto state = state_.lock();
    if (!state) return "DeviceLeaseCoordinator { state: <poisoned> }";
    const LeaseState& s = **state;
    std::string grants;
    for (const auto& [key, holders] : s.grants) {
        std::string owners;
        for (const auto& [owner, grant] : holders)
            owners += fmt::format("{}{}: {}", owners.empty() ? "" : ", ", device_leases::describe(owner),
                                  device_leases::describe(grant));
        grants += fmt::format("{}{}: {{{}}}", grants.empty() ? "" : ", ", device_leases::describe(key), owners);
    }
    std::string authorisations;
    for (const auto& authorisation : s.consumer_authorisations)
        authorisations +=
            fmt::format("{}{}", authorisations.empty() ? "" : ", ", device_leases::describe(authorisation));
    return fmt::format(
        "DeviceLeaseCoordinator {{ state: LeaseState {{ revision: {}, grants: {{{}}}, consumer_authorisations: {{{}}} "
        "}} }}",
        s.revision, grants, authorisations);
}

void DeviceLeaseCoordinator::set_revision_for_test(std::uint64_t revision) {
    if (auto state = state_.lock()) (*state)->revision = revision;
}

void DeviceLeaseCoordinator::authorise_for_test(ConsumerAuthorisation authorisation) {
    if (auto state = state_.lock()) (*state)->consumer_authorisations.insert(std::move(authorisation));
}

namespace {

std::expected<void, std::string> start_device_leases(const hub::StartContext& start) {
    // Revision 0, no grants.
    return start.manage(DeviceLeaseCoordinator::create());
}

}  // namespace

constinit const hub::ModuleDescriptor device_leases_descriptor{.name = "device_leases", .start = start_device_leases};

}  // namespace zelvo::device_leases
