// Fuzz target of the hub's command-argument reading: any JSON value, read as the arguments of
// every command of every module's contract (the record under `request`, or the record whose
// fields are the call's keys), gives a value or one non-empty failure text, never a crash; a
// value that reads is written through its table and reads back the same. Built with libFuzzer
// under clang; otherwise it replays the files named on its command line.
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "apps/agenda/agenda_contract.hpp"
#include "apps/backup/backup_contract.hpp"
#include "apps/clipboard/clipboard_contract.hpp"
#include "apps/desktop/desktop_contract.hpp"
#include "apps/files/files_contract.hpp"
#include "apps/focus/focus_contract.hpp"
#include "apps/house/house_contract.hpp"
#include "apps/link/link_contract.hpp"
#include "apps/media/media_contract.hpp"
#include "apps/shared/intent/intent_contract.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "modules/audio/audio_contract.hpp"
#include "modules/audio_reconciliation/audio_reconciliation_contract.hpp"
#include "modules/audio_routing/audio_routing_contract.hpp"
#include "modules/browser/browser_contract.hpp"
#include "modules/camera/camera_contract.hpp"
#include "modules/companions/companions_contract.hpp"
#include "modules/diagnostics/diagnostics_contract.hpp"
#include "modules/duplicates/duplicates_contract.hpp"
#include "modules/editor/editor_batch_contract.hpp"
#include "modules/editor/editor_contract.hpp"
#include "modules/editor/editor_template_contract.hpp"
#include "modules/feature_packs/feature_packs_contract.hpp"
#include "modules/games/games_contract.hpp"
#include "modules/updates/updates_contract.hpp"
#include "modules/voice/voice_contract.hpp"
#include "modules/widgets/widgets_contract.hpp"
#include "services/i18n/i18n_contract.hpp"
#include "services/lifecycle/lifecycle_contract.hpp"
#include "services/modules/modules_contract.hpp"
#include "services/settings/settings_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace json = zelvo::json;

template <class T>
void expect_read(const json::Value& value) {
    const auto read = json::read<T>(value);
    if (!read) {
        if (read.error().text().empty()) std::abort();
        return;
    }
    if constexpr (std::equality_comparable<T>) {
        const auto again = json::read<T>(json::to_value(*read));
        if (!again || !(*again == *read)) std::abort();
    }
}

template <class Args, class Answer>
void expect_args(const zelvo::hub::CommandContract<Args, Answer>&, const json::Value& value) {
    if constexpr (requires { typename Args::InRequestOf; }) expect_read<typename Args::InRequestOf>(value);
    else if constexpr (!std::is_void_v<Args>) expect_read<Args>(value);
}

template <class... Entries>
void expect_contract(const std::tuple<Entries...>& contract, const json::Value& value) {
    std::apply([&](const auto&... entry) { (expect_args(entry, value), ...); }, contract);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo;
    auto document = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document) return 0;
    const json::Value& value = document->value();
    std::apply([&](const auto&... contract) { (expect_contract(contract, value), ...); },
               std::tie(modules::modules_contract, lifecycle::lifecycle_contract, settings::settings_contract,
                        i18n::i18n_contract, apps::intent_contract, camera::camera_contract, voice::voice_contract,
                        audio::audio_contract, audio_routing::audio_routing_contract,
                        audio_reconciliation::audio_reconciliation_contract, apps::files::files_contract,
                        desktop::desktop_contract, apps::media::media_contract, companions::companions_contract,
                        duplicates::duplicates_contract, updates::updates_contract, editor::editor_contract,
                        feature_packs::feature_packs_contract, games::games_contract, editor::editor_template_contract,
                        editor::editor_batch_contract, apps::agenda::agenda_contract, apps::backup::backup_contract,
                        apps::house::house_contract, apps::link::link_contract, apps::focus::focus_contract,
                        apps::clipboard::clipboard_contract, browser::browser_contract,
                        diagnostics::diagnostics_contract, widgets::widgets_contract));
    return 0;
}
