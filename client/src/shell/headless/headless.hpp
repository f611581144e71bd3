// The shell interface held in memory, for tests of the core: every window built, shown, focused and closed,
// every event emitted and every exit request is recorded, and a test calls a page command as a page would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/event_mailbox.hpp"
#include "shell/shell.hpp"

namespace vorn::shell::headless {

enum class WindowAction { Show, Focus, Close };

struct ActionRecord {
    WindowAction action;
    std::string label;
    bool operator==(const ActionRecord&) const = default;
};

struct EventRecord {
    std::string event;
    std::string payload_json;
    bool operator==(const EventRecord&) const = default;
};

class HeadlessApp : public App {
  public:
    // The builder's command handler answers `call_command`; its setup hook is not run (see `run_setup`).
    static std::shared_ptr<HeadlessApp> create(Builder builder = {});

    // App
    std::expected<void, std::string> build_window(const WindowSpec& params) override;
    bool has_window(std::string_view label) override;
    void show_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    void close_window(std::string_view label) override;
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override;
    Delivery send_or_build(std::string_view event, std::string_view payload_json,
                           const WindowSpec& params) override;
    void exit(int code) override;
    std::expected<void, std::string> create_tray(TraySpec params) override;

    // Runs the builder's setup hook, as the event loop does once it is running.
    std::expected<void, std::string> run_setup();

    // Calls a command as a page of window `window_label` would and waits for its reply. A name the handler
    // does not take is refused with "unknown command `<name>`"; no reply within `timeout` gives an error.
    CommandResult call_command(std::string_view name, std::string_view args_json,
                               std::string_view window_label = "",
                               std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // The page of window `label` listens for `event` from now on, as a page does once its scripts run: the
    // events kept for it so far are delivered to it, in order, and later ones as they are emitted. Gives how
    // many of them were dropped past the bounds before it listened.
    std::size_t listen(std::string_view label, std::string_view event);

    // The page of window `label` asks to close it, having handed `seen` events to its handlers (a page has
    // seen what `delivered` held when it looked): granted, and the window closed at once, only when nothing
    // was handed to it since and nothing waits for it. True when it was closed.
    bool close_if_seen(std::string_view label, std::uint64_t seen);

    // Chooses a tray menu item, as a click would.
    void click_menu(std::string_view id);

    // Failure knobs: while set, every build_window (or emit) fails with that text.
    void fail_builds(std::optional<std::string> error);
    void fail_emits(std::optional<std::string> error);

    // Records, in the order things happened.
    std::vector<WindowSpec> built() const;         // every window built, refused ones left out
    std::vector<std::string> open_labels() const;  // the windows that exist now
    std::vector<ActionRecord> actions() const;     // show, focus and close requests
    std::vector<EventRecord> events() const;       // every event emitted
    std::vector<EventRecord> delivered(std::string_view label) const;  // what the window's page got
    std::vector<KeptEvent> kept(std::string_view label) const;         // what waits for it
    std::vector<int> exit_requests() const;
    std::optional<TraySpec> tray() const;

    // Waits until `ready` holds for this app (checked after every recorded change); false on timeout.
    bool wait_until(const std::function<bool(HeadlessApp&)>& ready,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    explicit HeadlessApp(Builder builder);
    void record_action(WindowAction action, std::string_view label);
    // With the lock held; gives the window's close listener, for the caller to call once it has let go of
    // the lock.
    std::function<void()> close_locked(std::string_view label);
    // A visible window is shown as it is built: `on_shown` gets its first-show listener, for the caller to
    // call once it has let go of the lock.
    std::expected<void, std::string> build_locked(const WindowSpec& params, std::function<void()>& on_shown);
    // Takes window `label`'s first-show listener (none when it has been shown or is not open).
    std::function<void()> take_shown_locked(std::string_view label);
    std::expected<void, std::string> emit_locked(std::string_view event, std::string_view payload_json);
    void note_change();  // with the lock held: wakes every waiter of wait_until

    Builder builder_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t version_ = 0;  // counts recorded changes, so a waiter misses none
    std::map<std::string, WindowSpec, std::less<>> open_;
    std::vector<WindowSpec> built_;
    std::vector<ActionRecord> actions_;
    std::vector<EventRecord> events_;
    EventMailbox mailbox_;
    std::map<std::string, std::vector<EventRecord>, std::less<>> delivered_;  // by open window
    std::vector<int> exits_;
    std::optional<TraySpec> tray_;
    std::optional<std::string> build_error_;
    std::optional<std::string> emit_error_;
};

}  // namespace vorn::shell::headless
