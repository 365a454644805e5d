#pragma once
// The component object model as the virtual camera and its host use it: class ids and
// interface ids, HRESULT codes, reference-counted interfaces, class factories and the
// in-process activation of a registered class (co_create_instance finds the class's
// InprocServer32 library in the registry and loads it). Only what those callers need.
#include <atomic>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zelvo::platform::com {

using HRESULT = std::int32_t;

constexpr HRESULT hr(std::uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool succeeded(HRESULT result) { return result >= 0; }
constexpr bool failed(HRESULT result) { return result < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
constexpr HRESULT E_POINTER = hr(0x80004003);
constexpr HRESULT E_FAIL = hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = hr(0x80070057);
constexpr HRESULT E_NOT_SUFFICIENT_BUFFER = hr(0x8007007A);
constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
constexpr HRESULT CO_E_DLLNOTFOUND = hr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9);

// A Windows error code as an HRESULT (0 stays S_OK).
constexpr HRESULT hresult_from_win32(std::uint32_t error) {
    return error == 0 ? S_OK : hr((error & 0xFFFFu) | 0x80070000u);
}

struct GUID {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
inline constexpr GUID GUID_NULL{};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal: the registry form.
[[nodiscard]] std::u16string string_from_guid(const GUID& guid);

// The interfaces' own ids: IUnknown and IClassFactory as Windows numbers them.
inline constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Every object is reached through interfaces derived from this one and lives as long as it
// has references. A caller never deletes an interface.
struct IUnknown {
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// One strong reference, released when the holder goes.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to `object`.
    explicit ComPtr(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Adopts a reference the caller already owns.
    [[nodiscard]] static ComPtr adopt(T* object) {
        ComPtr pointer;
        pointer.object_ = object;
        return pointer;
    }

    void reset() {
        if (auto* object = std::exchange(object_, nullptr)) object->Release();
    }
    // For an out parameter: releases what is held and answers where to put a new reference.
    [[nodiscard]] T** put() {
        reset();
        return &object_;
    }
    [[nodiscard]] void** put_void() { return reinterpret_cast<void**>(put()); }
    [[nodiscard]] T* detach() { return std::exchange(object_, nullptr); }
    [[nodiscard]] T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Asks `object` for another of its interfaces.
template <class To, class From>
[[nodiscard]] HRESULT query(From* object, const GUID& iid, ComPtr<To>& out) {
    return object->QueryInterface(iid, out.put_void());
}

// Reference counting for an implementation: Release deletes the object at 0.
class RefCount {
public:
    std::uint32_t add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t release() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<std::uint32_t> count_{1};
};

// Memory handed across an interface for the receiver to free (strings, blobs).
[[nodiscard]] void* co_task_mem_alloc(std::size_t bytes);
void co_task_mem_free(void* memory);

// Per-thread initialisation: S_OK the first time on a thread, S_FALSE on a nested call.
HRESULT co_initialize_ex();
void co_uninitialize();

constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;

// Creates an instance of a registered in-process class: reads the default value of
// HKEY_LOCAL_MACHINE "SOFTWARE\Classes\CLSID\{class}\InprocServer32" (64-bit view, then
// HKEY_CURRENT_USER), loads that library, asks its DllGetClassObject for the class factory
// and the factory for the instance. REGDB_E_CLASSNOTREG when the class is not registered,
// CO_E_DLLNOTFOUND when the library does not load, CO_E_ERRORINDLL when it has no
// DllGetClassObject; otherwise the factory's answer.
HRESULT co_create_instance(const GUID& clsid, IUnknown* outer, std::uint32_t context, const GUID& iid, void** object);

// The signature of an in-process server's DllGetClassObject.
using DllGetClassObjectFunction = HRESULT (*)(const GUID& clsid, const GUID& iid, void** object);

}  // namespace zelvo::platform::com
