#pragma once
// The user's words for what went wrong with the engine: one text per engine-client error and
// per error code the engine reports, in the active locale.
#include <string>
#include <string_view>

#include "core/message.hpp"
#include "modules/camera/camera_engine_error.hpp"

namespace zelvo::camera {

// Sentences named by their "pt-PT" text; the catalogue holds them under
// "backend.text.zelvocamRuntime.<name>".
namespace fixed_text {
inline constexpr std::string_view integrity_failed =
    "A verificação de integridade do motor ZelvoCam falhou. Reinstala o Zelvo antes de o usar.";
inline constexpr std::string_view engine_too_slow = "O motor ZelvoCam demorou demasiado tempo a responder.";
inline constexpr std::string_view zoom_exceeds_limit =
    "O zoom manual excede o limite de zoom do seguimento. Reduz o zoom manual ou ajusta o limite.";
inline constexpr std::string_view camera_gone =
    "A câmara física escolhida deixou de estar disponível. Actualiza a lista e tenta novamente.";
inline constexpr std::string_view virtual_camera_missing =
    "A Câmara Virtual ZelvoCam não está instalada ou precisa de reparação. O instalador unificado terá de "
    "registar o driver com autorização de administrador.";
inline constexpr std::string_view engine_not_available =
    "O motor ZelvoCam ainda não está disponível. Descarrega o módulo e tenta novamente.";
inline constexpr std::string_view engine_stopped_responding = "O motor ZelvoCam deixou de responder.";
inline constexpr std::string_view saved_camera_not_listed =
    "A câmara guardada já não corresponde à lista actual. Actualiza e escolhe-a novamente.";
inline constexpr std::string_view gpu_reservation_inconsistent =
    "A reserva de GPU ZelvoCam ficou inconsistente; a sessão foi fechada por segurança.";
inline constexpr std::string_view unknown_shortcut = "Atalho ZelvoCam desconhecido.";
}  // namespace fixed_text

// One of the sentences above in the active locale.
[[nodiscard]] std::string in_active_locale(std::string_view sentence);

[[nodiscard]] Message engine_code_message(std::string_view code);
[[nodiscard]] Message engine_error_message(const CameraEngineError& error);

}  // namespace zelvo::camera
