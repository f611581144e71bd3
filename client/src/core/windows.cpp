#include "core/windows.hpp"

#include <algorithm>

#include "model/json/writer.hpp"
#include "model/utf8.hpp"
#include "platform/diagnostics.hpp"

namespace vorn {
namespace {

constexpr std::size_t label_id_bytes = 8;

// The page events each page handles. A window is sent only its page's events, and keeps them while its page
// loads; the test pages, which no window opens, take none.
enum class Page { Dialog, Notifications };
std::vector<std::string> page_events(Page page) {
    switch (page) {
        case Page::Dialog:
            return {"dismiss-question"};
        case Page::Notifications:
            return {"add-notification", "remove-notification"};
    }
    return {};
}

// Both windows share every setting but title and size.
shell::WindowSpec window_spec(Page page, std::string label, std::string url, std::string title, int width,
                              int height) {
    return shell::WindowSpec{
        .label = std::move(label),
        .url = std::move(url),
        .title = std::move(title),
        .width = width,
        .height = height,
        .resizable = true,
        .visible = false,
        .decorations = false,
        .transparent = false,
        .always_on_top = true,
        .focused = true,
        .centered = true,
        .events = page_events(page),
        .on_closed = {},
        .on_shown = {},
    };
}

}  // namespace

std::string dialog_label(std::string_view message_id) {
    std::size_t cut = std::min(message_id.size(), label_id_bytes);
    // A continuation byte at the cut means the character before it would be split.
    while (cut > 0 && cut < message_id.size() &&
           is_utf8_continuation(static_cast<unsigned char>(message_id[cut]))) {
        --cut;
    }
    return "dialog-" + escape_controls(message_id.substr(0, cut));
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

std::string dialog_address(const QuestionMessage& question, bool was_encrypted) {
    return dialog_address(write_question_message(question), was_encrypted);
}

std::string dialog_address(std::string_view question_json, bool was_encrypted) {
    return "index.html?question=" + percent_encode(question_json) +
           "&encrypted=" + (was_encrypted ? "true" : "false");
}

std::string notifications_address(std::string_view payload) {
    return "notifications.html?notification=" + percent_encode(payload);
}

shell::WindowSpec dialog_window_spec(std::string label, std::string url, std::function<void()> on_closed) {
    shell::WindowSpec params = window_spec(Page::Dialog, std::move(label), std::move(url), "VORN", 768, 768);
    params.on_closed = std::move(on_closed);
    return params;
}

void emit_or_report(shell::App& app, std::string_view event, std::string_view payload) {
    if (auto sent = app.emit(event, payload); !sent) {
        print_line("Failed to emit " + std::string(event) + ": " + sent.error());
    }
}

std::uint32_t show_notification(shell::App& app, std::string_view payload, NotificationsWindowCount* window) {
    // Finding the window and sending to it are one step of the shell: a window found open cannot close in
    // between and take the notification with it, and one whose page is closing is built anew.
    shell::WindowSpec params = window_spec(Page::Notifications, std::string(notifications_label),
                                           notifications_address(payload), "Notifications", 400, 500);
    if (window) params.on_closed = window->close_listener();
    const auto delivery = app.send_or_build("add-notification", json::write_string(payload), params);
    if (!delivery.built) {
        if (!delivery.result) print_line("Failed to emit add-notification: " + delivery.result.error());
        return window ? window->open_instance() : 0;
    }
    if (!delivery.result) {
        print_line("Failed to create notifications window: " + delivery.result.error());
        return 0;
    }
    print_line("Notifications window created");
    return window ? window->built() : 0;
}

void remove_notification(shell::App& app, std::string_view notification_id) {
    if (!app.has_window(notifications_label)) return;
    emit_or_report(app, "remove-notification", json::write_string(notification_id));
}

}  // namespace vorn
