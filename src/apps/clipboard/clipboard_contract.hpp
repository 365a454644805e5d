#pragma once
// The clipboard commands' requests and answers, as the interface's contract is written from
// them (hub/command_contract.hpp) and their handlers are bound to them: each takes its record
// under `request`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "apps/clipboard/clipboard_requests.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::apps::clipboard {

namespace contract {
using hub::command;
using hub::InRequest;
inline constexpr auto status = command<InRequest<EmptyRequest>, ClipboardStatus>("zelvo_clipboard_status");
inline constexpr auto start_collecting =
    command<InRequest<EmptyRequest>, ClipboardStatus>("zelvo_clipboard_start_collecting");
inline constexpr auto stop_collecting =
    command<InRequest<EmptyRequest>, ClipboardStatus>("zelvo_clipboard_stop_collecting");
inline constexpr auto pause_collecting =
    command<InRequest<EmptyRequest>, ClipboardStatus>("zelvo_clipboard_pause_collecting");
inline constexpr auto resume_collecting =
    command<InRequest<EmptyRequest>, ClipboardStatus>("zelvo_clipboard_resume_collecting");
inline constexpr auto entries =
    command<InRequest<SearchRequest>, std::vector<ClipboardEntry>>("zelvo_clipboard_entries");
inline constexpr auto pin_entry = command<InRequest<PinRequest>, std::nullptr_t>("zelvo_clipboard_pin_entry");
inline constexpr auto remove_entry = command<InRequest<EntryRequest>, std::uint64_t>("zelvo_clipboard_remove_entry");
inline constexpr auto clear_history = command<InRequest<EmptyRequest>, ClearResult>("zelvo_clipboard_clear_history");
inline constexpr auto exclude_application =
    command<InRequest<ExcludeApplicationRequest>, std::vector<std::string>>("zelvo_clipboard_exclude_application");
}  // namespace contract

inline constexpr auto clipboard_contract = std::tuple{contract::status,
                                                      contract::start_collecting,
                                                      contract::stop_collecting,
                                                      contract::pause_collecting,
                                                      contract::resume_collecting,
                                                      contract::entries,
                                                      contract::pin_entry,
                                                      contract::remove_entry,
                                                      contract::clear_history,
                                                      contract::exclude_application};

}  // namespace zelvo::apps::clipboard
