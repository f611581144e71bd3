// The same job done with general JSON libraries: parse the text into the library's document, then copy the
// fields into the record, refusing a missing key or a wrong kind. Benchmark-only.
#pragma once

#include <string_view>

#include "model/messages.hpp"

namespace peers {

bool nlohmann_question(std::string_view text, vorn::QuestionMessage& out);
bool nlohmann_answer(std::string_view text, vorn::AnswerMessage& out);
bool rapidjson_question(std::string_view text, vorn::QuestionMessage& out);
bool rapidjson_answer(std::string_view text, vorn::AnswerMessage& out);

}  // namespace peers
