// Moving work onto the GTK main loop from any thread.
#pragma once

#include <functional>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace vorn::shell::gtk {

// The thread that built the application and runs its loop.
class MainThread {
  public:
    MainThread() : id_(std::this_thread::get_id()) {}

    bool is_current() const { return std::this_thread::get_id() == id_; }

    // Runs `task` on the main loop later; the loop owns the callable until it has run.
    static void post(std::function<void()> task);

    // Runs `task` on the main thread and returns its result: at once when already there, else through the
    // loop, waiting for it.
    template <typename F>
    auto call(F&& task) const -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (is_current()) return task();
        std::promise<R> done;
        auto result = done.get_future();
        post([&task, &done] {
            if constexpr (std::is_void_v<R>) {
                task();
                done.set_value();
            } else {
                done.set_value(task());
            }
        });
        return result.get();
    }

  private:
    std::thread::id id_;
};

}  // namespace vorn::shell::gtk
