#pragma once
// The attribute store every Media Foundation object of this layer is built on: a key to
// value map behind a lock, with the thirty IMFAttributes operations, for any interface
// derived from IMFAttributes. Private to the layer.
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/mf.hpp"

namespace zelvo::platform::mf {

// AddRef and Release of an implementation with a `com::RefCount refs_` member.
#define ZV_COM_REFCOUNT()                                   \
    std::uint32_t AddRef() override { return refs_.add(); } \
    std::uint32_t Release() override {                      \
        const auto left = refs_.release();                  \
        if (left == 0) delete this;                         \
        return left;                                        \
    }

template <class Interface>
class Attributes : public Interface {
public:
    HRESULT GetItem(const GUID& key, PropVariant* value) override {
        std::scoped_lock lock(mutex_);
        auto* item = find(key);
        if (!item) return MF_E_ATTRIBUTENOTFOUND;
        if (value) *value = *item;
        return com::S_OK;
    }
    HRESULT GetItemType(const GUID& key, std::uint16_t* type) override {
        if (!type) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        auto* item = find(key);
        if (!item) return MF_E_ATTRIBUTENOTFOUND;
        *type = item->vt();
        return com::S_OK;
    }
    HRESULT CompareItem(const GUID& key, const PropVariant& value, bool* result) override {
        if (!result) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        auto* item = find(key);
        *result = item && *item == value;
        return com::S_OK;
    }
    HRESULT Compare(IMFAttributes* other, MatchType match, bool* result) override {
        if (!other || !result) return com::E_POINTER;
        const auto ours = snapshot();
        std::uint32_t theirs = 0;
        if (auto failure = other->GetCount(&theirs); com::failed(failure)) return failure;
        bool all_ours_in_theirs = true;
        for (const auto& [key, value] : ours) {
            bool same = false;
            (void)other->CompareItem(key, value, &same);
            all_ours_in_theirs = all_ours_in_theirs && same;
        }
        switch (match) {
            case MatchType::OurItems: *result = all_ours_in_theirs; break;
            case MatchType::TheirItems:
            case MatchType::AllItems: *result = all_ours_in_theirs && theirs == ours.size(); break;
            case MatchType::Intersection: *result = true; break;
            case MatchType::Smaller: *result = all_ours_in_theirs || theirs <= ours.size(); break;
        }
        return com::S_OK;
    }
    HRESULT GetUINT32(const GUID& key, std::uint32_t* value) override { return get_as(key, value); }
    HRESULT GetUINT64(const GUID& key, std::uint64_t* value) override { return get_as(key, value); }
    HRESULT GetDouble(const GUID& key, double* value) override { return get_as(key, value); }
    HRESULT GetGUID(const GUID& key, GUID* value) override { return get_as(key, value); }
    HRESULT GetStringLength(const GUID& key, std::uint32_t* length) override {
        std::u16string text;
        if (auto failure = get_as(key, &text); com::failed(failure)) return failure;
        if (!length) return com::E_POINTER;
        *length = static_cast<std::uint32_t>(text.size());
        return com::S_OK;
    }
    HRESULT GetString(const GUID& key, char16_t* buffer, std::uint32_t size, std::uint32_t* length) override {
        if (!buffer) return com::E_POINTER;
        std::u16string text;
        if (auto failure = get_as(key, &text); com::failed(failure)) return failure;
        if (text.size() + 1 > size) return com::E_NOT_SUFFICIENT_BUFFER;
        std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        if (length) *length = static_cast<std::uint32_t>(text.size());
        return com::S_OK;
    }
    HRESULT GetAllocatedString(const GUID& key, char16_t** out, std::uint32_t* length) override {
        if (!out) return com::E_POINTER;
        std::u16string text;
        if (auto failure = get_as(key, &text); com::failed(failure)) return failure;
        auto* copy = static_cast<char16_t*>(com::co_task_mem_alloc((text.size() + 1) * sizeof(char16_t)));
        if (!copy) return com::E_OUTOFMEMORY;
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        *out = copy;
        if (length) *length = static_cast<std::uint32_t>(text.size());
        return com::S_OK;
    }
    HRESULT GetBlobSize(const GUID& key, std::uint32_t* size) override {
        std::vector<std::uint8_t> blob;
        if (auto failure = get_as(key, &blob); com::failed(failure)) return failure;
        if (!size) return com::E_POINTER;
        *size = static_cast<std::uint32_t>(blob.size());
        return com::S_OK;
    }
    HRESULT GetBlob(const GUID& key, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* blob_size) override {
        if (!buffer) return com::E_POINTER;
        std::vector<std::uint8_t> blob;
        if (auto failure = get_as(key, &blob); com::failed(failure)) return failure;
        if (blob.size() > size) return com::E_NOT_SUFFICIENT_BUFFER;
        if (!blob.empty()) std::memcpy(buffer, blob.data(), blob.size());
        if (blob_size) *blob_size = static_cast<std::uint32_t>(blob.size());
        return com::S_OK;
    }
    HRESULT GetAllocatedBlob(const GUID& key, std::uint8_t** out, std::uint32_t* size) override {
        if (!out || !size) return com::E_POINTER;
        std::vector<std::uint8_t> blob;
        if (auto failure = get_as(key, &blob); com::failed(failure)) return failure;
        auto* copy = static_cast<std::uint8_t*>(com::co_task_mem_alloc(blob.size() ? blob.size() : 1));
        if (!copy) return com::E_OUTOFMEMORY;
        if (!blob.empty()) std::memcpy(copy, blob.data(), blob.size());
        *out = copy;
        *size = static_cast<std::uint32_t>(blob.size());
        return com::S_OK;
    }
    HRESULT GetUnknown(const GUID& key, const GUID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        *object = nullptr;
        ComPtr<IUnknown> unknown;
        if (auto failure = get_as(key, &unknown); com::failed(failure)) return failure;
        return unknown ? unknown->QueryInterface(iid, object) : com::E_NOINTERFACE;
    }
    HRESULT SetItem(const GUID& key, const PropVariant& value) override {
        if (value.vt() == VT_EMPTY || value.vt() == VT_I8) return MF_E_INVALIDTYPE;
        return set(key, value);
    }
    HRESULT DeleteItem(const GUID& key) override {
        std::scoped_lock lock(mutex_);
        std::erase_if(items_, [&](const auto& item) { return item.first == key; });
        return com::S_OK;
    }
    HRESULT DeleteAllItems() override {
        std::scoped_lock lock(mutex_);
        items_.clear();
        return com::S_OK;
    }
    HRESULT SetUINT32(const GUID& key, std::uint32_t value) override { return set(key, PropVariant{value}); }
    HRESULT SetUINT64(const GUID& key, std::uint64_t value) override { return set(key, PropVariant{value}); }
    HRESULT SetDouble(const GUID& key, double value) override { return set(key, PropVariant{value}); }
    HRESULT SetGUID(const GUID& key, const GUID& value) override { return set(key, PropVariant{value}); }
    HRESULT SetString(const GUID& key, const char16_t* value) override {
        if (!value) return com::E_POINTER;
        return set(key, PropVariant{std::u16string(value)});
    }
    HRESULT SetBlob(const GUID& key, const std::uint8_t* buffer, std::uint32_t size) override {
        if (!buffer && size) return com::E_POINTER;
        return set(key, PropVariant{std::vector<std::uint8_t>(buffer, buffer + size)});
    }
    HRESULT SetUnknown(const GUID& key, IUnknown* value) override {
        return set(key, PropVariant{ComPtr<IUnknown>(value)});
    }
    HRESULT LockStore() override {
        mutex_.lock();
        return com::S_OK;
    }
    HRESULT UnlockStore() override {
        mutex_.unlock();
        return com::S_OK;
    }
    HRESULT GetCount(std::uint32_t* count) override {
        if (!count) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        *count = static_cast<std::uint32_t>(items_.size());
        return com::S_OK;
    }
    HRESULT GetItemByIndex(std::uint32_t index, GUID* key, PropVariant* value) override {
        if (!key) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        if (index >= items_.size()) return com::E_INVALIDARG;
        *key = items_[index].first;
        if (value) *value = items_[index].second;
        return com::S_OK;
    }
    HRESULT CopyAllItems(IMFAttributes* destination) override {
        if (!destination) return com::E_POINTER;
        (void)destination->DeleteAllItems();
        for (const auto& [key, value] : snapshot())
            if (auto failure = destination->SetItem(key, value); com::failed(failure)) return failure;
        return com::S_OK;
    }

protected:
    std::vector<std::pair<GUID, PropVariant>> snapshot() {
        std::scoped_lock lock(mutex_);
        return items_;
    }

private:
    PropVariant* find(const GUID& key) {
        for (auto& item : items_)
            if (item.first == key) return &item.second;
        return nullptr;
    }
    HRESULT set(const GUID& key, PropVariant value) {
        std::scoped_lock lock(mutex_);
        if (auto* item = find(key)) {
            *item = std::move(value);
        } else {
            items_.emplace_back(key, std::move(value));
        }
        return com::S_OK;
    }
    template <class T>
    HRESULT get_as(const GUID& key, T* out) {
        if (!out) return com::E_POINTER;
        std::scoped_lock lock(mutex_);
        auto* item = find(key);
        if (!item) return MF_E_ATTRIBUTENOTFOUND;
        auto* typed = std::get_if<T>(&item->value);
        if (!typed) return MF_E_INVALIDTYPE;
        *out = *typed;
        return com::S_OK;
    }

    std::recursive_mutex mutex_;  // LockStore holds it across the caller's own calls
    std::vector<std::pair<GUID, PropVariant>> items_;
};

}  // namespace zelvo::platform::mf
