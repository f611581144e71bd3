// The GTK application: one web context for the application origin, windows by label, the script bridge,
// page events, exit requests and the tray.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <optional>

#include "model/json/writer.hpp"
#include "platform/diagnostics.hpp"
#include "shell/assets.hpp"
#include "shell/event_mailbox.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/display_backend.hpp"
#include "shell/gtk/drag.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/origin.hpp"
#include "shell/gtk/testing.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/gtk/web_bridge.hpp"
#include "shell/permissions.hpp"
#include "shell/window_icon.hpp"

namespace vorn::shell::gtk {
namespace {

constexpr const char* BRIDGE_HANDLER = "vorn";

class GtkApp;

// One window with its web view. Owned by the registry; the GTK objects belong to the window.
struct WindowEntry {
    GtkApp* app = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // While the window has not been shown its view lives in an offscreen window: a view in an unmapped
    // window counts as hidden, and a hidden page gets no animation frames, so it could never finish rendering
    // and show itself.
    GtkWidget* offscreen = nullptr;
    // The page the window was built with has been let through; every navigation after it is cancelled.
    bool page_requested = false;
    std::function<void()> on_closed;  // called when the window leaves the registry
    std::function<void()> on_shown;   // called when the window is first shown, then dropped
};

void note_shown(WindowEntry& entry) {
    if (auto on_shown = std::move(entry.on_shown)) on_shown();
}

// Moves the view from its offscreen holder into the real window (once, before the window is first shown).
void adopt_view(WindowEntry& entry) {
    if (!entry.offscreen) return;
    GtkWidget* view = GTK_WIDGET(entry.view);
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(entry.offscreen), view);
    gtk_container_add(GTK_CONTAINER(entry.window), view);
    g_object_unref(view);
    gtk_widget_destroy(entry.offscreen);
    entry.offscreen = nullptr;
}

void show_entry(WindowEntry& entry) {
    adopt_view(entry);
    gtk_widget_show(entry.window);
    note_shown(entry);
}

void focus_entry(WindowEntry& entry) {
    gtk_widget_grab_focus(GTK_WIDGET(entry.view));
    if (gtk_widget_get_visible(entry.window)) gtk_window_present(GTK_WINDOW(entry.window));
}

// The script that hands one event to a page; the payload travels as a string and is parsed in the page, so
// no text can run as script.
std::string event_script(std::string_view event, std::string_view payload_json) {
    return "window.__SHELL_INTERNALS__ && window.__SHELL_INTERNALS__.emit(" + json::write_string(event) +
           ", JSON.parse(" + json::write_string(payload_json) + "))";
}

std::string payload_or_null(std::string_view payload_json) {
    return std::string(payload_json.empty() ? "null" : payload_json);
}

// GTK ignores a close request for a window that has never been shown (it is not realized yet), which is
// where a dialog still is while its page renders; such a window is destroyed as the close would have done.
void close_entry(WindowEntry& entry) {
    if (gtk_widget_get_realized(entry.window)) {
        gtk_window_close(GTK_WINDOW(entry.window));
    } else {
        gtk_widget_destroy(entry.window);
    }
}

class GtkApp final : public App, private BridgeHost {
  public:
    GtkApp(Builder builder, AppContext context)
        : builder_(std::move(builder)), context_(std::move(context)) {}

    std::expected<void, std::string> init() {
        if (!context_.assets) return std::unexpected("the application context holds no page assets");
        web_context_.reset(webkit_web_context_new_ephemeral());
        webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(
            web_context_.get(), std::string(APP_SCHEME).c_str(),
            [](WebKitURISchemeRequest* request, gpointer self) {
                static_cast<GtkApp*>(self)->serve(request);
            },
            this, nullptr);
        auto* security = webkit_web_context_get_security_manager(web_context_.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(APP_SCHEME).c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                    std::string(APP_SCHEME).c_str());

        settings_.reset(webkit_settings_new());
        webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
        // The pages are small dialogs: software rendering draws them as fast and keeps each view from holding
        // its own GL buffers (five windows take about half the memory this way).
        webkit_settings_set_hardware_acceleration_policy(settings_.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

        constexpr int icon_size = WINDOW_ICON_SIZE;
        if (context_.default_window_icon.size() == icon_size * icon_size * 4) {
            // The pixels are constant data of the program and outlive every window.
            GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(
                const_cast<guchar*>(context_.default_window_icon.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                icon_size, icon_size, icon_size * 4, nullptr, nullptr));
            gtk_window_set_default_icon(icon.get());
        }
        if (!context_.product_name.empty()) g_set_application_name(context_.product_name.c_str());
        return {};
    }

    // --- App ---------------------------------------------------------------------------------------

    std::expected<void, std::string> build_window(const WindowSpec& params) override {
        return main_.call([&] { return build_window_here(params); });
    }

    bool has_window(std::string_view label) override {
        return main_.call([&] { return windows_.contains(label); });
    }

    void show_window(std::string_view label) override {
        with_window(label, [](WindowEntry& entry) { show_entry(entry); });
    }

    void focus_window(std::string_view label) override { with_window(label, focus_entry); }

    void close_window(std::string_view label) override { with_window(label, close_entry); }

    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
        post_event(std::nullopt, event, payload_json);
        return {};
    }

    Delivery send_or_build(std::string_view event, std::string_view payload_json,
                           const WindowSpec& params) override {
        std::string payload = payload_or_null(payload_json);
        const std::string script = event_script(event, payload);
        return main_.call([&]() -> Delivery {
            auto it = windows_.find(params.label);
            if (it == windows_.end()) return {.built = true, .result = build_window_here(params)};
            send_here(std::nullopt, event, payload, script);
            show_entry(*it->second);
            focus_entry(*it->second);
            return {};
        });
    }

    void exit(int code) override {
        MainThread::post([self = shared_from_this(), this, code] { request_exit(code); });
    }

    std::expected<void, std::string> create_tray(TraySpec params) override {
        return main_.call([&]() -> std::expected<void, std::string> {
            auto handler = params.on_menu;
            auto tray = make_tray(params, context_.identifier, [this, handler](const MenuEvent& event) {
                if (handler) handler(*this, event);
            });
            if (!tray) return std::unexpected(tray.error());
            trays_.push_back(std::move(*tray));
            return {};
        });
    }

    // The window is in the registry under its label (not one whose close has been granted).
    bool registered(const WindowEntry& entry) const {
        auto it = windows_.find(entry.label);
        return it != windows_.end() && it->second.get() == &entry;
    }

    // The view of a window, on the main thread; null when there is no such window.
    WebKitWebView* view_of(std::string_view label) {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second->view;
    }
    MainThread& main_thread() { return main_; }

    // --- the loop ----------------------------------------------------------------------------------

    [[noreturn]] void run(RunCallback on_event) {
        on_event_ = std::move(on_event);
        loop_ = g_main_loop_new(nullptr, FALSE);
        MainThread::post([this] { start(); });
        g_main_loop_run(loop_);
        RunEvent ended(RunEventKind::Exit, exit_code_);
        if (on_event_) on_event_(*this, ended);
        for (auto& tray : trays_) tray->flush();
        // Other threads (the subscription, commands, chimes) are not waited for: the process ends here.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(exit_code_);
    }

  private:
    void start() {
        if (builder_.setup) {
            auto ready = builder_.setup(*this);
            if (!ready) {
                print_line("error while running the setup hook: " + ready.error());
                std::fflush(stdout);
                _exit(1);
            }
        }
        RunEvent ready(RunEventKind::Ready);
        if (on_event_) on_event_(*this, ready);
    }

    void request_exit(std::optional<int> code) {
        RunEvent request(RunEventKind::ExitRequested, code);
        if (on_event_) on_event_(*this, request);
        if (request.exit_prevented()) return;
        exit_code_ = code.value_or(0);
        if (loop_) g_main_loop_quit(loop_);
    }

    template <typename F>
    void with_window(std::string_view label, F action) {
        MainThread::post([self = shared_from_this(), this, label = std::string(label), action] {
            if (auto it = windows_.find(label); it != windows_.end()) action(*it->second);
        });
    }

    // --- pages -------------------------------------------------------------------------------------

    void serve(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        auto response = serve_request(*context_.assets, context_.policy, uri ? uri : "", APP_ORIGIN);
        auto* body = new std::string(std::move(response.body));
        GBytesPtr bytes(g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
        GObjectPtr<WebKitURISchemeResponse> reply(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
        webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
                webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
            }
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // the response takes them
        webkit_uri_scheme_request_finish_with_response(request, reply.get());
    }

    WebKitUserContentManager* make_content_manager(const std::string& label) {
        auto* content = webkit_user_content_manager_new();
        auto add_script = [content](const std::string& source) {
            WebKitUserScript* script =
                webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        };
        // A JSON string is also a script string literal.
        add_script("window.__SHELL_WINDOW_LABEL__ = " + json::write_string(label) + ";");
        for (auto script : context_.page_api_scripts) {
            if (!script.empty()) add_script(std::string(script));
        }
        webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER,
                                                                               nullptr);
        return content;
    }

    std::expected<void, std::string> build_window_here(const WindowSpec& params) {
        if (windows_.contains(params.label)) {
            return std::unexpected(label_in_use_text(params.label));
        }
        auto entry = std::make_unique<WindowEntry>();
        entry->app = this;
        entry->label = params.label;
        entry->on_closed = params.on_closed;
        entry->on_shown = params.on_shown;
        entry->content = make_content_manager(params.label);

        // A view related to an open one shares its web process; the first view starts the process. A window
        // that is closing still holds the process, which its successor takes over rather than start another.
        WebKitWebView* related = !windows_.empty()   ? windows_.begin()->second->view
                                 : !closing_.empty() ? closing_.back()->view
                                                     : nullptr;
        auto* view = static_cast<GObject*>(
            related
                ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                               entry->content, "settings", settings_.get(), nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                               "user-content-manager", entry->content, "settings", settings_.get(), nullptr));
        g_object_unref(entry->content);  // the view holds it from here on
        entry->view = WEBKIT_WEB_VIEW(view);
        attach_drag_regions(entry->view, entry->content);

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        entry->window = window;
        gtk_window_set_title(GTK_WINDOW(window), params.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), params.width, params.height);
        gtk_window_set_resizable(GTK_WINDOW(window), params.resizable);
        gtk_window_set_decorated(GTK_WINDOW(window), params.decorations);
        gtk_window_set_keep_above(GTK_WINDOW(window), params.always_on_top);
        gtk_window_set_accept_focus(GTK_WINDOW(window), params.focused);
        gtk_window_set_focus_on_map(GTK_WINDOW(window), params.focused);
        if (params.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        gtk_widget_show(GTK_WIDGET(view));
        if (params.visible) {
            gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        } else {
            entry->offscreen = gtk_offscreen_window_new();
            gtk_window_set_default_size(GTK_WINDOW(entry->offscreen), params.width, params.height);
            gtk_container_add(GTK_CONTAINER(entry->offscreen), GTK_WIDGET(view));
            gtk_widget_show(entry->offscreen);
        }

        auto* raw = entry.get();
        g_signal_connect(entry->content, "script-message-with-reply-received::vorn",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                        WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                             auto* entry = static_cast<WindowEntry*>(data);
                             entry->app->on_bridge_message(*entry, message, reply);
                             return TRUE;
                         }),
                         raw);
        g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), raw);
        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                             auto* entry = static_cast<WindowEntry*>(data);
                             if (entry->app->registered(*entry)) entry->app->close_window(entry->label);
                         }),
                         raw);
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* entry = static_cast<WindowEntry*>(data);
                             entry->app->on_window_destroyed(*entry);
                         }),
                         raw);

        windows_.emplace(params.label, std::move(entry));
        mailbox_.open(params.label, params.events);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), app_page_uri(params.url).c_str());
        if (params.visible) {
            gtk_widget_show(window);  // the view is already in the window
            note_shown(*raw);
        }
        return {};
    }

    void on_window_destroyed(WindowEntry& entry) {
        g_signal_handlers_disconnect_by_data(entry.content, &entry);
        g_signal_handlers_disconnect_by_data(entry.view, &entry);
        if (entry.offscreen)
            gtk_widget_destroy(std::exchange(entry.offscreen, nullptr));  // takes the view along
        if (registered(entry)) {
            mailbox_.close(entry.label);  // before the entry, which owns the label, goes
            auto on_closed = std::move(entry.on_closed);
            windows_.erase(entry.label);
            if (on_closed) on_closed();
        } else if (auto closing = find_closing(&entry); closing != closing_.end()) {
            closing_.erase(closing);  // its label and mailbox went when its close was granted
        } else {
            return;
        }
        if (windows_.empty() && closing_.empty()) {
            // The last window has gone: the loop is asked to end, without a code.
            MainThread::post([self = shared_from_this(), this] { request_exit(std::nullopt); });
        }
    }

    // A window's page loads once: the page the window was built with. Message content shown in the page can
    // ask for a navigation (meta refresh, a link, a form, a script in a page that runs one), and another page
    // of the application is no safer a target than a foreign one: the test pages publish nothing and a
    // refresh to the page itself reloads it for ever. So every later navigation of any frame is cancelled,
    // reloads and history steps included.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                auto* entry = static_cast<WindowEntry*>(data);
                auto* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                if (!entry->page_requested && uri && is_app_origin(uri)) {
                    entry->page_requested = true;
                    return FALSE;
                }
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                webkit_policy_decision_ignore(decision);  // "_blank" links go through the link opener
                return TRUE;
            default:
                return FALSE;
        }
    }

    void on_bridge_message(WindowEntry& entry, JSCValue* message, WebKitScriptMessageReply* reply) {
        auto respond = make_page_reply(reply, jsc_value_get_context(message));
        // The label of a window that is closing may already name its successor, which its page must not
        // reach.
        if (!registered(entry)) {
            respond(std::unexpected("the window is closing"));
            return;
        }
        auto call = read_bridge_message(message);
        if (!call) {
            respond(std::unexpected("a bridge message needs a command name"));
            return;
        }
        const char* uri = webkit_web_view_get_uri(entry.view);
        call->window_label = entry.label;
        call->local_page = uri && is_app_origin(uri);
        route_bridge_call(*this, std::move(*call), std::move(respond));
    }

    // --- BridgeHost --------------------------------------------------------------------------------

    std::expected<void, std::string> check_plugin(std::string_view command, std::string_view label,
                                                  bool local_page) override {
        if (!context_.permissions)
            return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
        return check_plugin_command(*context_.permissions, command, label, local_page);
    }

    bool call_app_command(CommandCall& call) override {
        return builder_.command_handler && builder_.command_handler(call);
    }

    void post_event(std::optional<std::string> target, std::string_view event,
                    std::string_view payload) override {
        std::string payload_text = payload_or_null(payload);
        std::string script = event_script(event, payload_text);
        MainThread::post([self = shared_from_this(), this, target = std::move(target),
                          event = std::string(event), payload = std::move(payload_text),
                          script = std::move(script)] { send_here(target, event, payload, script); });
    }

    // On the main thread: hands the event to the pages of the open windows (or of `target`) that take it.
    void send_here(const std::optional<std::string>& target, std::string_view event, std::string_view payload,
                   const std::string& script) {
        for (auto& [label, entry] : windows_) {
            if (target && *target != label) continue;
            // A page that has not listened for the event yet gets it when it does.
            if (!mailbox_.post(label, event, payload)) continue;
            webkit_web_view_evaluate_javascript(entry->view, script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    }

    Handover listen_event(std::string_view label, std::string_view event, std::size_t max_bytes) override {
        return mailbox_.listen(label, event, max_bytes);
    }

    bool window_exists(std::string_view label) override { return windows_.contains(label); }
    void window_show(std::string_view label) override { show_window(label); }
    void window_focus(std::string_view label) override { focus_window(label); }
    void window_close(std::string_view label) override { close_window(label); }

    bool window_close_if_seen(std::string_view label, std::uint64_t seen) override {
        auto it = windows_.find(label);
        if (it == windows_.end() || !mailbox_.seen_all(label, seen)) return false;
        // The window leaves the registry at once: nothing more is sent to its page, and its label is free
        // for the next window of that page. Its widgets go on the next turn of the loop, outside the bridge
        // signal that asked for the close.
        mailbox_.close(label);
        WindowEntry* entry = it->second.get();
        closing_.push_back(std::move(it->second));
        windows_.erase(it);
        if (auto on_closed = std::move(entry->on_closed)) on_closed();
        MainThread::post([self = shared_from_this(), this, entry] {
            if (find_closing(entry) != closing_.end()) gtk_widget_destroy(entry->window);
        });
        return true;
    }

    std::vector<std::unique_ptr<WindowEntry>>::iterator find_closing(const WindowEntry* entry) {
        return std::ranges::find_if(closing_, [entry](const auto& held) { return held.get() == entry; });
    }
    bool link_opener_enabled() const override { return builder_.link_opener; }
    std::string app_version() const override { return context_.version; }

    std::expected<void, std::string> open_uri(const std::string& uri) override {
        GError* raw = nullptr;
        if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
        GErrorPtr error(raw);
        return std::unexpected(error ? std::string(error->message) : std::string("cannot open ") + uri);
    }

    Builder builder_;
    AppContext context_;
    MainThread main_;
    GObjectPtr<WebKitWebContext> web_context_;
    GObjectPtr<WebKitSettings> settings_;
    std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
    // Windows whose page has been granted its close, until their widgets are gone; no longer by label.
    std::vector<std::unique_ptr<WindowEntry>> closing_;
    EventMailbox mailbox_;  // main thread only, like the registry
    std::vector<std::unique_ptr<Tray>> trays_;
    RunCallback on_event_;
    GMainLoop* loop_ = nullptr;
    int exit_code_ = 0;
};

GtkApp& gtk_app(App& app) {
    return dynamic_cast<GtkApp&>(app);
}

}  // namespace

namespace testing {

std::expected<std::string, std::string> run_in_page(App& app, std::string_view label, std::string_view body) {
    auto& self = gtk_app(app);
    using Result = std::expected<std::string, std::string>;
    auto done = std::make_shared<std::promise<Result>>();
    auto result = done->get_future();
    self.main_thread().call([&] {
        WebKitWebView* view = self.view_of(label);
        if (!view) {
            done->set_value(std::unexpected("no window " + std::string(label)));
            return;
        }
        auto* holder = new std::shared_ptr<std::promise<Result>>(done);
        webkit_web_view_call_async_javascript_function(
            view, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* async, gpointer data) {
                std::unique_ptr<std::shared_ptr<std::promise<Result>>> owned(
                    static_cast<std::shared_ptr<std::promise<Result>>*>(data));
                GError* raw = nullptr;
                GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), async, &raw));
                if (!value) {
                    GErrorPtr error(raw);
                    (*owned)->set_value(std::unexpected(error ? error->message : "no result"));
                    return;
                }
                GCharPtr json(jsc_value_is_undefined(value.get()) ? g_strdup("null")
                                                                  : jsc_value_to_json(value.get(), 0));
                (*owned)->set_value(std::string(json ? json.get() : "null"));
            },
            holder);
    });
    return result.get();
}

std::string page_uri(App& app, std::string_view label) {
    auto& self = gtk_app(app);
    return self.main_thread().call([&] {
        WebKitWebView* view = self.view_of(label);
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        return std::string(uri ? uri : "");
    });
}

bool is_visible(App& app, std::string_view label) {
    auto& self = gtk_app(app);
    return self.main_thread().call([&] {
        WebKitWebView* view = self.view_of(label);
        if (!view) return false;
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        return !GTK_IS_OFFSCREEN_WINDOW(top) && gtk_widget_get_visible(top);
    });
}

bool wait_for_first_draw(App& app, std::string_view label, std::chrono::milliseconds timeout) {
    auto& self = gtk_app(app);
    auto drawn = std::make_shared<std::promise<void>>();
    auto future = drawn->get_future();
    self.main_thread().call([&] {
        WebKitWebView* view = self.view_of(label);
        if (!view) return;
        auto* holder = new std::shared_ptr<std::promise<void>>(drawn);
        g_signal_connect_data(
            view, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
                // Drawing while the view still waits offscreen is not what a person sees.
                if (GTK_IS_OFFSCREEN_WINDOW(gtk_widget_get_toplevel(widget))) return FALSE;
                auto* promise = static_cast<std::shared_ptr<std::promise<void>>*>(data);
                (*promise)->set_value();
                g_signal_handlers_disconnect_by_data(widget, data);
                return FALSE;
            }),
            holder,
            +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::promise<void>>*>(data); },
            G_CONNECT_AFTER);
    });
    return future.wait_for(timeout) == std::future_status::ready;
}

std::shared_ptr<std::atomic<int>> count_loads(App& app, std::string_view label) {
    auto& self = gtk_app(app);
    auto count = std::make_shared<std::atomic<int>>(0);
    self.main_thread().call([&] {
        WebKitWebView* view = self.view_of(label);
        if (!view) return;
        g_signal_connect_data(
            view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                if (event == WEBKIT_LOAD_STARTED) ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data);
            }),
            new std::shared_ptr<std::atomic<int>>(count),
            +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(data); },
            GConnectFlags(0));
    });
    return count;
}

void reload(App& app, std::string_view label) {
    auto& self = gtk_app(app);
    self.main_thread().call([&] {
        if (WebKitWebView* view = self.view_of(label)) webkit_web_view_reload(view);
    });
}

}  // namespace testing

std::expected<std::shared_ptr<App>, std::string> build_app(Builder builder, AppContext context) {
    prefer_x_display();
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("GTK could not be initialised (no display?)");
    auto app = std::make_shared<GtkApp>(std::move(builder), std::move(context));
    if (auto ready = app->init(); !ready) return std::unexpected(ready.error());
    return app;
}

void run_app(std::shared_ptr<App> app, RunCallback on_event) {
    auto* gtk_app = dynamic_cast<GtkApp*>(app.get());
    if (!gtk_app) {
        print_line("run_app needs an application made by build_app");
        _exit(101);
    }
    gtk_app->run(std::move(on_event));
}

}  // namespace vorn::shell::gtk
