/*
 * Reads question and answer records out of nlohmann::json and RapidJSON documents with one shared
 * set of extraction templates. Two adapter structs give both libraries the same static type tests
 * and accessors, and each template receives one of them as L. question_from and answer_from walk a
 * parsed document through member, optional_member, list and their wrappers, returning false at the
 * first missing required key or wrong kind. The four exported functions parse the text with their
 * library, then call the matching extraction, so a record may already be partly filled when false
 * comes back.
 */
#include "peers.hpp"

#include <rapidjson/document.h>
#include <nlohmann/json.hpp>

namespace peers {

namespace {

// What the extraction needs from a library's document, so that it is written once for both.
struct Nlohmann {
    using Node = nlohmann::json;
    static const Node* member(const Node& object, const char* key) {
        auto it = object.find(key);
        // The returned pointer points into the parsed json, so it is valid only while that
        // document lives.
        return it == object.end() ? nullptr : &*it;
    }
    static bool is_null(const Node& v) { return v.is_null(); }
    static bool is_object(const Node& v) { return v.is_object(); }
    static bool is_array(const Node& v) { return v.is_array(); }
    static bool is_string(const Node& v) { return v.is_string(); }
    static bool is_bool(const Node& v) { return v.is_boolean(); }
    // Only non-negative integers pass this test, so a negative or fractional timestamp or index
    // makes the read fail.
    static bool is_u64(const Node& v) { return v.is_number_unsigned(); }
    static const std::string& text(const Node& v) { return v.get_ref<const std::string&>(); }
    static std::uint64_t u64(const Node& v) { return v.get<std::uint64_t>(); }
    static bool flag(const Node& v) { return v.get<bool>(); }
    // A nlohmann array can be iterated directly. RapidJSON needs GetArray, which is why elements
    // returns different types in the two adapters.
    static const Node& elements(const Node& v) { return v; }
};

struct RapidJson {
    using Node = rapidjson::Value;
    static const Node* member(const Node& object, const char* key) {
        auto it = object.FindMember(key);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }
    static bool is_null(const Node& v) { return v.IsNull(); }
    static bool is_object(const Node& v) { return v.IsObject(); }
    static bool is_array(const Node& v) { return v.IsArray(); }
    static bool is_string(const Node& v) { return v.IsString(); }
    static bool is_bool(const Node& v) { return v.IsBool(); }
    static bool is_u64(const Node& v) { return v.IsUint64(); }
    // Builds the string from pointer and length, so a string value containing a NUL keeps its full
    // length.
    static std::string text(const Node& v) { return {v.GetString(), v.GetStringLength()}; }
    static std::uint64_t u64(const Node& v) { return v.GetUint64(); }
    static bool flag(const Node& v) { return v.GetBool(); }
    static auto elements(const Node& v) { return v.GetArray(); }
};

// A member of one kind: `read` copies it when `is_kind` holds. Required members must be there; optional ones
// may be missing or null.
template <class L, class T, class IsKind, class Read>
bool member(const typename L::Node& object, const char* key, T& out, IsKind is_kind, Read read) {
    // Missing, or present with the wrong kind: either way a required member fails and `out` is
    // left unchanged.
    const auto* v = L::member(object, key);
    if (v == nullptr || !is_kind(*v)) return false;
    out = read(*v);
    return true;
}

template <class L, class T, class IsKind, class Read>
bool optional_member(const typename L::Node& object, const char* key, std::optional<T>& out, IsKind is_kind,
                     Read read) {
    const auto* v = L::member(object, key);
    // A missing or null optional member counts as success and leaves `out` as it was, empty for a
    // fresh record.
    if (v == nullptr || L::is_null(*v)) return true;
    if (!is_kind(*v)) return false;
    out = read(*v);
    return true;
}

template <class L, class Out>
bool text(const typename L::Node& o, const char* key, Out& out) {
    // The output type decides the rule: a plain std::string field is required, while any other
    // type, such as an optional string, is read as optional.
    if constexpr (std::is_same_v<Out, std::string>)
        return member<L>(o, key, out, L::is_string, [](const auto& v) { return std::string(L::text(v)); });
    else
        return optional_member<L>(o, key, out, L::is_string,
                                  [](const auto& v) { return std::string(L::text(v)); });
}

template <class L, class Out>
bool flag(const typename L::Node& o, const char* key, Out& out) {
    // Same choice as text: a plain bool field is required, and any other output type goes through
    // optional_member.
    if constexpr (std::is_same_v<Out, bool>)
        return member<L>(o, key, out, L::is_bool, L::flag);
    else
        return optional_member<L>(o, key, out, L::is_bool, L::flag);
}

template <class L>
bool u64(const typename L::Node& o, const char* key, std::uint64_t& out) {
    return member<L>(o, key, out, L::is_u64, L::u64);
}

// A list member: `element` reads each element. A missing or null optional list stays absent.
template <class L, class Element>
bool list(const typename L::Node& o, const char* key, bool required, Element element) {
    const auto* v = L::member(o, key);
    // A missing or null list fails only when required. Otherwise it succeeds without touching the
    // output.
    if (v == nullptr || L::is_null(*v)) return !required;
    if (!L::is_array(*v)) return false;
    // Stops at the first element that fails; elements before it stay appended to the output.
    for (const auto& item : L::elements(*v))
        if (!element(item)) return false;
    return true;
}

template <class L>
bool texts(const typename L::Node& o, const char* key, std::vector<std::string>& out) {
    // Passing true makes every string list required, so a missing or null selectedValues fails the
    // read.
    return list<L>(o, key, true, [&](const auto& item) {
        if (!L::is_string(item)) return false;
        out.emplace_back(L::text(item));
        return true;
    });
}

template <class L>
bool options(const typename L::Node& o, const char* key, std::vector<vorn::DialogOption>& out) {
    return list<L>(o, key, true, [&](const auto& item) {
        if (!L::is_object(item)) return false;
        // The option is appended before its fields are read, so a failing option leaves a partly
        // filled entry at the end.
        auto& option = out.emplace_back();
        return text<L>(item, "label", option.label) && text<L>(item, "value", option.value) &&
               text<L>(item, "description", option.description) && text<L>(item, "preview", option.preview);
    });
}

template <class L>
bool question_from(const typename L::Node& doc, vorn::QuestionMessage& out) {
    if (!L::is_object(doc)) return false;
    // repo may be missing or null; if present, it must be an object with the expected fields.
    if (const auto* repo = L::member(doc, "repo"); repo != nullptr && !L::is_null(*repo)) {
        if (!L::is_object(*repo)) return false;
        auto& context = out.repo.emplace();
        if (!text<L>(*repo, "name", context.name) || !text<L>(*repo, "branch", context.branch) ||
            !text<L>(*repo, "remoteUrl", context.remoteUrl))
            return false;
    }
    if (!text<L>(doc, "type", out.type) || !text<L>(doc, "messageId", out.messageId) ||
        !u64<L>(doc, "timestamp", out.timestamp) || !text<L>(doc, "context", out.context) ||
        !text<L>(doc, "question", out.question) || !options<L>(doc, "options", out.options) ||
        !flag<L>(doc, "allowMultiple", out.allowMultiple) || !flag<L>(doc, "allowOther", out.allowOther) ||
        !optional_member<L>(doc, "timeout", out.timeout, L::is_u64, L::u64))
        return false;
    // questions is created only when its first element arrives, so an empty array leaves it
    // absent, just as a missing or null member does.
    return list<L>(doc, "questions", false, [&](const auto& item) {
        if (!L::is_object(item)) return false;
        if (!out.questions) out.questions.emplace();
        auto& sub = out.questions->emplace_back();
        return text<L>(item, "question", sub.question) && text<L>(item, "header", sub.header) &&
               options<L>(item, "options", sub.options) &&
               flag<L>(item, "allowMultiple", sub.allowMultiple) &&
               flag<L>(item, "allowOther", sub.allowOther);
    });
}

template <class L>
bool answer_from(const typename L::Node& doc, vorn::AnswerMessage& out) {
    if (!L::is_object(doc)) return false;
    if (!text<L>(doc, "type", out.type) || !text<L>(doc, "messageId", out.messageId) ||
        !text<L>(doc, "questionId", out.questionId) || !u64<L>(doc, "timestamp", out.timestamp) ||
        !text<L>(doc, "respondedFrom", out.respondedFrom) ||
        !texts<L>(doc, "selectedValues", out.selectedValues) || !text<L>(doc, "otherText", out.otherText) ||
        !flag<L>(doc, "skipped", out.skipped))
        return false;
    // As with questions, an empty subAnswers array leaves the optional absent.
    return list<L>(doc, "subAnswers", false, [&](const auto& item) {
        if (!L::is_object(item)) return false;
        if (!out.subAnswers) out.subAnswers.emplace();
        auto& sub = out.subAnswers->emplace_back();
        return u64<L>(item, "questionIndex", sub.questionIndex) &&
               text<L>(item, "questionText", sub.questionText) &&
               texts<L>(item, "selectedValues", sub.selectedValues) &&
               text<L>(item, "otherText", sub.otherText) && flag<L>(item, "skipped", sub.skipped) &&
               text<L>(item, "responseType", sub.responseType) &&
               text<L>(item, "selectedPreview", sub.selectedPreview);
    });
}

nlohmann::json nlohmann_parse(std::string_view text) {
    // With no callback and exceptions off, a syntax error returns a discarded value instead of
    // throwing. is_object is false for that value, so extraction fails cleanly.
    return nlohmann::json::parse(text, nullptr, false);
}

template <class Record, bool (*Extract)(const rapidjson::Value&, Record&)>
bool rapidjson_read(std::string_view text, Record& out) {
    rapidjson::Document doc;
    // Parsing with an explicit length means the view need not be NUL-terminated. Strings are
    // copied out before `doc` is destroyed.
    doc.Parse(text.data(), text.size());
    return !doc.HasParseError() && Extract(doc, out);
}

}  // namespace

bool nlohmann_question(std::string_view text, vorn::QuestionMessage& out) {
    return question_from<Nlohmann>(nlohmann_parse(text), out);
}

bool nlohmann_answer(std::string_view text, vorn::AnswerMessage& out) {
    return answer_from<Nlohmann>(nlohmann_parse(text), out);
}

bool rapidjson_question(std::string_view text, vorn::QuestionMessage& out) {
    // question_from<RapidJson> takes a rapidjson::Value, which the Document passed in derives
    // from.
    return rapidjson_read<vorn::QuestionMessage, question_from<RapidJson>>(text, out);
}

bool rapidjson_answer(std::string_view text, vorn::AnswerMessage& out) {
    return rapidjson_read<vorn::AnswerMessage, answer_from<RapidJson>>(text, out);
}

}  // namespace peers
