// The message records exchanged on the topic, their compact JSON writers and their strict parse entries.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json/read_error.hpp"
#include "model/json/value.hpp"

namespace vorn {

using json::ReadError;

struct RepoContext {
    std::string name;
    std::string branch;
    std::optional<std::string> remoteUrl;
    bool operator==(const RepoContext&) const = default;
};

struct DialogOption {
    std::string label;
    std::string value;
    std::optional<std::string> description;
    std::optional<std::string> preview;
    bool operator==(const DialogOption&) const = default;
};

struct SubQuestion {
    std::string question;
    std::optional<std::string> header;
    std::vector<DialogOption> options;
    std::optional<bool> allowMultiple;
    std::optional<bool> allowOther;
    bool operator==(const SubQuestion&) const = default;
};

struct SubAnswer {
    std::uint64_t questionIndex = 0;
    std::string questionText;
    std::vector<std::string> selectedValues;
    std::optional<std::string> otherText;
    std::optional<bool> skipped;
    std::string responseType;
    std::optional<std::string> selectedPreview;
    bool operator==(const SubAnswer&) const = default;
};

struct QuestionMessage {
    std::string type;
    std::string messageId;
    std::uint64_t timestamp = 0;
    std::optional<RepoContext> repo;
    std::string context;
    std::string question;
    std::vector<DialogOption> options;
    bool allowMultiple = false;
    bool allowOther = false;
    std::optional<std::uint64_t> timeout;
    std::optional<std::vector<SubQuestion>> questions;
    bool operator==(const QuestionMessage&) const = default;
};

struct AnswerMessage {
    std::string type;
    std::string messageId;
    std::string questionId;
    std::uint64_t timestamp = 0;
    std::string respondedFrom;
    std::vector<std::string> selectedValues;
    std::optional<std::string> otherText;
    bool skipped = false;
    std::optional<std::vector<SubAnswer>> subAnswers;
    bool operator==(const AnswerMessage&) const = default;
};

struct NotificationMessage {
    std::string type;
    std::string messageId;
    std::uint64_t timestamp = 0;
    std::string title;
    std::string body;
    std::optional<std::string> context;
    bool operator==(const NotificationMessage&) const = default;
};

struct DismissNotificationMessage {
    std::string type;
    std::string messageId;
    std::uint64_t timestamp = 0;
    std::string notificationId;
    std::string dismissedFrom;
    bool operator==(const DismissNotificationMessage&) const = default;
};

// Writers: compact JSON in declaration order, absent optionals left out (an absent question `repo` is null).
std::string write_question_message(const QuestionMessage& message);
std::string write_answer_message(const AnswerMessage& message);
std::string write_dismiss_notification_message(const DismissNotificationMessage& message);
// The notification as an untyped object (members ordered by key bytes; `context` only when present).
json::Value build_notification_value(const NotificationMessage& message);

// Parse entries: exactly one record from the whole text (object or array form), or the first read error.
std::expected<QuestionMessage, ReadError> parse_question_message(std::string_view text);
std::expected<AnswerMessage, ReadError> parse_answer_message(std::string_view text);
std::expected<NotificationMessage, ReadError> parse_notification_message(std::string_view text);
std::expected<DismissNotificationMessage, ReadError> parse_dismiss_notification_message(
    std::string_view text);

// The `subAnswers` page-command argument, already parsed: an array gives the list; errors carry no position.
// (Absent or null is the caller's "no list"; anything else fails with "expected a sequence".)
std::expected<std::vector<SubAnswer>, ReadError> read_sub_answer_list_from_value(const json::Value& value);
// One element: an object by its keys, an array (handed to read_sub_answer_from_array) by its seven values.
std::expected<SubAnswer, ReadError> read_sub_answer_from_value(const json::Value& value);
std::expected<SubAnswer, ReadError> read_sub_answer_from_array(const json::Array& values);

}  // namespace vorn
