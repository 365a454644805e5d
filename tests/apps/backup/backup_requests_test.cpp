// The requests the backup commands read: what each accepts and how each refuses.
#include "apps/backup/backup_requests.hpp"

#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_read.hpp"

namespace zelvo::apps::backup {
namespace {

// Flattens the outcome of a read to one string, "accepted" or the error's message, so that a table
// can hold and compare both. The value that was read is dropped, so tests of the contents call
// read_text themselves.
template <class Request>
std::string refusal(std::string_view text) {
    const auto read = json::read_text<Request>(text);
    return read ? std::string("accepted") : read.error().message;
}

// A plan request tolerates members it does not know, unlike the search, version and retention
// requests below. It can also be read from an array, where the position stands for the name.
TEST(BackupRequests, PlanRequestIgnoresOtherMembers) {
    EXPECT_EQ(json::read_text<PlanRequest>(R"({"planId":"x","other":1})"), PlanRequest{"x"});
    EXPECT_EQ(json::read_text<PlanRequest>(R"(["x"])"), PlanRequest{"x"});
    EXPECT_EQ(refusal<PlanRequest>("{}"), "missing field `planId`");
    // A repeated field is refused instead of letting the later value win. The check looks just for
    // the field name, so the rest of the wording may change.
    EXPECT_THAT(refusal<PlanRequest>(R"({"planId":"x","planId":"y"})"), ::testing::HasSubstr("planId"));
}

TEST(BackupRequests, EmptyRequestHasNoFields) {
    EXPECT_EQ(refusal<EmptyRequest>("{}"), "accepted");
    EXPECT_EQ(refusal<EmptyRequest>("[]"), "accepted");
    // Having no fields does not mean that the contents are ignored: an extra member is refused by
    // name, and in the next check an extra array element is refused as trailing.
    EXPECT_EQ(refusal<EmptyRequest>(R"({"x":1})"), "unknown field `x`, there are no fields");
    EXPECT_THAT(refusal<EmptyRequest>("[1]"), ::testing::HasSubstr("trailing"));
}

TEST(BackupRequests, SearchRequestTakesExactlyItsThreeFields) {
    EXPECT_EQ(json::read_text<SearchRequest>(R"(["p","v","q"])"), (SearchRequest{"p", "v", "q"}));
    // The three real fields are present, so the extra one is the sole reason for the refusal.
    EXPECT_EQ(refusal<SearchRequest>(R"({"planId":"p","versionId":"v","query":"q","page":1})"),
              "unknown field `page`, expected one of `planId`, `versionId`, `query`");
    // A number is not turned into text, even where its digits would make a usable query.
    EXPECT_EQ(refusal<SearchRequest>(R"({"planId":"p","versionId":"v","query":1})"),
              "invalid type: integer `1`, expected a string");
}

TEST(BackupRequests, VersionRequestsTakeExactlyTheirFields) {
    EXPECT_EQ(json::read_text<VerifyRequest>(R"(["p","v",true])"), (VerifyRequest{"p", "v", true}));
    // Members are matched by name, not by order: versionId comes first here and still lands in the
    // second field.
    EXPECT_EQ(json::read_text<VersionRequest>(R"({"versionId":"v","planId":"p"})"), (VersionRequest{"p", "v"}));
    // The nested selection can be given by position as well, with the list of apps first and the
    // private flag second.
    EXPECT_EQ(json::read_text<SnapshotRequest>(R"(["p","v",[["focus"],true]])"),
              (SnapshotRequest{"p", "v", {{app_work::AppId::Focus}, true}}));
    // The rows use different request types, so each stores the finished message instead of the
    // request text. The reads therefore happen while the table is built. Messages carry the name
    // BackupVersionRequest, which differs from the C++ type name, so renaming the C++ type must
    // not alter them.
    const struct {
        std::string refusal;
        std::string expected;
    } cases[] = {
        {refusal<VerifyRequest>(R"({"planId":"p","versionId":"v"})"), "missing field `rehearse`"},
        {refusal<VerifyRequest>(R"({"planId":"p","versionId":"v","rehearse":false,"x":1})"),
         "unknown field `x`, expected one of `planId`, `versionId`, `rehearse`"},
        {refusal<VersionRequest>(R"(["p"])"), "invalid length 1, expected struct BackupVersionRequest with 2 elements"},
        {refusal<SnapshotRequest>(
             R"({"planId":"p","versionId":"v","selection":{"apps":["nada"],"includePrivate":true}})"),
         "unknown variant `nada`, expected one of `files`, `media`, `desktop`, `link`, `clipboard`, `focus`, `backup`, "
         "`house`, `agenda`"},
        {refusal<SnapshotRequest>(R"({"planId":"p","versionId":"v","selection":{"apps":[]}})"),
         "missing field `includePrivate`"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.refusal, c.expected);
}

TEST(BackupRequests, RetentionRequestsTakeExactlyTheirFields) {
    // An unknown member inside the policy is ignored, while one beside it is refused, as the
    // `revision` row below shows.
    EXPECT_EQ(json::read_text<RetentionRequest>(R"({"planId":"p","policy":{"enabled":true,"other":1}})"),
              (RetentionRequest{"p", {.enabled = true}}));
    // By position, the null in the third place leaves that limit unset, so the 7 lands in
    // keep_bytes and not in the limit before it.
    EXPECT_EQ(json::read_text<RetentionRequest>(R"(["p",[false,3,null,7]])"),
              (RetentionRequest{"p", {.enabled = false, .keep_versions = 3, .keep_bytes = 7}}));
    EXPECT_EQ(json::read_text<RunRetentionRequest>("[4,1]"), (RunRetentionRequest{4, 1}));
    // The two bad numbers fail differently: -1 is an integer outside the unsigned range, hence an
    // invalid value, while 2.5 is not an integer at all, hence an invalid type.
    const struct {
        std::string refusal;
        std::string expected;
    } cases[] = {
        {refusal<RetentionRequest>(R"({"planId":"p","policy":{"enabled":true},"revision":1})"),
         "unknown field `revision`, expected `planId` or `policy`"},
        {refusal<RetentionRequest>(R"({"planId":"p","policy":{"enabled":true,"keepDays":-1}})"),
         "invalid value: integer `-1`, expected u64"},
        {refusal<RetentionRequest>(R"({"planId":"p","policy":{"enabled":true,"keepDays":2.5}})"),
         "invalid type: floating point `2.5`, expected u64"},
        {refusal<RetentionRequest>(R"({"planId":"p"})"), "missing field `policy`"},
        {refusal<RunRetentionRequest>(R"({"retentionPlanId":1})"), "missing field `revision`"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.refusal, c.expected);
}

TEST(BackupRequests, RestorePolicyReadsAsNameOrOneMemberObject) {
    using enum ConflictPolicy;
    // A row without a `read` value must be refused by both requests; otherwise both must yield
    // that policy.
    const struct {
        std::string policy;
        std::optional<ConflictPolicy> read;
        std::string refusal;
    } cases[] = {
        {R"("overwrite")", Overwrite, ""},
        {R"({"overwrite":null})", Overwrite, ""},
        {R"({"keep_replaced_aside":null})", KeepReplacedAside, ""},
        {R"({"new_folder_only":null})", NewFolderOnly, ""},
        {R"({"overwrite":1})", std::nullopt, "invalid type"},
        {R"({"overwrite":null,"new_folder_only":null})", std::nullopt, ""},
        {R"({"replace":null})", std::nullopt, "unknown variant `replace`"},
        {R"("Overwrite")", std::nullopt, "unknown variant `Overwrite`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        // The policy is spliced in as raw JSON, so a plain name has to bring its own quotes. The
        // same text is then read as a member of an object and as the last element of an array,
        // which covers both forms of request.
        const auto plan = json::read_text<PlanRestoreRequest>(R"({"planId":"p","versionId":"v","wanted":[],"policy":)" +
                                                              c.policy + "}");
        const auto run = json::read_text<RunRestoreRequest>(R"(["p","v",2,1,)" + c.policy + "]");
        // These checks are ASSERTs because the lines after them use the value or the error, which
        // must not be touched when the result holds the other one.
        if (c.read) {
            ASSERT_TRUE(plan.has_value()) << plan.error().message;
            ASSERT_TRUE(run.has_value()) << run.error().message;
            EXPECT_EQ(plan->policy, *c.read);
            EXPECT_EQ(run->policy, *c.read);
        } else {
            ASSERT_FALSE(plan.has_value());
            ASSERT_FALSE(run.has_value());
            EXPECT_THAT(plan.error().message, ::testing::HasSubstr(c.refusal));
        }
    }
}

// The redaction removes quoted values but keeps field names: the integer 123456789012 becomes
// plain "integer", while the unknown field `segredo` is still named. A passphrase typed as the
// wrong JSON type therefore does not show up in the complaint.
TEST(BackupRequests, AComplaintAboutASecretRequestQuotesNoValue) {
    const struct {
        std::string request;
        std::string complaint;
    } cases[] = {
        {R"("segredo muito longo")", R"(invalid type: string, expected struct BackupExportArchiveRequest)"},
        {R"(["p","v","t",123456789012])", "invalid type: integer, expected a string"},
        {R"(["p","v","t",true])", "invalid type: boolean, expected a string"},
        {R"(["p","v","t",1.5])", "invalid type: floating point, expected a string"},
        {R"({"planId":"p","versionId":"v","destinationToken":"t","passphrase":"x","segredo":1})",
         "unknown field `segredo`, expected one of `planId`, `versionId`, `destinationToken`, `passphrase`"},
        {R"(["p","v","t"])", "invalid length 3, expected struct BackupExportArchiveRequest with 4 elements"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redacted_request_complaint(refusal<ExportArchiveRequest>(c.request)), c.complaint) << c.request;
}

}  // namespace
}  // namespace zelvo::apps::backup
