/*
 * Fuzzes the dismiss-notification reader and writer with the shared round-trip check. The returned
 * pointer is not needed.
 */
#include "message_round_trip.hpp"
#include "model/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_round_trip<vorn::DismissNotificationMessage>(data, size, vorn::parse_dismiss_notification_message,
                                                       vorn::write_dismiss_notification_message);
    return 0;
}
