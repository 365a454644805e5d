// GObjectRef: exactly one reference held, given back once.
#include "webview/gobject_ref.hpp"

#include <gtest/gtest.h>

namespace zelvo::webview {
namespace {

// A plain object that notes when it is finalized.
struct Watched {
    // g_object_new hands back one reference and no destructor here gives it up, so a test has to
    // adopt it or unref it itself.
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    bool finalized = false;
    Watched() {
        // A weak reference leaves the count alone. It keeps `this`, so a Watched must stay in
        // place until its object is gone.
        g_object_weak_ref(
            object, [](gpointer self, GObject*) { static_cast<Watched*>(self)->finalized = true; }, this);
    }
    [[nodiscard]] guint references() const { return object->ref_count; }
};

TEST(GObjectRef, AdoptsTheCallersReferenceAndSinksAFloatingOne) {
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating" : "owned");
        Watched watched;
        // Forcing the flag leaves the count at 1; adopt has to clear it without adding a second
        // reference.
        if (floating) g_object_force_floating(watched.object);
        {
            const auto held = GObjectRef<GObject>::adopt(watched.object);
            EXPECT_EQ(held.get(), watched.object);
            EXPECT_EQ(watched.references(), 1u);
            EXPECT_FALSE(g_object_is_floating(watched.object));
        }
        EXPECT_TRUE(watched.finalized);
    }
}

TEST(GObjectRef, RetainsABorrowedObjectAndGivesBackOnceWhereverItMoves) {
    Watched watched;
    {
        auto held = GObjectRef<GObject>::retain(watched.object);
        EXPECT_EQ(watched.references(), 2u);
        auto moved = std::move(held);
        EXPECT_FALSE(held);
        EXPECT_EQ(watched.references(), 2u);
        GObjectRef<GObject> assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.get(), watched.object);
        EXPECT_EQ(watched.references(), 2u);
    }
    EXPECT_EQ(watched.references(), 1u);
    // release() hands over the retained reference without an unref, so the count stays 2 and two
    // unrefs follow: 2 to 1 keeps the object, 1 to 0 finalizes it.
    auto released = GObjectRef<GObject>::retain(watched.object).release();
    EXPECT_EQ(watched.references(), 2u);
    g_object_unref(released);
    EXPECT_FALSE(watched.finalized);
    g_object_unref(watched.object);
    EXPECT_TRUE(watched.finalized);
}

}  // namespace
}  // namespace zelvo::webview
