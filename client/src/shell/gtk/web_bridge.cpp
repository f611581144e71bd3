// The WebKit side of the script bridge: reading a page's message and answering its promise.
#include "shell/gtk/web_bridge.hpp"

#include <atomic>
#include <memory>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_thread.hpp"

namespace vorn::shell::gtk {
namespace {

// The page's promise for one bridge call. The reply is handed back on the main thread; a call that is
// never answered is answered with an error when its last copy goes away, so no promise stays pending.
class PendingReply {
  public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(static_cast<JSCContext*>(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply() {
        auto* reply = reply_;
        auto* context = context_;
        const bool answered = answered_.load();
        MainThread::post([reply, context, answered] {
            if (!answered)
                webkit_script_message_reply_return_error_message(reply, "the command gave no reply");
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    static Reply make(WebKitScriptMessageReply* reply, JSCContext* context) {
        auto pending = std::make_shared<PendingReply>(reply, context);
        return [pending](CommandResult result) {
            if (pending->answered_.exchange(true)) return;  // a second answer is ignored
            MainThread::post([pending, result = std::move(result)] { pending->deliver(result); });
        };
    }

  private:
    void deliver(const CommandResult& result) {
        if (!result) {
            webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
            return;
        }
        JSCValue* value = jsc_value_new_from_json(context_, result->c_str());
        if (!value) {
            jsc_context_clear_exception(context_);
            webkit_script_message_reply_return_error_message(reply_,
                                                             "the command gave a result that is not JSON");
            return;
        }
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

// A member of a page object: a string member as it is, or with `as_json` any value as JSON text. Nothing when
// the member is absent, or is not a string where one is asked for.
std::optional<std::string> js_member(JSCValue* object, const char* name, bool as_json) {
    if (!object || !jsc_value_is_object(object)) return std::nullopt;
    GObjectPtr<JSCValue> member(jsc_value_object_get_property(object, name));
    if (!member || jsc_value_is_undefined(member.get())) return std::nullopt;
    if (!as_json) {
        if (!jsc_value_is_string(member.get())) return std::nullopt;
        GCharPtr text(jsc_value_to_string(member.get()));
        return std::string(text.get());
    }
    GCharPtr json(jsc_value_to_json(member.get(), 0));
    if (!json) return std::nullopt;
    return std::string(json.get());
}

}  // namespace

std::optional<BridgeCall> read_bridge_message(JSCValue* message) {
    auto name = js_member(message, "cmd", false);
    if (!name) return std::nullopt;
    BridgeCall call;
    call.name = std::move(*name);
    GObjectPtr<JSCValue> args(jsc_value_is_object(message) ? jsc_value_object_get_property(message, "args")
                                                           : nullptr);
    if (args && jsc_value_is_object(args.get())) {
        GCharPtr json(jsc_value_to_json(args.get(), 0));
        if (json) call.args_json = json.get();
        call.event = js_member(args.get(), "event", false);
        call.payload_json = js_member(args.get(), "payload", true);
        call.handler_json = js_member(args.get(), "handler", true);
        call.label = js_member(args.get(), "label", false);
        call.path = js_member(args.get(), "path", false);
        call.seen = js_member(args.get(), "seen", true);
        if (auto with = js_member(args.get(), "with", true); with && *with != "null")
            call.with_program = true;
        if (auto target = js_member(args.get(), "target", false)) {
            call.target_label = std::move(target);
        } else {
            GObjectPtr<JSCValue> target_object(jsc_value_object_get_property(args.get(), "target"));
            call.target_label = js_member(target_object.get(), "label", false);
        }
    }
    if (call.args_json.empty()) call.args_json = "{}";
    return call;
}

Reply make_page_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
    return PendingReply::make(reply, context);
}

}  // namespace vorn::shell::gtk
