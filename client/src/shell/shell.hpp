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

// A window found by label. Its requests are carried out later on the main loop; their results are not
// reported (a window that has gone away in between simply ignores them).
class Window {
  public:
    Window(std::shared_ptr<App> app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}
    const std::string& label() const { return label_; }
    void show() const;
    void set_focus() const;
    void close() const;

  private:
    std::shared_ptr<App> app_;
    std::string label_;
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

// The running application, shared by handle (std::shared_ptr) with every thread that needs it.
class App : public std::enable_shared_from_this<App> {
  public:
    virtual ~App() = default;

    // Builds a window and waits until the main loop has created it or refused it. A label in use gives
    // "a window with label `<label>` already exists".
    virtual std::expected<void, std::string> build_window(const WindowSpec& params) = 0;

    virtual bool has_window(std::string_view label) = 0;
    std::optional<Window> find_window(std::string_view label) {
        if (!has_window(label)) return std::nullopt;
        return Window(shared_from_this(), std::string(label));
    }

    virtual void show_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    virtual void close_window(std::string_view label) = 0;

    // Sends a named event with a JSON payload (a JSON value text) to every page of the application.
    virtual std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) = 0;

    // Posts an exit request carrying `code` to the main loop and returns at once.
    virtual void exit(int code) = 0;

    // Creates the tray icon with its menu (main thread, during setup). The shell keeps it for the life of
    // the process.
    virtual std::expected<void, std::string> create_tray(TraySpec params) = 0;
};

inline void Window::show() const {
    app_->show_window(label_);
}
inline void Window::set_focus() const {
    app_->focus_window(label_);
}
inline void Window::close() const {
    app_->close_window(label_);
}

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
