#include "message_round_trip.hpp"
#include "model/json/writer.hpp"
#include "model/messages.hpp"

// Notifications have no text writer of their own: they travel as the untyped object value, whose written
// text must read back as the same notification.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_round_trip<vorn::NotificationMessage>(
        data, size, vorn::parse_notification_message, [](const vorn::NotificationMessage& notification) {
            return vorn::json::write_value(vorn::build_notification_value(notification));
        });
    return 0;
}
