// A question and an answer to it, for the tests of the dialogs' steps.
#pragma once

#include <string>

#include "model/messages.hpp"

namespace vorn {

// Only the id varies between calls; the question text holds &, #, % and a two-byte character, so
// any encoding of it into an address or JSON is exercised, and its one option has the value "yes".
inline QuestionMessage sample_question(std::string id) {
    QuestionMessage q;
    q.type = "question";
    q.messageId = std::move(id);
    q.timestamp = 1700000000000;
    q.context = "ctx";
    q.question = "Go on? a&b #1 100% \xC3\xA9";
    q.options = {DialogOption{.label = "Yes", .value = "yes", .description = {}, .preview = {}}};
    q.allowMultiple = false;
    q.allowOther = true;
    return q;
}

// Designated initializers run in member order, so messageId reads question_id before questionId
// moves it out: answer_to("q1") gives messageId "a-q1", questionId "q1", selecting "yes".
inline AnswerMessage answer_to(std::string question_id) {
    return AnswerMessage{.type = "answer",
                         .messageId = "a-" + question_id,
                         .questionId = std::move(question_id),
                         .timestamp = 5,
                         .respondedFrom = "laptop",
                         .selectedValues = {"yes"},
                         .otherText = {},
                         .skipped = false,
                         .subAnswers = {}};
}

}  // namespace vorn
