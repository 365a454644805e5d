// The feature packs in the hub as zelvo-invoke assembles it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "modules/feature_packs/pack_fixtures.hpp"
#include "modules/feature_packs/pack_manager.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::feature_packs {
namespace {

using zelvo::testing::TempDir;
using namespace feature_packs::testing;

const json::Value& module_entry(const json::Value& modules, std::string_view id) {
    for (const json::Value& module : modules)
        if (module["id"] == id) return module;
    ADD_FAILURE() << "no entry " << id;
    return modules;
}

TEST(FeaturePacksInvoke, TheShellSnapshotShowsAnActivatedPack) {
    TempDir dir;
    const auto built = write_camera_pack(dir / "pack.zelvopack");
    FeaturePackManager manager(dir / "data");
    ASSERT_TRUE(manager.activate_release(built.pack, built.archive).has_value());
    // A record for a built-in module's would-be folder is no pack.
    zelvo::testing::write_text(dir / "data/packs/files/current.json", "{}");

    const auto lines =
        zelvo::testing::invoke_lines(dir / "data", {R"({"cmd":"get_shell_snapshot","args":{}})"});
    ASSERT_EQ(lines.size(), 1u);
    const auto answer = json::parse(lines[0]);
    ASSERT_TRUE(answer.has_value() && answer->value().contains("ok")) << lines[0];
    const json::Value& modules = answer->value()["ok"]["modules"];
    EXPECT_EQ(module_entry(modules, "com.zelvo.cam")["packState"], "installed");
    EXPECT_EQ(module_entry(modules, "com.zelvo.cam")["installedPackVersion"], "1.2.0");
    EXPECT_EQ(module_entry(modules, "com.zelvo.voice")["packState"], "not_downloaded");
    EXPECT_EQ(module_entry(modules, "com.zelvo.files")["packState"], "built_in");
}

}  // namespace
}  // namespace zelvo::feature_packs
