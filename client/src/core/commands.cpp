/*
 * Two commands, submit_answer and dismiss_notification, are handled here. `dispatch_command`
 * chooses the handler by name and runs it on a detached thread. The handler parses the JSON
 * argument record with `ArgReader`, builds the message with a freshly loaded configuration, a new
 * id and the current time, and publishes it. The call is answered with "null" or an error text.
 * The file also makes random version-4 ids and reads the Unix time in milliseconds.
 */
#include "core/commands.hpp"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/publish.hpp"
#include "model/config.hpp"
#include "model/json/reader.hpp"
#include "model/messages.hpp"
#include "platform/random.hpp"

namespace vorn {
namespace {

// The submit_answer argument record. `questionId`, `selectedValues` and `skipped` must be present;
// the optional fields may be absent or null.
struct SubmitAnswerArgs {
    std::string questionId;
    std::vector<std::string> selectedValues;
    std::optional<std::string> otherText;
    bool skipped = false;
    std::optional<std::vector<SubAnswer>> subAnswers;
    std::optional<bool> encrypted;
};

// `notificationId` must be present. An absent or null `encrypted` is later read as false.
struct DismissNotificationArgs {
    std::string notificationId;
    std::optional<bool> encrypted;
};

// Reads a command's arguments one key at a time; an error names the key and the command.
class ArgReader {
  public:
    // Holds a reference and a view, so both the parsed record and the command name must outlive
    // the reader. Each read function keeps the reader within its own scope.
    ArgReader(const json::Value& args, std::string_view command) : args_(args), command_(command) {}

    std::expected<std::string, std::string> text(std::string_view key) const {
        const json::Value* value = args_.find(key);
        if (!value) return missing(key);
        if (!value->is_string()) return wrong_type(key, *value, "a string");
        return value->as_string();
    }

    std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const {
        const json::Value* value = args_.find(key);
        // Absent and explicit null both give nullopt; any other non-string value fails through
        // `text`.
        if (!value || value->is_null()) return std::nullopt;
        auto present = text(key);
        if (!present) return std::unexpected(present.error());
        return std::move(*present);
    }

    std::expected<bool, std::string> boolean(std::string_view key) const {
        const json::Value* value = args_.find(key);
        if (!value) return missing(key);
        if (!value->is_bool()) return wrong_type(key, *value, "a boolean");
        return value->as_bool();
    }

    std::expected<std::optional<bool>, std::string> optional_boolean(std::string_view key) const {
        const json::Value* value = args_.find(key);
        if (!value || value->is_null()) return std::nullopt;
        auto present = boolean(key);
        if (!present) return std::unexpected(present.error());
        return *present;
    }

    // The first element that is not a string fails the whole list with this key. An empty array
    // gives an empty list.
    std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const {
        const json::Value* value = args_.find(key);
        if (!value) return missing(key);
        if (!value->is_array()) return wrong_type(key, *value, "a sequence");
        std::vector<std::string> texts;
        for (const json::Value& element : value->as_array()) {
            if (!element.is_string()) return wrong_type(key, element, "a string");
            texts.push_back(element.as_string());
        }
        return texts;
    }

    std::expected<std::optional<std::vector<SubAnswer>>, std::string> sub_answers(
        std::string_view key) const {
        const json::Value* value = args_.find(key);
        if (!value || value->is_null()) return std::nullopt;
        auto list = read_sub_answer_list_from_value(*value);
        // The sub-answer reader's own message is wrapped with the key and command.
        if (!list) return std::unexpected(error(key, list.error().text()));
        return std::move(*list);
    }

  private:
    std::string error(std::string_view key, std::string_view message) const {
        // A missing "skipped" gives "invalid argument `skipped` of command `submit_answer`:
        // missing field `skipped`".
        return "invalid argument `" + std::string(key) + "` of command `" + std::string(command_) +
               "`: " + std::string(message);
    }
    std::unexpected<std::string> missing(std::string_view key) const {
        return std::unexpected(error(key, "missing field `" + std::string(key) + "`"));
    }
    std::unexpected<std::string> wrong_type(std::string_view key, const json::Value& found,
                                            std::string_view expected) const {
        return std::unexpected(error(key, json::invalid_type(found, expected)));
    }

    const json::Value& args_;
    std::string_view command_;
};

// The argument record as a parsed object, or the error the call is rejected with.
std::expected<json::Value, std::string> parse_args(std::string_view args_json, std::string_view command) {
    // A text that does not parse, or that parses to anything but an object, is rejected as
    // "invalid arguments of command `<name>`: " followed by the reason.
    auto args = json::parse_value(args_json);
    std::string problem;
    if (!args) {
        problem = args.error().text();
    } else if (!args->is_object()) {
        problem = json::invalid_type(*args, "a map");
    } else {
        return std::move(*args);
    }
    return std::unexpected("invalid arguments of command `" + std::string(command) + "`: " + problem);
}

// Reads one argument into `target`, or ends the read with its error.
#define VORN_READ(target, expression)                      \
    do {                                                   \
        auto read_ = (expression);                         \
        if (!read_) return std::unexpected(read_.error()); \
        (target) = std::move(*read_);                      \
    } while (false)

std::expected<SubmitAnswerArgs, std::string> read_submit_answer_args(std::string_view args_json) {
    auto args = parse_args(args_json, "submit_answer");
    if (!args) return std::unexpected(args.error());
    const ArgReader reader(*args, "submit_answer");
    SubmitAnswerArgs out;
    // Keys are read in this order, so the first failing one is the one reported.
    VORN_READ(out.questionId, reader.text("questionId"));
    VORN_READ(out.selectedValues, reader.text_list("selectedValues"));
    VORN_READ(out.otherText, reader.optional_text("otherText"));
    VORN_READ(out.skipped, reader.boolean("skipped"));
    VORN_READ(out.subAnswers, reader.sub_answers("subAnswers"));
    VORN_READ(out.encrypted, reader.optional_boolean("encrypted"));
    return out;
}

std::expected<DismissNotificationArgs, std::string> read_dismiss_notification_args(
    std::string_view args_json) {
    auto args = parse_args(args_json, "dismiss_notification");
    if (!args) return std::unexpected(args.error());
    const ArgReader reader(*args, "dismiss_notification");
    DismissNotificationArgs out;
    VORN_READ(out.notificationId, reader.text("notificationId"));
    VORN_READ(out.encrypted, reader.optional_boolean("encrypted"));
    return out;
}

#undef VORN_READ

// Builds the outgoing message from a fresh configuration, id and time, then publishes it.
template <class Build>
shell::CommandResult publish_new_message(bool encrypt, Build build) {
    // Each step ends the call with its own error text before any later step runs, so nothing is
    // published when the configuration, the id or the build fails.
    auto config = load_config();
    if (!config) return std::unexpected(config.error());
    auto id = new_message_id();
    if (!id) return std::unexpected(id.error());
    const std::string json = build(*config, std::move(*id), unix_millis_now());
    if (auto published = publish_to_topic(*config, json, encrypt); !published) {
        return std::unexpected(published.error());
    }
    // Success answers with the JSON text null.
    return std::string("null");
}

}  // namespace

shell::CommandResult submit_answer(std::string_view args_json) {
    auto args = read_submit_answer_args(args_json);
    if (!args) return std::unexpected(args.error());
    // The lambda captures `args` by reference. It runs inside `publish_new_message` before this
    // function returns, so moving fields out of `args` is fine, since nothing reads them
    // afterwards.
    return publish_new_message(args->encrypted.value_or(false),
                               [&](const VornConfig& config, std::string id, std::uint64_t now) {
                                   return write_answer_message(AnswerMessage{
                                       .type = "answer",
                                       .messageId = std::move(id),
                                       .questionId = std::move(args->questionId),
                                       .timestamp = now,
                                       .respondedFrom = config.deviceName,
                                       .selectedValues = std::move(args->selectedValues),
                                       .otherText = std::move(args->otherText),
                                       .skipped = args->skipped,
                                       .subAnswers = std::move(args->subAnswers),
                                   });
                               });
}

shell::CommandResult dismiss_notification(std::string_view args_json) {
    auto args = read_dismiss_notification_args(args_json);
    if (!args) return std::unexpected(args.error());
    return publish_new_message(args->encrypted.value_or(false),
                               [&](const VornConfig& config, std::string id, std::uint64_t now) {
                                   return write_dismiss_notification_message(DismissNotificationMessage{
                                       .type = "dismiss_notification",
                                       .messageId = std::move(id),
                                       .timestamp = now,
                                       .notificationId = std::move(args->notificationId),
                                       .dismissedFrom = config.deviceName,
                                   });
                               });
}

bool dispatch_command(shell::CommandCall& call) {
    // Only these two names are claimed. Any other name returns false with `call` not moved from,
    // so another handler can still take it.
    shell::CommandResult (*body)(std::string_view) = nullptr;
    if (call.name == "submit_answer") {
        body = submit_answer;
    } else if (call.name == "dismiss_notification") {
        body = dismiss_notification;
    } else {
        return false;
    }
    // Shared with the task, so that the call can still be answered if no thread can be started for it.
    auto task = std::make_shared<shell::CommandCall>(std::move(call));
    try {
        // The thread holds its own share of the call, so the call outlives this function until its
        // reply is sent.
        std::thread([body, task] { task->reply(body(task->args_json)); }).detach();
    } catch (const std::system_error& error) {
        // For example: "could not start command `submit_answer`: " followed by the system's
        // reason. True is still returned, because the call has been answered either way.
        task->reply(std::unexpected("could not start command `" + task->name + "`: " + error.what()));
    }
    return true;
}

std::expected<std::string, std::string> new_message_id() {
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::secure_random(bytes)) return std::unexpected(std::string("secure random source failed"));
    // The high nibble of byte 6 becomes 4; byte 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // The top two bits of byte 8 become 10; byte 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give hex groups of 8-4-4-4-12, which is 36 characters
        // and matches the reserve.
        if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
        id.push_back(hex[bytes[i] >> 4]);
        id.push_back(hex[bytes[i] & 0x0F]);
    }
    return id;
}

std::uint64_t unix_millis_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before the epoch gives 0 instead of a negative count wrapping to a huge unsigned
    // value.
    return millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
}

}  // namespace vorn
