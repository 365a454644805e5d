#pragma once
// One reference to a GObject, given back (g_object_unref) when the holder goes. Move-only.
//
//   auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
//   auto context = GObjectRef<JSCContext>::retain(jsc_value_get_context(value));
#include <utility>

#include <glib-object.h>

namespace zelvo::webview {

template <class T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over the reference the caller owns (a "transfer full" result). A floating one,
    // as a new widget has, is sunk first, so the holder owns it all the same.
    [[nodiscard]] static GObjectRef adopt(T* object) {
        if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
        return GObjectRef(object);
    }
    // Takes a reference of its own to an object the caller only borrows.
    [[nodiscard]] static GObjectRef retain(T* object) {
        if (object != nullptr) g_object_ref(object);
        return GObjectRef(object);
    }

    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() { reset(); }

    [[nodiscard]] T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Hands the reference to the caller, who gives it back.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
    // Gives the reference back now.
    void reset() { reset(nullptr); }

private:
    explicit GObjectRef(T* object) : object_(object) {}
    void reset(T* object) {
        if (T* old = std::exchange(object_, object); old != nullptr) g_object_unref(old);
    }

    T* object_ = nullptr;
};

}  // namespace zelvo::webview
