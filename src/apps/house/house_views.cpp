/*
 * Turns house enum values into sentences in the active language, and whole views into compact JSON
 * text. Each label function picks a source text with a small selector and hands it to the
 * translator. The computed keys in the header's JSON tables call these label functions while
 * `view_text` serialises, so the wording is chosen at that moment and the view itself holds just
 * the enum value.
 */
#include "apps/house/house_views.hpp"

#include <nlohmann/json.hpp>

#include "apps/house/house_exchange.hpp"
#include "apps/house/house_json.hpp"
#include "core/json_write.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {

namespace {

// Tests for one reason only, so a reason added to the enum later would get the start-date note
// until it has its own branch.
std::string_view due_note_source(NoDueDate reason) {
    return reason == NoDueDate::NoFrequency ? texts::no_frequency_note : texts::no_start_note;
}

std::string_view role_source(DocumentRole role) {
    switch (role) {
        case DocumentRole::Invoice: return texts::invoice_label;
        case DocumentRole::Manual: return texts::manual_label;
        case DocumentRole::Warranty: return texts::warranty_label;
        case DocumentRole::Photo: return texts::photo_label;
        case DocumentRole::Other: return texts::other_document_label;
    }
    // Reached when the value matches no enumerator, for example after a cast from a number; it
    // then reads as `Other` instead of running off the end of the function.
    return texts::other_document_label;
}

std::string_view reference_source(AttachmentReferenceState state) {
    switch (state) {
        case AttachmentReferenceState::Present: return texts::reference_present;
        case AttachmentReferenceState::Broken: return texts::reference_broken;
        case AttachmentReferenceState::NotApplicable: return texts::own_copy;
    }
    return texts::own_copy;
}

}  // namespace

std::string no_due_date_note(NoDueDate reason) { return i18n::translate_source_text(due_note_source(reason)); }

std::string role_label(DocumentRole role) { return i18n::translate_source_text(role_source(role)); }

std::string mode_label(AttachmentMode mode) {
    return i18n::translate_source_text(mode == AttachmentMode::InternalCopy ? texts::internal_copy_label
                                                                            : texts::reference_label);
}

std::string reference_sentence(AttachmentReferenceState state) {
    return i18n::translate_source_text(reference_source(state));
}

// Any state other than `UserEntered` reads as not indicated.
std::string provenance_label(ProvenanceState state) {
    return i18n::translate_source_text(state == ProvenanceState::UserEntered ? texts::user_entered
                                                                             : texts::not_indicated);
}

// The body lives in this source file, so other files can link only against the types instantiated
// below. A new view type used elsewhere without its own line here compiles there and then fails at
// link time.
template <class View>
std::string view_text(const View& view) {
    return compact_text(json::to_value(view));
}

template std::string view_text(const MaintenanceOccurrence&);
template std::string view_text(const MaintenanceSchedule&);
template std::string view_text(const AttachmentView&);
template std::string view_text(const CoverageView&);
template std::string view_text(const ProvenanceEntry&);
template std::string view_text(const ItemSummary&);
template std::string view_text(const HouseOverview&);
template std::string view_text(const ImportReport&);
template std::string view_text(const MaintenanceLink&);

}  // namespace zelvo::apps::house
