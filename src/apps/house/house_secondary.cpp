/*
 * Saves repairs, contacts, loans and moving lists, and records the return of a loan. A save trims
 * and checks the required text first, then locks the inventory at the revision the request names,
 * builds the changed record as a copy, and hands it to install, which writes it, advances the
 * revision and answers the overview. The guard lives until the function returns, so lookups, write
 * and answer see the same inventory. An error at any step returns before the revision moves.
 */
#include "apps/house/house_secondary.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/house/house_items.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::house {

namespace {

using Code = HouseError::Code;

// Ids are compared exactly, with no trimming or case folding, by a linear scan of the collection.
template <class Record>
bool holds_id(const std::vector<Record>& records, const std::string& id) {
    return std::ranges::find(records, id, &Record::id) != records.end();
}

// The required text trimmed; NameRequired when nothing is left.
HouseResult<std::string> required_text(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.empty()) return std::unexpected(HouseError::of(Code::NameRequired));
    // The view points into the caller's text, so the result is copied into a string of its own.
    return std::string(trimmed);
}

// The record `id` with `edit` applied, or `fresh` under a new id with `prefix` (to go after
// the others); `missing` when `id` names no record.
template <class Record, class Edit>
HouseResult<Record> saved_record(HouseState& state, const std::vector<Record>& records,
                                 const std::optional<std::string>& id, std::string_view prefix, Code missing,
                                 Record fresh, Edit edit) {
    // Only a missing id asks for a new record. An id that is present but unknown, even an empty
    // one, is looked up and fails with the caller's code rather than creating a record.
    if (!id) {
        fresh.id = TRY(state.new_record_id(prefix));
        edit(fresh);
        return fresh;
    }
    const auto found = std::ranges::find(records, *id, &Record::id);
    if (found == records.end()) return std::unexpected(HouseError::of(missing));
    // The edit works on a copy, so the stored record stays as it was until install writes the
    // result. Fields the edit does not assign keep their stored values.
    Record saved = *found;
    edit(saved);
    return saved;
}

// Writes the changed record, then answers the overview at the next revision.
template <class Overview, class Record>
HouseResult<Overview> install(const HouseState& state, HouseInventory& inventory,
                              const HouseCollection<Record>& collection, Record record) {
    // The write comes first: if it fails, the function returns here and the revision does not
    // advance.
    TRY_VOID(state.write_one(inventory, collection, std::move(record)));
    advance_revision(inventory);
    return overview_as<Overview>(inventory);
}

}  // namespace

// Creates or edits a repair. The lock also takes the item id, and a contact, when given, must be
// in the inventory.
template <class Overview>
HouseResult<Overview> save_repair(HouseState& state, const SaveRepairRequest& request) {
    const RepairInput& input = request.repair;
    std::string summary = TRY(required_text(input.summary));
    // The limit counts characters of the notes as sent, before trimming, so surrounding whitespace
    // counts towards it.
    if (input.notes && count_characters(*input.notes) > max_long_text)
        return std::unexpected(HouseError::field_too_long(field_keys::notes));
    auto guard = TRY(state.lock_with_item(request.revision, input.item_id));
    HouseInventory& inventory = **guard;
    if (input.contact_id && !holds_id(inventory.data.contacts, *input.contact_id))
        return std::unexpected(HouseError::of(Code::ContactMissing));
    // The item and the recording time are set on the fresh record alone; editing an existing
    // repair keeps the stored ones.
    auto repair =
        TRY(saved_record(state, inventory.data.repairs, input.id, "repair", Code::ItemMissing,
                         Repair{.item_id = input.item_id, .recorded_at_ms = request.now_ms}, [&](Repair& edited) {
                             // Moving out of the captured string is sound because saved_record
                             // calls the edit at most once, on either path.
                             edited.summary = std::move(summary);
                             edited.occurred_on = input.occurred_on;
                             edited.declared_cost_cents = input.declared_cost_cents;
                             edited.currency = trim_optional_text(input.currency);
                             // Optional fields are replaced, not merged: a request without a
                             // contact clears the one stored before.
                             edited.contact_id = input.contact_id;
                             edited.notes = trim_optional_text(input.notes);
                         }));
    return install<Overview>(state, inventory, collections::repairs, std::move(repair));
}

// Creates or edits a contact. It depends on no item, so the lock checks the revision without an
// item id.
template <class Overview>
HouseResult<Overview> save_contact(HouseState& state, const SaveContactRequest& request) {
    const ContactInput& input = request.contact;
    std::string name = TRY(required_text(input.name));
    auto guard = TRY(state.lock_at_revision(request.revision));
    HouseInventory& inventory = **guard;
    auto contact = TRY(saved_record(state, inventory.data.contacts, input.id, "contact", Code::ContactMissing,
                                    Contact{}, [&](Contact& edited) {
                                        edited.name = std::move(name);
                                        edited.phone = trim_optional_text(input.phone);
                                        edited.email = trim_optional_text(input.email);
                                        edited.notes = trim_optional_text(input.notes);
                                    }));
    return install<Overview>(state, inventory, collections::contacts, std::move(contact));
}

// Creates or edits a loan. The edit leaves returned_on alone, so changing a loan already returned
// does not reopen it, and an edited loan keeps its stored item.
template <class Overview>
HouseResult<Overview> save_loan(HouseState& state, const SaveLoanRequest& request) {
    const LoanInput& input = request.loan;
    std::string borrower = TRY(required_text(input.borrower));
    auto guard = TRY(state.lock_with_item(request.revision, input.item_id));
    HouseInventory& inventory = **guard;
    auto loan = TRY(saved_record(state, inventory.data.loans, input.id, "loan", Code::LoanMissing,
                                 Loan{.item_id = input.item_id}, [&](Loan& edited) {
                                     edited.borrower = std::move(borrower);
                                     edited.lent_on = input.lent_on;
                                     edited.expected_back_on = input.expected_back_on;
                                     edited.notes = trim_optional_text(input.notes);
                                 }));
    return install<Overview>(state, inventory, collections::loans, std::move(loan));
}

template <class Overview>
HouseResult<Overview> return_loan(HouseState& state, const ReturnLoanRequest& request) {
    auto guard = TRY(state.lock_at_revision(request.revision));
    HouseInventory& inventory = **guard;
    const std::vector<Loan>& loans = inventory.data.loans;
    const auto found = std::ranges::find(loans, request.loan_id, &Loan::id);
    if (found == loans.end()) return std::unexpected(HouseError::of(Code::LoanMissing));
    Loan loan = *found;
    // The first return date stands: a loan returned on 3 May and sent again with 5 May keeps 3
    // May. The repeated request still writes the record and advances the revision.
    if (!loan.returned_on) loan.returned_on = request.returned_on;
    return install<Overview>(state, inventory, collections::loans, std::move(loan));
}

// Creates or edits a moving list. Unknown item ids are dropped silently instead of failing the
// request, so the saved list may be empty.
template <class Overview>
HouseResult<Overview> save_moving_list(HouseState& state, const SaveMovingListRequest& request) {
    const MovingListInput& input = request.list;
    std::string name = TRY(required_text(input.name));
    auto guard = TRY(state.lock_at_revision(request.revision));
    HouseInventory& inventory = **guard;
    std::vector<std::string> item_ids;
    // The filter reads the inventory's items, so it has to run under the lock.
    std::ranges::copy_if(input.item_ids, std::back_inserter(item_ids),
                         [&](const std::string& id) { return holds_id(inventory.data.items, id); });
    // unique removes only adjacent repeats, hence the sort before it. With a and b known and x
    // unknown, the ids b, x, a, b become b, a, b, then a, b, b, and finally a, b; the order given
    // is not kept.
    std::ranges::sort(item_ids);
    item_ids.erase(std::ranges::unique(item_ids).begin(), item_ids.end());
    // created_at_ms is set for a new list only; an edit keeps the stored time.
    auto list = TRY(saved_record(state, inventory.data.moving_lists, input.id, "move", Code::ItemMissing,
                                 MovingList{.created_at_ms = request.now_ms}, [&](MovingList& edited) {
                                     edited.name = std::move(name);
                                     edited.item_ids = std::move(item_ids);
                                     edited.box_label = trim_optional_text(input.box_label);
                                     edited.destination_room = trim_optional_text(input.destination_room);
                                 }));
    return install<Overview>(state, inventory, collections::moving_lists, std::move(list));
}

// The template bodies live in this source, so an overview type used elsewhere links only if it is
// instantiated here. Another overview type needs its own line for every function it is used with.
template HouseResult<HouseOverview> save_repair(HouseState&, const SaveRepairRequest&);
template HouseResult<WrittenOverview> save_repair(HouseState&, const SaveRepairRequest&);
template HouseResult<HouseOverview> save_contact(HouseState&, const SaveContactRequest&);
template HouseResult<WrittenOverview> save_contact(HouseState&, const SaveContactRequest&);
template HouseResult<HouseOverview> save_loan(HouseState&, const SaveLoanRequest&);
template HouseResult<WrittenOverview> save_loan(HouseState&, const SaveLoanRequest&);
template HouseResult<HouseOverview> return_loan(HouseState&, const ReturnLoanRequest&);
template HouseResult<WrittenOverview> return_loan(HouseState&, const ReturnLoanRequest&);
template HouseResult<HouseOverview> save_moving_list(HouseState&, const SaveMovingListRequest&);
template HouseResult<WrittenOverview> save_moving_list(HouseState&, const SaveMovingListRequest&);

}  // namespace zelvo::apps::house
