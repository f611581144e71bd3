// The web-view application shell as the client core sees it: windows by label, page events, page commands,
// the tray, the run loop's exit requests. Every member of `App` may be called from any thread; the backend
// moves the work onto its main loop. Nothing of GTK or WebKit appears here.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

// Everything a window is built from. The flags default to what every window of this program uses.
struct WindowSpec {
    std::string label;
    std::string url;  // an application page address, relative to the application origin ("index.html?…")
    std::string title;
    int width = 0;  // inner size in logical pixels
    int height = 0;
    bool resizable = true;
    bool visible = false;  // created hidden; the page shows it when it has rendered
    bool decorations = false;
    bool transparent = false;
    bool always_on_top = true;
    bool focused = true;
    bool centered = true;
    // The page events its page handles. No other event is sent to the window, and these wait for the page
    // until it listens for them.
    std::vector<std::string> events;
    // Called once when the window leaves the registry, whoever closed it (its page, the person, a close
    // request), on the backend's own thread and outside its locks: from then on its label is free. Never
    // called for a build that was refused. It must not wait for the shell.
    std::function<void()> on_closed;
    // Called once, the first time the window is shown (by its page once it has rendered, by the shell, or at
    // its build when it is built visible), on the backend's own thread and outside its locks; never after
    // `on_closed`. It must not wait for the shell.
    std::function<void()> on_shown;
};

// A page command's outcome: a JSON value text (for example "null") or an error text for the page's promise.
using CommandResult = std::expected<std::string, std::string>;

// One command invoked by a page. `reply` must be called exactly once, from any thread.
struct CommandCall {
    std::string name;
    std::string args_json;  // the argument record as JSON text (an object)
    std::string window_label;
    std::function<void(CommandResult)> reply;
};

// The application's own command handler: true when it took the call (and will reply), false when it does
// not know the name (the shell then rejects the call with "unknown command `<name>`").
using CommandHandler = std::function<bool(CommandCall& call)>;

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows from the top, 4 bytes per pixel: R, G, B, A
};

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct MenuEvent {
    std::string id;
};

class App;
using MenuHandler = std::function<void(App& app, const MenuEvent& event)>;

struct TraySpec {
    RgbaImage icon;
    std::string tooltip;
    std::vector<MenuItem> menu;
    MenuHandler on_menu;
};

enum class RunEventKind {
    Ready,          // the loop is running (the setup hook has been called)
    ExitRequested,  // the last window closed (no code) or exit(code) was asked; may be prevented
    Exit,           // the loop is ending
    Other,          // window, web-view, menu and tray events
};

class RunEvent {
  public:
    explicit RunEvent(RunEventKind kind, std::optional<int> code = std::nullopt) : kind_(kind), code_(code) {}
    RunEventKind kind() const { return kind_; }
    std::optional<int> exit_code() const { return code_; }
    void prevent_exit() { prevented_ = true; }  // only meaningful for ExitRequested
    bool exit_prevented() const { return prevented_; }

  private:
    RunEventKind kind_;
    std::optional<int> code_;
    bool prevented_ = false;
};

// What `send_or_build` did: sent the event (and showed and focused the window) or built the window, and
// the failure of that send or build, if any.
struct Delivery {
    bool built = false;
    std::expected<void, std::string> result;
};

// The running application, shared by handle (std::shared_ptr) with every thread that needs it.
class App : public std::enable_shared_from_this<App> {
  public:
    virtual ~App() = default;

    // Builds a window and waits until the main loop has created it or refused it. A label in use gives
    // "a window with label `<label>` already exists".
    virtual std::expected<void, std::string> build_window(const WindowSpec& params) = 0;

    virtual bool has_window(std::string_view label) = 0;

    // Requests carried out later on the main loop; their results are not reported (a window that has gone
    // away in between simply ignores them).
    virtual void show_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    virtual void close_window(std::string_view label) = 0;

    // Sends a named event with a JSON payload (a JSON value text) to every page of the application.
    virtual std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) = 0;

    // One step on the main loop, so that no close can fall between finding the window and reaching its page:
    // while the window `params.label` is open, `event` goes to every page as with `emit`, and then that
    // window is shown and focused; otherwise the window is built from `params`. A window whose page has been
    // granted its close counts as gone from that moment. Waits for the step to be done.
    virtual Delivery send_or_build(std::string_view event, std::string_view payload_json,
                                   const WindowSpec& params) = 0;

    // Posts an exit request carrying `code` to the main loop and returns at once.
    virtual void exit(int code) = 0;

    // Creates the tray icon with its menu (main thread, during setup). The shell keeps it for the life of
    // the process.
    virtual std::expected<void, std::string> create_tray(TraySpec params) = 0;
};

using SetupHook = std::function<std::expected<void, std::string>(App& app)>;
using RunCallback = std::function<void(App& app, RunEvent& event)>;

// What the program registers before the application is built.
struct Builder {
    bool link_opener = false;  // the link-opening plugin: "_blank" web links go to the default handler
    CommandHandler command_handler;
    SetupHook setup;
};

// The refusals every backend gives in the same words: a window label already in use, and a command name that
// neither the shell nor the application's handler takes.
inline std::string label_in_use_text(std::string_view label) {
    return "a window with label `" + std::string(label) + "` already exists";
}
inline std::string unknown_command_text(std::string_view name) {
    return "unknown command `" + std::string(name) + "`";
}

// Decodes a PNG file held in memory into RGBA pixels.
std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> png);

}  // namespace vorn::shell
