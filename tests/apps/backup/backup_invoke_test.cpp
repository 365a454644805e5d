// The version list and search through the real zelvo-invoke, on a plans collection and
// version folders the test writes.
#include <gtest/gtest.h>

#include "apps/backup/plan_records.hpp"
#include "apps/shared/record_store.hpp"
#include "backup_fixtures.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::apps::backup {
namespace {

using zelvo::testing::TempDir;

std::string call(std::string_view command, std::string_view request) {
    return R"({"cmd":")" + std::string(command) + R"(","args":{"request":)" + std::string(request) + "}}";
}

TEST(BackupInvoke, ListsAndSearchesVersions) {
    TempDir data;
    TempDir destination;
    PlanRecord revoked = testing::saved_plan("revoked", destination.path().string());
    revoked.authorisation->revoked = true;
    const RecordStore store(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    ASSERT_TRUE(store
                    .save_collection("plans", 0,
                                     {write_plan_record(testing::saved_plan("plano-1", destination.path().string())),
                                      write_plan_record(revoked)})
                    .has_value());
    const ResolvedPlan plan = testing::saved_plan("plano-1", destination.path().string()).resolve();
    testing::write_version(plan.versions_dir(),
                           testing::manifest_of("v000010", {"Fotos/praia.jpg", "arquivo/fotos-2024.png", "notas.txt"}));
    testing::write_version(plan.versions_dir(), testing::manifest_of("v000009", {"a.txt"}));
    zelvo::testing::write_text(plan.versions_dir() / "v000009" / "verification.json",
                               R"({"level":"recovery_rehearsed","checkedAtMs":9,"intact":true})");
    std::filesystem::create_directories(plan.versions_dir() / "old");

    const auto answers = zelvo::testing::invoke_lines(
        data.path(),
        {
            R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})",
            call("zelvo_backup_list_versions", R"({"planId":"plano-1","other":1})"),
            call("zelvo_backup_search_version", R"({"planId":"plano-1","versionId":"v000010","query":"  FOTOS "})"),
            call("zelvo_backup_search_version", R"(["plano-1","old",""])"),
            call("zelvo_backup_search_version", R"(["plano-1","..",""])"),
            call("zelvo_backup_list_versions", R"(["nowhere"])"),
            call("zelvo_backup_list_versions", R"({"planId":"revoked"})"),
            call("zelvo_backup_search_version", R"({"planId":"plano-1","versionId":"v1"})"),
        });
    const std::string copied =
        R"("level":"copied","levelLabel":"Copiado","levelSentence":"Os ficheiros foram escritos e relidos no )"
        R"(momento da cópia. Ainda não foram verificados depois disso.")";
    const std::vector<std::string> expected = {
        R"({"ok":true})",
        R"({"ok":[{"versionId":"old","createdAtMs":0,"complete":false,"entryCount":0,"skippedCount":0,)"
        R"("totalBytes":0,"unfinished":true,)" +
            copied +
            R"(},)"
            R"({"versionId":"v000009","createdAtMs":5000,"complete":true,"entryCount":1,"skippedCount":0,)"
            R"("totalBytes":1,"unfinished":false,"level":"recovery_rehearsed","levelLabel":"Recuperação ensaiada",)"
            R"("levelSentence":"Esta versão foi mesmo recuperada para uma pasta de ensaio e comparada byte a byte. A )"
            R"(pasta de ensaio foi apagada a seguir."},)"
            R"({"versionId":"v000010","createdAtMs":5000,"complete":true,"entryCount":3,"skippedCount":0,)"
            R"("totalBytes":3,"unfinished":false,)" +
            copied + R"(}]})",
        R"({"ok":[{"relativePath":"Fotos/praia.jpg","bytes":1,"modifiedMs":7},)"
        R"({"relativePath":"arquivo/fotos-2024.png","bytes":1,"modifiedMs":7}]})",
        R"({"err":"Esta versão ficou a meio e não pode ser usada. A versão anterior continua inteira."})",
        R"({"err":"Version .. does not exist in this plan."})",
        R"({"err":"This plan no longer exists."})",
        R"({"err":"Retiraste a autorização a este plano. Volta a escolher as pastas para o usar outra vez."})",
        R"({"err":"invalid args `request` for command `zelvo_backup_search_version`: missing field `query`"})",
    };
    EXPECT_EQ(answers, expected);
}

}  // namespace
}  // namespace zelvo::apps::backup
