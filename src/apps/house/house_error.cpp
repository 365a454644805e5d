/*
 * Turns each house error into one translatable sentence. Codes that the house itself raises choose
 * their text here, some with a limit or field name filled in, while errors from other services
 * bring their own message and pass through. The wording is chosen when message() is called, not
 * when the error is made.
 */
#include "apps/house/house_error.hpp"

#include <string>

namespace zelvo::apps::house {

namespace {

using Code = HouseError::Code;

// Serves both a poisoned lock and, in message(), an error that should carry a text but has none.
constexpr std::string_view internal_state_key = "backend.house.commands.internalStateOfZelvo";

Message plain_key(std::string_view key) { return Message::key(std::string(key)); }

}  // namespace

HouseError HouseError::from(Poisoned) { return carrying(Code::Store, plain_key(internal_state_key)); }

HouseError HouseError::revision_exhausted() {
    return carrying(Code::Store, plain_key("backend.house.commands.couldNotAdvanceInventory"));
}

// Goes through HandleError, so the result has the code Handles and the matching handle message.
HouseError HouseError::from(RandomError) { return from(HandleError{.code = HandleError::Code::NoRandomness}); }

Message HouseError::message() const {
    switch (code) {
        case Code::NotOpened: return Message::fixed(std::string(not_opened_text));
        case Code::RevisionChanged: return plain_key("backend.house.commands.inventoryChangedInAnother");
        case Code::ItemMissing: return plain_key("backend.house.commands.thisObjectNoLonger");
        case Code::MaintenanceMissing: return plain_key("backend.house.commands.thisMaintenanceNoLonger");
        case Code::DocumentMissing: return plain_key("backend.house.commands.thisDocumentIsNo");
        case Code::ContactMissing: return plain_key("backend.house.commands.thisContactNoLonger");
        case Code::LoanMissing: return plain_key("backend.house.commands.thisLoanNoLonger");
        case Code::NameRequired: return plain_key("backend.house.commands.giveObjectNameOther");
        case Code::FieldTooLong:
            // `detail` holds a catalogue key, not readable text, so it is rendered first and its
            // translation is placed in the sentence.
            return Message::key("backend.house.commands.fieldIsTooLong", {{"field", render(plain_key(detail))}});
        case Code::TooManyItems:
            return Message::key("backend.house.commands.zelvoCasaStoresMaximum",
                                {{"mAXITEMS", std::to_string(max_items)}});
        case Code::TooManyAttachments:
            return Message::key("backend.house.commands.eachRecordStoresMaximum",
                                {{"mAXATTACHMENTSPERITEM", std::to_string(max_attachments_per_item)}});
        case Code::FrequencyOutOfRange: return plain_key("backend.house.commands.maintenanceFrequencyMustBe");
        case Code::InternalCopyTooLarge:
            // The limit is kept in bytes and shown in MiB: 67108864 / 1048576 = 64.
            return Message::key("backend.house.commands.zelvoCasaStoresInternal",
                                {{"mAXINTERNALCOPYBYTES", std::to_string(max_internal_copy_bytes / (1024 * 1024))}});
        case Code::DiskOperation: return plain_key("backend.house.commands.couldNotCompleteDisk");
        // Listed one by one without a default, so a compiler that warns about unhandled
        // enumerators can point out a new code.
        case Code::Handles:
        case Code::Picker:
        case Code::Plan:
        case Code::Store:
        case Code::Work:
        case Code::Exchange: break;
    }
    // The fallback covers an error made without a message, such as a default HouseError or
    // of(Code::Store).
    return carried.value_or(plain_key(internal_state_key));
}

}  // namespace zelvo::apps::house
