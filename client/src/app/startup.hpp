// Start-up, the run loop's exit decisions, the tray and quitting.
#pragma once

#include <atomic>
#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace vorn {

// Set once, by the tray menu's "Quit", just before the exit with code 0 is asked for. Until then every exit
// request of the run loop is refused, so closing windows never ends the program.
extern std::atomic<bool> quitting;

// The start-up hook: the tray, then the subscription task. Called once by the shell on the main thread.
// Fails with the tray's error, or "could not start the subscription: <reason>" when the system refuses the
// subscription its thread.
std::expected<void, std::string> setup_app(shell::App& app);

// The run callback: refuses exit requests while `quitting` is false.
void on_run_event(shell::App& app, shell::RunEvent& event);

// The tray menu's handler: only the id "quit" does anything.
void on_tray_menu_event(shell::App& app, const shell::MenuEvent& event);

// The tray icon with its three-item menu.
std::expected<void, std::string> setup_tray(shell::App& app);

}  // namespace vorn
