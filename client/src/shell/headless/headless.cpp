/*
 * Keeps the App interface in memory for tests: each call takes the one mutex, writes what it did
 * into plain record vectors and ends with note_change, which bumps a version counter that
 * wait_until watches. A window's state is spread over open_ (its spec by label), the mailbox
 * (events held until its page listens) and delivered_ (what its page got). The on_shown and
 * on_closed listeners are taken out under the lock and called only after it is released, so a
 * listener that calls back into the app does not block on the same mutex. call_command hands a
 * shared reply to the builder's handler and blocks on a future.
 */
#include "shell/headless/headless.hpp"

#include <future>

namespace vorn::shell::headless {

std::shared_ptr<HeadlessApp> HeadlessApp::create(Builder builder) {
    // The constructor is private, so the handle is built with new rather than std::make_shared.
    return std::shared_ptr<HeadlessApp>(new HeadlessApp(std::move(builder)));
}

HeadlessApp::HeadlessApp(Builder builder) : builder_(std::move(builder)) {}

void HeadlessApp::note_change() {
    // The counter moves before the wake-up, so a waiter that took its snapshot but is not yet
    // waiting still sees the change.
    ++version_;
    changed_.notify_all();
}

std::expected<void, std::string> HeadlessApp::build_window(const WindowSpec& params) {
    std::function<void()> on_shown;
    std::expected<void, std::string> built;
    {
        std::lock_guard lock(mutex_);
        built = build_locked(params, on_shown);
    }
    // Called only after the lock_guard's scope has ended, for the same reason as every other
    // listener here.
    if (on_shown) on_shown();
    return built;
}

std::function<void()> HeadlessApp::take_shown_locked(std::string_view label) {
    const auto it = open_.find(label);
    // A label that is not open, such as one already closed, gives no listener, so on_shown never
    // runs after on_closed.
    return it == open_.end() ? nullptr : std::move(it->second.on_shown);
}

std::expected<void, std::string> HeadlessApp::build_locked(const WindowSpec& params,
                                                           std::function<void()>& on_shown) {
    // The failure knob is checked first, so a refused build adds nothing to built_ and wakes no
    // waiter.
    if (build_error_) return std::unexpected(*build_error_);
    if (open_.contains(params.label)) {
        return std::unexpected(label_in_use_text(params.label));
    }
    open_.emplace(params.label, params);
    built_.push_back(params);
    // The mailbox learns the window's event list here, and a reused label starts with an empty
    // delivered_ record.
    mailbox_.open(params.label, params.events);
    delivered_[params.label].clear();
    if (params.visible) on_shown = take_shown_locked(params.label);  // shown as it is built
    note_change();
    return {};
}

bool HeadlessApp::has_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    return open_.contains(label);
}

void HeadlessApp::record_action(WindowAction action, std::string_view label) {
    std::function<void()> listener;  // the close or first-show listener the action calls
    {
        std::lock_guard lock(mutex_);
        // The action is recorded even for a label that is not open; only the listener lookup
        // depends on the window existing.
        actions_.push_back({action, std::string(label)});
        if (action == WindowAction::Close) listener = close_locked(label);
        if (action == WindowAction::Show) listener = take_shown_locked(label);
        note_change();
    }
    if (listener) listener();
}

std::function<void()> HeadlessApp::close_locked(std::string_view label) {
    std::function<void()> on_closed;
    if (auto it = open_.find(label); it != open_.end()) {
        on_closed = std::move(it->second.on_closed);
        open_.erase(it);
    }
    mailbox_.close(label);
    // find plus erase, so closing an unknown label leaves no empty entry behind.
    if (auto got = delivered_.find(label); got != delivered_.end()) delivered_.erase(got);
    return on_closed;
}

bool HeadlessApp::close_if_seen(std::string_view label, std::uint64_t seen) {
    std::function<void()> on_closed;
    {
        std::lock_guard lock(mutex_);
        // Refused without any record when the window is gone or the mailbox reports events the
        // page has not yet seen.
        if (!open_.contains(label) || !mailbox_.seen_all(label, seen)) return false;
        actions_.push_back({WindowAction::Close, std::string(label)});
        on_closed = close_locked(label);
        note_change();
    }
    if (on_closed) on_closed();
    return true;
}

void HeadlessApp::show_window(std::string_view label) {
    record_action(WindowAction::Show, label);
}
void HeadlessApp::focus_window(std::string_view label) {
    record_action(WindowAction::Focus, label);
}
void HeadlessApp::close_window(std::string_view label) {
    record_action(WindowAction::Close, label);
}

std::expected<void, std::string> HeadlessApp::emit(std::string_view event, std::string_view payload_json) {
    std::lock_guard lock(mutex_);
    return emit_locked(event, payload_json);
}

Delivery HeadlessApp::send_or_build(std::string_view event, std::string_view payload_json,
                                    const WindowSpec& params) {
    std::function<void()> on_shown;
    Delivery delivery;
    {
        std::lock_guard lock(mutex_);
        if (!open_.contains(params.label)) {
            delivery = {.built = true, .result = build_locked(params, on_shown)};
        } else {
            delivery = {.built = false, .result = emit_locked(event, payload_json)};
            actions_.push_back({WindowAction::Show, params.label});
            actions_.push_back({WindowAction::Focus, params.label});
            on_shown = take_shown_locked(params.label);
            note_change();
        }
    }
    if (on_shown) on_shown();
    return delivery;
}

std::expected<void, std::string> HeadlessApp::emit_locked(std::string_view event,
                                                          std::string_view payload_json) {
    // While the knob is set, the event is not even added to events_.
    if (emit_error_) return std::unexpected(*emit_error_);
    events_.push_back({std::string(event), std::string(payload_json)});
    for (const auto& [label, params] : open_) {
        // The mailbox decides per window; only windows for which post answers true get the event
        // in their delivered_ record.
        if (mailbox_.post(label, event, payload_json)) delivered_[label].push_back(events_.back());
    }
    note_change();
    return {};
}

void HeadlessApp::exit(int code) {
    std::lock_guard lock(mutex_);
    exits_.push_back(code);
    note_change();
}

std::expected<void, std::string> HeadlessApp::create_tray(TraySpec params) {
    std::lock_guard lock(mutex_);
    tray_ = std::move(params);
    note_change();
    return {};
}

std::expected<void, std::string> HeadlessApp::run_setup() {
    // No setup hook counts as a successful setup.
    if (!builder_.setup) return {};
    return builder_.setup(*this);
}

CommandResult HeadlessApp::call_command(std::string_view name, std::string_view args_json,
                                        std::string_view window_label, std::chrono::milliseconds timeout) {
    // The promise outlives this call when the handler replies late, so it is shared with the reply.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    // Only the first reply sets the promise; a second set_value on a std::promise would throw.
    auto replied = std::make_shared<std::once_flag>();
    std::future<CommandResult> future = promise->get_future();
    CommandCall call{
        .name = std::string(name),
        .args_json = std::string(args_json),
        .window_label = std::string(window_label),
        .reply =
            [promise, replied](CommandResult result) {
                std::call_once(*replied, [&] { promise->set_value(std::move(result)); });
            },
    };
    // A missing handler is treated the same as one that declines the name; the unused promise is
    // then simply dropped.
    if (!builder_.command_handler || !builder_.command_handler(call)) {
        return std::unexpected(unknown_command_text(name));
    }
    // On timeout the handler can still reply later; that lands in the shared promise, which nobody
    // reads any more.
    if (future.wait_for(timeout) != std::future_status::ready) {
        return std::unexpected("no reply to command `" + std::string(name) + "`");
    }
    return future.get();
}

std::size_t HeadlessApp::listen(std::string_view label, std::string_view event) {
    std::lock_guard lock(mutex_);
    // A window that is not open gives 0 without touching the mailbox.
    if (!open_.contains(label)) return 0;
    auto& got = delivered_[std::string(label)];
    std::size_t dropped = 0;
    // The mailbox hands out kept events in batches; the loop keeps asking while it reports more,
    // adding each batch's dropped count and recording every payload under `event`.
    for (bool more = true; more;) {
        auto handed = mailbox_.listen(label, event);
        dropped += handed.dropped;
        more = handed.more;
        for (auto& payload : handed.payloads) got.push_back({std::string(event), std::move(payload)});
    }
    note_change();
    return dropped;
}

void HeadlessApp::click_menu(std::string_view id) {
    MenuHandler handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied under the lock and called outside it, because it receives this app
        // and may call back into it.
        if (tray_) handler = tray_->on_menu;
    }
    if (handler) handler(*this, MenuEvent{std::string(id)});
}

void HeadlessApp::fail_builds(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    build_error_ = std::move(error);
}

void HeadlessApp::fail_emits(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    emit_error_ = std::move(error);
}

std::vector<WindowSpec> HeadlessApp::built() const {
    std::lock_guard lock(mutex_);
    return built_;
}

std::vector<std::string> HeadlessApp::open_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, params] : open_) labels.push_back(label);
    return labels;
}

std::vector<ActionRecord> HeadlessApp::actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
}

std::vector<EventRecord> HeadlessApp::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<EventRecord> HeadlessApp::delivered(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = delivered_.find(label);
    // Looks up with find, so asking about an unknown label gives an empty list and adds no entry.
    return it == delivered_.end() ? std::vector<EventRecord>{} : it->second;
}

std::vector<KeptEvent> HeadlessApp::kept(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return mailbox_.kept(label);
}

std::vector<int> HeadlessApp::exit_requests() const {
    std::lock_guard lock(mutex_);
    return exits_;
}

std::optional<TraySpec> HeadlessApp::tray() const {
    std::lock_guard lock(mutex_);
    return tray_;
}

bool HeadlessApp::wait_until(const std::function<bool(HeadlessApp&)>& ready,
                             std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so wake-ups never stretch the total wait past `timeout`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(mutex_);
            // The version is read before the predicate runs; a change made between the check and
            // the wait leaves version_ different, so the wait returns at once instead of missing
            // it.
            seen = version_;
        }
        // The predicate reads the records through the public accessors, which lock for themselves.
        if (ready(*this)) return true;
        std::unique_lock lock(mutex_);
        // Gives false only when the deadline passes with no change; after any change the loop
        // tests the predicate again.
        if (!changed_.wait_until(lock, deadline, [&] { return version_ != seen; })) return false;
    }
}

}  // namespace vorn::shell::headless
