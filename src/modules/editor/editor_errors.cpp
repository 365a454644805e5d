/*
 * Turns each editor refusal into the message a user reads. A code serves as the index into a table
 * of Portuguese sentences laid out in enum order, and the sentence found is translated when the
 * message is made; codes that carry numbers, and two of the file refusals, use catalogue keys
 * instead. EditorFileError holds one of four causes and lets a session or container error word
 * itself. The tables and the enums depend on each other's order, so they have to be changed
 * together.
 */
#include "modules/editor/editor_errors.hpp"

#include <array>
#include <string>
#include <string_view>

#include "core/overloaded.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::editor {
namespace {

using namespace std::string_view_literals;

// For a FutureSchema held directly as a file error's cause; a NativeFormatError with the
// FutureSchema code uses a key of its own, so the two can be worded differently.
constexpr std::string_view future_schema_key = "backend.editorFiles.futureSchema";

// The Portuguese texts, in the order of the codes; the keyed ones have none. Each is a catalogue
// text, said in the active locale.
constexpr std::array session_texts{
    "a sessão do editor não existe ou já foi fechada"sv,
    "esta sessão pertence a outro tipo de ficheiro do editor"sv,
    ""sv,
    "esta sessão ainda não tem destino escolhido"sv,
    "o ficheiro importado é preservado; usa Guardar como para criar um ficheiro Zelvo"sv,
    "o contador de revisões desta sessão está esgotado"sv,
    "o identificador do documento é inválido"sv,
    ""sv,
    "o Windows não conseguiu criar uma identidade de sessão"sv,
    "o estado do editor ficou indisponível"sv,
};

// The slot of FutureSchema, index 23, is not read, because message() answers that code before the
// lookup; it has to stay so that WriteFailed still finds its sentence at 24.
constexpr std::array container_texts{
    "este ficheiro não é um contentor Zelvo válido"sv,
    "o contentor excede o tamanho máximo suportado"sv,
    "o número de entradas do contentor está fora dos limites"sv,
    "o contentor tem uma entrada que não pertence ao formato"sv,
    "o contentor tem uma entrada repetida"sv,
    "o contentor tenta escrever fora da sua própria estrutura"sv,
    "o contentor contém um link simbólico"sv,
    "o contentor expande muito além do seu tamanho comprimido"sv,
    "uma entrada do contentor excede o tamanho máximo"sv,
    "falta o manifesto do contentor"sv,
    "falta o conteúdo do contentor"sv,
    "o manifesto do contentor é inválido"sv,
    "o manifesto excede o tamanho máximo"sv,
    "o conteúdo excede o tamanho máximo"sv,
    "o conteúdo do contentor não está em UTF-8"sv,
    "o conteúdo do contentor não é JSON válido"sv,
    "o conteúdo do contentor não corresponde ao seu hash"sv,
    "um recurso do contentor não corresponde ao seu hash"sv,
    "a lista de recursos não corresponde ao conteúdo do contentor"sv,
    "o contentor tem recursos a mais"sv,
    "um recurso excede o tamanho máximo"sv,
    "este tipo de recurso não é permitido dentro de um ficheiro Zelvo"sv,
    "este contentor pertence a outro tipo de ficheiro do editor"sv,
    ""sv,
    "não foi possível escrever o contentor"sv,
};

// Ends at BatchBusy, index 17. The two refusals after it are keyed and have no row, so a new
// refusal with a plain sentence belongs before ChangedOnDisk in the enum.
constexpr std::array refusal_texts{
    "ficheiros com macros não são abertos pelo Zelvo Editor"sv,
    "este tipo de ficheiro não é suportado pelo Zelvo Editor"sv,
    "não foi possível ler o ficheiro escolhido"sv,
    "o ficheiro excede o tamanho máximo suportado"sv,
    "o destino escolhido não corresponde ao tipo deste ficheiro"sv,
    "o destino escolhido não é válido"sv,
    "não foi possível guardar; o ficheiro original ficou intacto"sv,
    "a pasta de dados do editor não está disponível"sv,
    "os dados locais do editor estão danificados"sv,
    "esta cópia de recuperação já não existe"sv,
    "este ficheiro recente já não está na lista"sv,
    "o conteúdo enviado pelo editor é inválido"sv,
    "o token de pasta do lote é inválido"sv,
    "a pasta escolhida para o lote já não está disponível"sv,
    "o lote não tem um número válido de itens"sv,
    "o payload total do lote excede o limite suportado"sv,
    "a operação de lote já não existe"sv,
    "Já existe um lote preparado ou activo, ou o Editor está a encerrar."sv,
};

// Tie each table's length to its last code: StateUnavailable is 9, so there must be 10 session
// texts. A code inserted without a text stops the build, but two rows in the wrong order would
// still compile.
static_assert(session_texts.size() == static_cast<std::size_t>(EditorSessionError::Code::StateUnavailable) + 1);
static_assert(container_texts.size() == static_cast<std::size_t>(NativeFormatError::Code::WriteFailed) + 1);
static_assert(refusal_texts.size() == static_cast<std::size_t>(FileRefusal::BatchBusy) + 1);

Message fixed(std::string_view text) { return Message::fixed(i18n::translate_source_text(text)); }

// The keyed refusals must be caught before the default case: ChangedOnDisk is 18 and LinkAtName
// 19, both past the end of the 18 texts.
Message refusal_message(FileRefusal refusal) {
    switch (refusal) {
        case FileRefusal::ChangedOnDisk: return Message::key("backend.editorFiles.changedOnDisk");
        case FileRefusal::LinkAtName: return Message::key("backend.editorFiles.linkAtName");
        default: return fixed(refusal_texts[static_cast<std::size_t>(refusal)]);
    }
}

// Shared by both future-schema keys, so both catalogue texts receive the number under the same
// name, "schemaVersion".
Message future_schema(std::string_view key, std::uint32_t schema_version) {
    return Message::key(std::string(key), {{"schemaVersion", std::to_string(schema_version)}});
}

}  // namespace

// The numeric fields are read only for the two codes handled by name here; for every other code
// they have no effect on the text.
Message EditorSessionError::message() const {
    switch (code) {
        case Code::StaleRevision:
            return Message::key("backend.editorSessions.staleRevision",
                                {{"expected", std::to_string(expected)}, {"current", std::to_string(current)}});
        case Code::TooManySessions:
            return Message::key("backend.editorSessions.tooManySessions", {{"maximum", std::to_string(maximum)}});
        default: return fixed(session_texts[static_cast<std::size_t>(code)]);
    }
}

Message NativeFormatError::message() const {
    if (code == Code::FutureSchema) return future_schema("backend.editorNativeFormat.futureSchema", schema_version);
    return fixed(container_texts[static_cast<std::size_t>(code)]);
}

Message EditorFileError::message() const {
    // One overload for each alternative of the variant: adding a cause without a matching lambda
    // does not compile.
    return std::visit(Overloaded{
                          [](FileRefusal refusal) { return refusal_message(refusal); },
                          [](const EditorSessionError& error) { return error.message(); },
                          [](const NativeFormatError& error) { return error.message(); },
                          [](FutureSchema schema) { return future_schema(future_schema_key, schema.schema_version); },
                      },
                      cause);
}

}  // namespace zelvo::editor
