// The component runtime: class lookup in the registry and in-process servers loaded with
// dlopen. Loaded servers stay loaded for the life of the process.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <dlfcn.h>

#include "platform/com/com.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/utf16.hpp"

namespace zelvo::platform::com {

// Braces, 32 upper-case hex digits and 4 hyphens make 38 characters, 39 with the NUL, so 40 bytes
// suffice. registered_server uses this form as the key name.
std::u16string string_from_guid(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data1, guid.data2,
                  guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                  guid.data4[6], guid.data4[7]);
    return utf16(text);
}

// Memory from here must go back through co_task_mem_free, as the two wrap malloc and free; a
// failed allocation gives null.
void* co_task_mem_alloc(std::size_t bytes) { return std::malloc(bytes); }
void co_task_mem_free(void* memory) { std::free(memory); }

namespace {
// Counted per thread: one thread's initialisation does not show in another's.
thread_local int initialisations = 0;

// The server library registered for the class: the 64-bit machine view, then the user's.
std::optional<std::string> registered_server(const GUID& clsid) {
    const auto subkey = u"SOFTWARE\\Classes\\CLSID\\" + string_from_guid(clsid) + u"\\InprocServer32";
    std::uint8_t buffer[2048];
    for (auto root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
        // Set anew for each root, since get_string_value overwrites it, also when the buffer was
        // too small.
        std::uint32_t size = sizeof buffer;
        const RegistryKey key{root, RegistryView::Bits64, subkey};
        // The path is the key's default value. With no lookup given, %NAME% references stay as
        // written. Any error, including a path over 1023 units, moves on to the next root.
        if (get_string_value(process_registry(), key, u"", buffer, size, nullptr) != 0) continue;
        std::u16string path(reinterpret_cast<const char16_t*>(buffer), size / 2);
        // `size` counts the terminating NUL: "abc" arrives as 8 bytes, 4 units, and is cut to 3.
        path = path.substr(0, path.find(u'\0'));
        if (!path.empty()) return utf8_lossy(path);
    }
    return std::nullopt;
}
}  // namespace

// The first call on a thread gives S_OK, later ones S_FALSE; both count and need their own
// co_uninitialize.
HRESULT co_initialize_ex() { return initialisations++ == 0 ? S_OK : S_FALSE; }

void co_uninitialize() {
    if (initialisations > 0) --initialisations;
}

HRESULT co_create_instance(const GUID& clsid, IUnknown* outer, std::uint32_t context, const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    const auto server = registered_server(clsid);
    if (!server) return REGDB_E_CLASSNOTREG;
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call. RTLD_LOCAL keeps
    // each server's symbols to itself, so the entry point is looked up through this handle.
    void* library = ::dlopen(server->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return CO_E_DLLNOTFOUND;
    auto get_class_object = reinterpret_cast<DllGetClassObjectFunction>(::dlsym(library, "DllGetClassObject"));
    if (!get_class_object) return CO_E_ERRORINDLL;
    ComPtr<IClassFactory> factory;
    if (auto failure = get_class_object(clsid, IID_IClassFactory, factory.put_void()); failed(failure)) return failure;
    return factory->CreateInstance(outer, iid, object);
}

}  // namespace zelvo::platform::com
