#include "apps/media/video/mf/media_foundation_error.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace zelvo::apps::media {

namespace status = platform::media::status;

std::string_view hresult_name(HResult hresult) {
    static constexpr std::array<std::pair<HResult, std::string_view>, 16> names{{
        {status::ok, "S_OK"},
        {status::s_false, "S_FALSE"},
        {status::e_nointerface, "E_NOINTERFACE"},
        {status::e_fail, "E_FAIL"},
        {status::e_outofmemory, "E_OUTOFMEMORY"},
        {status::e_invalidarg, "E_INVALIDARG"},
        {status::regdb_e_classnotreg, "REGDB_E_CLASSNOTREG"},
        {status::class_e_classnotavailable, "CLASS_E_CLASSNOTAVAILABLE"},
        {status::rpc_e_wrong_thread, "RPC_E_WRONG_THREAD"},
        {status::rpc_e_changed_mode, "RPC_E_CHANGED_MODE"},
        {status::mf_e_platform_not_initialized, "MF_E_PLATFORM_NOT_INITIALIZED"},
        {status::mf_e_not_found, "MF_E_NOT_FOUND"},
        {status::mf_e_unsupported_format, "MF_E_UNSUPPORTED_FORMAT"},
        {status::mf_e_sink_no_samples_processed, "MF_E_SINK_NO_SAMPLES_PROCESSED"},
        {status::mf_e_shutdown, "MF_E_SHUTDOWN"},
        {status::mf_e_transform_type_not_set, "MF_E_TRANSFORM_TYPE_NOT_SET"},
    }};
    for (const auto& [value, name] : names)
        if (value == hresult) return name;
    return "HRESULT desconhecido";
}

std::string hresult_code(HResult hresult) {
    std::array<char, 11> text{};
    std::snprintf(text.data(), text.size(), "0x%08X", static_cast<std::uint32_t>(hresult));
    return text.data();
}

Message MediaFoundationError::message() const {
    Message::Values values{{"hresult", std::string(hresult_name(hresult))}, {"code", hresult_code(hresult)}};
    switch (kind) {
        case Kind::PlatformMissing: return Message::key("backend.media.main.windowsOnThisMachine", std::move(values));
        case Kind::ComSetupFailed: return Message::key("backend.media.main.couldNotPrepareThis", std::move(values));
        case Kind::CallFailed:
            values.insert(values.begin(), {"call", std::string(call)});
            return Message::key("backend.media.main.encoderQueryFailed", std::move(values));
        case Kind::WriterMissing: return Message::key("backend.media.main.windowsOnThisMachine2", std::move(values));
        case Kind::Message: return Message::fixed(text);
    }
    return Message::fixed(text);
}

}  // namespace zelvo::apps::media
