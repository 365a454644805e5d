// Fuzz target of the agenda's calendar file reader, which reads files that arrive from other
// calendar programs: any UTF-8 text (the import refuses a file that is not before reading it)
// gives an import preview or one of its failures, whose message has a text, never a crash; a
// preview holds at most the candidates it promises and is written as the page's JSON (so no
// text it keeps has a sequence cut). Built with libFuzzer under clang;
// otherwise it replays the files named on its command line.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "apps/agenda/agenda_ics.hpp"
#include "core/json_write.hpp"
#include "core/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo;
    using namespace zelvo::apps::agenda;
    static const std::set<std::string, std::less<>> existing_uids{"known@zelvo"};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(text)) return 0;
    const auto preview = read_calendar(text, existing_uids, ZoneId::EuropeLisbon);
    if (!preview) {
        if (render(calendar_read_failure_message(preview.error())).empty()) std::abort();
        return 0;
    }
    if (preview->candidates.size() > max_import_candidates) std::abort();
    if (!json::write_compact(json::to_value(*preview))) std::abort();
    return 0;
}
