// The notification chime: a short three-note sound played on a detached thread of its own.
#pragma once

#include <functional>

namespace vorn {

// The body of a chime thread: plays NOTIFICATION_SOUND once on the default output (or, when that does not
// open, on the first listed output that does), quieter in a remote session. Every failure ends in one line
// on standard error.
void play_notification_sound();

// Starts `play_notification_sound` on a new detached thread and returns at once. When no thread can be
// started the chime is skipped.
void start_chime();

// How the dispatch starts a chime; tests pass their own to see that one was started.
using ChimeStarter = std::function<void()>;

}  // namespace vorn
