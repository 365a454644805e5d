/*
 * Ties each clipboard command's name to the type of its request and the type of its answer, all as
 * compile-time constants. The handlers are bound to the constants in the nested namespace one by
 * one, while the tuple at the end gathers the same constants for code that needs the whole list.
 * Two answer and request parts that are tagged unions get their TypeScript form from hand-written
 * text, which the compiler cannot check against the hooks that read or write them. A new command
 * therefore needs its constant, its place in the tuple and its handler.
 */
#pragma once
// The clipboard commands' requests and answers, as the interface's contract is written from
// them (hub/command_contract.hpp) and their handlers are bound to them: each takes its record
// under `request`. The separator and the fill outcome are unions tagged by a key, read or
// written by hooks of their own, so their forms are stated here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "apps/clipboard/clipboard_requests.hpp"
#include "apps/clipboard/clipboard_snippets.hpp"
#include "core/json_typescript.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::apps::clipboard {

// Only 'custom' carries a text; the other four kinds are complete with the tag alone, as in {
// kind: 'comma' }. The two literals are joined into one string by the compiler, so the " | " that
// ends the first is what separates 'comma' from 'custom'. A kind added to the reading hook has to
// be added here by hand.
constexpr json::TypeScript json_typescript(json::For<Separator>) {
    return {"Separator",
            "{ kind: 'newLine' } | { kind: 'blankLine' } | { kind: 'space' } | { kind: 'comma' } | "
            "{ kind: 'custom'; text: string }"};
}
// The tag decides which member is present: 'ready' comes with text and 'missing' with fields,
// never both. Code on the page has to look at outcome before it touches either.
constexpr json::TypeScript json_typescript(json::For<FillOutcome>) {
    return {"FillOutcome", "{ outcome: 'ready'; text: string } | { outcome: 'missing'; fields: string[] }"};
}

namespace contract {
using hub::command;
using hub::InRequest;
// The first template argument is the request, wrapped in InRequest, the second the answer, and the
// string is the name the command is called by. Each string is "zelvo_clipboard_" followed by the
// constant's own name, but nothing enforces that: renaming a constant leaves the string as it was,
// and changing a string changes what callers have to use.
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
// std::nullptr_t has a single value, so a successful call tells the caller nothing beyond its
// success; the new pin state has to be read through entries.
inline constexpr auto pin_entry = command<InRequest<PinRequest>, std::nullptr_t>("zelvo_clipboard_pin_entry");
inline constexpr auto remove_entry = command<InRequest<EntryRequest>, std::uint64_t>("zelvo_clipboard_remove_entry");
inline constexpr auto clear_history = command<InRequest<EmptyRequest>, ClearResult>("zelvo_clipboard_clear_history");
inline constexpr auto exclude_application =
    command<InRequest<ExcludeApplicationRequest>, std::vector<std::string>>("zelvo_clipboard_exclude_application");
// This command and the next share an answer type and differ only in the request, an entry's id
// against a text.
inline constexpr auto copy_entry = command<InRequest<EntryRequest>, CopyResult>("zelvo_clipboard_copy_entry");
inline constexpr auto copy_text = command<InRequest<CopyTextRequest>, CopyResult>("zelvo_clipboard_copy_text");
inline constexpr auto combine = command<InRequest<CombineRequest>, CombineResult>("zelvo_clipboard_combine");
inline constexpr auto assisted_paste =
    command<InRequest<AssistedPasteRequest>, AssistedPasteResult>("zelvo_clipboard_assisted_paste");
inline constexpr auto paste_targets = command<InRequest<EmptyRequest>, PasteTargets>("zelvo_clipboard_paste_targets");
inline constexpr auto snippets = command<InRequest<EmptyRequest>, SnippetsView>("zelvo_clipboard_snippets");
inline constexpr auto save_folder = command<InRequest<SaveFolderRequest>, SnippetFolder>("zelvo_clipboard_save_folder");
inline constexpr auto save_snippet = command<InRequest<SaveSnippetRequest>, Snippet>("zelvo_clipboard_save_snippet");
inline constexpr auto delete_snippet =
    command<InRequest<SnippetRequest>, std::uint64_t>("zelvo_clipboard_delete_snippet");
// The export answers a StoreSnapshot directly, whereas the import below expects its snapshot as a
// member of ImportRequest, so an exported value has to be wrapped before it is sent back.
inline constexpr auto export_snippets =
    command<InRequest<EmptyRequest>, StoreSnapshot>("zelvo_clipboard_export_snippets");
inline constexpr auto import_snippets =
    command<InRequest<ImportRequest>, std::vector<std::string>>("zelvo_clipboard_import_snippets");
inline constexpr auto fill_snippet =
    command<InRequest<FillSnippetRequest>, FillOutcome>("zelvo_clipboard_fill_snippet");
}  // namespace contract

// A tuple rather than an array, because the constants are made from different request and answer
// types. The list is kept by hand and holds every constant above once, in the order of their
// declarations. A constant left out still compiles and can still be bound to a handler, but code
// that walks this tuple will not see it.
inline constexpr auto clipboard_contract = std::tuple{contract::status,
                                                      contract::start_collecting,
                                                      contract::stop_collecting,
                                                      contract::pause_collecting,
                                                      contract::resume_collecting,
                                                      contract::entries,
                                                      contract::pin_entry,
                                                      contract::remove_entry,
                                                      contract::clear_history,
                                                      contract::exclude_application,
                                                      contract::copy_entry,
                                                      contract::copy_text,
                                                      contract::combine,
                                                      contract::assisted_paste,
                                                      contract::paste_targets,
                                                      contract::snippets,
                                                      contract::save_folder,
                                                      contract::save_snippet,
                                                      contract::delete_snippet,
                                                      contract::export_snippets,
                                                      contract::import_snippets,
                                                      contract::fill_snippet};

}  // namespace zelvo::apps::clipboard
