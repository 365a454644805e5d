#include "scripted_dialogs.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/logging.hpp"
#include "core/paths.hpp"

namespace zelvo::invoke {
namespace {

constexpr std::string_view expected_dialog_line =
    "invalid dialog line: expected {\"dialog\": [\"/absolute/path\", ...]} or {\"dialog\": null}";

// "Images (png, jpg); Text (txt)", or "none".
std::string describe_filters(const std::vector<platform::DialogFilter>& filters) {
    if (filters.empty()) return "none";
    std::vector<std::string> described;
    for (const auto& filter : filters)
        described.push_back(fmt::format("{} ({})", filter.name, fmt::join(filter.extensions, ", ")));
    return fmt::format("{}", fmt::join(described, "; "));
}

}  // namespace

void ScriptedDialogs::queue(Answer answer) {
    const std::scoped_lock lock(mutex_);
    queued_.push_back(std::move(answer));
}

platform::DialogAnswer ScriptedDialogs::choose_files(const platform::OpenDialogRequest& request) {
    return take("files", request);
}

platform::DialogAnswer ScriptedDialogs::choose_folders(const platform::OpenDialogRequest& request) {
    return take("folders", request);
}

platform::FileDialogAnswer ScriptedDialogs::open_file(const platform::OpenFileRequest& request) {
    log_debug("dialog to open a file: filter {}", describe_filters({request.filter}));
    return platform::first_entry(take_next());
}

platform::FileDialogAnswer ScriptedDialogs::save_file(const platform::SaveFileRequest& request) {
    log_debug("dialog to save a file: filter {}, suggested name \"{}\"", describe_filters({request.filter}),
              request.suggested_name);
    return platform::first_entry(take_next());
}

platform::DialogAnswer ScriptedDialogs::take(std::string_view kind, const platform::OpenDialogRequest& request) {
    log_debug("dialog to choose {}: title \"{}\", filters {}, starting folder {}", kind, request.title,
              describe_filters(request.filters),
              request.starting_folder ? request.starting_folder->string() : std::string("none"));
    return take_next();
}

ScriptedDialogs::Answer ScriptedDialogs::take_next() {
    const std::scoped_lock lock(mutex_);
    if (queued_.empty()) return Answer();
    Answer answer = std::move(queued_.front());
    queued_.pop_front();
    return answer;
}

std::expected<ScriptedDialogs::Answer, std::string> read_dialog_answer(const json::Value& value) {
    if (value.is_null()) return ScriptedDialogs::Answer();
    if (!value.is_array()) return std::unexpected(std::string(expected_dialog_line));
    std::vector<platform::DialogEntry> entries;
    for (const auto& entry : value) {
        if (entry.is_object() && entry.size() == 1 && entry.contains("url") && entry["url"].is_string()) {
            entries.emplace_back(platform::DialogUrl{entry["url"].get<std::string>()});
            continue;
        }
        if (!entry.is_string()) return std::unexpected(std::string(expected_dialog_line));
        const auto& text = entry.get_ref<const std::string&>();
        if (!is_absolute_path(text))
            return std::unexpected(fmt::format("invalid dialog line: {} is not an absolute path", entry.dump()));
        entries.emplace_back(std::filesystem::path(text));
    }
    return ScriptedDialogs::Answer(std::move(entries));
}

}  // namespace zelvo::invoke
