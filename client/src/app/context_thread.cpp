/*
 * Runs a callable on a new POSIX thread whose stack size is set through thread attributes, then
 * joins it, so the caller gets what is in effect a synchronous call with a bigger stack.
 */
#include "app/context_thread.hpp"

#include <pthread.h>

#include <memory>

#include "platform/system_error.hpp"

namespace vorn {

std::expected<void, std::string> run_on_large_stack(std::function<void()> body, std::size_t stack_size) {
    auto failed = [](int error) {
        return std::unexpected("unable to create thread with 8MiB stack: " +
                               platform::system_error_text(error));
    };
    pthread_attr_t attr;
    if (int error = pthread_attr_init(&attr); error != 0) return failed(error);
    // Destroys the attributes on every return after a successful init, including the failure
    // returns below.
    std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> attr_guard(&attr, pthread_attr_destroy);
    if (int error = pthread_attr_setstacksize(&attr, stack_size); error != 0) return failed(error);

    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    int error = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            (*static_cast<std::function<void()>*>(arg))();
            return nullptr;
        },
        owned.get());
    if (error != 0) return failed(error);
    // Joining before returning keeps `owned`, which the thread calls through, alive until the body
    // has finished.
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace vorn
