#include "platform/user_folders.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace zelvo::platform {
namespace {

struct FolderNames {
    std::string_view variable;  // in the environment and in user-dirs.dirs
    std::string_view english;   // under $HOME when nothing names it
};

constexpr FolderNames names_of(UserFolder folder) {
    switch (folder) {
        case UserFolder::Downloads: return {"XDG_DOWNLOAD_DIR", "Downloads"};
        case UserFolder::Music: return {"XDG_MUSIC_DIR", "Music"};
        case UserFolder::Pictures: return {"XDG_PICTURES_DIR", "Pictures"};
        case UserFolder::Videos: return {"XDG_VIDEOS_DIR", "Videos"};
        case UserFolder::Documents: return {"XDG_DOCUMENTS_DIR", "Documents"};
    }
    return {"XDG_DOWNLOAD_DIR", "Downloads"};
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The value after "=": quoted up to its closing quote, else up to white space or a comment;
// backslash escapes the next character either way. Nothing for an unclosed quote.
std::optional<std::string> shell_word(std::string_view text) {
    const bool quoted = !text.empty() && text.front() == '"';
    if (quoted) text.remove_prefix(1);
    std::string word;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\\' && at + 1 < text.size()) word += text[++at];
        else if (quoted && c == '"') return word;
        else if (!quoted && (c == ' ' || c == '\t' || c == '#')) return word;
        else word += c;
    }
    if (quoted) return std::nullopt;
    return word;
}

// `$HOME/...`, `${HOME}/...` or an absolute path; anything else names nothing.
std::optional<std::filesystem::path> expanded(std::string_view value, std::string_view home) {
    for (const std::string_view prefix : {std::string_view("$HOME"), std::string_view("${HOME}")})
        if (value.starts_with(prefix)) {
            const std::string_view rest = value.substr(prefix.size());
            if (!rest.empty() && rest.front() != '/') return std::nullopt;
            if (home.empty()) return std::nullopt;
            return std::filesystem::path(std::string(home) + std::string(rest)).lexically_normal();
        }
    if (!value.starts_with('/')) return std::nullopt;
    return std::filesystem::path(value).lexically_normal();
}

std::optional<std::string> set_value(const Environment& environment, std::string_view name) {
    auto value = environment.get(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::filesystem::path> user_dirs_file(const Environment& environment) {
    if (auto config = set_value(environment, "XDG_CONFIG_HOME"); config && config->starts_with('/'))
        return std::filesystem::path(*config) / "user-dirs.dirs";
    if (auto home = set_value(environment, "HOME")) return std::filesystem::path(*home) / ".config" / "user-dirs.dirs";
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_dirs_entry(std::string_view text, UserFolder folder, std::string_view home) {
    const std::string_view variable = names_of(folder).variable;
    std::optional<std::filesystem::path> named;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim_start(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.starts_with(variable)) continue;
        line = trim_start(line.substr(variable.size()));
        if (!line.starts_with('=')) continue;
        if (const auto value = shell_word(trim_start(line.substr(1))))
            if (auto path = expanded(*value, home)) named = std::move(path);
    }
    return named;
}

std::optional<std::filesystem::path> user_folder(const Environment& environment, UserFolder folder) {
    const FolderNames names = names_of(folder);
    if (auto set = set_value(environment, names.variable)) return std::filesystem::path(*set);
    const std::string home = set_value(environment, "HOME").value_or("");
    if (const auto file = user_dirs_file(environment)) {
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (auto named = user_dirs_entry(text.str(), folder, home)) return named;
    }
    if (home.empty()) return std::nullopt;
    return std::filesystem::path(home) / names.english;
}

}  // namespace zelvo::platform
