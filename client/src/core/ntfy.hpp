// The subscription task: configuration, cache poll and replay, then the live stream for ever.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace vorn {

// The body of the one subscription task; returns only when the configuration cannot be loaded.
void run_ntfy_listener(std::shared_ptr<shell::App> app);

}  // namespace vorn
