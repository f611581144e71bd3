// The question dialogs of one subscription: which are open, under which labels, and which questions wait for
// room to open theirs.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>

#include "core/cache_scan.hpp"
#include "core/chime.hpp"
#include "model/messages.hpp"
#include "shell/shell.hpp"

namespace vorn {

// The most question dialogs open at once. One dialog costs about 1.5-1.9 MB in this program and 1.6 MB in
// the web process, so 30 of them take about 100 MB: a few times what the program takes with none, and more
// questions than a person answers at one sitting. Without a bound, a few thousand questions (a few hundred
// bytes each to a publisher) would take gigabytes and keep the main loop building web views for minutes.
inline constexpr std::size_t max_open_dialogs = 30;

// How many dialog pages may be rendering at once, and how long the opener waits for one to show its window.
// Every page renders in one shared web process, so dialogs built back to back load all at once, and a window
// opened right after them (a notification, another dialog) waits behind them all. A few at a time keep the
// engine busy between one page's end and the next one's start (one at a time took three times as long to
// show thirty), while a window opened meanwhile waits behind those few only. The wait keeps a page that
// never shows from holding the rest up.
inline constexpr std::size_t max_dialogs_rendering = 3;
inline constexpr std::chrono::milliseconds max_dialog_show_wait = std::chrono::seconds(3);

// Opens a dialog for each question, at most `max_open` at once; a question past that waits, in order of
// arrival, and opens when a dialog closes (answered here, answered on another device or closed by the
// person), the oldest first. A question arriving again while it waits is not doubled; one arriving while
// its dialog is open (or being built) is refused as a label in use. What waits is bounded as the cache
// scan's kept questions are: past `max_waiting_bytes` the oldest waiting questions are left out.
//
// Labels: a question gets its `dialog_label` when no other open dialog holds it, else that label followed
// by "-2", "-3" and so on; each label's base keeps a counter and the suffixes its closed dialogs gave back,
// so that no step sweeps or searches the dialogs, and every step costs the same however many are open. A
// label held by a window that these dialogs did not open is found by the shell's refusal and skipped.
//
// Dialogs are built on a thread of this object's own, so that the subscription never waits for a backlog of
// web views; the subscription and the shell's close listener only hand it work. With `max_rendering` dialogs
// built whose windows have neither been shown nor gone (each for `show_wait` at most), the thread waits
// before it builds the next.
// The shell is never called while this object's lock is held: the desktop shell calls close listeners on its
// main loop, which a build waits for.
class QuestionDialogs {
  public:
    explicit QuestionDialogs(shell::App& app, std::size_t max_open = max_open_dialogs,
                             std::size_t max_waiting_bytes = max_pending_question_bytes,
                             std::chrono::milliseconds show_wait = max_dialog_show_wait,
                             std::size_t max_rendering = max_dialogs_rendering);
    ~QuestionDialogs();  // stops the opener; dialogs already open stay open
    QuestionDialogs(const QuestionDialogs&) = delete;
    QuestionDialogs& operator=(const QuestionDialogs&) = delete;

    // A question to show. `chime` (empty for none) starts as its dialog is about to be built, or at once
    // when its dialog is already open, so that it sounds even when no window comes of it.
    void show(const QuestionMessage& question, bool was_encrypted, const ChimeStarter& chime);

    // An answer arrived: `dismiss-question` to every page, then the question's dialog is closed if it is
    // open (or once it is built), or the question taken off the wait.
    void answer(const AnswerMessage& answer);

    // Waits until the opener has nothing it can do now: nothing being built, and nothing waiting unless
    // every dialog is taken. For tests, which look at the shell once the steps they started are done.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    std::size_t open_count() const;     // dialogs open or being built
    std::size_t waiting_count() const;  // questions waiting for room

  private:
    struct State;
    void open_waiting(std::stop_token stop);

    shell::App* app_;
    std::shared_ptr<State> state_;  // shared with the close listeners, which may outlive this object
    std::jthread opener_;
};

}  // namespace vorn
