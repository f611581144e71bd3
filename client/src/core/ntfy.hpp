// The subscription task: configuration, cache poll and replay, then the live stream for ever.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>

#include "core/chime.hpp"
#include "core/windows.hpp"
#include "model/config.hpp"
#include "shell/shell.hpp"

namespace vorn {

// The body of the one subscription task; returns only when the configuration cannot be loaded.
void run_ntfy_listener(std::shared_ptr<shell::App> app);

// What the program always uses, except for tests, which shorten the wait and stop the task when done.
struct ListenerOptions {
    std::chrono::milliseconds reconnect_delay = std::chrono::seconds(5);
    std::stop_token stop;  // a stop ends the task after (or during) its current connection or wait
    ChimeStarter chime = start_chime;
};

void run_ntfy_listener(std::shared_ptr<shell::App> app, const ListenerOptions& options);

// One cache poll: the body as text, or the empty text when the poll failed (the reason is printed).
std::string fetch_cached_messages(const std::string& cache_url, const ListenerOptions& options = {});

// One line of the live stream as it arrived: decoded as UTF-8 (invalid sequences as U+FFFD), trimmed of
// white space, and dispatched unless nothing is left.
void dispatch_stream_line(shell::App& app, DialogLabels& dialogs, const VornConfig& config,
                          std::string_view raw, const ChimeStarter& chime = start_chime);

// One live connection: every non-empty line is dispatched in order until the server ends the body (a
// normal completion) or the connection fails (the client's error text, or "ntfy returned <status>").
std::expected<void, std::string> read_live_stream(shell::App& app, DialogLabels& dialogs,
                                                  const VornConfig& config, const std::string& live_url,
                                                  const ListenerOptions& options = {});

}  // namespace vorn
