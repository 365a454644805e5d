#pragma once
// What an export carries and what an import changes, on copies of the inventory's records:
// one item's records, the exchange document with the user's exclusions, money as text, and
// the merge of an imported document into the records held.
//
// A replaced record keeps its stored values of the fields the document's own exclusions left
// out (prices and their currencies, serial numbers, a repair's contact): importing an export
// made without prices never wipes the prices held.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "apps/house/house_exchange.hpp"
#include "core/message.hpp"

namespace zelvo::apps::house {

namespace texts {
// backend.text.houseExchange.*
inline constexpr std::string_view prices_excluded = "Preços de compra e custos de reparação excluídos.";
inline constexpr std::string_view serial_numbers_excluded = "Números de série excluídos.";
inline constexpr std::string_view contacts_excluded = "Contactos de assistência excluídos.";
inline constexpr std::string_view private_documents_excluded = "Documentos privados (faturas e garantias) excluídos.";
inline constexpr std::string_view private_documents_kept =
    "Os documentos privados actuais foram mantidos: esta exportação não os continha.";
inline constexpr std::string_view newer_document =
    "Este ficheiro foi criado por uma versão mais recente do Zelvo Casa. Actualiza o Zelvo para o poderes restaurar; "
    "nada foi alterado.";
}  // namespace texts

// The item's records: the item, its documents, tasks, history, repairs and loans, every
// contact, no moving list.
[[nodiscard]] HouseData select_item_export(const HouseData& data, std::string_view item_id);

// The exchange document of these records with the exclusions applied and their notes.
[[nodiscard]] HouseTransfer build_exchange_transfer(HouseData data, const ExportExclusions& exclusions);

// "-1234,56 EUR": the sign, the magnitude's units and two digits of hundredths, and the
// currency as stored when it is not blank.
[[nodiscard]] std::string format_money(std::int64_t cents, const std::optional<std::string>& currency);

// A document that would leave more items, or more documents on one item, than the inventory
// takes is refused as such.
enum class ImportRefusal : std::uint8_t { WrongApplication, NewerDocument, TooManyItems, TooManyAttachments };
[[nodiscard]] Message import_refusal_message(ImportRefusal refusal);

struct MergedImport {
    HouseData data;
    ImportReport report{};
};

// Each imported record replaces the first held record with its id, else is appended; nothing
// is removed. Refused before anything else when the document is not the house's or is newer,
// then, before anything is merged, when the merged records would pass the inventory's limits.
// Its time grows with the number of records, held and imported.
[[nodiscard]] std::expected<MergedImport, ImportRefusal> merge_import(const HouseData& current,
                                                                      const HouseTransfer& transfer);

}  // namespace zelvo::apps::house
