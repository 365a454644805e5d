// Files picked for the link and offered to a paired device. An offer reads each file once,
// in pieces, for its size and digest, holding no lock meanwhile; only the finished offer is
// stored, under the offers' lock.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "apps/link/link_names.hpp"
#include "apps/link/link_state.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::link {
namespace {

// Renders at once, because a LinkError stores a finished sentence: the text keeps the locale
// active at the time of the failure.
std::unexpected<LinkError> refused_as_text(const Message& message) {
    return std::unexpected(LinkError::service_failed(render(message)));
}
// Also keeps the picker's refusal code, which callers read through refusal_code(). `refusal` is
// only a view, so the characters behind it must outlive both errors.
std::unexpected<LinkError> refused_as_text(const PickerError& error) {
    LinkError refused = LinkError::service_failed(render(error.message()));
    refused.refusal = error.refusal_code();
    return std::unexpected(std::move(refused));
}

// The file's item: what reading it gives, under the safe form of its name.
LinkResult<OfferItem> offered_item(std::uint64_t item_id, const std::filesystem::path& path) {
    const auto read = digest_file(path);
    if (!read)
        return std::unexpected(LinkError{.code = LinkError::Code::WriteFailed, .detail = read.error().message()});
    const std::string name = path.filename().string();
    // A path that ends in a separator has an empty file name. Invalid UTF-8 is refused before the
    // character-based cleaning sees it.
    if (name.empty() || !is_valid_utf8(name)) return std::unexpected(LinkError::of(LinkError::Code::BadReceivedName));
    // Only the offered name is made safe; `source` keeps the real path, so the file on disk is
    // still found.
    std::string safe = TRY(sanitize_received_name(name));
    return OfferItem{
        .item_id = item_id, .name = std::move(safe), .bytes = read->bytes, .digest = read->digest, .source = path};
}

std::string review_line(const TransferOffer& offer) {
    // One file has its own sentence, as the wording differs from that for several.
    const std::string key =
        offer.items.size() == 1 ? "backend.link.transfers.reviewLineOneFile" : "backend.link.transfers.reviewLineFiles";
    return render(Message::key(
        key, {{"count", std::to_string(offer.items.size())}, {"bytes", std::to_string(offer.total_bytes)}}));
}

}  // namespace

// Turns picked paths into handles that a later offer names by token. The files' folders are
// validated first and serve as the roots under which the handles are issued; a failure in either
// step comes back as the picker's own text.
LinkResult<PickedItems> LinkState::adopt_picked_files(HandleStore& handles, std::vector<std::filesystem::path> files) {
    std::vector<std::filesystem::path> parents;
    for (const std::filesystem::path& file : files)
        if (file.has_parent_path() && file.parent_path() != file) parents.push_back(file.parent_path());
    // unique drops only neighbouring repeats, so the sort must come first: /a, /b, /a becomes /a,
    // /b. This also has to precede the call that moves `files` away.
    std::ranges::sort(parents);
    parents.erase(std::ranges::unique(parents).begin(), parents.end());
    const auto roots = validate_picked_roots(std::move(parents), *environment_);
    if (!roots) return refused_as_text(roots.error());
    auto picked = issue_picked_file_handles(handles, app_work::AppId::Link, HandleKind::File, *roots, std::move(files),
                                            *environment_);
    if (!picked) return refused_as_text(picked.error());
    return std::move(*picked);
}

// Hands back a copy of the scope, and the sessions' lock is released on return, so offer_files
// doesn't hold it while reading files. An unknown id counts as a closed session, a poisoned lock
// as InternalState.
LinkResult<LinkScope> LinkState::scope_of(std::string_view session_id) {
    const auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
    const auto found = sessions->find(session_id);
    if (found == sessions->end()) return std::unexpected(LinkError::of(LinkError::Code::SessionClosed));
    return found->second.scope;
}

// The cheap checks come first: session scope, handle generation, tokens, count. Only then are the
// files read, which can take long, and the offer is stored last, so a failure before that leaves
// no offer behind.
LinkResult<OfferAnswer> LinkState::offer_files(HandleStore& handles, const OfferRequest& request) {
    if (TRY(scope_of(request.session_id)) != LinkScope::Transfer)
        return std::unexpected(LinkError::of(LinkError::Code::ScopeRefused));
    const auto generation = handles.current_generation(app_work::AppId::Link);
    if (!generation) return refused_as_text(generation.error().message());
    // The request carries the generation the interface last saw. If it saw 4 and the store is now
    // at 5, the list the user chose from is out of date and the offer is refused.
    if (*generation != request.revision)
        return refused_as_text(Message::key("backend.link.commands.fileListChangedAfter"));
    const auto targets = handles.resolve_all(request.file_tokens, app_work::AppId::Link, HandleKind::File);
    if (!targets) return refused_as_text(targets.error().message());
    std::vector<std::filesystem::path> files;
    for (const HandleTarget& target : *targets) {
        // A handle target can hold something other than a path; one such target refuses the whole
        // offer.
        const auto* path = std::get_if<std::filesystem::path>(&target);
        if (path == nullptr) return std::unexpected(LinkError::of(LinkError::Code::TransferGone));
        files.push_back(*path);
    }
    // Checked before any digest is computed, so an overlong list costs no file reads.
    if (files.empty() || files.size() > max_offer_items)
        return std::unexpected(LinkError::too_many(files.size(), max_offer_items));

    TransferOffer offer{.session_id = request.session_id, .device_id = request.device_id};
    for (const std::filesystem::path& file : files) {
        // Ids follow the order of the request and start at 1, since the list is still empty for
        // the first file. TRY returns on the first file that fails, dropping the items gathered so
        // far.
        OfferItem item = TRY(offered_item(offer.items.size() + 1, file));
        // On overflow the total stays at the largest value instead of wrapping round to a small,
        // misleading one.
        offer.total_bytes = saturating_add(offer.total_bytes, item.bytes);
        offer.items.push_back(std::move(item));
    }
    // Taken only after every file has been read, so a failed read uses up no offer id.
    offer.offer_id = transfers_.take_offer_id();
    TRY_VOID(transfers_.store_offer(offer));
    // Must be built before the return statement moves `offer` into the answer, which would leave
    // its items unspecified.
    std::string line = review_line(offer);
    return OfferAnswer{.offer = std::move(offer),
                       .review_line = std::move(line),
                       .chunk_bytes = offer_chunk_bytes,
                       .maximum_items = max_offer_items};
}

}  // namespace zelvo::apps::link
