/*
 * Converts the picture of an item, writes the result to a temporary file and then proves from the
 * bytes on disk that it is a readable image of the reported size. stage runs the converter, writes
 * its bytes and records width, height and notes under the item's id; read_back looks that record
 * up by the same id. Items can run at the same time, so both methods reach the record map through
 * its lock. Errors leave as rendered text.
 */
#include "apps/media/jobs/image_batch_job.hpp"

#include <fcntl.h>

#include <array>
#include <utility>

#include "apps/media/audio.hpp"
#include "apps/media/image/image_probe.hpp"
#include "apps/shared/beneath.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"

namespace zelvo::apps::media {
namespace {

std::string image_job_text(const char* key, Message::Values values = {}) {
    return render(Message::key(key, std::move(values)));
}

// The leading bytes the image signatures need.
constexpr std::size_t signature_bytes = 16;

}  // namespace

ImageBatchJob::ImageBatchJob(ImageConverter convert) : convert_(std::move(convert)) {}

std::expected<void, std::string> ImageBatchJob::stage(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.source) return std::unexpected(image_job_text("backend.media.queue.thisItemHasNo"));
    auto converted = convert_(*item.source);
    if (!converted) return std::unexpected(render(converted.error().message()));
    if (auto written = write_new_copy(temp, converted->bytes); !written)
        return std::unexpected(render(written.error().message()));
    // The write comes first, so a failed one records nothing. If the lock yields nothing, the
    // stage still succeeds, just without a record.
    if (auto details = details_.lock()) {
        (**details)[item.id] =
            Converted{.width = converted->width, .height = converted->height, .notes = std::move(converted->notes)};
    }
    return {};
}

std::expected<void, std::string> ImageBatchJob::read_back(const PlanItem& item, const std::filesystem::path& temp) {
    const auto file = open_file(temp, O_RDONLY | O_NOFOLLOW);
    if (!file) return std::unexpected(image_job_text("backend.media.queue.copyCouldNotBe"));
    std::array<std::uint8_t, signature_bytes> header{};
    const auto read = file_ops::read_some(file->get(), reinterpret_cast<char*>(header.data()), header.size());
    if (!read) return std::unexpected(image_job_text("backend.media.queue.copyHasInvalidHeader"));
    // Matches only the bytes really read: a 5-byte file gives a 5-byte span, so the array's zero
    // padding never counts as content.
    const auto signature = match_image_signature(std::span(header.data(), *read));
    if (!signature || signature->kind != ImageSignature::Kind::Handled)
        return std::unexpected(image_job_text("backend.media.queue.copyBecameUnreadable"));
    // The format comes from the bytes just matched, not from the temporary file's name.
    const auto reopened = probe_image_header(temp, signature->format);
    if (!reopened) return std::unexpected(image_job_text("backend.media.queue.copyBecameUnreadable"));

    // Without the lock, the header checks above are the whole verdict.
    auto details = details_.lock();
    if (!details) return {};
    const auto recorded = (*details)->find(item.id);
    if (recorded == (*details)->end()) return {};
    if (reopened->width == recorded->second.width && reopened->height == recorded->second.height) return {};
    return std::unexpected(image_job_text("backend.media.queue.copyResultedInInstead",
                                          {{"reopened", std::to_string(reopened->width)},
                                           {"reopened2", std::to_string(reopened->height)},
                                           {"expected", std::to_string(recorded->second.width)},
                                           {"expected2", std::to_string(recorded->second.height)}}));
}

}  // namespace zelvo::apps::media
