// The named readers of each record over the one table-driven reader: read_<record> reads one record at the
// cursor, describe_<record> gives its description in error messages ("struct QuestionMessage") and
// match_<record>_key maps a key to the field it names. Internal to the model.
#pragma once

#include <optional>
#include <string_view>

#include "model/config.hpp"
#include "model/json/cursor.hpp"
#include "model/messages.hpp"
#include "model/record_reader.hpp"

namespace vorn {

#define VORN_RECORD_ENTRIES(Type, name)                                          \
    extern const record::RecordDesc name##_desc;                                 \
    inline bool read_##name(json::detail::Cursor& c, Type& out) {                \
        return record::read_record(c, name##_desc, &out);                        \
    }                                                                            \
    inline std::string_view describe_##name() {                                  \
        return name##_desc.description;                                          \
    }                                                                            \
    inline std::optional<std::size_t> match_##name##_key(std::string_view key) { \
        return record::match_key(name##_desc, key);                              \
    }

VORN_RECORD_ENTRIES(QuestionMessage, question_message)
VORN_RECORD_ENTRIES(AnswerMessage, answer_message)
VORN_RECORD_ENTRIES(NotificationMessage, notification_message)
VORN_RECORD_ENTRIES(DismissNotificationMessage, dismiss_notification_message)
VORN_RECORD_ENTRIES(RepoContext, repo_context)
VORN_RECORD_ENTRIES(DialogOption, dialog_option)
VORN_RECORD_ENTRIES(SubQuestion, sub_question)
VORN_RECORD_ENTRIES(SubAnswer, sub_answer)
VORN_RECORD_ENTRIES(VornConfig, config)

#undef VORN_RECORD_ENTRIES

// The lists and the optional record that the messages hold.
inline bool read_dialog_option_list(json::detail::Cursor& c, std::vector<DialogOption>& out) {
    return record::read_record_list(c, dialog_option_desc, &out);
}
inline bool read_sub_question_list(json::detail::Cursor& c, std::vector<SubQuestion>& out) {
    return record::read_record_list(c, sub_question_desc, &out);
}
inline bool read_sub_answer_list(json::detail::Cursor& c, std::vector<SubAnswer>& out) {
    return record::read_record_list(c, sub_answer_desc, &out);
}
inline bool read_optional_repo_context(json::detail::Cursor& c, std::optional<RepoContext>& out) {
    return record::read_optional_record(c, repo_context_desc, &out);
}

}  // namespace vorn
