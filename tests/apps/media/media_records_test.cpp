/*
 * Pins the exact JSON text of three media records: the answer to a run, a planned batch and a file
 * inspection. Each is filled in C++, written compactly and compared as a string rather than as
 * parsed values, so key order, key spelling and null for an absent value all count. Renaming,
 * adding or reordering a written key breaks these checks.
 */
#include <gtest/gtest.h>

#include "apps/media/media_records.hpp"
#include "core/json_write.hpp"

namespace zelvo::apps::media {
namespace {

std::string compact(const auto& record) { return json::write_compact(json::to_value(record)).value(); }

TEST(MediaRecords, WriteTheirKeysInOrderWithNullForAbsentValues) {
    PlanRunReport report{.plan_id = 3, .revision = 1, .app = app_work::AppId::Media, .items = {}, .cancelled = true};
    report.items.push_back(ItemOutcome{7, "a.mp4", OutcomeKind::Cancelled, "not started"});
    VideoRunAnswer run{.report = report};
    // The first detail fills only some of its optional values and the second none, so both forms
    // are seen: dimensions as a two-number array or as null. Texts left unset are written as ""
    // and not as null.
    run.details.push_back(VideoItemDetail{.item_id = 7, .sentence = "s", .engine = "e", .dimensions = {{1920, 1080}}});
    run.details.push_back(VideoItemDetail{.item_id = 8});
    EXPECT_EQ(compact(run),
              R"({"report":{"planId":3,"revision":1,"app":"media","items":[{"itemId":7,"label":"a.mp4",)"
              R"("outcome":"cancelled","message":"not started"}],"cancelled":true,"atomicBatch":false,"atomicityNote":)"
              R"("Each file is activated in one step; the set is not a single transaction. If you stop halfway, the )"
              R"(items already done stay done."},"details":[{"itemId":7,"sentence":"s","engine":"e",)"
              R"("videoSamples":null,"dimensions":[1920,1080],"estimateBytes":null,"measuredBytes":null},)"
              R"({"itemId":8,"sentence":"","engine":"","videoSamples":null,"dimensions":null,"estimateBytes":null,)"
              R"("measuredBytes":null}]})");

    // The written order is not the order of the members: item_count is initialised before kind, as
    // designated initialisers must follow the declaration, yet "itemCount" comes after "kind" and
    // "state" in the JSON.
    PlannedVideoBatch planned{
        .batch =
            MediaBatchView{
                .batch_id = 1, .plan_id = 3, .revision = 1, .item_count = 1, .kind = BatchKind::VideoTransform},
        .plan = Plan{.id = 3, .revision = 1, .app = app_work::AppId::Media, .items = {}}};
    planned.previews.push_back(PlannedVideoItem{.item_id = 1, .line = "l"});
    EXPECT_EQ(compact(planned),
              R"({"batch":{"batchId":1,"planId":3,"revision":1,"kind":"video_transform","state":"prepared",)"
              R"("itemCount":1,"report":null,"stopping":false},"plan":{"id":3,"revision":1,"app":"media","items":[]},)"
              R"("previews":[{"itemId":1,"kind":null,"line":"l","estimateNote":null}]})");

    // An absent image is null, whereas an empty set of tags is {}. With no declared extension,
    // extensionMatchesContent stays false.
    FileInspection inspection{.family = MediaFamily::Audio,
                              .detected_format = "FLAC",
                              .file_size_bytes = 10,
                              .audio = AudioDetails{.container = "FLAC", .tracks = {AudioTrackDetails{.index = 0}}}};
    EXPECT_EQ(
        compact(inspection),
        R"({"family":"audio","detectedFormat":"FLAC","declaredExtension":null,"extensionMatchesContent":false,)"
        R"("fileSizeBytes":10,"image":null,"audio":{"container":"FLAC","durationMs":null,"tracks":[{"index":0,)"
        R"("codec":null,"sampleRateHz":null,"channels":null,"durationMs":null}],"otherStreamCount":0,"tags":{},"coverArt":false},)"
        R"("writableHere":false,"limitation":null})");
}

}  // namespace
}  // namespace zelvo::apps::media
