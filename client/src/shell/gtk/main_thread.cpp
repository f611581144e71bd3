#include "shell/gtk/main_thread.hpp"

#include <glib.h>

namespace vorn::shell::gtk {

void MainThread::post(std::function<void()> task) {
    auto* owned = new std::function<void()>(std::move(task));
    // Always deferred, also on the main thread itself, so that a request never runs inside its caller.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vorn::shell::gtk
