// Which windowing system the application's windows live on.
#pragma once

namespace vorn::shell::gtk {

// Makes GTK open an X display when one is offered and a Wayland one only when none is. Must be called
// before GTK is initialised.
void prefer_x_display();

}  // namespace vorn::shell::gtk
