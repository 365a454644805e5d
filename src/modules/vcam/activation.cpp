#include "modules/vcam/activation.hpp"

#include <climits>
#include <new>
#include <utility>

#include "modules/vcam/vcam_log.hpp"
#include "platform/utf16.hpp"

namespace zelvo::vcam {

using namespace platform::com;
using namespace platform::mf;

namespace {
constexpr std::uint32_t path_buffer_units = 260;
}

ZelvoCamActivate::~ZelvoCamActivate() {
    if (auto source = take_source()) (void)source->Shutdown();
}

HRESULT ZelvoCamActivate::create_store() { return create_attributes(store_.put(), 4); }

HRESULT ZelvoCamActivate::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    const bool found = iid == IID_IUnknown || iid == IID_IMFAttributes || iid == IID_IMFActivate;
    log_query_interface("activate", iid, found);
    if (!found) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IMFActivate*>(this);
    return S_OK;
}

std::uint32_t ZelvoCamActivate::AddRef() { return refs_.add(); }

std::uint32_t ZelvoCamActivate::Release() {
    const auto left = refs_.release();
    if (left == 0) delete this;
    return left;
}

#define ZV_FORWARD(call)            \
    do {                            \
        if (!store_) return E_FAIL; \
        return store_->call;        \
    } while (false)

HRESULT ZelvoCamActivate::GetItem(const GUID& key, PropVariant* value) { ZV_FORWARD(GetItem(key, value)); }
HRESULT ZelvoCamActivate::GetItemType(const GUID& key, std::uint16_t* type) { ZV_FORWARD(GetItemType(key, type)); }
HRESULT ZelvoCamActivate::CompareItem(const GUID& key, const PropVariant& value, bool* result) {
    ZV_FORWARD(CompareItem(key, value, result));
}
HRESULT ZelvoCamActivate::Compare(IMFAttributes* other, MatchType match, bool* result) {
    ZV_FORWARD(Compare(other, match, result));
}
HRESULT ZelvoCamActivate::GetUINT32(const GUID& key, std::uint32_t* value) { ZV_FORWARD(GetUINT32(key, value)); }
HRESULT ZelvoCamActivate::GetUINT64(const GUID& key, std::uint64_t* value) { ZV_FORWARD(GetUINT64(key, value)); }
HRESULT ZelvoCamActivate::GetDouble(const GUID& key, double* value) { ZV_FORWARD(GetDouble(key, value)); }
HRESULT ZelvoCamActivate::GetGUID(const GUID& key, GUID* value) { ZV_FORWARD(GetGUID(key, value)); }
HRESULT ZelvoCamActivate::GetStringLength(const GUID& key, std::uint32_t* length) {
    ZV_FORWARD(GetStringLength(key, length));
}
HRESULT ZelvoCamActivate::GetString(const GUID& key, char16_t* buffer, std::uint32_t size, std::uint32_t* length) {
    ZV_FORWARD(GetString(key, buffer, size, length));
}
HRESULT ZelvoCamActivate::GetAllocatedString(const GUID& key, char16_t** text, std::uint32_t* length) {
    ZV_FORWARD(GetAllocatedString(key, text, length));
}
HRESULT ZelvoCamActivate::GetBlobSize(const GUID& key, std::uint32_t* size) { ZV_FORWARD(GetBlobSize(key, size)); }
HRESULT ZelvoCamActivate::GetBlob(const GUID& key, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* blob_size) {
    ZV_FORWARD(GetBlob(key, buffer, size, blob_size));
}
HRESULT ZelvoCamActivate::GetAllocatedBlob(const GUID& key, std::uint8_t** buffer, std::uint32_t* size) {
    ZV_FORWARD(GetAllocatedBlob(key, buffer, size));
}
HRESULT ZelvoCamActivate::GetUnknown(const GUID& key, const GUID& iid, void** object) {
    ZV_FORWARD(GetUnknown(key, iid, object));
}
HRESULT ZelvoCamActivate::SetItem(const GUID& key, const PropVariant& value) { ZV_FORWARD(SetItem(key, value)); }
HRESULT ZelvoCamActivate::DeleteItem(const GUID& key) { ZV_FORWARD(DeleteItem(key)); }
HRESULT ZelvoCamActivate::DeleteAllItems() { ZV_FORWARD(DeleteAllItems()); }
HRESULT ZelvoCamActivate::SetUINT32(const GUID& key, std::uint32_t value) { ZV_FORWARD(SetUINT32(key, value)); }
HRESULT ZelvoCamActivate::SetUINT64(const GUID& key, std::uint64_t value) { ZV_FORWARD(SetUINT64(key, value)); }
HRESULT ZelvoCamActivate::SetDouble(const GUID& key, double value) { ZV_FORWARD(SetDouble(key, value)); }
HRESULT ZelvoCamActivate::SetGUID(const GUID& key, const GUID& value) { ZV_FORWARD(SetGUID(key, value)); }
HRESULT ZelvoCamActivate::SetString(const GUID& key, const char16_t* value) { ZV_FORWARD(SetString(key, value)); }
HRESULT ZelvoCamActivate::SetBlob(const GUID& key, const std::uint8_t* buffer, std::uint32_t size) {
    ZV_FORWARD(SetBlob(key, buffer, size));
}
HRESULT ZelvoCamActivate::SetUnknown(const GUID& key, IUnknown* value) { ZV_FORWARD(SetUnknown(key, value)); }
HRESULT ZelvoCamActivate::LockStore() { ZV_FORWARD(LockStore()); }
HRESULT ZelvoCamActivate::UnlockStore() { ZV_FORWARD(UnlockStore()); }
HRESULT ZelvoCamActivate::GetCount(std::uint32_t* count) { ZV_FORWARD(GetCount(count)); }
HRESULT ZelvoCamActivate::GetItemByIndex(std::uint32_t index, GUID* key, PropVariant* value) {
    ZV_FORWARD(GetItemByIndex(index, key, value));
}
HRESULT ZelvoCamActivate::CopyAllItems(IMFAttributes* destination) { ZV_FORWARD(CopyAllItems(destination)); }

#undef ZV_FORWARD

ComPtr<ZelvoCamSource> ZelvoCamActivate::take_source() {
    std::scoped_lock lock(activation_lock_);
    return std::exchange(source_, nullptr);
}

// The frames path of the store, in full form when the private IPC root rule accepts it;
// "" when there is none, it does not fit or it is refused.
std::u16string ZelvoCamActivate::accepted_frames_path() {
    if (!store_) return {};
    char16_t buffer[path_buffer_units] = {};
    std::uint32_t length = 0;
    if (failed(store_->GetString(VCAM_FRAMES_PATH_ATTRIBUTE, buffer, path_buffer_units, &length)) || buffer[0] == 0)
        return {};
    std::u16string full;
    if (!validate_frames_path(buffer, &full)) {
        vcam_log("activation frames path rejected: %s", platform::utf8_lossy(buffer).c_str());
        return {};
    }
    return full;
}

HRESULT ZelvoCamActivate::ActivateObject(const GUID& iid, void** object) {
    vcam_log("ActivateObject");
    if (!object) return E_POINTER;
    *object = nullptr;
    {
        std::scoped_lock lock(activation_lock_);
        if (source_) return source_->QueryInterface(iid, object);
    }
    const auto frames_path = accepted_frames_path();

    std::unique_lock lock(activation_lock_);
    if (source_) return source_->QueryInterface(iid, object);
    auto* created = new (std::nothrow) ZelvoCamSource();
    if (!created) return E_OUTOFMEMORY;
    auto source = ComPtr<ZelvoCamSource>::adopt(created);
    HRESULT result = create_source(*source.get(), frames_path, registry_);
    if (succeeded(result)) result = source->QueryInterface(iid, object);
    if (succeeded(result)) source_ = source;
    lock.unlock();
    if (failed(result)) {
        (void)source->Shutdown();
        vcam_log("source activation failed 0x%08X", static_cast<unsigned>(result));
    }
    return result;
}

HRESULT ZelvoCamActivate::ShutdownObject() {
    vcam_log("ShutdownObject");
    auto source = take_source();
    return source ? source->Shutdown() : S_OK;
}

HRESULT ZelvoCamActivate::DetachObject() {
    vcam_log("DetachObject");
    (void)take_source();
    return S_OK;
}

HRESULT ZelvoCamFactory::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
}

std::uint32_t ZelvoCamFactory::AddRef() { return refs_.add(); }

std::uint32_t ZelvoCamFactory::Release() {
    const auto left = refs_.release();
    if (left == 0) delete this;
    return left;
}

HRESULT ZelvoCamFactory::CreateInstance(IUnknown* outer, const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) ZelvoCamActivate(registry_);
    if (!created) return E_OUTOFMEMORY;
    auto activate = ComPtr<ZelvoCamActivate>::adopt(created);
    HRESULT result = activate->create_store();
    if (succeeded(result)) result = activate->QueryInterface(iid, object);
    return result;
}

HRESULT ZelvoCamFactory::LockServer(bool lock) {
    if (lock) {
        auto count = server_lock_count.load();
        do {
            if (count == INT32_MAX) return E_UNEXPECTED;
        } while (!server_lock_count.compare_exchange_weak(count, count + 1));
        return S_OK;
    }
    auto count = server_lock_count.load();
    do {
        if (count <= 0) return E_UNEXPECTED;
    } while (!server_lock_count.compare_exchange_weak(count, count - 1));
    return S_OK;
}

HRESULT dll_get_class_object(platform::Registry& registry, const GUID& clsid, const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_VirtualCameraSource) return CLASS_E_CLASSNOTAVAILABLE;
    auto* created = new (std::nothrow) ZelvoCamFactory(registry);
    if (!created) return E_OUTOFMEMORY;
    auto factory = ComPtr<ZelvoCamFactory>::adopt(created);
    return factory->QueryInterface(iid, object);
}

HRESULT dll_can_unload_now() { return object_count.load() == 0 && server_lock_count.load() == 0 ? S_OK : S_FALSE; }

namespace {

std::u16string class_key() { return u"SOFTWARE\\Classes\\CLSID\\" + string_from_guid(CLSID_VirtualCameraSource); }

// Creates or opens the key, drops its "Suffix" value, sets one string value.
HRESULT write_string(platform::Registry& registry, const std::u16string& path, std::u16string_view name,
                     std::u16string_view text) {
    const platform::RegistryKey key{platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64, path};
    if (auto error = registry.create_key(key)) return hresult_from_win32(error);
    (void)registry.delete_value(key, u"Suffix");
    return hresult_from_win32(registry.set_value(key, name, platform::string_value(text)));
}

}  // namespace

HRESULT dll_register_server(platform::Registry& registry, std::u16string_view server_path) {
    const auto key = class_key();
    HRESULT result = write_string(registry, key, u"", u"ZelvoCam Virtual Camera");
    if (succeeded(result)) result = write_string(registry, key + u"\\InprocServer32", u"", server_path);
    if (succeeded(result)) result = write_string(registry, key + u"\\InprocServer32", u"ThreadingModel", u"Both");
    return result;
}

HRESULT dll_unregister_server(platform::Registry& registry) {
    (void)registry.delete_tree({platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64, class_key()});
    (void)registry.delete_tree({platform::RegistryRoot::CurrentUser, platform::RegistryView::Bits64,
                                u"Software\\Classes\\CLSID\\" + string_from_guid(CLSID_VirtualCameraSource)});
    return S_OK;
}

}  // namespace zelvo::vcam
