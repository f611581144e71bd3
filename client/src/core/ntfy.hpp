// The subscription task: configuration, cache poll and replay, then the live stream for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>

#include "core/cache_scan.hpp"
#include "core/chime.hpp"
#include "core/dispatch.hpp"
#include "core/windows.hpp"
#include "model/config.hpp"
#include "shell/shell.hpp"

namespace vorn {

// The longest line taken from the server, live or cached, in bytes. It stands well above the largest message
// the pages format in full (about 600 KB of code, which JSON inside a JSON string, or encrypted and in
// base64, makes 0.7 to 1 MB), and it keeps what one message costs to show bounded: a question travels in its
// window's page address, up to three bytes for each of its own. A longer line is skipped and reported.
inline constexpr std::size_t max_line_bytes = 2 * 1024 * 1024;

// The body of the one subscription task; returns only when the configuration cannot be loaded.
void run_ntfy_listener(std::shared_ptr<shell::App> app);

// What the program always uses, except for tests, which shorten the wait and stop the task when done.
struct ListenerOptions {
    std::chrono::milliseconds reconnect_delay = std::chrono::seconds(5);
    std::stop_token stop;  // a stop ends the task after (or during) its current connection or wait
    ChimeStarter chime = start_chime;
    // How long the question dialogs' opener waits for a dialog to show before the next (see QuestionDialogs);
    // none for a shell whose pages never show their windows.
    std::chrono::milliseconds dialog_show_wait = max_dialog_show_wait;
};

void run_ntfy_listener(std::shared_ptr<shell::App> app, const ListenerOptions& options);

// One cache poll, its body read a line at a time into the scan as it arrives (a line longer than
// `max_line_bytes` is left out, and how many were is printed). A poll that fails, and a body that breaks off
// before its end, give an empty scan: a part of the cache would show questions whose answers lie in the part
// that never came.
CacheScan poll_cache(const std::string& cache_url, const VornConfig& config,
                     const ListenerOptions& options = {});

// One line of the live stream as it arrived: decoded as UTF-8 (invalid sequences as U+FFFD), trimmed of
// white space, and dispatched unless nothing is left or it is longer than `max_line_bytes` once decoded.
void dispatch_stream_line(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                          std::string_view raw, const ChimeStarter& chime = start_chime);

// One live connection: every non-empty line is dispatched in order (a line longer than `max_line_bytes` is
// skipped as it arrives and reported) until the server ends the body (a normal completion) or the connection
// fails (the client's error text, or "ntfy returned <status>").
std::expected<void, std::string> read_live_stream(shell::App& app, SubscriptionMemory& memory,
                                                  const VornConfig& config, const std::string& live_url,
                                                  const ListenerOptions& options = {});

}  // namespace vorn
