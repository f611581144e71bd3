// Hooks into the GTK application for the shell's own tests and benchmarks: they reach a window's page the
// way a person's actions would show, without adding anything to what pages can do.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace vorn::shell::gtk::testing {

// Runs `function_body` as the body of an async function in the window's page and waits for its result, as
// JSON text (a rejected promise or a thrown error gives its text as the error).
std::expected<std::string, std::string> run_in_page(App& app, std::string_view label,
                                                    std::string_view function_body);

// The address the window's web view shows, and whether the window is visible.
std::string page_uri(App& app, std::string_view label);
bool is_visible(App& app, std::string_view label);

// Waits until the window's web view has drawn once; false when that does not happen within `timeout`.
bool wait_for_first_draw(App& app, std::string_view label, std::chrono::milliseconds timeout);

// Counts the loads the window's web view starts from now on: every navigation that got past the shell.
std::shared_ptr<std::atomic<int>> count_loads(App& app, std::string_view label);

// Asks the web view itself to reload, as its context menu's Reload does.
void reload(App& app, std::string_view label);

}  // namespace vorn::shell::gtk::testing
