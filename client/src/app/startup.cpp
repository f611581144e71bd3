/*
 * Start-up wires the tray and the run loop together: exit requests are refused until the tray's
 * "quit" item sets the shared flag.
 */
#include "app/startup.hpp"

#include "app/tray_icon.hpp"

namespace vorn {

std::atomic<bool> quitting{false};

void on_run_event(shell::App&, shell::RunEvent& event) {
    if (event.kind() != shell::RunEventKind::ExitRequested) return;
    if (!quitting.load()) event.prevent_exit();
}

void on_tray_menu_event(shell::App& app, const shell::MenuEvent& event) {
    if (event.id != "quit") return;
    // Set before the exit is asked for, so `on_run_event` lets that request through.
    quitting.store(true);
    app.exit(0);
}

std::expected<void, std::string> setup_tray(shell::App& app) {
    shell::TraySpec tray;
    tray.menu = {
        {"status", "VORN \u2014 Connected", false},
        {"sep", "---", false},
        {"quit", "Quit", true},
    };
    auto icon = shell::decode_png(TRAY_ICON_IMAGE);
    if (!icon) return std::unexpected(icon.error());
    tray.icon = std::move(*icon);
    tray.tooltip = "VORN - Quorvane";
    tray.on_menu = on_tray_menu_event;
    return app.create_tray(std::move(tray));
}

}  // namespace vorn
