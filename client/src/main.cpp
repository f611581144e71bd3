// The program's entry: assembles the application on the GTK shell and gives the main thread to its loop.
#include <unistd.h>

#include <csignal>
#include <string>

#include "app/context_thread.hpp"
#include "app/startup.hpp"
#include "core/commands.hpp"
#include "platform/diagnostics.hpp"
#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

[[noreturn]] void stop(const std::string& text) {
    vorn::print_line(text);
    _exit(101);
}

}  // namespace

int main() {
    // A diagnostic line written to a closed pipe is dropped instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);

    vorn::shell::Builder builder;
    builder.link_opener = true;
    builder.command_handler = vorn::dispatch_command;
    builder.setup = vorn::setup_app;

    std::expected<vorn::shell::AppContext, std::string> context = std::unexpected(std::string("not made"));
    auto made = vorn::run_on_large_stack(
        [&context] { context = vorn::shell::run_context_thread(vorn::shell::embedded_page_assets()); });
    if (!made) stop(made.error());
    if (!context) {
        vorn::print_line(context.error());
        stop("failed to make the application context");
    }

    auto app = vorn::shell::gtk::build_app(std::move(builder), std::move(*context));
    if (!app) stop("error while building VORN client: " + app.error());
    vorn::shell::gtk::run_app(std::move(*app), vorn::on_run_event);
}
