#include "modules/games/game_records.hpp"

#include "modules/games/game_install_controller.hpp"

namespace zelvo::games {

// Bodies follow; until then nothing is read or written.
std::expected<GameCurrentDoc, std::string> parse_current_doc_plain(std::string_view) {
    return std::unexpected(std::string("not read yet"));
}
std::expected<GameOpStateDoc, std::string> parse_op_state_doc(std::string_view) {
    return std::unexpected(std::string("not read yet"));
}
std::string game_record_json(const GameCurrentDoc&) { return {}; }
std::string game_record_json(const GameOpStateDoc&) { return {}; }
std::expected<void, std::error_code> write_game_record(const std::filesystem::path&, std::string_view) {
    return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}
std::expected<void, std::error_code> write_game_current_doc(const std::filesystem::path&, const GameCurrentDoc&) {
    return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}
void write_game_op_state(const GameInstallController&, std::string_view, GamePhase, std::optional<std::string>,
                         std::optional<std::string>) {}
std::expected<GameCurrentDoc, GameInstallError> parse_game_current_doc(std::string_view, std::string_view) {
    return std::unexpected(state_io("not read yet"));
}
std::expected<std::optional<GameCurrentDoc>, GameInstallError> read_current_install(const GameInstallController&,
                                                                                    std::string_view) {
    return std::optional<GameCurrentDoc>();
}
GameInstallStatus read_game_install_status(const GameInstallController&, std::string_view game_id, bool running) {
    return {.game_id = std::string(game_id), .known = is_managed_game_id(game_id), .running = running};
}

}  // namespace zelvo::games
