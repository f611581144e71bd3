#include <memory>
#include <thread>

#include "app/startup.hpp"
#include "core/ntfy.hpp"

namespace vorn {

std::expected<void, std::string> setup_app(shell::App& app) {
    if (auto tray = setup_tray(app); !tray) return tray;
    // The subscription runs for the life of the process; nothing waits for it.
    std::thread([handle = app.shared_from_this()] { run_ntfy_listener(handle); }).detach();
    return {};
}

}  // namespace vorn
