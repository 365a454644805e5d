// zelvo-page-contract OUTPUT: writes the interface's contract (ui/src/bridge/contract.d.ts),
// the arguments and answer of every command a module names in its contract, typed from the
// record tables the backend reads and writes them with. The file is replaced only when its
// text changed, through a file of its own and a rename, so two build trees may run this at
// once. Exits 1, writing nothing, on a command the table lacks or named twice, or on two
// types declaring one name.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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
#include "tools/contract/contract_writer.hpp"

namespace {

namespace fs = std::filesystem;

std::string current_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

bool replace(const fs::path& output, const std::string& text) {
    if (current_text(output) == text) return true;
    const fs::path temp = fmt::format("{}.{}.tmp", output.string(), ::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) return false;
    }
    std::error_code error;
    fs::rename(temp, output, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: zelvo-page-contract OUTPUT\n");
        return 2;
    }
    zelvo::contract::ContractWriter writer;
    writer.add(zelvo::modules::modules_contract);
    writer.add(zelvo::lifecycle::lifecycle_contract);
    writer.add(zelvo::settings::settings_contract);
    writer.add(zelvo::i18n::i18n_contract);
    writer.add(zelvo::apps::intent_contract);
    writer.add(zelvo::camera::camera_contract);
    writer.add(zelvo::voice::voice_contract);
    writer.add(zelvo::audio::audio_contract);
    writer.add(zelvo::audio_routing::audio_routing_contract);
    writer.add(zelvo::audio_reconciliation::audio_reconciliation_contract);
    writer.add(zelvo::apps::files::files_contract);
    writer.add(zelvo::desktop::desktop_contract);
    writer.add(zelvo::apps::media::media_contract);
    writer.add(zelvo::companions::companions_contract);
    writer.add(zelvo::duplicates::duplicates_contract);
    writer.add(zelvo::updates::updates_contract);
    writer.add(zelvo::editor::editor_contract);
    writer.add(zelvo::feature_packs::feature_packs_contract);
    writer.add(zelvo::games::games_contract);
    writer.add(zelvo::editor::editor_template_contract);
    writer.add(zelvo::editor::editor_batch_contract);
    writer.add(zelvo::apps::agenda::agenda_contract);
    writer.add(zelvo::apps::backup::backup_contract);
    writer.add(zelvo::apps::house::house_contract);
    writer.add(zelvo::apps::link::link_contract);
    writer.add(zelvo::apps::focus::focus_contract);
    writer.add(zelvo::apps::clipboard::clipboard_contract);
    writer.add(zelvo::browser::browser_contract);
    writer.add(zelvo::diagnostics::diagnostics_contract);
    writer.add(zelvo::widgets::widgets_contract);
    const auto text = writer.text();
    if (!text) {
        for (const auto& problem : text.error()) fmt::print(stderr, "zelvo-page-contract: {}\n", problem);
        return 1;
    }
    if (!replace(argv[1], *text)) {
        fmt::print(stderr, "zelvo-page-contract: cannot write {}\n", argv[1]);
        return 1;
    }
    return 0;
}
