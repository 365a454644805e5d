// A client of the tests' own for KWin's Wayland session: two GTK windows titled by its two
// arguments ("left one" and "right one" when none are given), the second opened last so that
// it has the focus. foot cannot run on KWin's virtual output. It runs until it is killed.
#include <gtk/gtk.h>

namespace {

void open_window(const char* title, int width, int height) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
    g_set_prgname("zelvo-test-windows");
    gtk_init(&argc, &argv);
    open_window(argc > 1 ? argv[1] : "left one", 400, 300);
    open_window(argc > 2 ? argv[2] : "right one", 500, 350);
    gtk_main();
    return 0;
}
