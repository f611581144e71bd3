#include "shell/gtk/display_backend.hpp"

#include <gdk/gdk.h>

namespace vorn::shell::gtk {

// The windows must stay above the others, and GTK 3 can ask for that only on X, where the window manager
// honours it; a Wayland surface has no such request, so a dialog falls behind whatever takes the focus. GTK
// tries Wayland first by default, and most Wayland desktops also offer X (XWayland), so X goes first here and
// Wayland is the fallback for a session without X. A GDK_BACKEND that the person has set still decides: GTK
// then tries the backends it names, in its order, among the allowed ones, and "*" allows them all.
// The order is given to GTK rather than put into the environment, so that the programs the client starts
// (the browser that opens a link) keep the session's own choice. The web process starts GTK itself from that
// environment, and so may connect to the Wayland compositor while the windows are on X; it makes no window
// there, though: it draws into buffers that this process shows in its own windows.
void prefer_x_display() {
    gdk_set_allowed_backends("x11,wayland,*");
}

}  // namespace vorn::shell::gtk
