// Making the application context on a thread of its own with a large stack.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace vorn {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Runs `body` on a new thread with a stack of `stack_size` bytes and waits for it to end. Fails with
// "unable to create thread with 8MiB stack: " and the system's error when the thread cannot be started.
std::expected<void, std::string> run_on_large_stack(std::function<void()> body,
                                                    std::size_t stack_size = CONTEXT_THREAD_STACK);

}  // namespace vorn
