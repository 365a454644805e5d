// Received payloads (texts, links and photos of a session's device) and handoff tickets. The
// link never puts a payload on the clipboard and never opens one: the user reads it, marks it
// saved, writes it as a file through a one-item save plan, or forgets it. A ticket records a
// wish to pass a received file on to another app and is never delivered.
#include <fcntl.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "apps/link/link_names.hpp"
#include "apps/link/link_state.hpp"
#include "core/documents.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::link {
namespace {

LinkError refused_action(const Message& why) { return LinkError::service_failed(render(why)); }

LinkError content_gone() { return LinkError::of(LinkError::Code::ContentGone); }

std::expected<void, std::error_code> write_content(const std::filesystem::path& temp, std::string_view content) {
    UniqueFd file = TRY(file_ops::open_file(temp, O_WRONLY | O_TRUNC | O_CLOEXEC));
    TRY_VOID(file_ops::write_all(file.get(), content));
    return file_ops::close_file(file);
}

// Writes payloads as files: each item's id is its payload id, its content taken when the plan
// was confirmed, so forgetting the payload meanwhile does not stop the write.
class PayloadSaveSteps final : public PlanExecutor {
public:
    explicit PayloadSaveSteps(std::map<std::uint64_t, std::string> contents) : contents_(std::move(contents)) {}

    std::expected<void, std::string> check(const PlanItem& item) override {
        if (item.destination && entry_exists(*item.destination))
            return std::unexpected(step_text("backend.link.payloads.fileWithThisName"));
        return {};
    }

    std::expected<void, std::string> stage(const PlanItem& item, const std::filesystem::path& temp) override {
        const std::string* content = TRY(content_of(item));
        if (auto written = write_content(temp, *content); !written)
            return std::unexpected(step_text("backend.link.payloads.couldNotPrepareFile", written.error()));
        return {};
    }

    std::expected<void, std::string> verify(const PlanItem& item, const std::filesystem::path& temp) override {
        const std::string* content = TRY(content_of(item));
        const auto read = read_limited(temp, content->size());
        if (!read && read.error() != DocumentError::Kind::TooLarge)
            return std::unexpected(step_text("backend.link.payloads.couldNotVerifyFile", read.error().code));
        if (!read || *read != *content) return std::unexpected(step_text("backend.link.payloads.writtenFileDoesNot"));
        return {};
    }

    // The destination's folder is not made again: a folder gone since the plan fails the item.
    std::expected<void, std::string> commit(const PlanItem& item, const std::filesystem::path& temp) override {
        if (!item.destination) return std::unexpected(step_text("backend.link.payloads.thisItemHasNo"));
        std::error_code error;
        if (!std::filesystem::is_directory(item.destination->parent_path(), error))
            return std::unexpected(
                step_text("backend.link.payloads.couldNotSaveTo",
                          error ? error : std::make_error_code(std::errc::no_such_file_or_directory)));
        auto published = publish_item_result(item, temp, ReplaceExisting::No);
        if (published) return {};
        return std::unexpected(
            publish_failure_text(published.error(), {.folder = "backend.link.payloads.couldNotSaveTo",
                                                     .taken = "backend.link.payloads.fileWithThisName2",
                                                     .publish = "backend.link.payloads.couldNotSaveTo"}));
    }

private:
    std::expected<const std::string*, std::string> content_of(const PlanItem& item) const {
        const auto found = contents_.find(item.id);
        if (found == contents_.end()) return std::unexpected(step_text("backend.link.payloads.thisContentIsNo"));
        return &found->second;
    }

    std::map<std::uint64_t, std::string> contents_;
};

}  // namespace

std::vector<ReceivedPayload> LinkState::payload_snapshot() {
    // The payloads of sessions the hub has closed go first. A poisoned lock there leaves them
    // to the next listing: this one never fails.
    (void)drop_closed_sessions();
    if (auto payloads = payloads_.lock()) return **payloads;
    return {};
}

LinkResult<void> LinkState::payload_action(std::uint64_t payload_id, PayloadAction action) {
    switch (action) {
        case PayloadAction::Copy:
            return std::unexpected(refused_action(Message::key("backend.text.linkPayloads.oZelvoLigaNao")));
        case PayloadAction::Open:
            return std::unexpected(refused_action(Message::key("backend.text.linkPayloads.oZelvoLigaNunca")));
        case PayloadAction::Save: break;
    }
    TRY_VOID(drop_closed_sessions());
    auto payloads = TRY_MAP(payloads_.lock(), LinkError::from);
    const auto found = std::ranges::find(*payloads, payload_id, &ReceivedPayload::payload_id);
    if (found == payloads->end()) return std::unexpected(content_gone());
    found->acted = true;
    return {};
}

LinkResult<void> LinkState::forget_payload(std::uint64_t payload_id) {
    auto payloads = TRY_MAP(payloads_.lock(), LinkError::from);
    if (std::erase_if(*payloads, [&](const ReceivedPayload& p) { return p.payload_id == payload_id; }) == 0)
        return std::unexpected(content_gone());
    return {};
}

LinkResult<SavePlan> LinkState::plan_save_payload(std::uint64_t payload_id, std::string_view file_name) {
    // A session the hub closed for inactivity has taken its payloads, listed or not.
    TRY_VOID(drop_closed_sessions());
    const std::filesystem::path folder = TRY(destination());
    std::uint64_t bytes = 0;
    {
        const auto payloads = TRY_MAP(payloads_.lock(), LinkError::from);
        const auto found = std::ranges::find(*payloads, payload_id, &ReceivedPayload::payload_id);
        if (found == payloads->end()) return std::unexpected(content_gone());
        bytes = found->content.size();
    }
    std::filesystem::path target = TRY(free_path_in_folder(folder, file_name));
    // The item writes a new file: its source is where it goes.
    PlanItem item = PlanItem::create(payload_id, PlanAction::Write, target, target);
    item.bytes = bytes;
    item.destination_root = folder;
    std::vector<PlanItem> items;
    items.push_back(std::move(item));
    return record_save_plan(SaveKind::Payload, std::move(items));
}

LinkResult<PlanRunReport> LinkState::confirm_save_payload(std::uint64_t plan_id, std::uint64_t revision) {
    const PlanConfirmation confirmation = TRY(check_save_plan(plan_id, revision, SaveKind::Payload));
    TRY_VOID(drop_closed_sessions());
    std::map<std::uint64_t, std::string> contents;
    {
        const auto payloads = TRY_MAP(payloads_.lock(), LinkError::from);
        for (const ReceivedPayload& payload : *payloads) contents.emplace(payload.payload_id, payload.content);
    }
    PayloadSaveSteps steps(std::move(contents));
    return run_save_plan(confirmation, steps);
}

LinkResult<HandoffTicket> LinkState::forward_photo(std::uint64_t transfer_id, LinkHandoffTarget target) {
    const std::vector<ReceivedFile> received = transfers_.received_files_snapshot();
    const auto found = std::ranges::find(received, transfer_id, &ReceivedFile::transfer_id);
    if (found == received.end()) return std::unexpected(LinkError::of(LinkError::Code::TransferGone));
    HandoffTicket ticket{.ticket_id = transfer_id,
                         .transfer_id = transfer_id,
                         .name = found->name,
                         .target = target,
                         .created_ms = now_ms(),
                         .delivered = false,
                         .blocker = render(Message::key("backend.text.linkPayloads.encaminharParaOutraApp"))};
    auto handoffs = TRY_MAP(handoffs_.lock(), LinkError::from);
    handoffs->push_back(ticket);
    return ticket;
}

std::vector<HandoffTicket> LinkState::handoff_snapshot() {
    if (auto handoffs = handoffs_.lock()) return **handoffs;
    return {};
}

}  // namespace zelvo::apps::link
