#pragma once
// The executor of an image batch: each item's picture is converted by the batch's converter
// (which reads the source itself and writes nothing), written to the temporary file and
// reopened by its headers to verify the format and the size the conversion reported.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "apps/media/image/image_conversion.hpp"
#include "apps/media/jobs/item_steps.hpp"
#include "apps/media/media_state.hpp"
#include "core/poisonable.hpp"

namespace zelvo::apps::media {

// One source picture converted with the batch's settings.
using ImageConverter = std::function<MediaResult<ImageConversion>(const std::filesystem::path& source)>;

class ImageBatchJob final : public QueueItemExecutor {
public:
    explicit ImageBatchJob(ImageConverter convert);

    // The converted size and notes are kept for verify (a later conversion of the same item
    // replaces them).
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;

    void poison_details_for_test() { details_.poison_for_test(); }

private:
    // The copy must open, start with a known image signature and have readable dimensions
    // equal to the recorded ones (no record: any size passes).
    [[nodiscard]] std::expected<void, std::string> read_back(const PlanItem& item,
                                                             const std::filesystem::path& temp) override;

    struct Converted {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::string> notes;
    };
    ImageConverter convert_;
    Poisonable<std::map<std::uint64_t, Converted>> details_;
};

}  // namespace zelvo::apps::media
