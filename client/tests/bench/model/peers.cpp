#include "peers.hpp"

#include <rapidjson/document.h>
#include <nlohmann/json.hpp>

namespace peers {

namespace {

// ---- nlohmann::json ----

using njson = nlohmann::json;

bool text(const njson& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get_ref<const std::string&>();
    return true;
}

bool optional_text(const njson& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get_ref<const std::string&>();
    return true;
}

bool unsigned_number(const njson& object, const char* key, std::uint64_t& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return false;
    out = it->get<std::uint64_t>();
    return true;
}

bool boolean(const njson& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

bool optional_boolean(const njson& object, const char* key, std::optional<bool>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

bool texts(const njson& object, const char* key, std::vector<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return false;
    for (const auto& item : *it) {
        if (!item.is_string()) return false;
        out.push_back(item.get_ref<const std::string&>());
    }
    return true;
}

bool options(const njson& object, const char* key, std::vector<vorn::DialogOption>& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return false;
    for (const auto& item : *it) {
        if (!item.is_object()) return false;
        auto& option = out.emplace_back();
        if (!text(item, "label", option.label) || !text(item, "value", option.value) ||
            !optional_text(item, "description", option.description) ||
            !optional_text(item, "preview", option.preview))
            return false;
    }
    return true;
}

// ---- RapidJSON ----

using rvalue = rapidjson::Value;

bool text(const rvalue& object, const char* key, std::string& out) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString()) return false;
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

bool optional_text(const rvalue& object, const char* key, std::optional<std::string>& out) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || it->value.IsNull()) return true;
    if (!it->value.IsString()) return false;
    out.emplace(it->value.GetString(), it->value.GetStringLength());
    return true;
}

bool unsigned_number(const rvalue& object, const char* key, std::uint64_t& out) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsUint64()) return false;
    out = it->value.GetUint64();
    return true;
}

bool boolean(const rvalue& object, const char* key, bool& out) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsBool()) return false;
    out = it->value.GetBool();
    return true;
}

bool optional_boolean(const rvalue& object, const char* key, std::optional<bool>& out) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || it->value.IsNull()) return true;
    if (!it->value.IsBool()) return false;
    out = it->value.GetBool();
    return true;
}

bool texts(const rvalue& object, const char* key, std::vector<std::string>& out) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsArray()) return false;
    for (const auto& item : it->value.GetArray()) {
        if (!item.IsString()) return false;
        out.emplace_back(item.GetString(), item.GetStringLength());
    }
    return true;
}

bool options(const rvalue& object, const char* key, std::vector<vorn::DialogOption>& out) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsArray()) return false;
    for (const auto& item : it->value.GetArray()) {
        if (!item.IsObject()) return false;
        auto& option = out.emplace_back();
        if (!text(item, "label", option.label) || !text(item, "value", option.value) ||
            !optional_text(item, "description", option.description) ||
            !optional_text(item, "preview", option.preview))
            return false;
    }
    return true;
}

// ---- The records, written once for both document types ----

template <class Doc>
bool is_object(const Doc& doc) {
    if constexpr (std::is_same_v<Doc, njson>)
        return doc.is_object();
    else
        return doc.IsObject();
}

template <class Doc, class Visit>
bool each_in(const Doc& object, const char* key, bool required, Visit&& visit) {
    if constexpr (std::is_same_v<Doc, njson>) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return !required;
        if (!it->is_array()) return false;
        for (const auto& item : *it)
            if (!is_object(item) || !visit(item)) return false;
    } else {
        auto it = object.FindMember(key);
        if (it == object.MemberEnd() || it->value.IsNull()) return !required;
        if (!it->value.IsArray()) return false;
        for (const auto& item : it->value.GetArray())
            if (!item.IsObject() || !visit(item)) return false;
    }
    return true;
}

template <class Doc>
bool repo_from(const Doc& doc, vorn::QuestionMessage& out) {
    const Doc* repo = nullptr;
    if constexpr (std::is_same_v<Doc, njson>) {
        auto it = doc.find("repo");
        if (it != doc.end()) repo = &*it;
    } else {
        auto it = doc.FindMember("repo");
        if (it != doc.MemberEnd()) repo = &it->value;
    }
    if (repo == nullptr) return true;
    if constexpr (std::is_same_v<Doc, njson>) {
        if (repo->is_null()) return true;
    } else {
        if (repo->IsNull()) return true;
    }
    if (!is_object(*repo)) return false;
    auto& context = out.repo.emplace();
    return text(*repo, "name", context.name) && text(*repo, "branch", context.branch) &&
           optional_text(*repo, "remoteUrl", context.remoteUrl);
}

template <class Doc>
bool question_from(const Doc& doc, vorn::QuestionMessage& out) {
    if (!is_object(doc) || !repo_from(doc, out)) return false;
    if (!text(doc, "type", out.type) || !text(doc, "messageId", out.messageId) ||
        !unsigned_number(doc, "timestamp", out.timestamp) || !text(doc, "context", out.context) ||
        !text(doc, "question", out.question) || !options(doc, "options", out.options) ||
        !boolean(doc, "allowMultiple", out.allowMultiple) || !boolean(doc, "allowOther", out.allowOther))
        return false;
    bool has_questions = false;
    const bool ok = each_in(doc, "questions", false, [&](const auto& item) {
        if (!has_questions) out.questions.emplace();
        has_questions = true;
        auto& sub = out.questions->emplace_back();
        return text(item, "question", sub.question) && optional_text(item, "header", sub.header) &&
               options(item, "options", sub.options) &&
               optional_boolean(item, "allowMultiple", sub.allowMultiple) &&
               optional_boolean(item, "allowOther", sub.allowOther);
    });
    return ok;
}

template <class Doc>
bool answer_from(const Doc& doc, vorn::AnswerMessage& out) {
    if (!is_object(doc)) return false;
    if (!text(doc, "type", out.type) || !text(doc, "messageId", out.messageId) ||
        !text(doc, "questionId", out.questionId) || !unsigned_number(doc, "timestamp", out.timestamp) ||
        !text(doc, "respondedFrom", out.respondedFrom) || !texts(doc, "selectedValues", out.selectedValues) ||
        !optional_text(doc, "otherText", out.otherText) || !boolean(doc, "skipped", out.skipped))
        return false;
    bool has_answers = false;
    return each_in(doc, "subAnswers", false, [&](const auto& item) {
        if (!has_answers) out.subAnswers.emplace();
        has_answers = true;
        auto& sub = out.subAnswers->emplace_back();
        return unsigned_number(item, "questionIndex", sub.questionIndex) &&
               text(item, "questionText", sub.questionText) &&
               texts(item, "selectedValues", sub.selectedValues) &&
               optional_text(item, "otherText", sub.otherText) &&
               optional_boolean(item, "skipped", sub.skipped) &&
               text(item, "responseType", sub.responseType) &&
               optional_text(item, "selectedPreview", sub.selectedPreview);
    });
}

njson nlohmann_parse(std::string_view text) {
    return njson::parse(text, nullptr, false);
}

}  // namespace

bool nlohmann_question(std::string_view text, vorn::QuestionMessage& out) {
    return question_from(nlohmann_parse(text), out);
}

bool nlohmann_answer(std::string_view text, vorn::AnswerMessage& out) {
    return answer_from(nlohmann_parse(text), out);
}

bool rapidjson_question(std::string_view text, vorn::QuestionMessage& out) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    return !doc.HasParseError() && question_from<rvalue>(doc, out);
}

bool rapidjson_answer(std::string_view text, vorn::AnswerMessage& out) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    return !doc.HasParseError() && answer_from<rvalue>(doc, out);
}

}  // namespace peers
