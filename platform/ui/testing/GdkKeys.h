#pragma once
// Test support for the desktop host: keys typed into the host's window through GTK's own event
// dispatch, as the X server would deliver them (the host's window is the top-level window titled
// "Quillora", else the first one).

#include <gtk/gtk.h>

#include <gtest/gtest.h>

namespace ui::testing {

inline void sendKey(guint keyval, guint state, bool press) {
    GList* toplevels = gtk_window_list_toplevels();
    ASSERT_NE(toplevels, nullptr);
    GtkWidget* toplevel = GTK_WIDGET(toplevels->data);
    for (GList* at = toplevels; at; at = at->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(at->data)), "Quillora") == 0) toplevel = GTK_WIDGET(at->data);
    g_list_free(toplevels);
    GdkDisplay* display = gtk_widget_get_display(toplevel);
    GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// A press and its release.
inline void tapKey(guint keyval, guint state = 0) {
    sendKey(keyval, state, true);
    sendKey(keyval, state, false);
}

} // namespace ui::testing
