#include "core/question_dialogs.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/windows.hpp"
#include "platform/diagnostics.hpp"

namespace vorn {
namespace {

std::string label_with_suffix(const std::string& base, std::size_t suffix) {
    return suffix == 1 ? base : base + "-" + std::to_string(suffix);
}

}  // namespace

struct QuestionDialogs::State {
    struct Waiting {
        std::string id;
        std::string text;  // the question's JSON, as its dialog's address carries it
        bool was_encrypted;
        ChimeStarter chime;
        std::size_t bytes;  // what it is charged against the bound
    };
    // A dialog open or being built, by question id. `serial` tells its window's close apart from that of an
    // earlier dialog of the same question.
    struct Dialog {
        std::string base;
        std::size_t suffix;
        std::uint64_t serial;
        bool building = true;
        bool answered = false;  // while building: close it once built
        bool closed = false;    // while building: its window has already gone
        bool shown = false;     // its window has been shown
        std::string label() const { return label_with_suffix(base, suffix); }
    };
    // The labels of one `dialog_label`: the next suffix never handed out, the suffixes given back, and how
    // many dialogs hold one. Forgotten when none does, so that it costs only while its dialogs are open.
    struct Base {
        std::size_t next = 1;
        std::vector<std::size_t> freed;
        std::size_t holders = 0;
    };
    using DialogAt = std::unordered_map<std::string, Dialog, IdHash, std::equal_to<>>::iterator;

    State(std::size_t open_bound, std::size_t waiting_bound, std::chrono::milliseconds show_bound,
          std::size_t rendering_bound)
        : max_open(open_bound),
          max_waiting_bytes(waiting_bound),
          show_wait(show_bound),
          max_rendering(std::max<std::size_t>(rendering_bound, 1)) {}

    // The dialog of question `id` built as `serial`, if it is still open (or being built).
    std::optional<DialogAt> find(std::string_view id, std::uint64_t serial) {
        const auto dialog = dialogs.find(id);
        if (dialog == dialogs.end() || dialog->second.serial != serial) return std::nullopt;
        return dialog;
    }

    // Fewer than `max_rendering` of the dialogs built last are still rendering (neither shown nor gone, and
    // within their time): the next may be built. At most `max_rendering` are looked at.
    bool paced() {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(rendering, [&](const Pacing& built) {
            const auto dialog = find(built.id, built.serial);
            return !dialog || (*dialog)->second.shown || now >= built.until;
        });
        return rendering.size() < max_rendering;
    }

    std::size_t take_suffix(const std::string& base) {
        Base& labels = bases[base];
        if (labels.freed.empty()) return labels.next++;
        const std::size_t suffix = labels.freed.back();
        labels.freed.pop_back();
        return suffix;
    }

    // The dialog's label is free again and its place taken by the next waiting question.
    void release(DialogAt dialog) {
        const auto labels = bases.find(dialog->second.base);
        if (--labels->second.holders == 0) {
            bases.erase(labels);
        } else {
            labels->second.freed.push_back(dialog->second.suffix);
        }
        dialogs.erase(dialog);
        changed.notify_all();
    }

    // Takes a question off the wait, and gives it.
    Waiting unwait(std::list<Waiting>::iterator waiting_at) {
        waiting_bytes -= waiting_at->bytes;
        waiting_by_id.erase(waiting_at->id);
        Waiting taken = std::move(*waiting_at);
        waiting.erase(waiting_at);
        if (waiting.empty()) wait_told = false;
        return taken;
    }

    bool settled() const {
        return building == 0 && left_out_unreported == 0 && (waiting.empty() || dialogs.size() >= max_open);
    }

    const std::size_t max_open;
    const std::size_t max_waiting_bytes;
    const std::chrono::milliseconds show_wait;
    const std::size_t max_rendering;
    std::mutex mutex;
    std::condition_variable_any changed;  // the opener and `settle` wait on it
    std::unordered_map<std::string, Dialog, IdHash, std::equal_to<>> dialogs;
    std::unordered_map<std::string, Base> bases;  // as many as dialogs at most
    std::list<Waiting> waiting;                   // oldest first
    std::unordered_map<std::string, std::list<Waiting>::iterator, IdHash, std::equal_to<>> waiting_by_id;
    std::size_t waiting_bytes = 0;
    std::size_t left_out_unreported = 0;
    bool wait_told = false;  // the line saying that questions wait has been printed since the wait began
    std::size_t building = 0;
    std::uint64_t next_serial = 0;
    // The dialogs built last whose pages may still be rendering, oldest first, and until when each is waited
    // for: at most `max_rendering` of them.
    struct Pacing {
        std::string id;
        std::uint64_t serial;
        std::chrono::steady_clock::time_point until;
    };
    std::deque<Pacing> rendering;
};

QuestionDialogs::QuestionDialogs(shell::App& app, std::size_t max_open, std::size_t max_waiting_bytes,
                                 std::chrono::milliseconds show_wait, std::size_t max_rendering)
    : app_(&app),
      state_(std::make_shared<State>(max_open, max_waiting_bytes, show_wait, max_rendering)),
      opener_([this](std::stop_token stop) { open_waiting(stop); }) {}

QuestionDialogs::~QuestionDialogs() = default;  // the opener is stopped and joined first, being declared last

void QuestionDialogs::show(const QuestionMessage& question, bool was_encrypted, const ChimeStarter& chime) {
    std::optional<std::string> in_use;
    bool starts_waiting = false;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (const auto open = s.dialogs.find(question.messageId); open != s.dialogs.end()) {
            in_use = open->second.label();
        } else if (!s.waiting_by_id.contains(question.messageId)) {
            std::string text = write_question_message(question);
            const std::size_t bytes = text.size() + question.messageId.size() + kept_question_overhead_bytes;
            s.waiting.push_back({question.messageId, std::move(text), was_encrypted, chime, bytes});
            s.waiting_by_id.emplace(question.messageId, std::prev(s.waiting.end()));
            s.waiting_bytes += bytes;
            while (s.waiting_bytes > s.max_waiting_bytes && s.waiting.size() > 1) {
                s.unwait(s.waiting.begin());
                ++s.left_out_unreported;
            }
            if (!s.wait_told && s.dialogs.size() + s.waiting.size() > s.max_open) {
                s.wait_told = true;
                starts_waiting = true;
            }
            s.changed.notify_all();
        }
    }
    if (in_use) {
        // As for any label in use: the chime still sounds, and the question is not shown twice.
        if (chime) chime();
        print_line("Failed to create dialog window: " + shell::label_in_use_text(*in_use));
    }
    if (starts_waiting) {
        print_line(std::to_string(state_->max_open) +
                   " question dialogs are open: later questions wait for one to close, the oldest first");
    }
}

void QuestionDialogs::answer(const AnswerMessage& answer) {
    emit_or_report(*app_, "dismiss-question", write_answer_message(answer));
    std::optional<std::string> to_close;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (const auto waiting = s.waiting_by_id.find(answer.questionId); waiting != s.waiting_by_id.end()) {
            s.unwait(waiting->second);
        } else if (const auto open = s.dialogs.find(answer.questionId); open != s.dialogs.end()) {
            if (open->second.building) {
                open->second.answered = true;
            } else {
                to_close = open->second.label();
            }
        }
        s.changed.notify_all();
    }
    // Its close listener frees the label and makes room for the next waiting question.
    if (to_close) app_->close_window(*to_close);
}

void QuestionDialogs::open_waiting(std::stop_token stop) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    for (;;) {
        const auto can_act = [&] {
            return s.left_out_unreported > 0 ||
                   (!s.waiting.empty() && s.dialogs.size() < s.max_open && s.paced());
        };
        if (!s.rendering.empty()) {
            // Woken by a show, a close (an answer's included) or the stop; else the oldest wait runs out.
            s.changed.wait_until(lock, stop, s.rendering.front().until, can_act);
        } else {
            s.changed.wait(lock, stop, can_act);
        }
        if (stop.stop_requested()) return;
        if (!can_act()) continue;  // the wait ran out, with nothing to build
        if (s.left_out_unreported > 0) {
            print_line("Left out the " + std::to_string(s.left_out_unreported) +
                       " oldest question(s) waiting for a dialog: those waiting passed " +
                       byte_bound_text(s.max_waiting_bytes));
            s.left_out_unreported = 0;
            s.changed.notify_all();
            continue;
        }
        const State::Waiting next = s.unwait(s.waiting.begin());
        const std::string base = dialog_label(next.id);
        ++s.bases[base].holders;
        const std::uint64_t serial = s.next_serial++;
        const auto dialog =
            s.dialogs
                .emplace(next.id,
                         State::Dialog{.base = base, .suffix = s.take_suffix(base), .serial = serial})
                .first;
        std::string label = dialog->second.label();
        ++s.building;
        lock.unlock();

        // The chime comes first so that it sounds even when the window cannot be built.
        if (next.chime) next.chime();
        const std::weak_ptr<State> weak = state_;
        const auto on_closed = [weak, id = next.id, serial] {
            const auto state = weak.lock();
            if (!state) return;
            std::lock_guard closed_lock(state->mutex);
            const auto closed = state->find(id, serial);
            if (!closed) return;
            if ((*closed)->second.building) {
                (*closed)->second.closed = true;
            } else {
                state->release(*closed);
            }
        };
        const auto on_shown = [weak, id = next.id, serial] {
            const auto state = weak.lock();
            if (!state) return;
            std::lock_guard shown_lock(state->mutex);
            if (const auto shown = state->find(id, serial)) {
                (*shown)->second.shown = true;
                state->changed.notify_all();
            }
        };
        const std::string address = dialog_address(next.text, next.was_encrypted);
        const auto window_params = [&] {
            shell::WindowSpec params = dialog_window_spec(label, address, on_closed);
            params.on_shown = on_shown;
            return params;
        };
        auto built = app_->build_window(window_params());
        // A label held by a window that these dialogs did not open: the next suffix, without asking first.
        while (!built && built.error() == shell::label_in_use_text(label)) {
            lock.lock();
            dialog->second.suffix = s.take_suffix(base);
            label = dialog->second.label();
            lock.unlock();
            built = app_->build_window(window_params());
        }

        bool close_now = false;
        lock.lock();
        if (!built) {
            print_line("Failed to create dialog window: " + built.error());
            s.release(dialog);
        } else {
            print_line("Dialog window created: " + label);
            if (dialog->second.closed) {
                s.release(dialog);
            } else {
                dialog->second.building = false;
                close_now = dialog->second.answered;
                s.rendering.push_back(
                    State::Pacing{next.id, serial, std::chrono::steady_clock::now() + s.show_wait});
            }
        }
        if (close_now) {
            // Still counted as building until the close is asked, so that `settle` does not return between.
            lock.unlock();
            app_->close_window(label);
            lock.lock();
        }
        --s.building;
        s.changed.notify_all();
    }
}

bool QuestionDialogs::settle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->settled(); });
}

std::size_t QuestionDialogs::open_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->dialogs.size();
}

std::size_t QuestionDialogs::waiting_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size();
}

}  // namespace vorn
