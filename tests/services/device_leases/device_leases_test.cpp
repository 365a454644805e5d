/*
 * Drives the device lease coordinator and its value types through their public calls and compares
 * what comes back, field by field in most places. The coordinator tests build their own
 * coordinator, put grants in place for the shared owners a, b and r, then make the call under test
 * and look at the result. A snapshot taken before a refused call is compared with one taken after
 * it, so a partial change shows up. The revision number is the second witness: a call that changes
 * grants moves it by one, however many grants it touches, and a call that changes nothing leaves
 * it alone. The remaining tests pin the validation rules and exact wording of owners, keys, claims
 * and errors.
 */
#include "services/device_leases/device_leases.hpp"

#include <functional>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "support/work_printers.hpp"

namespace zelvo {
namespace {

using testing::HasValue;
using testing::HoldsError;
using testing::HoldsValue;
using E = device_leases::DeviceLeaseError;
using Kind = device_leases::ResourceKind;
using Mode = device_leases::LeaseMode;

// Takes value() without a check, so callers may pass only names that LeaseOwner::create accepts.
// The constants below call this during static initialisation, where a rejected literal would stop
// the run before the first test.
device_leases::LeaseOwner owner(const std::string& name_space, const std::string& instance) {
    return device_leases::LeaseOwner::create(name_space, instance).value();
}
// The same unchecked unwrapping for keys. ResourceKey::create takes a plain endpoint such as
// "dev-1" even for a virtual camera, as the matrix below relies on; the class ID form is demanded
// by ResourceKey::virtual_camera instead.
device_leases::ResourceKey key(Kind kind, const std::string& endpoint) {
    return device_leases::ResourceKey::create(kind, endpoint).value();
}
// Fills the claim directly instead of going through LeaseClaim::gpu_budget, so no range check
// happens here. That lets tests hand the coordinator 0, 101 or the largest 32-bit number of units,
// or a budget on a camera, and watch how it answers.
device_leases::LeaseClaim claim(const device_leases::ResourceKey& k, Mode mode, std::uint32_t units = 0,
                                std::optional<device_leases::LeaseOwner> producer = std::nullopt) {
    return device_leases::LeaseClaim{k, std::move(producer), units, mode};
}

// Owners in owner order: a < b < r.
const device_leases::LeaseOwner a = owner("com.zelvo.a", "one");
const device_leases::LeaseOwner b = owner("com.zelvo.b", "two");
const device_leases::LeaseOwner r = owner("com.zelvo.r", "req");
// Any letter but 'a' and 'b' yields r, and that includes the 0 which table rows use for "no
// owner". Callers therefore test for 0 before they call. The reference stays valid because it
// names a namespace-scope constant.
const device_leases::LeaseOwner& by_letter(char letter) { return letter == 'a' ? a : letter == 'b' ? b : r; }

const device_leases::ResourceKey camera = key(Kind::Camera, "cam-1");
// A named GPU endpoint, which is a different key from ResourceKey::kind_level(Kind::Gpu). The
// kind-level tests further down show that claims on either key still draw on the same 100 units.
const device_leases::ResourceKey gpu = key(Kind::Gpu, "windows:automatic");

// Uses EXPECT and a fallback value because the ASSERT macros need a function returning void. If
// the snapshot fails, the test is marked failed and carries on with an empty snapshot instead of
// dereferencing an error.
device_leases::LeaseSnapshot snapshot_of(const device_leases::DeviceLeaseCoordinator& coordinator) {
    auto snapshot = coordinator.snapshot();
    EXPECT_THAT(snapshot, HasValue());
    return snapshot.value_or(device_leases::LeaseSnapshot{});
}

// Drops the success type, so results of acquire, release, hold and the rest can sit in one table
// or be compared with one optional error. Success becomes nullopt, whatever value it carried.
template <class T>
std::optional<device_leases::DeviceLeaseError> error_of(
    const std::expected<T, device_leases::DeviceLeaseError>& result) {
    if (result) return std::nullopt;
    return result.error();
}

// What the one key's grants look like to a snapshot reader.
std::vector<std::pair<device_leases::LeaseOwner, device_leases::LeaseGrant>> grants_on(
    const device_leases::DeviceLeaseCoordinator& coordinator, const device_leases::ResourceKey& k) {
    // The loop binds to a data member of the returned temporary, which keeps the whole snapshot
    // alive until the loop ends. Copying the grants out on return matters for the same reason:
    // they would otherwise die with the snapshot.
    for (const auto& view : snapshot_of(coordinator).resources)
        if (view.key == k) return view.grants;
    // A key that is not listed gives an empty vector. Since a key leaves the snapshot with its
    // last grant, callers can read an empty result as "nobody holds this".
    return {};
}

// Each row puts some grants in place for a and b, then lets r make a single claim. r holds nothing
// beforehand, so a refusal comes from other owners' grants, the mode, the budget or the producer
// rules, and not from a lease r already has.
TEST(DeviceLeaseCoordinator, ConflictMatrixOfKindsAndModes) {
    // A short label per row in place of the full error. The errors carry the key and the owners,
    // which exist only once the loop has built them, so the switch at the end of the loop puts the
    // expected error together.
    enum class Outcome {
        Granted,
        Conflict,
        InvalidMode,
        BudgetExceeded,
        ProducerInactive,
        NotAuthorised,
        ProducerAsConsumer
    };
    // Grants are acquired in list order, so a producer has to stand before its consumer. In {b
    // produces, a consumes b}, the reverse order would be refused because b would not be active
    // yet.
    struct Held {
        char owner;
        Mode mode;
        std::uint32_t units = 0;
        char producer = 0;  // for SharedConsumer: whose production it consumes (authorised)
    };
    // When several grants stand in the way, the expected holder is the first incompatible one in
    // owner order. With b producing and a consuming from b, a request to produce or write names a,
    // although b is the producer, because a sorts first. The GPU rows sit on either side of the
    // limit: 60 + 40 = 100 is granted and 60 + 41 = 101 is not.
    const struct {
        const char* name;
        Kind kind;
        std::vector<Held> held;
        Mode requested;
        std::uint32_t units;
        char producer;    // the requester's producer, for SharedConsumer
        bool authorised;  // the producer authorised the requester
        Outcome outcome;
        // Left at 0 in rows that expect no conflict. by_letter would turn that 0 into r, so the
        // value may be read in the Conflict branch only.
        char holder = 0;  // for Conflict: the grant named
        Mode held_mode = Mode::ExclusiveProducer;
    } cases[] = {
        {"producer, free", Kind::Camera, {}, Mode::ExclusiveProducer, 0, 0, false, Outcome::Granted},
        {"producer vs producer",
         Kind::Camera,
         {{'a', Mode::ExclusiveProducer}},
         Mode::ExclusiveProducer,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveProducer},
        {"producer vs read",
         Kind::Camera,
         {{'a', Mode::SharedRead}},
         Mode::ExclusiveProducer,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::SharedRead},
        {"producer vs write",
         Kind::Camera,
         {{'a', Mode::ExclusiveWrite}},
         Mode::ExclusiveProducer,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveWrite},
        {"producer vs consumer",
         Kind::Camera,
         {{'b', Mode::ExclusiveProducer}, {'a', Mode::SharedConsumer, 0, 'b'}},
         Mode::ExclusiveProducer,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::SharedConsumer},
        {"write, free", Kind::Camera, {}, Mode::ExclusiveWrite, 0, 0, false, Outcome::Granted},
        {"write vs producer",
         Kind::Camera,
         {{'a', Mode::ExclusiveProducer}},
         Mode::ExclusiveWrite,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveProducer},
        {"write vs read",
         Kind::Camera,
         {{'a', Mode::SharedRead}},
         Mode::ExclusiveWrite,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::SharedRead},
        {"write vs write",
         Kind::Camera,
         {{'a', Mode::ExclusiveWrite}},
         Mode::ExclusiveWrite,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveWrite},
        {"write vs consumer",
         Kind::Camera,
         {{'b', Mode::ExclusiveProducer}, {'a', Mode::SharedConsumer, 0, 'b'}},
         Mode::ExclusiveWrite,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::SharedConsumer},
        {"read, free", Kind::Camera, {}, Mode::SharedRead, 0, 0, false, Outcome::Granted},
        {"read vs producer",
         Kind::Camera,
         {{'a', Mode::ExclusiveProducer}},
         Mode::SharedRead,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveProducer},
        {"read vs read", Kind::Camera, {{'a', Mode::SharedRead}}, Mode::SharedRead, 0, 0, false, Outcome::Granted},
        {"read vs two reads",
         Kind::Camera,
         {{'a', Mode::SharedRead}, {'b', Mode::SharedRead}},
         Mode::SharedRead,
         0,
         0,
         false,
         Outcome::Granted},
        {"read vs write",
         Kind::Camera,
         {{'a', Mode::ExclusiveWrite}},
         Mode::SharedRead,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveWrite},
        // The consumer a is passed over (reading beside it is allowed); its producer b is not.
        {"read vs consumer",
         Kind::Camera,
         {{'b', Mode::ExclusiveProducer}, {'a', Mode::SharedConsumer, 0, 'b'}},
         Mode::SharedRead,
         0,
         0,
         false,
         Outcome::Conflict,
         'b',
         Mode::ExclusiveProducer},
        {"consumer of producer",
         Kind::Camera,
         {{'a', Mode::ExclusiveProducer}},
         Mode::SharedConsumer,
         0,
         'a',
         true,
         Outcome::Granted},
        {"consumer beside consumer",
         Kind::Camera,
         {{'a', Mode::ExclusiveProducer}, {'b', Mode::SharedConsumer, 0, 'a'}},
         Mode::SharedConsumer,
         0,
         'a',
         true,
         Outcome::Granted},
        {"consumer, no producer", Kind::Camera, {}, Mode::SharedConsumer, 0, 'a', true, Outcome::ProducerInactive},
        {"consumer of a reader",
         Kind::Camera,
         {{'a', Mode::SharedRead}},
         Mode::SharedConsumer,
         0,
         'a',
         true,
         Outcome::ProducerInactive},
        {"consumer unauthorised",
         Kind::Camera,
         {{'a', Mode::ExclusiveProducer}},
         Mode::SharedConsumer,
         0,
         'a',
         false,
         Outcome::NotAuthorised},
        {"consumer of itself", Kind::Camera, {}, Mode::SharedConsumer, 0, 'r', true, Outcome::ProducerAsConsumer},
        {"budget fits", Kind::Gpu, {{'a', Mode::Budget, 60}}, Mode::Budget, 40, 0, false, Outcome::Granted},
        {"budget over", Kind::Gpu, {{'a', Mode::Budget, 60}}, Mode::Budget, 41, 0, false, Outcome::BudgetExceeded},
        {"gpu as producer", Kind::Gpu, {}, Mode::ExclusiveProducer, 0, 0, false, Outcome::InvalidMode},
        {"gpu as consumer", Kind::Gpu, {}, Mode::SharedConsumer, 0, 'a', true, Outcome::InvalidMode},
        {"gpu as reader", Kind::Gpu, {}, Mode::SharedRead, 0, 0, false, Outcome::InvalidMode},
        {"gpu as writer", Kind::Gpu, {}, Mode::ExclusiveWrite, 0, 0, false, Outcome::InvalidMode},
        {"camera budget", Kind::Camera, {}, Mode::Budget, 10, 0, false, Outcome::InvalidMode},
        {"microphone budget", Kind::Microphone, {}, Mode::Budget, 10, 0, false, Outcome::InvalidMode},
        {"audio output budget", Kind::AudioOutput, {}, Mode::Budget, 10, 0, false, Outcome::InvalidMode},
        {"virtual camera budget", Kind::VirtualCamera, {}, Mode::Budget, 10, 0, false, Outcome::InvalidMode},
        {"diagnostics budget", Kind::SystemDiagnostics, {}, Mode::Budget, 10, 0, false, Outcome::InvalidMode},
        {"storage budget", Kind::StorageIo, {}, Mode::Budget, 10, 0, false, Outcome::InvalidMode},
        {"microphone producers",
         Kind::Microphone,
         {{'a', Mode::ExclusiveProducer}},
         Mode::ExclusiveProducer,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveProducer},
        {"audio output writers",
         Kind::AudioOutput,
         {{'a', Mode::ExclusiveWrite}},
         Mode::ExclusiveWrite,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveWrite},
        {"virtual camera producers",
         Kind::VirtualCamera,
         {{'a', Mode::ExclusiveProducer}},
         Mode::ExclusiveProducer,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveProducer},
        {"diagnostics writers",
         Kind::SystemDiagnostics,
         {{'a', Mode::ExclusiveWrite}},
         Mode::ExclusiveWrite,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveWrite},
        {"storage readers",
         Kind::StorageIo,
         {{'a', Mode::SharedRead}},
         Mode::SharedRead,
         0,
         0,
         false,
         Outcome::Granted},
        {"storage writers",
         Kind::StorageIo,
         {{'a', Mode::ExclusiveWrite}},
         Mode::ExclusiveWrite,
         0,
         0,
         false,
         Outcome::Conflict,
         'a',
         Mode::ExclusiveWrite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new coordinator per row keeps the grants and authorisations of one row from deciding
        // the outcome of the next.
        auto coordinator = device_leases::DeviceLeaseCoordinator::create();
        const device_leases::ResourceKey k = key(c.kind, c.kind == Kind::Gpu ? "windows:automatic" : "dev-1");
        for (const auto& held : c.held) {
            std::optional<device_leases::LeaseOwner> producer;
            if (held.producer != 0) {
                producer = by_letter(held.producer);
                // The authorisation names key, producer and consumer, in that order. It has to be
                // in place before the acquire below, which would otherwise refuse the held
                // consumer as not authorised.
                coordinator->authorise_for_test({k, *producer, by_letter(held.owner)});
            }
            ASSERT_THAT(coordinator->acquire({claim(k, held.mode, held.units, producer)}, by_letter(held.owner)),
                        HasValue());
        }
        std::optional<device_leases::LeaseOwner> producer;
        // Without the test for 0, a row with no producer would get r as its producer, and the
        // claim would no longer be the one the row describes.
        if (c.producer != 0) producer = by_letter(c.producer);
        // Dereferencing is sound because the rows marked authorised also name a producer. The
        // authorisation does not depend on an active producer: "consumer, no producer" sets one on
        // an empty key and still expects ProducerInactive, so that refusal can't be put down to
        // missing permission.
        if (c.authorised) coordinator->authorise_for_test({k, *producer, r});
        const device_leases::LeaseClaim requested = claim(k, c.requested, c.units, producer);
        // Taken after the authorisations, so whatever they change in the snapshot is not blamed on
        // the acquire that follows.
        const auto before = snapshot_of(*coordinator);

        const auto result = coordinator->acquire({requested}, r);

        if (c.outcome == Outcome::Granted) {
            // The first list holds claims newly granted and the second those the owner already
            // had. r started with nothing, so its claim must appear in the first and the second
            // must be empty.
            ASSERT_THAT(result, HoldsValue(device_leases::LeaseAcquisition{{requested}, {}}));
            EXPECT_EQ(snapshot_of(*coordinator).revision, before.revision + 1);
            continue;
        }
        // Must come before error() is read, since reading the error of a result that holds a value
        // is undefined. The ASSERT leaves the test if the row was wrongly granted.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(snapshot_of(*coordinator), before) << "a refusal changes nothing";
        const auto& detail = result.error().detail;
        switch (c.outcome) {
            case Outcome::Conflict:
                EXPECT_EQ(result.error(), (E{E::ModeConflict{k, r, by_letter(c.holder), c.requested, c.held_mode}}));
                break;
            // The mode check wins over the producer checks. "gpu as consumer" names a producer
            // that is not active, yet the expected error is InvalidMode and not ProducerInactive.
            case Outcome::InvalidMode: EXPECT_EQ(result.error(), (E{E::InvalidMode{k, c.requested}})); break;
            // Checks just the kind of error. The amounts and holders inside it are compared
            // exactly in the budget test that follows.
            case Outcome::BudgetExceeded: EXPECT_TRUE(std::holds_alternative<E::BudgetExceeded>(detail)); break;
            case Outcome::ProducerInactive: EXPECT_EQ(result.error(), (E{E::ProducerInactive{k, r, *producer}})); break;
            case Outcome::NotAuthorised:
                EXPECT_EQ(result.error(), (E{E::ConsumerNotAuthorised{k, r, *producer}}));
                break;
            // The matching row has no grants at all, so r is not an active producer either.
            // Expecting this error shows that naming oneself is caught before the check for an
            // active producer.
            case Outcome::ProducerAsConsumer: EXPECT_EQ(result.error(), (E{E::ProducerAsConsumer{k, r}})); break;
            // Not reached, because granted rows leave the loop body earlier. It is listed so that
            // the switch names every outcome and a compiler can warn when a new one is added.
            case Outcome::Granted: break;
        }
    }
}

// Looks at the sum of units near 100 and near the end of the 32-bit range, and checks the figures
// and holders reported on refusal.
TEST(DeviceLeaseCoordinator, GpuBudgetArithmeticAtItsBounds) {
    // The largest claim beside one held unit is the overflow case: in 32 bits, 1 + 4294967295
    // wraps to 0, which would look like plenty of room. The row expects a refusal with 1 unit in
    // use.
    constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    const struct {
        const char* name;
        std::vector<std::uint32_t> held;  // units of owners a, b in turn
        // Zero is a legal request at this level: beside 60 and 40 the sum stays at 100 and r is
        // granted. LeaseClaim::gpu_budget refuses 0, so such a claim comes about only when it is
        // filled in directly, as the helper here does.
        std::uint32_t requested;
        bool granted;
        // Units held before the request, without the requested ones. With {60, 40} and a request
        // for 1 the error says 100 in use, not 101. Rows that are granted don't read it.
        std::uint32_t in_use;
    } cases[] = {
        {"whole budget on a free gpu", {}, 100, true, 0},
        {"one over on a free gpu", {}, 101, false, 0},
        {"largest claim on a free gpu", {}, max, false, 0},
        {"largest claim beside one unit", {1}, max, false, 1},
        {"fills exactly", {60}, 40, true, 60},
        {"60 and 40 leave nothing", {60, 40}, 1, false, 100},
        {"zero units beside a full budget", {60, 40}, 0, true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto coordinator = device_leases::DeviceLeaseCoordinator::create();
        std::vector<device_leases::LeaseOwner> holders;
        for (std::size_t i = 0; i < c.held.size(); ++i) {
            // At most two holders fit this scheme, since each index after 0 maps to b. Holders are
            // pushed in owner order, which lets the same vector serve as the expected list in the
            // error.
            holders.push_back(by_letter(i == 0 ? 'a' : 'b'));
            ASSERT_THAT(coordinator->acquire({claim(gpu, Mode::Budget, c.held[i])}, holders.back()), HasValue());
        }
        const auto before = snapshot_of(*coordinator);
        const auto result = coordinator->acquire({claim(gpu, Mode::Budget, c.requested)}, r);
        if (c.granted) {
            EXPECT_THAT(result, HasValue());
            continue;
        }
        // The fields are key, requester, current holders, requested units, units in use and the
        // limit. A free GPU gives an empty holder list: a request for 101 is refused with {}
        // holders and 0 in use.
        EXPECT_THAT(result, HoldsError(E{E::BudgetExceeded{gpu, r, holders, c.requested, c.in_use, 100}}));
        EXPECT_EQ(snapshot_of(*coordinator), before);
    }
}

TEST(DeviceLeaseCoordinator, ARequestIsGrantedWholeOrNotAtAll) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    ASSERT_THAT(coordinator->acquire({claim(camera, Mode::ExclusiveProducer)}, a), HasValue());
    const auto before = snapshot_of(*coordinator);
    // The camera is checked first (key order), so the GPU share is never recorded.
    const auto result = coordinator->acquire({claim(gpu, Mode::Budget, 40), claim(camera, Mode::ExclusiveProducer)}, b);
    // The GPU claim comes first in the request, yet the error is about the camera, so the order of
    // the argument list does not decide which claim is tried first. The error gives the key, the
    // requester, the holder, the requested mode and the held mode.
    EXPECT_THAT(result, HoldsError(E{E::ModeConflict{camera, b, a, Mode::ExclusiveProducer, Mode::ExclusiveProducer}}));
    EXPECT_EQ(snapshot_of(*coordinator), before);

    // A later claim that fails undoes the earlier claims of the same request.
    const auto storage = key(Kind::StorageIo, "dev:8:1");
    ASSERT_THAT(coordinator->acquire({claim(storage, Mode::ExclusiveWrite)}, a), HasValue());
    const auto before_second = snapshot_of(*coordinator);
    // The microphone is free and sorts before storage, so its claim passes before the storage
    // claim meets a's writer. Only undoing it can bring the state back to the snapshot above.
    const auto second = coordinator->acquire(
        {claim(key(Kind::Microphone, "mic-1"), Mode::ExclusiveProducer), claim(storage, Mode::ExclusiveWrite)}, b);
    EXPECT_FALSE(second.has_value());
    EXPECT_EQ(snapshot_of(*coordinator), before_second);
}

// Covers a request that names one key twice, and a request that names nothing.
TEST(DeviceLeaseCoordinator, ClaimsForOneKeyInOneRequest) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    // Two different amounts for one key are neither added to 70 nor settled by taking the larger.
    // The whole request is refused, and the revision stays at its starting value of 0.
    EXPECT_THAT(coordinator->acquire({claim(gpu, Mode::Budget, 30), claim(gpu, Mode::Budget, 40)}, a),
                HoldsError(E{E::IncompatibleClaims{gpu}}));
    EXPECT_EQ(snapshot_of(*coordinator).revision, 0U);
    // Identical claims collapse into one: the result lists a single claim for 30 units, not two
    // claims and not 60 units.
    EXPECT_THAT(coordinator->acquire({claim(gpu, Mode::Budget, 30), claim(gpu, Mode::Budget, 30)}, a),
                HoldsValue(device_leases::LeaseAcquisition{{claim(gpu, Mode::Budget, 30)}, {}}));
    // An empty request succeeds with two empty lists. It changes no grant, so the revision below
    // is still the 1 left by the previous acquire.
    EXPECT_THAT(coordinator->acquire({}, a), HoldsValue(device_leases::LeaseAcquisition{}));
    EXPECT_EQ(snapshot_of(*coordinator).revision, 1U);
}

TEST(DeviceLeaseCoordinator, AskingAgainForWhatIsHeld) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    const auto mic = key(Kind::Microphone, "mic-1");
    ASSERT_THAT(coordinator->acquire({claim(camera, Mode::ExclusiveProducer)}, a), HasValue());
    // A request may mix held and new claims. The microphone is reported as new and the camera as
    // already held, and the revision goes from 1 to 2 for the new one.
    EXPECT_THAT(coordinator->acquire({claim(camera, Mode::ExclusiveProducer), claim(mic, Mode::ExclusiveProducer)}, a),
                HoldsValue(device_leases::LeaseAcquisition{{claim(mic, Mode::ExclusiveProducer)},
                                                           {claim(camera, Mode::ExclusiveProducer)}}));
    EXPECT_EQ(snapshot_of(*coordinator).revision, 2U);
    // With nothing new in the request the call still succeeds, but the revision stays at 2, so
    // repeating a request is not seen as a change by someone watching the revision.
    EXPECT_THAT(coordinator->acquire({claim(camera, Mode::ExclusiveProducer)}, a),
                HoldsValue(device_leases::LeaseAcquisition{{}, {claim(camera, Mode::ExclusiveProducer)}}));
    EXPECT_EQ(snapshot_of(*coordinator).revision, 2U);
    // A lease is not converted in place, not even to a mode that shares more. The owner has to
    // release the producer lease first and then ask to read.
    EXPECT_THAT(coordinator->acquire({claim(camera, Mode::SharedRead)}, a),
                HoldsError(E{E::DifferentLeaseHeld{camera, a, Mode::SharedRead, Mode::ExclusiveProducer}}));
    EXPECT_EQ(snapshot_of(*coordinator).revision, 2U);
}

// Covers release_keys, which takes or refuses its keys together, and release_one. Both treat a key
// held by nobody as a harmless no-op and a key held solely by someone else as an error.
TEST(DeviceLeaseCoordinator, Releases) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    const auto mic = key(Kind::Microphone, "mic-1");
    const auto nobody = key(Kind::AudioOutput, "speakers");
    ASSERT_THAT(coordinator->acquire({claim(camera, Mode::ExclusiveProducer), claim(mic, Mode::ExclusiveProducer)}, a),
                HasValue());
    ASSERT_THAT(coordinator->acquire({claim(gpu, Mode::Budget, 10)}, b), HasValue());
    const auto before = snapshot_of(*coordinator);

    // Another owner's key refuses the whole call: the caller's own key stays too.
    EXPECT_THAT(coordinator->release_keys({camera, gpu}, a), HoldsError(E{E::NotLeasedBy{gpu, a, b}}));
    EXPECT_EQ(snapshot_of(*coordinator), before);

    // Nobody's key: reported, nothing changes.
    EXPECT_THAT(coordinator->release_keys({nobody}, a), HoldsValue(device_leases::LeaseRelease{{}, {nobody}}));
    // The flag answers "was there nothing to release?": true here because nobody holds the key,
    // and false further down where the camera lease really goes. Reading it as "released" would
    // turn the meaning round.
    EXPECT_THAT(coordinator->release_one(nobody, a), HoldsValue(true));
    EXPECT_EQ(snapshot_of(*coordinator), before);

    // The repeated microphone key counts once. Its second mention does not land in the not-held
    // list, although the lease would be gone by then if keys were simply worked through one after
    // another.
    EXPECT_THAT(coordinator->release_keys({mic, nobody, mic}, a),
                HoldsValue(device_leases::LeaseRelease{{mic}, {nobody}}));
    EXPECT_EQ(snapshot_of(*coordinator).revision, before.revision + 1);
    EXPECT_THAT(coordinator->release_one(camera, a), HoldsValue(false));

    // A key whose last grant went is no longer listed.
    const auto after = snapshot_of(*coordinator);
    // The camera and the microphone have dropped out, so b's GPU share is the one entry left and
    // index 0 is safe to read.
    ASSERT_EQ(after.resources.size(), 1U);
    EXPECT_EQ(after.resources[0].key, gpu);
}

TEST(DeviceLeaseCoordinator, ReleaseAllTakesEveryGrantOfTheOwner) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    // Three different kinds, one of them held at kind level, so the release has to find grants of
    // both forms. All three arrive in one request and count as one revision.
    ASSERT_THAT(
        coordinator->acquire({claim(camera, Mode::ExclusiveProducer), claim(gpu, Mode::Budget, 50),
                              claim(device_leases::ResourceKey::kind_level(Kind::StorageIo), Mode::ExclusiveWrite)},
                             a),
        HasValue());
    ASSERT_THAT(coordinator->acquire({claim(gpu, Mode::Budget, 20)}, b), HasValue());
    // Two acquires have been granted, so this is 2. The release below must bring it to 3 although
    // three grants go at once.
    const auto revision = snapshot_of(*coordinator).revision;
    const auto released = coordinator->release_all(a);
    ASSERT_THAT(released, HasValue());
    // ASSERT on the result above guards this arrow access. The not-held list stays empty because
    // the caller names no keys that could be missing.
    EXPECT_EQ(released->released.size(), 3U);
    EXPECT_TRUE(released->not_held.empty());
    const auto after = snapshot_of(*coordinator);
    EXPECT_EQ(after.revision, revision + 1);
    ASSERT_EQ(after.resources.size(), 1U);
    EXPECT_EQ(
        after.resources[0].grants,
        (std::vector<std::pair<device_leases::LeaseOwner, device_leases::LeaseGrant>>{{b, {Mode::Budget, {}, 20}}}));
    // The total follows the grants: a's 50 units go and b's 20 stay, so 70 becomes 20.
    EXPECT_EQ(after.resources[0].budget_in_use, 20U);
    // Nothing left: no change, no revision.
    EXPECT_THAT(coordinator->release_all(a), HoldsValue(device_leases::LeaseRelease{}));
    EXPECT_EQ(snapshot_of(*coordinator).revision, revision + 1);
}

// Follows one producer with two consumers through its whole life. A producer can't leave while
// consumers depend on it, so the order is authorise, produce, consume, then consumers release
// before the producer does.
TEST(DeviceLeaseCoordinator, ProducersAndConsumers) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    // Both authorisations are given before a produces anything. They belong to the key and the
    // pair of owners, and become useful once a's producer lease exists.
    coordinator->authorise_for_test({camera, a, b});
    coordinator->authorise_for_test({camera, a, r});
    ASSERT_THAT(coordinator->acquire({claim(camera, Mode::ExclusiveProducer)}, a), HasValue());
    ASSERT_THAT(coordinator->acquire({claim(camera, Mode::SharedConsumer, 0, a)}, b), HasValue());
    ASSERT_THAT(coordinator->acquire({claim(camera, Mode::SharedConsumer, 0, a)}, r), HasValue());
    const auto before = snapshot_of(*coordinator);
    ASSERT_EQ(before.resources.size(), 1U);
    EXPECT_EQ(before.resources[0].authorisations.size(), 2U);

    const auto refused = coordinator->release_one(camera, a);
    // Both consumers are listed, in owner order b then r, so the caller learns of everyone who
    // must leave first and not merely of the first one found.
    EXPECT_THAT(refused, HoldsError(E{E::ConsumersActive{camera, a, {b, r}}}));
    // The text uses two forms for owners: the producer appears as namespace/instance, while the
    // consumers appear in the field-by-field form with quoted strings. Changing either printer
    // changes this message.
    EXPECT_EQ(refused.error().text(),
              "producer com.zelvo.a/one cannot release camera@cam-1 while consumers are active: "
              "[LeaseOwner { namespace: \"com.zelvo.b\", instance: \"two\" }, "
              "LeaseOwner { namespace: \"com.zelvo.r\", instance: \"req\" }]");
    // Releasing everything is no way round the rule. Had it taken the producer lease anyway, b and
    // r would be left consuming from nobody.
    EXPECT_THAT(coordinator->release_all(a), HoldsError(E{E::ConsumersActive{camera, a, {b, r}}}));
    EXPECT_EQ(snapshot_of(*coordinator), before);

    // A consumer's release_all also takes the authorisations naming it.
    ASSERT_THAT(coordinator->release_all(b), HasValue());
    ASSERT_THAT(coordinator->release_one(camera, r), HoldsValue(false));
    // With its consumers gone, the producer's release takes its authorisations with it.
    ASSERT_THAT(coordinator->release_one(camera, a), HoldsValue(false));
    EXPECT_TRUE(snapshot_of(*coordinator).resources.empty());
}

// Changing the units of a share already held. Refusals must keep the old share, so a goes on
// holding its 40 units until a call succeeds.
TEST(DeviceLeaseCoordinator, SetBudget) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    ASSERT_THAT(coordinator->acquire({claim(gpu, Mode::Budget, 40)}, a), HasValue());
    ASSERT_THAT(coordinator->acquire({claim(gpu, Mode::Budget, 50)}, b), HasValue());
    const auto before = snapshot_of(*coordinator);

    // The caller's present share is left out of the sum because it is being replaced. For a that
    // means 50 held by b plus 60 requested, 110 in all, so the error lists b alone and 50 in use
    // instead of 90.
    EXPECT_THAT(coordinator->set_budget(claim(gpu, Mode::Budget, 60), a),
                HoldsError(E{E::BudgetExceeded{gpu, a, {b}, 60, 50, 100}}));
    // The overflow case again: 50 plus the largest 32-bit value wraps to 49, which would seem to
    // fit under 100.
    EXPECT_THAT(coordinator->set_budget(claim(gpu, Mode::Budget, std::numeric_limits<std::uint32_t>::max()), a),
                HoldsError(E{E::BudgetExceeded{gpu, a, {b}, std::numeric_limits<std::uint32_t>::max(), 50, 100}}));
    // The amount itself would fit, since 40 + 50 + 10 = 100. The refusal is about r having no
    // share to change: this call adjusts a share and does not create one.
    EXPECT_THAT(coordinator->set_budget(claim(gpu, Mode::Budget, 10), r), HoldsError(E{E::NoClaim{gpu, r}}));
    // a has no lease on the camera, yet the error is about the mode and not about a missing claim,
    // so the mode is judged first. The next case does the same for a GPU claim whose mode is not
    // Budget.
    EXPECT_THAT(coordinator->set_budget(claim(camera, Mode::Budget, 10), a),
                HoldsError(E{E::InvalidMode{camera, Mode::Budget}}));
    EXPECT_THAT(coordinator->set_budget(claim(gpu, Mode::ExclusiveWrite, 10), a),
                HoldsError(E{E::InvalidMode{gpu, Mode::ExclusiveWrite}}));
    EXPECT_EQ(snapshot_of(*coordinator), before);

    // 50 + 50 fills the budget exactly and is allowed. The flag is false when the share changed
    // and true, as in the repeat below, when it already had that size; the repeat costs no
    // revision.
    EXPECT_THAT(coordinator->set_budget(claim(gpu, Mode::Budget, 50), a), HoldsValue(false));
    EXPECT_EQ(snapshot_of(*coordinator).revision, before.revision + 1);
    EXPECT_THAT(coordinator->set_budget(claim(gpu, Mode::Budget, 50), a), HoldsValue(true));
    const auto after = snapshot_of(*coordinator);
    EXPECT_EQ(after.revision, before.revision + 1);
    EXPECT_EQ(after.resources.at(0).budget_in_use, 100U);
    EXPECT_TRUE(after.resources.at(0).budgeted);
}

// Many owners ask for the same exclusive key at the same moment. Whatever the interleaving, one
// must win, and the others must get a complete error that names the winner.
TEST(DeviceLeaseCoordinator, ManyThreadsRacingForOneExclusiveKeyLeaveOneWinner) {
    constexpr int threads = 24;
    const auto disk = key(Kind::StorageIo, "dev:8:1");
    std::vector<device_leases::LeaseOwner> owners;
    for (int t = 0; t < threads; ++t) owners.push_back(owner("com.zelvo.race", "t" + std::to_string(t)));

    // Thread timing differs from run to run, so one round proves little. Repeating the race with a
    // new coordinator gives a locking mistake more chances to show.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto coordinator = device_leases::DeviceLeaseCoordinator::create();
        // Sized before the threads start, so each thread writes its own element and the vector
        // never reallocates under them. A default std::expected holds a value, so a slot that was
        // never written would count as a win and fail the single-winner check.
        std::vector<std::expected<device_leases::LeaseAcquisition, device_leases::DeviceLeaseError>> results(threads);
        // Holds the threads back until all 24 have arrived. Without it, early threads could finish
        // before later ones exist, and there would be hardly any contention.
        std::latch start(threads);
        {
            // std::jthread joins when it is destroyed, so closing the inner scope waits for all
            // racers. Only after that may the results be read without a data race, and the latch,
            // declared outside, outlives its users.
            std::vector<std::jthread> racers;
            for (int t = 0; t < threads; ++t) {
                // t is copied because the loop goes on changing it while threads run. The rest is
                // captured by reference, which is fine as those objects outlive the joined
                // threads.
                racers.emplace_back([&, t] {
                    start.arrive_and_wait();
                    results[static_cast<std::size_t>(t)] =
                        coordinator->acquire({claim(disk, Mode::ExclusiveWrite)}, owners[static_cast<std::size_t>(t)]);
                });
            }
        }
        std::vector<device_leases::LeaseOwner> winners;
        for (std::size_t t = 0; t < results.size(); ++t)
            if (results[t]) winners.push_back(owners[t]);
        // Must stop the test on failure, since the loop below reads winners[0] and an empty vector
        // has no such element.
        ASSERT_EQ(winners.size(), 1U);
        for (std::size_t t = 0; t < results.size(); ++t) {
            if (owners[t] == winners[0]) continue;
            EXPECT_THAT(results[t], HoldsError(E{E::ModeConflict{disk, owners[t], winners[0], Mode::ExclusiveWrite,
                                                                 Mode::ExclusiveWrite}}));
        }
        const auto snapshot = snapshot_of(*coordinator);
        // Counting from 0, one granted acquire gives 1. A higher value would mean that a losing
        // attempt had also been recorded as a change.
        EXPECT_EQ(snapshot.revision, 1U);
        ASSERT_EQ(snapshot.resources.size(), 1U);
        EXPECT_EQ(snapshot.resources[0].grants.size(), 1U);
    }
}

// Once the state lock is poisoned, the operations in the table must answer with the same error and
// not look at the grants. The calls include ones that would normally succeed and ones that would
// normally meet a conflict.
TEST(DeviceLeaseCoordinator, PoisonedLockRefusesEveryOperation) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    ASSERT_THAT(coordinator->acquire({claim(gpu, Mode::Budget, 10)}, a), HasValue());
    // Taken before the poisoning because drop_hold in the table needs an id from a real hold, and
    // no new hold can be had afterwards.
    const auto hold = coordinator->hold(claim(camera, Mode::ExclusiveWrite), a);
    ASSERT_THAT(hold, HasValue());
    coordinator->poison_for_test();
    // The operations return different success types. Wrapping each in a lambda that passes through
    // error_of gives them one signature, so a single loop can check them.
    const struct {
        const char* operation;
        std::function<std::optional<device_leases::DeviceLeaseError>()> call;
    } cases[] = {
        {"acquire", [&] { return error_of(coordinator->acquire({claim(camera, Mode::SharedRead)}, b)); }},
        {"release_keys", [&] { return error_of(coordinator->release_keys({gpu}, a)); }},
        {"release_one", [&] { return error_of(coordinator->release_one(gpu, a)); }},
        {"release_all", [&] { return error_of(coordinator->release_all(a)); }},
        {"set_budget", [&] { return error_of(coordinator->set_budget(claim(gpu, Mode::Budget, 20), a)); }},
        {"snapshot", [&] { return error_of(coordinator->snapshot()); }},
        {"acquire_kinds", [&] { return error_of(coordinator->acquire_kinds({Kind::Microphone}, b)); }},
        {"release_kind", [&] { return error_of(coordinator->release_kind(Kind::Microphone, b)); }},
        {"release_owner", [&] { return error_of(coordinator->release_owner(a)); }},
        {"hold", [&] { return error_of(coordinator->hold(claim(camera, Mode::ExclusiveWrite), a)); }},
        {"drop_hold", [&] { return error_of(coordinator->drop_hold(camera, a, hold->id)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const auto error = c.call();
        ASSERT_TRUE(error.has_value());
        // The error is Poisoned even where another answer was waiting: b's read of the camera
        // would otherwise conflict with a's writer. The lock is therefore checked before the
        // request is judged.
        EXPECT_EQ(*error, E{E::Poisoned{}});
        EXPECT_EQ(error->message(),
                  Message::fixed("the device lease coordinator is unavailable because its state lock was poisoned"));
    }
    // The diagnostic text is the exception. It has no error to return, so it reports the poisoned
    // state in its string and remains usable in logs.
    EXPECT_EQ(coordinator->describe(), "DeviceLeaseCoordinator { state: <poisoned> }");
}

// Suites whose names end in DeathTest are run first by GoogleTest, before other tests have started
// threads. Keep the suffix if this suite is renamed.
TEST(DeviceLeaseCoordinatorDeathTest, AConsumerClaimWithoutProducerAborts) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    // A consumer claim with no producer is treated as a programming mistake, so the process ends
    // instead of an error coming back. The statement runs in a child process, which leaves the
    // test program itself running.
    EXPECT_DEATH((void)coordinator->acquire({claim(camera, Mode::SharedConsumer)}, r), "");
}

TEST(DeviceLeaseCoordinator, RevisionSaturates) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Starts the counter at its last value, then makes two real changes. Wrapping would give 0 and
    // then 1, and a reader comparing revisions would take the newer state for an older one; the
    // counter stays at the maximum instead.
    coordinator->set_revision_for_test(max);
    ASSERT_THAT(coordinator->acquire({claim(camera, Mode::ExclusiveProducer)}, a), HasValue());
    ASSERT_THAT(coordinator->release_one(camera, a), HoldsValue(false));
    EXPECT_EQ(snapshot_of(*coordinator).revision, max);
}

// Builds the errors by hand, so wording can be pinned without staging the situation behind it. The
// order of owners in the initialisers matters: in the two-party errors the requester comes before
// the holder, and swapping them gives a sentence that reads well but blames the wrong owner.
TEST(DeviceLeaseError, Texts) {
    const auto mic = key(Kind::Microphone, "mic-1");
    // The text need not show all an error carries. BudgetExceeded is built with holders a and b,
    // but its sentence gives only the amounts, 100/100, and the requester.
    const struct {
        E error;
        std::string_view text;
    } cases[] = {
        {E{E::KindAlreadyLeased{r, a, Kind::StorageIo}},
         "storage_io is already leased by com.zelvo.a/one; com.zelvo.r/req cannot acquire it"},
        {E{E::KindLeasedByOther{r, a, Kind::Microphone}},
         "microphone is leased by com.zelvo.a/one; com.zelvo.r/req cannot release another owner's lease"},
        {E{E::ModeConflict{mic, r, a, Mode::SharedRead, Mode::ExclusiveProducer}},
         "microphone@mic-1 has a exclusive_producer lease held by com.zelvo.a/one; com.zelvo.r/req cannot acquire "
         "shared_read"},
        {E{E::DifferentLeaseHeld{mic, a, Mode::SharedRead, Mode::ExclusiveProducer}},
         "com.zelvo.a/one already has a different exclusive_producer lease on microphone@mic-1; release it before "
         "requesting shared_read"},
        {E{E::ProducerInactive{camera, r, a}},
         "com.zelvo.r/req cannot consume camera@cam-1 because producer com.zelvo.a/one is not active"},
        {E{E::ConsumerNotAuthorised{camera, r, a}},
         "com.zelvo.r/req is not authorised by producer com.zelvo.a/one to consume camera@cam-1"},
        {E{E::ProducerAsConsumer{camera, a}},
         "producer com.zelvo.a/one cannot also be its own shared consumer for camera@cam-1"},
        {E{E::BudgetExceeded{gpu, r, {a, b}, 1, 100, 100}},
         "GPU budget on gpu@windows:automatic has 100/100 units in use; com.zelvo.r/req requested 1"},
        {E{E::InvalidMode{gpu, Mode::ExclusiveWrite}}, "exclusive_write is not valid for gpu@windows:automatic"},
        {E{E::IncompatibleClaims{gpu}},
         "the same atomic request contains incompatible claims for gpu@windows:automatic"},
        {E{E::NotLeasedBy{mic, r, a}},
         "microphone@mic-1 is not leased by com.zelvo.r/req; it is held by com.zelvo.a/one"},
        {E{E::NoClaim{gpu, r}}, "gpu@windows:automatic has no claim owned by com.zelvo.r/req"},
        {E{E::ConsumersActive{camera, a, {b}}},
         "producer com.zelvo.a/one cannot release camera@cam-1 while consumers are active: "
         "[LeaseOwner { namespace: \"com.zelvo.b\", instance: \"two\" }]"},
        {E{E::ConsumerLeaseActive{camera, a, b}},
         "producer com.zelvo.a/one cannot revoke com.zelvo.b/two's access to camera@cam-1 while its consumer lease "
         "is active"},
        {E{E::Poisoned{}}, "the device lease coordinator is unavailable because its state lock was poisoned"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.text(), c.text);
        // text() and message() must agree, so a caller that passes the structured message on shows
        // the same words as one that prints the plain text.
        EXPECT_EQ(c.error.message(), Message::fixed(std::string(c.text)));
    }
}

TEST(LeaseOwner, Rules) {
    // Four bytes for "com." plus 125 make 129, the first length over the limit. The accepted row
    // uses 4 + 124 = 128, so both sides of the boundary are covered.
    const std::string long_name = "com." + std::string(125, 'a');  // 129 bytes
    // The rows also fix the order of checks. Two empty names report the namespace first, and empty
    // segments such as in "com..zelvo" are reported as a segment fault, not a character fault. A
    // hyphen may end a segment but not begin one, and an underscore is accepted in an instance
    // though not in a namespace.
    const struct {
        std::string name_space;
        std::string instance;
        std::optional<device_leases::LeaseOwnerError> error;
    } cases[] = {
        {"com.zelvo.media", "batch-3", std::nullopt},
        {"com.x-", "a.b_c", std::nullopt},
        {"0.9", "0", std::nullopt},
        {"com." + std::string(124, 'a'), std::string(128, 'i'), std::nullopt},  // 128 bytes each
        {"", "x", device_leases::LeaseOwnerError::NamespaceEmpty},
        {"", "", device_leases::LeaseOwnerError::NamespaceEmpty},
        {long_name, "x", device_leases::LeaseOwnerError::NamespaceTooLong},
        {"com", "x", device_leases::LeaseOwnerError::NamespaceSegments},
        {"com..zelvo", "x", device_leases::LeaseOwnerError::NamespaceSegments},
        {".com", "x", device_leases::LeaseOwnerError::NamespaceSegments},
        {"com.", "x", device_leases::LeaseOwnerError::NamespaceSegments},
        {"Com.zelvo", "x", device_leases::LeaseOwnerError::NamespaceCharacters},
        {"com.-x", "x", device_leases::LeaseOwnerError::NamespaceCharacters},
        {"com.ze_lvo", "x", device_leases::LeaseOwnerError::NamespaceCharacters},
        {"com.zelvo", "", device_leases::LeaseOwnerError::InstanceEmpty},
        {"com.zelvo", std::string(129, 'i'), device_leases::LeaseOwnerError::InstanceTooLong},
        {"com.zelvo", "-x", device_leases::LeaseOwnerError::InstanceCharacters},
        {"com.zelvo", "Batch", device_leases::LeaseOwnerError::InstanceCharacters},
        {"com.zelvo", "a b", device_leases::LeaseOwnerError::InstanceCharacters},
        {"com.zelvo", "a/b", device_leases::LeaseOwnerError::InstanceCharacters},
        {"com.zelvo", ".a", device_leases::LeaseOwnerError::InstanceCharacters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name_space + " / " + c.instance);
        const auto created = device_leases::LeaseOwner::create(c.name_space, c.instance);
        if (!c.error) {
            ASSERT_THAT(created, HasValue());
            // The text joins both parts with a slash. That is why "a/b" is refused as an instance
            // above: a second slash would leave unclear where the instance starts.
            EXPECT_EQ(created->text(), c.name_space + "/" + c.instance);
        } else {
            EXPECT_THAT(created, HoldsError(*c.error));
        }
    }
}

TEST(LeaseOwner, ErrorTexts) {
    // Includes NotOwnerForm, which none of the create() rows above expect. It speaks of the joined
    // namespace/instance form, while create() receives the parts separately.
    const struct {
        device_leases::LeaseOwnerError error;
        std::string_view text;
    } cases[] = {
        {device_leases::LeaseOwnerError::NamespaceEmpty, "lease owner namespace cannot be empty"},
        {device_leases::LeaseOwnerError::NamespaceSegments,
         "lease owner namespace must contain at least two non-empty segments"},
        {device_leases::LeaseOwnerError::NamespaceCharacters,
         "lease owner namespace must use canonical lowercase ASCII segments"},
        {device_leases::LeaseOwnerError::InstanceEmpty, "lease owner instance cannot be empty"},
        {device_leases::LeaseOwnerError::InstanceCharacters,
         "lease owner instance must use canonical ASCII characters"},
        {device_leases::LeaseOwnerError::NamespaceTooLong, "lease owner namespace exceeds 128 bytes"},
        {device_leases::LeaseOwnerError::InstanceTooLong, "lease owner instance exceeds 128 bytes"},
        {device_leases::LeaseOwnerError::NotOwnerForm, "lease owner must use the namespace/instance form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The error is a plain enumeration without member functions, so text() and message() are
        // free functions. The unqualified calls find them through the namespace of the argument.
        EXPECT_EQ(text(c.error), c.text);
        EXPECT_EQ(message(c.error), Message::fixed(std::string(c.text)));
    }
}

TEST(ResourceKey, EndpointRules) {
    // Whitespace at the ends is judged before control characters, so a leading tab counts as
    // whitespace while a tab in the middle counts as a control character. The check knows Unicode
    // spaces too: the bytes c2 a0 and e3 80 80 are spaces beyond ASCII. Inner spaces and non-ASCII
    // letters are allowed, and length is counted in bytes.
    const struct {
        const char* name;
        // A std::string because one row needs a NUL inside: it passes the length 4, without which
        // the text would end after "de". In the ideographic row the literal is split because a hex
        // escape takes as many hex digits as follow, and would swallow the "de" of "dev".
        std::string endpoint;
        std::optional<device_leases::ResourceKeyError> error;
    } cases[] = {
        {"plain", "dev:8:1", std::nullopt},
        {"inner space", "USB Camera", std::nullopt},
        {"1024 bytes", std::string(1024, 'x'), std::nullopt},
        {"non-ASCII", "c\xc3\xa2mara", std::nullopt},
        {"empty", "", device_leases::ResourceKeyError::EndpointEmpty},
        {"1025 bytes", std::string(1025, 'x'), device_leases::ResourceKeyError::EndpointTooLong},
        {"leading space", " dev", device_leases::ResourceKeyError::EndpointWhitespace},
        {"trailing space", "dev ", device_leases::ResourceKeyError::EndpointWhitespace},
        {"leading tab", "\tdev", device_leases::ResourceKeyError::EndpointWhitespace},
        {"trailing no-break space", "dev\xc2\xa0", device_leases::ResourceKeyError::EndpointWhitespace},
        {"leading ideographic space",
         "\xe3\x80\x80"
         "dev",
         device_leases::ResourceKeyError::EndpointWhitespace},
        {"tab inside", "de\tv", device_leases::ResourceKeyError::EndpointControl},
        {"NUL inside", std::string("de\0v", 4), device_leases::ResourceKeyError::EndpointControl},
        {"DEL inside", "de\x7fv", device_leases::ResourceKeyError::EndpointControl},
        {"C1 control inside", "de\xc2\x85v", device_leases::ResourceKeyError::EndpointControl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto created = device_leases::ResourceKey::create(Kind::Microphone, c.endpoint);
        if (!c.error) {
            ASSERT_THAT(created, HasValue());
            // The endpoint is stored exactly as given, with no trimming and no change of case. The
            // comparison of "A" with "a" below depends on this: they are two different resources.
            EXPECT_EQ(created->endpoint_id(), c.endpoint);
        } else {
            EXPECT_THAT(created, HoldsError(*c.error));
        }
    }
    EXPECT_NE(key(Kind::Microphone, "A"), key(Kind::Microphone, "a"));
    EXPECT_EQ(key(Kind::AudioOutput, "speakers").text(), "audio_output@speakers");
}

// Pins the wording for bad endpoints, including the 1024-byte limit quoted in the text, which has
// to change along with the limit itself.
TEST(ResourceKey, ErrorTexts) {
    const struct {
        device_leases::ResourceKeyError error;
        std::string_view text;
    } cases[] = {
        {device_leases::ResourceKeyError::EndpointEmpty, "resource endpoint ID cannot be empty"},
        {device_leases::ResourceKeyError::EndpointWhitespace,
         "resource endpoint ID cannot have leading or trailing whitespace"},
        {device_leases::ResourceKeyError::EndpointControl, "resource endpoint ID contains a control character"},
        {device_leases::ResourceKeyError::EndpointTooLong, "resource endpoint ID exceeds 1024 bytes"},
        {device_leases::ResourceKeyError::VirtualCameraNotClsid,
         "virtual-camera endpoint must be a valid Windows CLSID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text(c.error), c.text);
        EXPECT_EQ(message(c.error), Message::fixed(std::string(c.text)));
    }
}

TEST(ResourceKey, VirtualCameraClassIds) {
    // The one stored spelling: lower case, with braces. Lease conflicts are decided by comparing
    // keys, so two spellings of one class ID left as they were would count as two devices and
    // could be leased side by side.
    constexpr std::string_view canonical = "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}";
    // Braces are optional but must come as a pair, and padding around the ID is dropped. The short
    // inputs "}" and "{}" matter for code that strips the first and last character, as there is
    // too little text to strip blindly.
    const struct {
        const char* name;
        std::string class_id;
        bool accepted;
    } cases[] = {
        {"braced lower", "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", true},
        {"bare upper", "0A1B2C3D-4E5F-6789-ABCD-EF0123456789", true},
        {"braced mixed, padded", "  {0a1B2c3D-4e5f-6789-AbCd-ef0123456789}\t", true},
        {"opening brace only", "{0a1b2c3d-4e5f-6789-abcd-ef0123456789", false},
        {"closing brace only", "0a1b2c3d-4e5f-6789-abcd-ef0123456789}", false},
        {"lone closing brace", "}", false},
        {"dash misplaced", "0a1b2c3-d4e5f-6789-abcd-ef0123456789", false},
        {"not hex", "0a1b2c3g-4e5f-6789-abcd-ef0123456789", false},
        {"too short", "0a1b2c3d-4e5f-6789-abcd-ef012345678", false},
        {"empty", "", false},
        {"braces around nothing", "{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto created = device_leases::ResourceKey::virtual_camera(c.class_id);
        if (c.accepted) {
            ASSERT_THAT(created, HasValue());
            EXPECT_EQ(created->resource(), Kind::VirtualCamera);
            EXPECT_EQ(created->endpoint_id(), canonical);
        } else {
            // Every refusal is the class ID error, the empty string included, although
            // ResourceKey::create reports an empty endpoint with an error of its own.
            EXPECT_THAT(created, HoldsError(device_leases::ResourceKeyError::VirtualCameraNotClsid));
        }
    }
}

TEST(LeaseClaim, GpuBudgetClaims) {
    // Both ends of the range 1 to 100 with their outer neighbours, and the largest value for good
    // measure. 0 is refused here even though the coordinator grants a zero-unit claim that was
    // filled in directly.
    const struct {
        std::uint32_t units;
        bool accepted;
    } cases[] = {{0, false}, {1, true}, {100, true}, {101, false}, {std::numeric_limits<std::uint32_t>::max(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        const auto made = device_leases::LeaseClaim::gpu_budget(gpu, c.units);
        if (c.accepted) {
            // The checked factory must give the same claim as filling the fields by hand: Budget
            // mode, the given units and no producer.
            EXPECT_THAT(made, HoldsValue(claim(gpu, Mode::Budget, c.units)));
        } else {
            ASSERT_THAT(made, HoldsError(device_leases::GpuBudgetError{c.units}));
            EXPECT_EQ(made.error().text(),
                      "GPU budget must be between 1 and 100 units; received " + std::to_string(c.units));
        }
    }
}

// The kind-based calls follow the rules of the key-based ones, but speak in kinds: duplicates
// collapse, held kinds go to the second list, and one conflict refuses the whole request.
TEST(KindLevelLeases, AcquireAndRelease) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    EXPECT_THAT(coordinator->acquire_kinds({Kind::StorageIo, Kind::StorageIo}, a),
                HoldsValue(device_leases::KindAcquisition{{Kind::StorageIo}, {}}));
    EXPECT_THAT(coordinator->acquire_kinds({Kind::StorageIo, Kind::SystemDiagnostics}, a),
                HoldsValue(device_leases::KindAcquisition{{Kind::SystemDiagnostics}, {Kind::StorageIo}}));
    const auto before = snapshot_of(*coordinator);
    // The microphone is free and would be granted alone. It is asked for together with storage,
    // which a holds, so b ends up with neither.
    EXPECT_THAT(coordinator->acquire_kinds({Kind::Microphone, Kind::StorageIo}, b),
                HoldsError(E{E::KindAlreadyLeased{b, a, Kind::StorageIo}}));
    EXPECT_EQ(snapshot_of(*coordinator), before) << "the microphone is not kept either";

    EXPECT_THAT(coordinator->release_kind(Kind::StorageIo, b),
                HoldsError(E{E::KindLeasedByOther{b, a, Kind::StorageIo}}));
    // As with release_one, true means that nobody held the kind, so nothing changed. Of the three
    // release calls here just the last one takes a lease away, which is why the revision moves by
    // one.
    EXPECT_THAT(coordinator->release_kind(Kind::Camera, b), HoldsValue(true));
    EXPECT_THAT(coordinator->release_kind(Kind::StorageIo, a), HoldsValue(false));
    EXPECT_EQ(snapshot_of(*coordinator).revision, before.revision + 1);
}

TEST(KindLevelLeases, TheGpuKindTakesTheWholeBudget) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    ASSERT_THAT(coordinator->acquire_kinds({Kind::Gpu}, a), HasValue());
    // Kind-level calls report the kind as already leased, even for the GPU. The same lack of room
    // met through acquire() comes back as BudgetExceeded with the amounts.
    EXPECT_THAT(coordinator->acquire_kinds({Kind::Gpu}, b), HoldsError(E{E::KindAlreadyLeased{b, a, Kind::Gpu}}));
    EXPECT_EQ(snapshot_of(*coordinator).resources.at(0).budget_in_use, 100U);
}

TEST(KindLevelLeases, KindClaimsTable) {
    // The mode and units a whole kind stands for. The GPU is the odd one: having no exclusive
    // mode, it is taken whole by claiming all 100 units, so another non-zero claim no longer fits.
    const struct {
        Kind kind;
        Mode mode;
        std::uint32_t units;
    } cases[] = {
        {Kind::Camera, Mode::ExclusiveProducer, 0},        {Kind::Microphone, Mode::ExclusiveProducer, 0},
        {Kind::AudioOutput, Mode::ExclusiveWrite, 0},      {Kind::Gpu, Mode::Budget, 100},
        {Kind::VirtualCamera, Mode::ExclusiveProducer, 0}, {Kind::SystemDiagnostics, Mode::ExclusiveWrite, 0},
        {Kind::StorageIo, Mode::ExclusiveWrite, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_string(c.kind));
        EXPECT_EQ(device_leases::kind_level_claim(c.kind),
                  claim(device_leases::ResourceKey::kind_level(c.kind), c.mode, c.units));
    }
}

// release_owner gives back kind-level leases and leaves leases on named devices in place, unlike
// release_all, which takes both. A caller that wants an owner gone completely needs release_all.
TEST(KindLevelLeases, ReleaseOwnerLeavesNamedDevices) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    const auto speakers = key(Kind::AudioOutput, "speakers");
    ASSERT_THAT(coordinator->acquire_kinds({Kind::Microphone, Kind::StorageIo}, a), HasValue());
    ASSERT_THAT(coordinator->acquire({claim(speakers, Mode::ExclusiveWrite)}, a), HasValue());
    const auto revision = snapshot_of(*coordinator).revision;
    // The result lists the kinds that went. Two leases end in one revision, and the second call
    // below finds none, returns an empty list and leaves the revision alone.
    EXPECT_THAT(coordinator->release_owner(a), HoldsValue(std::vector<Kind>{Kind::Microphone, Kind::StorageIo}));
    const auto after = snapshot_of(*coordinator);
    EXPECT_EQ(after.revision, revision + 1);
    ASSERT_EQ(after.resources.size(), 1U);
    EXPECT_EQ(after.resources[0].key, speakers);
    EXPECT_THAT(coordinator->release_owner(a), HoldsValue(std::vector<Kind>{}));
    EXPECT_EQ(snapshot_of(*coordinator).revision, revision + 1);
}

// A kind-level lease stands for the whole kind: it and a lease on a named device or volume of
// the same kind exclude each other as if both named one resource.
TEST(KindLevelLeases, OverlapNamedDevicesOfTheSameKind) {
    // A row fills either kinds or claims for b, and the loop picks the call from that. The call
    // decides the form of the error: acquire_kinds names just the kind, while acquire names the
    // device b asked for, not the kind-level key that a holds.
    const struct {
        const char* name;
        std::vector<device_leases::LeaseClaim> held;    // by a
        std::vector<Kind> kinds;                        // then b asks for these kinds...
        std::vector<device_leases::LeaseClaim> claims;  // ...or for these claims
        std::optional<E> refusal;
    } cases[] = {
        {"kinds after a named microphone",
         {claim(key(Kind::Microphone, "mic-1"), Mode::ExclusiveProducer)},
         {Kind::Microphone},
         {},
         E{E::KindAlreadyLeased{b, a, Kind::Microphone}}},
        {"named microphone after the kind",
         {device_leases::kind_level_claim(Kind::Microphone)},
         {},
         {claim(key(Kind::Microphone, "mic-1"), Mode::ExclusiveProducer)},
         E{E::ModeConflict{key(Kind::Microphone, "mic-1"), b, a, Mode::ExclusiveProducer, Mode::ExclusiveProducer}}},
        {"reading a volume under a kind-level writer",
         {device_leases::kind_level_claim(Kind::StorageIo)},
         {},
         {claim(key(Kind::StorageIo, "dev:8:1"), Mode::SharedRead)},
         E{E::ModeConflict{key(Kind::StorageIo, "dev:8:1"), b, a, Mode::SharedRead, Mode::ExclusiveWrite}}},
        {"kinds after a volume reader",
         {claim(key(Kind::StorageIo, "dev:8:1"), Mode::SharedRead)},
         {Kind::StorageIo},
         {},
         E{E::KindAlreadyLeased{b, a, Kind::StorageIo}}},
        {"gpu kind after a named share",
         {claim(gpu, Mode::Budget, 1)},
         {Kind::Gpu},
         {},
         E{E::KindAlreadyLeased{b, a, Kind::Gpu}}},
        {"named share after the gpu kind",
         {device_leases::kind_level_claim(Kind::Gpu)},
         {},
         {claim(gpu, Mode::Budget, 1)},
         E{E::BudgetExceeded{gpu, b, {a}, 1, 100, 100}}},
        {"other kinds stay apart",
         {device_leases::kind_level_claim(Kind::Microphone)},
         {Kind::Camera, Kind::StorageIo},
         {},
         std::nullopt},
        {"other named devices stay apart",
         {claim(key(Kind::Microphone, "mic-1"), Mode::ExclusiveProducer)},
         {},
         {claim(key(Kind::Microphone, "mic-2"), Mode::ExclusiveProducer)},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto coordinator = device_leases::DeviceLeaseCoordinator::create();
        ASSERT_THAT(coordinator->acquire(c.held, a), HasValue());
        const auto before = snapshot_of(*coordinator);
        // An empty kinds list selects acquire. A row with both lists filled would silently ignore
        // its claims, so new rows should fill one of them.
        const auto refusal = c.kinds.empty() ? error_of(coordinator->acquire(c.claims, b))
                                             : error_of(coordinator->acquire_kinds(c.kinds, b));
        EXPECT_EQ(refusal, c.refusal);
        // Rows without a refusal are granted and do change the state, so the comparison with the
        // earlier snapshot applies to refusals alone.
        if (c.refusal) {
            EXPECT_EQ(snapshot_of(*coordinator), before);
        }
    }
}

TEST(KindLevelLeases, OneOwnerMayHoldTheKindAndANamedDevice) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    ASSERT_THAT(coordinator->acquire_kinds({Kind::StorageIo}, a), HasValue());
    // The overlap between a kind and its named devices counts between owners, not within one. a
    // already holds all storage for writing and may still add a named volume.
    EXPECT_THAT(coordinator->acquire({claim(key(Kind::StorageIo, "dev:8:1"), Mode::ExclusiveWrite)}, a), HasValue());
    // ...but one request can't overdraw the GPU through both forms: the named share (first in
    // key order) counts against the whole-GPU claim, and is undone with it.
    EXPECT_THAT(
        coordinator->acquire({device_leases::kind_level_claim(Kind::Gpu), claim(gpu, Mode::Budget, 1)}, b),
        HoldsError(E{E::BudgetExceeded{device_leases::ResourceKey::kind_level(Kind::Gpu), b, {b}, 100, 1, 100}}));
    // The share of 1 was entered first, and then 1 + 100 = 101 broke the limit. That is also why
    // the error lists b as a holder against its own request. After the refusal that single unit
    // must be gone too.
    EXPECT_TRUE(grants_on(*coordinator, gpu).empty());
}

// Holds count the users of one grant. Several parts of one owner can each take a hold on the same
// claim, and the grant lasts until the last of them drops it.
TEST(LeaseHolds, TheLastHoldReleasesTheGrant) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    const auto disk = key(Kind::StorageIo, "dev:8:1");
    const auto first = coordinator->hold(claim(disk, Mode::ExclusiveWrite), a);
    // The second hold joins the existing grant: same id, not newly granted and no new revision,
    // since the leases as others see them have not changed.
    const auto second = coordinator->hold(claim(disk, Mode::ExclusiveWrite), a);
    ASSERT_THAT(first, HasValue());
    ASSERT_THAT(second, HasValue());
    EXPECT_TRUE(first->newly_granted);
    EXPECT_FALSE(second->newly_granted);
    EXPECT_EQ(first->id, second->id);
    EXPECT_EQ(snapshot_of(*coordinator).revision, 1U);

    // Here true means that the grant was released, the opposite sense to the flag of release_one.
    // One of two holds remains, so the first drop gives false and the grant stays.
    EXPECT_THAT(coordinator->drop_hold(disk, a, first->id), HoldsValue(false));
    EXPECT_EQ(grants_on(*coordinator, disk).size(), 1U);
    EXPECT_THAT(coordinator->drop_hold(disk, a, second->id), HoldsValue(true));
    EXPECT_TRUE(grants_on(*coordinator, disk).empty());
    EXPECT_EQ(snapshot_of(*coordinator).revision, 2U);
}

// Covers a hold whose grant was taken away by other means. Its owner may drop it late, and that
// drop must not end a newer grant on the same key.
TEST(LeaseHolds, AHoldOutlivingItsGrantLeavesALaterGrantAlone) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    const auto disk = key(Kind::StorageIo, "dev:8:1");
    const auto stale = coordinator->hold(claim(disk, Mode::ExclusiveWrite), a);
    ASSERT_THAT(stale, HasValue());
    // Ends the grant although a hold on it is still counted; outstanding holds do not block a
    // release.
    ASSERT_THAT(coordinator->release_all(a), HasValue());
    const auto fresh = coordinator->hold(claim(disk, Mode::ExclusiveWrite), a);
    ASSERT_THAT(fresh, HasValue());
    // Key and owner are the same for both grants, so the id is all that tells them apart. Reusing
    // it would let the old hold release the new grant.
    EXPECT_NE(stale->id, fresh->id);
    EXPECT_THAT(coordinator->drop_hold(disk, a, stale->id), HoldsValue(false));
    EXPECT_EQ(grants_on(*coordinator, disk).size(), 1U);
    // A refused hold counts nothing.
    EXPECT_THAT(coordinator->hold(claim(disk, Mode::SharedRead), a),
                HoldsError(E{E::DifferentLeaseHeld{disk, a, Mode::SharedRead, Mode::ExclusiveWrite}}));
    // One drop is enough to release the grant, which proves that the refused hold added nothing.
    // Had it been counted, this drop would give false and leave the lease in place.
    EXPECT_THAT(coordinator->drop_hold(disk, a, fresh->id), HoldsValue(true));
}

TEST(DeviceLeaseCoordinator, DiagnosticForm) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    ASSERT_THAT(coordinator->acquire({claim(gpu, Mode::Budget, 5)}, a), HasValue());
    // Pins the whole diagnostic string. It uses names such as Gpu and Budget and prints an absent
    // producer as None, unlike the error texts, which write gpu in lower case.
    EXPECT_EQ(coordinator->describe(),
              "DeviceLeaseCoordinator { state: LeaseState { revision: 1, grants: {ResourceKey { resource: Gpu, "
              "endpoint_id: \"windows:automatic\" }: {LeaseOwner { namespace: \"com.zelvo.a\", instance: \"one\" }: "
              "LeaseGrant { mode: Budget, producer: None, budget_units: 5 }}}, consumer_authorisations: {} } }");
}

}  // namespace
}  // namespace zelvo
