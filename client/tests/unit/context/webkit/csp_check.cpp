// Loads pages through the page server in a real WebKitGTK web view and checks what the policy header lets
// run: the embedded pages' hashed context-menu script, nonced sanitiser and Markdown worker, and on a small
// fixture page a script whose text differs by one character from its listed hash, a wrong nonce, an inline
// event attribute, and style attributes. Prints one line per check and "N passed, N failed" last; exit code 1
// on any failure.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../fixture_assets.hpp"
#include "shell/context.hpp"
#include "tools/assets/common.hpp"
#include "../../../wait_scale.hpp"

namespace {

// The origin every page is requested under. Paths starting with kOrigin + "/csp-" are served from
// the fixture set, and all other paths from the program's embedded pages.
constexpr const char* kOrigin = "vorn://localhost";

// One page load, followed by one script evaluated on it whose string result must equal expected
// exactly.
struct Check {
    std::string url;
    std::string script;    // evaluated after the load finished; gives a string, or a promise of one
    std::string expected;  // what it must give
};

// State shared by every callback through its user data. next indexes the check in progress, so
// only one page load and one evaluation are ever under way; view and loop are set in main before
// the first load.
struct Run {
    std::string policy;
    vorn::shell::PageAssetSet embedded;
    vorn::shell::PageAssetSet fixture;
    std::vector<Check> checks;
    std::size_t next = 0;
    int passed = 0;
    int failed = 0;
    WebKitWebView* view = nullptr;
    GMainLoop* loop = nullptr;
};

// The fixture pages live under "/csp-"; everything else is the program's own table.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* run = static_cast<Run*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const bool fixture = uri.starts_with(std::string(kOrigin) + "/csp-");
    // The policy and the origin are passed on so that the served response carries the policy
    // headers under test.
    auto response =
        vorn::shell::serve_request(fixture ? run->fixture : run->embedded, run->policy, uri, kOrigin);

    // g_bytes_new copies the body, so the response may go out of scope once this function returns.
    auto* body = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        // The content type is set on the reply on its own and is also appended to the header list
        // with all the other headers.
        if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(reply, value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply);
    // Drops this function's own references once the request has been finished with the reply.
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// Declared ahead because on_result and start_next call each other to walk through the checks in
// order.
void start_next(Run* run);

void on_result(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    const Check& check = run->checks[run->next];
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // The error text is kept only when no value came back; a returned value replaces it with its
    // string form.
    std::string got = error ? std::string("error: ") + error->message : "";
    if (value) {
        char* text = jsc_value_to_string(value);
        got = text;
        g_free(text);
        g_object_unref(value);
    }
    if (error) g_error_free(error);
    const bool ok = got == check.expected;
    (ok ? run->passed : run->failed)++;
    std::printf("%s %s: %s\n", ok ? "ok" : "FAILED", check.url.c_str(), got.c_str());
    if (!ok) std::printf("    expected: %s\n", check.expected.c_str());
    // Advancing before start_next matters: start_next loads checks[next], and the next
    // load-changed callback evaluates that same index.
    run->next++;
    start_next(run);
}

// Only the finished load triggers an evaluation; earlier load events are ignored.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* run = static_cast<Run*>(data);
    // The check's value is awaited when it is a promise.
    const std::string body = "return " + run->checks[run->next].script + ";";
    // No arguments, world name, source address or cancellable are passed; on_result receives the
    // run.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, nullptr, nullptr, on_result, run);
}

void start_next(Run* run) {
    // Once next reaches the number of checks, every check has reported, so the main loop is
    // stopped.
    if (run->next == run->checks.size()) {
        g_main_loop_quit(run->loop);
        return;
    }
    webkit_web_view_load_uri(run->view, run->checks[run->next].url.c_str());
}

// Fires once (G_SOURCE_REMOVE) for the whole run, not once per check. It counts a single failure,
// reports the index it stopped at, and stops the loop.
gboolean on_timeout(gpointer data) {
    auto* run = static_cast<Run*>(data);
    std::printf("FAILED: timed out at check %zu\n", run->next);
    run->failed++;
    g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);

    // The policy and the embedded asset set used for serving both come from this context.
    const auto context = vorn::shell::build_app_context(vorn::shell::embedded_page_assets());
    if (!context) {
        std::printf("FAILED: %s\n", context.error().c_str());
        return 1;
    }

    // One listed hash belongs to a script one character longer than the page's second script.
    const std::string hashed = "window.hashed = true;";
    // The second listed hash is taken over the altered text plus a space, so it differs from the
    // served script. The altered script is therefore expected not to run, while the exactly hashed
    // one runs.
    const std::string altered = "window.altered = true;";
    const std::vector<std::string> hash_texts{vorn::tools::csp_sha256(hashed),
                                              vorn::tools::csp_sha256(altered + " ")};
    std::vector<vorn::shell::ScriptHash> hashes;
    for (const auto& h : hash_texts) hashes.push_back({vorn::shell::HashKind::Script, h});
    // The expected result below requires the "__SCRIPT_NONCE__" script to run and the script
    // carrying nonce "123" not to run, as well as the same-origin file script to run and the
    // inline onclick not to fire.
    const vorn::shell::Fixture fixture(
        vorn::shell::Files{
            {"/index.html", "fixture"},
            {"/csp-check.html",
             "<!DOCTYPE html><html><head>\n<script>" + hashed + "</script>\n<script>" + altered +
                 "</script>\n<script nonce=\"__SCRIPT_NONCE__\">window.nonced = true;</script>\n"
                 "<script nonce=\"123\">window.wrongNonce = true;</script>\n"
                 "<script src=\"/csp-self.js\"></script>\n</head><body>\n"
                 "<button id=\"b\" onclick=\"window.clicked = true\">b</button>\n"
                 "<p id=\"styled\" style=\"color: rgb(1, 2, 3)\">s</p>\n</body></html>\n"},
            {"/csp-self.js", "window.selfScript = true;"}},
        hashes);

    // The checks start empty and are filled next; next, the counters and the pointers keep their
    // defaults until main sets them.
    Run run{context->policy, *context->assets, fixture.set(), {}};
    // Dispatches a cancellable contextmenu event on the body and reports whether a page script
    // prevented it, together with whether DOMPurify was loaded as a function.
    const std::string page_checks =
        "(() => { const e = new MouseEvent('contextmenu', {bubbles: true, cancelable: true});"
        " document.body.dispatchEvent(e);"
        " return JSON.stringify({contextMenuCancelled: e.defaultPrevented, sanitiser: typeof "
        "window.DOMPurify}); "
        "})()";
    const std::string page_expected = R"({"contextMenuCancelled":true,"sanitiser":"function"})";
    // Each check loads its own address, including the same page twice with different queries, so
    // each evaluation runs on a fresh page.
    run.checks = {
        {"vorn://localhost/index.html?question=%7B%7D&encrypted=false", page_checks, page_expected},
        {"vorn://localhost/notifications.html", page_checks, page_expected},
        // Markdown is rendered in a worker of the page's origin, which the policy lets start and load the
        // renderer, and the result passes the sanitiser.
        {"vorn://localhost/index.html",
         "(async () => { const { renderMarkdown } = await import('/content.js');"
         " const [content] = await renderMarkdown([{ text: '**b** <textarea id=\"x\">t</textarea>' }]);"
         " const holder = document.createElement('div'); holder.append(content); return holder.innerHTML; "
         "})()",
         "<p><strong>b</strong> t</p>\n"},
        {"vorn://localhost/csp-check.html",
         "(() => { document.getElementById('b').click();"
         " const d = document.createElement('div'); d.setAttribute('style', 'color: rgb(4, 5, 6)');"
         " document.body.appendChild(d);"
         " return JSON.stringify({hashed: !!window.hashed, altered: !!window.altered, nonced: "
         "!!window.nonced,"
         " wrongNonce: !!window.wrongNonce, self: !!window.selfScript, clicked: !!window.clicked,"
         " styleAttribute: getComputedStyle(document.getElementById('styled')).color,"
         " insertedStyle: getComputedStyle(d).color}); })()",
         R"x({"hashed":true,"altered":false,"nonced":true,"wrongNonce":false,"self":true,"clicked":false,)x"
         R"x("styleAttribute":"rgb(1, 2, 3)","insertedStyle":"rgb(4, 5, 6)"})x"},
    };

    // A separate web context, so the scheme handler and security settings apply only to this view.
    WebKitWebContext* web_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context, "vorn", on_request, &run, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // The scheme is registered as secure and CORS-enabled for the pages' module import and worker
    // to load under the policy.
    webkit_security_manager_register_uri_scheme_as_secure(security, "vorn");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vorn");

    run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, nullptr));
    // An offscreen window lets the view be realised and load pages without appearing on screen.
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    gtk_widget_show_all(window);
    g_signal_connect(run.view, "load-changed", G_CALLBACK(on_load_changed), &run);

    run.loop = g_main_loop_new(nullptr, FALSE);
    // The limit is scaled through the shared wait-scaling helper and covers the whole run.
    g_timeout_add_seconds(static_cast<guint>(vorn::testing::scaled(60)), on_timeout, &run);
    start_next(&run);
    g_main_loop_run(run.loop);

    std::printf("%d passed, %d failed\n", run.passed, run.failed);
    std::fflush(stdout);
    // A timeout leaves passed short of the number of checks, so both conditions are needed for
    // exit code 0.
    return run.failed == 0 && run.passed == static_cast<int>(run.checks.size()) ? 0 : 1;
}
