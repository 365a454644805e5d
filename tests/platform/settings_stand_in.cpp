// A settings program for the tests: a window with a labelled "Scale" combo box and a list of
// output devices, each with an accessible id, and a notice window of its own, transient for
// it, that has a "Scale" combo box too. Started under a desktop's settings program's name it
// stands in for that program. Its first argument, when given, titles the window in place of
// "Definições — Ecrã". It runs until it is killed.
#include <gtk/gtk.h>

#include <initializer_list>

namespace {

GtkWidget* labelled(GtkWidget* box, const char* label_text, GtkWidget* control, const char* accessible_id) {
    GtkWidget* label = gtk_label_new(label_text);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
    atk_object_set_name(gtk_widget_get_accessible(control), label_text);
    atk_object_set_accessible_id(gtk_widget_get_accessible(control), accessible_id);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), control, FALSE, FALSE, 0);
    return control;
}

GtkWidget* scale_choice() {
    GtkWidget* combo = gtk_combo_box_text_new();
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "100 %");
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "125 %");
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    return combo;
}

GtkWidget* device_list() {
    GtkWidget* list = gtk_list_box_new();
    for (const char* device : {"Altifalantes", "Auscultadores"})
        gtk_list_box_insert(GTK_LIST_BOX(list), gtk_label_new(device), -1);
    return list;
}

GtkWidget* window_titled(const char* title) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 240);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = window_titled(argc > 1 ? argv[1] : "Definições — Ecrã");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    labelled(box, "Scale", scale_choice(), "display-scale");
    labelled(box, "Output device", device_list(), "output-devices");
    gtk_container_add(GTK_CONTAINER(window), box);

    GtkWidget* notice = window_titled("Aviso");
    GtkWidget* notice_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    labelled(notice_box, "Scale", scale_choice(), "notice-scale");
    gtk_container_add(GTK_CONTAINER(notice), notice_box);
    gtk_window_set_transient_for(GTK_WINDOW(notice), GTK_WINDOW(window));

    // Shown first: the program's accessible tree lists its windows in the order they were
    // shown, so a walk of the whole program meets the notice's controls first. The main window
    // has its X window before that: GTK names a transient's parent on the display only once
    // the parent has one, and until then the notice would stand alone as a window of its own.
    gtk_widget_realize(window);
    gtk_widget_show_all(notice);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
