#include "shell/gtk/drag.hpp"

#include <gtk/gtk.h>

#include <string>

#include "shell/drag_regions.hpp"
#include "shell/gtk/origin.hpp"

namespace vorn::shell::gtk {
namespace {

constexpr const char* WORLD = "vorn-drag";
constexpr const char* HANDLER = "vornDrag";
constexpr const char* STATE_KEY = "vorn-drag-press";

// The last primary press on the view, while it is held. Only what the view itself received counts: the
// script says that a press was in a drag region, never where or when.
struct Press {
    bool held = false;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
};

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    // A double press also comes as a plain press first; that one is recorded.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        *static_cast<Press*>(data) = {true, event->x_root, event->y_root, event->time};
    }
    return GDK_EVENT_PROPAGATE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == GDK_BUTTON_PRIMARY) static_cast<Press*>(data)->held = false;
    return GDK_EVENT_PROPAGATE;
}

// The script's report of a press in a drag region. Its content is not read.
void on_drag_message(WebKitUserContentManager*, gpointer, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    auto* press = static_cast<Press*>(g_object_get_data(G_OBJECT(view), STATE_KEY));
    if (!press || !press->held) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_app_origin(uri)) return;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (!GTK_IS_WINDOW(top) || GTK_IS_OFFSCREEN_WINDOW(top) || !gtk_widget_get_realized(top)) return;
    // One press moves the window at most once; the window manager holds the pointer from here on, so the
    // view sees no release of this press.
    press->held = false;
    gtk_window_begin_move_drag(GTK_WINDOW(top), GDK_BUTTON_PRIMARY, static_cast<gint>(press->x_root),
                               static_cast<gint>(press->y_root), press->time);
}

}  // namespace

void attach_drag_regions(WebKitWebView* view, WebKitUserContentManager* content) {
    if (DRAG_REGION_SCRIPT.empty()) return;
    const std::string source(DRAG_REGION_SCRIPT);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(content, HANDLER, WORLD);

    auto* press = new Press;
    g_object_set_data_full(G_OBJECT(view), STATE_KEY, press,
                           [](gpointer p) { delete static_cast<Press*>(p); });
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), press);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), press);
    // Tied to the view: the content manager may outlive it.
    const std::string signal = std::string("script-message-received::") + HANDLER;
    g_signal_connect_object(content, signal.c_str(), G_CALLBACK(on_drag_message), view, GConnectFlags{});
}

}  // namespace vorn::shell::gtk
