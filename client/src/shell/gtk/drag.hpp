// Frameless windows move by the drag regions of their pages.
#pragma once

#include <webkit2/webkit2.h>

namespace vorn::shell::gtk {

// Gives the view the drag script (in a script world of its own, with a message handler only that world
// sees) and watches the primary button on the view. When the script reports a press inside a drag region,
// the window that holds the view starts the window manager's interactive move from the press the view saw,
// provided that press is still held. Call before the view loads its page.
void attach_drag_regions(WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace vorn::shell::gtk
