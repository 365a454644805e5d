#pragma once
// The one error of the house inventory. A command answers it as the single sentence of
// message(), in the user's language.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "apps/shared/plans.hpp"
#include "apps/shared/record_store.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::house {

// The house limits, counted in items and in characters (Unicode scalar values).
inline constexpr std::size_t max_items = 5000;
inline constexpr std::size_t max_attachments_per_item = 64;
inline constexpr std::uint64_t max_internal_copy_bytes = 64ULL * 1024 * 1024;
inline constexpr std::uint32_t max_rule_every = 1000;
inline constexpr std::size_t max_short_text = 160;
inline constexpr std::size_t max_long_text = 4000;

// The keys naming the fields that can be too long.
namespace field_keys {
inline constexpr std::string_view name = "backend.house.commands.fieldName";
inline constexpr std::string_view category = "backend.house.commands.fieldCategory";
inline constexpr std::string_view room = "backend.house.commands.fieldRoom";
inline constexpr std::string_view brand = "backend.house.commands.fieldBrand";
inline constexpr std::string_view model = "backend.house.commands.fieldModel";
inline constexpr std::string_view serial_number = "backend.house.commands.fieldSerialNumber";
inline constexpr std::string_view supplier = "backend.house.commands.fieldSupplier";
inline constexpr std::string_view notes = "backend.house.commands.fieldNotes";
inline constexpr std::string_view coverage_note = "backend.house.commands.fieldCoverageNote";
}  // namespace field_keys

// The fixed text of a command run before the inventory was opened, the same in every locale.
inline constexpr std::string_view not_opened_text =
    "O inventário ainda não foi carregado nesta sessão. Abre-o antes de continuar.";

struct HouseError {
    enum class Code : std::uint8_t {
        NotOpened,
        RevisionChanged,
        ItemMissing,
        MaintenanceMissing,
        DocumentMissing,
        ContactMissing,
        LoanMissing,
        NameRequired,
        FieldTooLong,  // detail: the field's catalogue key
        TooManyItems,
        TooManyAttachments,
        FrequencyOutOfRange,
        InternalCopyTooLarge,
        DiskOperation,  // detail: the system's description, never shown
        // The cases below show the message they carry.
        Handles,
        Picker,
        Plan,
        Store,
        Work,
        Exchange,
    };

    Code code = Code::Store;
    std::string detail{};
    std::optional<Message> carried{};
    std::string_view refusal{};  // the code of the carried refusal, when it has one

    [[nodiscard]] static HouseError of(Code code) { return HouseError{.code = code}; }
    [[nodiscard]] static HouseError field_too_long(std::string_view field_key) {
        return HouseError{.code = Code::FieldTooLong, .detail = std::string(field_key)};
    }
    [[nodiscard]] static HouseError disk(std::error_code error) {
        return HouseError{.code = Code::DiskOperation, .detail = error.message()};
    }
    [[nodiscard]] static HouseError carrying(Code code, Message message) {
        return HouseError{.code = code, .carried = std::move(message)};
    }
    // The record store's failures, a poisoned house lock and the revision that cannot grow.
    [[nodiscard]] static HouseError from(const StoreError& error) { return carrying(Code::Store, error.message()); }
    [[nodiscard]] static HouseError from(Poisoned);
    [[nodiscard]] static HouseError revision_exhausted();
    [[nodiscard]] static HouseError from(const PickerError& error) {
        HouseError carried = carrying(Code::Picker, error.message());
        carried.refusal = error.refusal_code();
        return carried;
    }
    [[nodiscard]] static HouseError from(const HandleError& error) { return carrying(Code::Handles, error.message()); }
    [[nodiscard]] static HouseError from(const PlanError& error) { return carrying(Code::Plan, error.message()); }
    // A pending plan that is gone, replaced or of another plan id.
    [[nodiscard]] static HouseError plan_not_open() {
        return carrying(Code::Plan, Message::key("backend.house.commands.thisPlanIsNo"));
    }
    // A failed random draw words as the handle service's.
    [[nodiscard]] static HouseError from(RandomError);

    [[nodiscard]] Message message() const;
    [[nodiscard]] std::string_view refusal_code() const { return refusal; }
    friend bool operator==(const HouseError&, const HouseError&) = default;
};

}  // namespace zelvo::apps::house
