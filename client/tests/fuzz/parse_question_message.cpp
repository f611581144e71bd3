/*
 * Fuzzes the question reader and writer with the shared round-trip check. Accepted input must
 * round-trip unchanged.
 */
#include "message_round_trip.hpp"
#include "model/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_round_trip<vorn::QuestionMessage>(data, size, vorn::parse_question_message,
                                            vorn::write_question_message);
    return 0;
}
