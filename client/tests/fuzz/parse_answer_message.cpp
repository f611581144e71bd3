#include "message_round_trip.hpp"
#include "model/json/reader.hpp"
#include "model/messages.hpp"

// Besides the round trip: the sub-answers read back from the written answer as a parsed value (the page
// command's path) equal those read from text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* answer = check_round_trip<vorn::AnswerMessage>(data, size, vorn::parse_answer_message,
                                                               vorn::write_answer_message);
    if (answer == nullptr || !answer->subAnswers) return 0;
    auto value = vorn::json::parse_value(vorn::write_answer_message(*answer));
    FUZZ_CHECK(value.has_value());
    const vorn::json::Value* list = value->find("subAnswers");
    FUZZ_CHECK(list != nullptr);
    auto from_value = vorn::read_sub_answer_list_from_value(*list);
    FUZZ_CHECK(from_value.has_value());
    FUZZ_CHECK(*from_value == *answer->subAnswers);
    return 0;
}
