/*
 * Links each message type to the generic record reader and writer through constant field tables,
 * then wraps those in typed entry points. A table lists a record's members with their JSON keys in
 * declaration order. `describe` ties a table to its type, and a nested field refers to the
 * descriptor of its element type, so that descriptor is defined first. Writers and parsers pass
 * the record's address to the record functions. The notification is also built by hand as a
 * `json::Value`, and sub-answers are read from values that are already parsed.
 */
#include "model/messages.hpp"

#include "model/json/reader.hpp"
#include "model/json/writer.hpp"
#include "model/record_readers.hpp"

namespace vorn {

using record::Absent;
using record::describe;
using record::field;
using record::Field;

namespace {

// The table order is both the written member order and the value order of the array form, so
// reordering entries changes the wire format.
constexpr Field kRepoContextFields[] = {
    field<&RepoContext::name>("name"),
    field<&RepoContext::branch>("branch"),
    field<&RepoContext::remoteUrl>("remoteUrl"),
};

constexpr Field kDialogOptionFields[] = {
    field<&DialogOption::label>("label"),
    field<&DialogOption::value>("value"),
    field<&DialogOption::description>("description"),
    field<&DialogOption::preview>("preview"),
};

}  // namespace

// Defined before the question table because its `repo` field takes this descriptor's address.
constexpr record::RecordDesc repo_context_desc =
    describe<RepoContext>("struct RepoContext", kRepoContextFields);
constexpr record::RecordDesc dialog_option_desc =
    describe<DialogOption>("struct DialogOption", kDialogOptionFields);

namespace {

// `options` points at `dialog_option_desc`, so each element is read and written as a DialogOption
// record.
constexpr Field kSubQuestionFields[] = {
    field<&SubQuestion::question>("question"),
    field<&SubQuestion::header>("header"),
    field<&SubQuestion::options>("options", &dialog_option_desc),
    field<&SubQuestion::allowMultiple>("allowMultiple"),
    field<&SubQuestion::allowOther>("allowOther"),
};

// These seven entries are the seven positional values an array-form SubAnswer must hold.
constexpr Field kSubAnswerFields[] = {
    field<&SubAnswer::questionIndex>("questionIndex"),
    field<&SubAnswer::questionText>("questionText"),
    field<&SubAnswer::selectedValues>("selectedValues"),
    field<&SubAnswer::otherText>("otherText"),
    field<&SubAnswer::skipped>("skipped"),
    field<&SubAnswer::responseType>("responseType"),
    field<&SubAnswer::selectedPreview>("selectedPreview"),
};

}  // namespace

constexpr record::RecordDesc sub_question_desc =
    describe<SubQuestion>("struct SubQuestion", kSubQuestionFields);
constexpr record::RecordDesc sub_answer_desc = describe<SubAnswer>("struct SubAnswer", kSubAnswerFields);

namespace {

// With `repo` absent the writer emits `"repo":null`. `timeout` and `questions` are optional and
// are left out instead.
constexpr Field kQuestionMessageFields[] = {
    field<&QuestionMessage::type>("type"),
    field<&QuestionMessage::messageId>("messageId"),
    field<&QuestionMessage::timestamp>("timestamp"),
    // Readers of a question expect the member even when the question names no repository.
    field<&QuestionMessage::repo>("repo", &repo_context_desc, Absent::WrittenAsNull),
    field<&QuestionMessage::context>("context"),
    field<&QuestionMessage::question>("question"),
    field<&QuestionMessage::options>("options", &dialog_option_desc),
    field<&QuestionMessage::allowMultiple>("allowMultiple"),
    field<&QuestionMessage::allowOther>("allowOther"),
    field<&QuestionMessage::timeout>("timeout"),
    field<&QuestionMessage::questions>("questions", &sub_question_desc),
};

constexpr Field kAnswerMessageFields[] = {
    field<&AnswerMessage::type>("type"),
    field<&AnswerMessage::messageId>("messageId"),
    field<&AnswerMessage::questionId>("questionId"),
    field<&AnswerMessage::timestamp>("timestamp"),
    field<&AnswerMessage::respondedFrom>("respondedFrom"),
    field<&AnswerMessage::selectedValues>("selectedValues"),
    field<&AnswerMessage::otherText>("otherText"),
    field<&AnswerMessage::skipped>("skipped"),
    field<&AnswerMessage::subAnswers>("subAnswers", &sub_answer_desc),
};

// Only parsing uses this table; writing a notification goes through `build_notification_value`.
constexpr Field kNotificationMessageFields[] = {
    field<&NotificationMessage::type>("type"),           field<&NotificationMessage::messageId>("messageId"),
    field<&NotificationMessage::timestamp>("timestamp"), field<&NotificationMessage::title>("title"),
    field<&NotificationMessage::body>("body"),           field<&NotificationMessage::context>("context"),
};

constexpr Field kDismissNotificationMessageFields[] = {
    field<&DismissNotificationMessage::type>("type"),
    field<&DismissNotificationMessage::messageId>("messageId"),
    field<&DismissNotificationMessage::timestamp>("timestamp"),
    field<&DismissNotificationMessage::notificationId>("notificationId"),
    field<&DismissNotificationMessage::dismissedFrom>("dismissedFrom"),
};

}  // namespace

constexpr record::RecordDesc question_message_desc =
    describe<QuestionMessage>("struct QuestionMessage", kQuestionMessageFields);
constexpr record::RecordDesc answer_message_desc =
    describe<AnswerMessage>("struct AnswerMessage", kAnswerMessageFields);
constexpr record::RecordDesc notification_message_desc =
    describe<NotificationMessage>("struct NotificationMessage", kNotificationMessageFields);
constexpr record::RecordDesc dismiss_notification_message_desc = describe<DismissNotificationMessage>(
    "struct DismissNotificationMessage", kDismissNotificationMessageFields);

namespace {

// Each writer starts from an empty string, so its result holds exactly one compact record.
template <class R>
std::string write_whole(const record::RecordDesc& desc, const R& message) {
    std::string out;
    record::write_record(out, desc, &message);
    return out;
}

}  // namespace

std::string write_question_message(const QuestionMessage& message) {
    return write_whole(question_message_desc, message);
}

std::string write_answer_message(const AnswerMessage& message) {
    return write_whole(answer_message_desc, message);
}

std::string write_dismiss_notification_message(const DismissNotificationMessage& message) {
    return write_whole(dismiss_notification_message_desc, message);
}

// Built as an object value rather than through the record writer, so member order follows the
// object's key ordering and not this struct's declaration order.
json::Value build_notification_value(const NotificationMessage& message) {
    json::Object object{
        {"type", json::Value(message.type)},           {"messageId", json::Value(message.messageId)},
        {"timestamp", json::Value(message.timestamp)}, {"title", json::Value(message.title)},
        {"body", json::Value(message.body)},
    };
    // An absent context leaves the key out rather than writing null.
    if (message.context) object.emplace("context", json::Value(*message.context));
    return json::Value(std::move(object));
}

// The whole text must be one record, in object or array form, with nothing but white space after
// it.
std::expected<QuestionMessage, ReadError> parse_question_message(std::string_view text) {
    return record::parse_whole<QuestionMessage>(text, question_message_desc);
}

std::expected<AnswerMessage, ReadError> parse_answer_message(std::string_view text) {
    return record::parse_whole<AnswerMessage>(text, answer_message_desc);
}

std::expected<NotificationMessage, ReadError> parse_notification_message(std::string_view text) {
    return record::parse_whole<NotificationMessage>(text, notification_message_desc);
}

std::expected<DismissNotificationMessage, ReadError> parse_dismiss_notification_message(
    std::string_view text) {
    return record::parse_whole<DismissNotificationMessage>(text, dismiss_notification_message_desc);
}

namespace {

// Errors read from a parsed value carry no position.
std::expected<SubAnswer, ReadError> sub_answer_or_error(SubAnswer answer,
                                                        std::expected<void, std::string> done) {
    // Reading from a value reports a bare message, so the ReadError gets no position.
    if (!done) return std::unexpected(ReadError{std::move(done.error()), std::nullopt});
    return answer;
}

}  // namespace

// An array goes straight to the positional reader. Anything else goes to the value reader, which
// rejects non-objects with the descriptor's name.
std::expected<SubAnswer, ReadError> read_sub_answer_from_value(const json::Value& value) {
    if (value.is_array()) return read_sub_answer_from_array(value.as_array());
    SubAnswer answer;
    // On failure the partly filled answer is dropped by `sub_answer_or_error`.
    auto done = record::read_record_from_value(value, sub_answer_desc, &answer);
    return sub_answer_or_error(std::move(answer), std::move(done));
}

std::expected<SubAnswer, ReadError> read_sub_answer_from_array(const json::Array& values) {
    SubAnswer answer;
    auto done = record::read_record_from_array(values, sub_answer_desc, &answer);
    return sub_answer_or_error(std::move(answer), std::move(done));
}

// Null fails here too, so the caller must test for absent or null before calling.
std::expected<std::vector<SubAnswer>, ReadError> read_sub_answer_list_from_value(const json::Value& value) {
    if (!value.is_array())
        return std::unexpected(ReadError{json::invalid_type(value, "a sequence"), std::nullopt});
    std::vector<SubAnswer> answers;
    // Reserved to the element count. The loop stops at the first element that fails and returns
    // that element's error.
    answers.reserve(value.as_array().size());
    for (const json::Value& element : value.as_array()) {
        auto answer = read_sub_answer_from_value(element);
        if (!answer) return std::unexpected(std::move(answer.error()));
        answers.push_back(std::move(*answer));
    }
    return answers;
}

}  // namespace vorn
