#include "modules/vcam/com_module.hpp"

#include "modules/vcam/vcam_log.hpp"
#include "platform/utf16.hpp"

namespace zelvo::vcam {

std::atomic<std::int32_t> object_count{0};
std::atomic<std::int32_t> server_lock_count{0};

void log_query_interface(const char* name, const GUID& iid, bool found) {
    vcam_log("%s QueryInterface %s -> %s", name, platform::utf8_lossy(platform::com::string_from_guid(iid)).c_str(),
             found ? "OK" : "E_NOINTERFACE");
}

}  // namespace zelvo::vcam
