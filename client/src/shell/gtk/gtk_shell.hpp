// The GTK + WebKitGTK backend of the application shell: building the application and running its loop.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/context.hpp"
#include "shell/shell.hpp"

namespace vorn::shell::gtk {

// Initialises GTK, makes the web context with the application origin and keeps the context and the
// builder's registrations. Must be called on the thread that will run the loop.
std::expected<std::shared_ptr<App>, std::string> build_app(Builder builder, AppContext context);

// Calls the setup hook, then runs the loop until an exit request goes through; the process then ends
// with the request's code (0 when it carried none) without waiting for any other thread.
[[noreturn]] void run_app(std::shared_ptr<App> app, RunCallback on_event);

}  // namespace vorn::shell::gtk
