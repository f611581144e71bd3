#include <memory>
#include <system_error>
#include <thread>

#include "app/startup.hpp"
#include "core/ntfy.hpp"

namespace vorn {

std::expected<void, std::string> setup_app(shell::App& app) {
    if (auto tray = setup_tray(app); !tray) return tray;
    // The subscription runs for the life of the process; nothing waits for it. A system that refuses the
    // thread ends start-up with that reason instead of an exception escaping the main loop.
    try {
        std::thread([handle = app.shared_from_this()] { run_ntfy_listener(handle); }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("could not start the subscription: ") + error.what());
    }
    return {};
}

}  // namespace vorn
