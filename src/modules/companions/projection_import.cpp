#include "modules/companions/projection_import.hpp"

#include <system_error>
#include <variant>

#include "core/documents.hpp"
#include "core/message.hpp"

namespace zelvo::companions {
namespace {

// The same text for a folder, a link and a file too large alike.
std::string not_a_presentation() { return render(Message::key("backend.companions.main.fileLargerThanPresentation")); }

ProjectionReading unreadable(std::string text) { return {.report = {.unreadable = std::move(text)}}; }

std::string could_not_read(const std::error_code& error) {
    return render(Message::key("backend.companions.main.couldNotReadFile", {{"error", error.message()}}));
}

}  // namespace

ProjectionReading read_projection_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) return unreadable(could_not_read(error));
    const bool link = std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
    if (status.type() != std::filesystem::file_type::regular || link) return unreadable(not_a_presentation());
    const auto size = std::filesystem::file_size(path, error);
    if (error) return unreadable(could_not_read(error));
    if (size > max_projection_file_bytes) return unreadable(not_a_presentation());
    auto text = read_limited(path, max_projection_file_bytes);
    if (!text) {
        if (text.error().kind == DocumentError::Kind::TooLarge) return unreadable(not_a_presentation());
        return unreadable(could_not_read(text.error().code));
    }
    if (auto newer = check_projection_protocol(*text)) return {.report = {.future_protocol = newer->protocol}};
    auto checked = parse_and_validate_projection(*text);
    if (auto* issues = std::get_if<std::vector<ValidationIssue>>(&checked))
        return {.report = {.issues = std::move(*issues)}};
    return {.report = {}, .projection = std::move(std::get<CompanionProjection>(checked))};
}

}  // namespace zelvo::companions
