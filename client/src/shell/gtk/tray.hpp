// The tray icon as a StatusNotifierItem on the session bus, with its menu exported over dbusmenu.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/shell.hpp"

namespace vorn::shell::gtk {

class Tray {
  public:
    virtual ~Tray() = default;
    // Sends what is still queued for the bus (such as the answer to the menu click that ends the program).
    virtual void flush() = 0;
};

// Exports the item and its menu and registers with the watcher (now, when one runs, and again whenever one
// appears). `id` is the item's Id, by which hosts remember it across launches: the application's
// identifier. `on_menu` gets the id of every chosen item, on the main thread.
std::expected<std::unique_ptr<Tray>, std::string> make_tray(const TraySpec& params, std::string id,
                                                            std::function<void(const MenuEvent&)> on_menu);

}  // namespace vorn::shell::gtk
