#pragma once
// The in-process COM server of the virtual camera class: the activation object the frame
// server receives (it builds at most one source at a time), the class factory, and the
// server's entry points with its registration under HKEY_LOCAL_MACHINE.
#include <cstdint>
#include <mutex>

#include "modules/vcam/com_module.hpp"
#include "modules/vcam/media_source.hpp"
#include "platform/com/mf.hpp"

namespace zelvo::vcam {

class ZelvoCamActivate final : public mf::IMFActivate {
public:
    // The registry outlives the object: it holds the configuration the source falls back on.
    explicit ZelvoCamActivate(platform::Registry& registry) : registry_(registry) {}
    ~ZelvoCamActivate();
    HRESULT create_store();

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    HRESULT GetItem(const GUID& key, mf::PropVariant* value) override;
    HRESULT GetItemType(const GUID& key, std::uint16_t* type) override;
    HRESULT CompareItem(const GUID& key, const mf::PropVariant& value, bool* result) override;
    HRESULT Compare(mf::IMFAttributes* other, mf::MatchType match, bool* result) override;
    HRESULT GetUINT32(const GUID& key, std::uint32_t* value) override;
    HRESULT GetUINT64(const GUID& key, std::uint64_t* value) override;
    HRESULT GetDouble(const GUID& key, double* value) override;
    HRESULT GetGUID(const GUID& key, GUID* value) override;
    HRESULT GetStringLength(const GUID& key, std::uint32_t* length) override;
    HRESULT GetString(const GUID& key, char16_t* buffer, std::uint32_t size, std::uint32_t* length) override;
    HRESULT GetAllocatedString(const GUID& key, char16_t** text, std::uint32_t* length) override;
    HRESULT GetBlobSize(const GUID& key, std::uint32_t* size) override;
    HRESULT GetBlob(const GUID& key, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* blob_size) override;
    HRESULT GetAllocatedBlob(const GUID& key, std::uint8_t** buffer, std::uint32_t* size) override;
    HRESULT GetUnknown(const GUID& key, const GUID& iid, void** object) override;
    HRESULT SetItem(const GUID& key, const mf::PropVariant& value) override;
    HRESULT DeleteItem(const GUID& key) override;
    HRESULT DeleteAllItems() override;
    HRESULT SetUINT32(const GUID& key, std::uint32_t value) override;
    HRESULT SetUINT64(const GUID& key, std::uint64_t value) override;
    HRESULT SetDouble(const GUID& key, double value) override;
    HRESULT SetGUID(const GUID& key, const GUID& value) override;
    HRESULT SetString(const GUID& key, const char16_t* value) override;
    HRESULT SetBlob(const GUID& key, const std::uint8_t* buffer, std::uint32_t size) override;
    HRESULT SetUnknown(const GUID& key, IUnknown* value) override;
    HRESULT LockStore() override;
    HRESULT UnlockStore() override;
    HRESULT GetCount(std::uint32_t* count) override;
    HRESULT GetItemByIndex(std::uint32_t index, GUID* key, mf::PropVariant* value) override;
    HRESULT CopyAllItems(mf::IMFAttributes* destination) override;

    HRESULT ActivateObject(const GUID& iid, void** object) override;
    HRESULT ShutdownObject() override;
    HRESULT DetachObject() override;

private:
    ComPtr<ZelvoCamSource> take_source();
    std::u16string accepted_frames_path();

    platform::Registry& registry_;
    platform::com::RefCount refs_;
    CountedObject counted_;
    ComPtr<mf::IMFAttributes> store_;
    ComPtr<ZelvoCamSource> source_;
    std::mutex activation_lock_;
};

class ZelvoCamFactory final : public platform::com::IClassFactory {
public:
    explicit ZelvoCamFactory(platform::Registry& registry) : registry_(registry) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) override;
    HRESULT LockServer(bool lock) override;

private:
    platform::Registry& registry_;
    platform::com::RefCount refs_;
    CountedObject counted_;
};

// The library's entry points work on the registry they are given, which outlives every object
// they make.
HRESULT dll_get_class_object(platform::Registry& registry, const GUID& clsid, const GUID& iid, void** object);
// S_OK when no object of the library is alive and no server lock is held, else S_FALSE.
HRESULT dll_can_unload_now();
// Registers `server_path` as the class's InprocServer32 with threading model "Both".
HRESULT dll_register_server(platform::Registry& registry, std::u16string_view server_path);
HRESULT dll_unregister_server(platform::Registry& registry);

}  // namespace zelvo::vcam
