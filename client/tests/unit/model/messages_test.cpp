/*
 * Checks the typed message records: each parse function reads a record from JSON text, either as
 * an object with named keys or as an array with one value per field in declaration order, checking
 * types and reporting the first fault with its line and column. Each write function emits members
 * in its own fixed order and leaves absent optionals out, and written text parses back to an equal
 * record. Lower-level readers work on a parsed Value or on a Cursor that they advance in place.
 * Two tests use run_on_small_stack to show deep undeclared values are passed over without deep
 * recursion.
 */
#include "model/messages.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "model/json/reader.hpp"
#include "model/json/writer.hpp"
#include "model/record_readers.hpp"
#include "small_stack.hpp"

namespace {

using namespace vorn;

// The error text of reading `text` as `Parse`'s record, or "read" when it reads.
template <auto Parse>
std::string outcome(std::string_view text) {
    auto record = Parse(text);
    return record ? "read" : record.error().text();
}
// Lets any parser be compared to one expected string per case.
constexpr auto question_outcome = outcome<&parse_question_message>;
constexpr auto notification_outcome = outcome<&parse_notification_message>;

// A question with every required key; `more` adds members before the closing brace.
std::string question_with(std::string_view more = "") {
    // With nothing added this is 131 bytes and the smallest object the question reader accepts.
    return std::string(R"({"type":"question","messageId":"m","timestamp":1,"context":"c","question":"q",)"
                       R"("options":[],"allowMultiple":false,"allowOther":true)") +
           std::string(more) + "}";
}

TEST(ParseQuestionMessage, ErrorsNameTheFaultAndItsPlace) {
    // The value after this prefix starts at column 41, and type and value errors are placed at the
    // value's last byte: "-5" ends at 42.
    const std::string ts = R"({"type":"q","messageId":"m","timestamp":)";  // 40 bytes
    // Missing fields are reported at the closing brace and duplicates just after the repeated key.
    // -9223372036854775808 fits i64 and is rejected by value, while one lower becomes a double and
    // is rejected by type. The array form needs all 11 elements: fewer gives a length error at the
    // closing bracket, a twelfth gives trailing characters. Unknown keys are read for syntax only.
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {R"({"type":"question"})", "missing field `messageId` at line 1 column 19"},
        {R"({"type":"question"  }  )", "missing field `messageId` at line 1 column 21"},
        {R"({"type":"a","type":1})", "duplicate field `type` at line 1 column 18"},
        {"{\"type\":\"a\",\"type\"  \n :1}", "duplicate field `type` at line 2 column 1"},
        {ts + "-5}", "invalid value: integer `-5`, expected u64 at line 1 column 42"},
        {ts + "-9223372036854775808}",
         "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 60"},
        {ts + "-9223372036854775809}",
         "invalid type: floating point `-9.223372036854776e18`, expected u64 at line 1 column 60"},
        {ts + "1.5}", "invalid type: floating point `1.5`, expected u64 at line 1 column 43"},
        {ts + "1e3}", "invalid type: floating point `1000.0`, expected u64 at line 1 column 43"},
        {ts + "-0}", "invalid type: floating point `-0.0`, expected u64 at line 1 column 42"},
        {ts + "18446744073709551616}",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 60"},
        {ts + "\"1\"}", "invalid type: string \"1\", expected u64 at line 1 column 43"},
        {ts + "1e400}", "number out of range at line 1 column 45"},
        {R"({"repo":"x"})", "invalid type: string \"x\", expected struct RepoContext at line 1 column 11"},
        {R"({"repo":{"name":"n"}})", "missing field `branch` at line 1 column 20"},
        {R"({"repo":[1]})", "invalid type: integer `1`, expected a string at line 1 column 10"},
        {R"({"options":null})", "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"options":[null]})", "invalid type: null, expected struct DialogOption at line 1 column 16"},
        {R"({"options":[{"label":"l","value":"v"},]})", "trailing comma at line 1 column 39"},
        {R"({"options":[{"label":"l","value":"v"} 1]})", "expected `,` or `]` at line 1 column 39"},
        {R"({"options":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
        {R"({"type":[1]})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"allowOther":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 19"},
        {R"({"allowOther":nul})", "expected ident at line 1 column 18"},
        {R"({"questions":[{"question":"q","options":[],"allowOther":1}]})",
         "invalid type: integer `1`, expected a boolean at line 1 column 57"},
        {R"({"repo":"a\u0001\u00e9\u0301"})",
         "invalid type: string \"a\\u{1}é\\u{301}\", expected struct RepoContext at line 1 column 29"},
        {R"({"type":"a\x"})", "invalid escape at line 1 column 12"},
        {R"({"type":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
        {"{\"type\":\"a\nb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {R"({"type" "q"})", "expected `:` at line 1 column 9"},
        {R"({"type":"q",})", "trailing comma at line 1 column 13"},
        {R"({"type":"q" "x"})", "expected `,` or `}` at line 1 column 13"},
        {R"({,})", "key must be a string at line 1 column 2"},
        {R"({"type":"q",)", "EOF while parsing a value at line 1 column 12"},
        {R"({"type")", "EOF while parsing an object at line 1 column 7"},
        {R"({"type":"q")", "EOF while parsing an object at line 1 column 11"},
        {R"("question")",
         "invalid type: string \"question\", expected struct QuestionMessage at line 1 column 10"},
        {"x", "expected value at line 1 column 1"},
        {"[\"question\"]",
         "invalid length 1, expected struct QuestionMessage with 11 elements at line 1 column 12"},
        {"[]", "invalid length 0, expected struct QuestionMessage with 11 elements at line 1 column 2"},
        {R"(["q","m",1,null,"c","q",[],false,true,null,null,12])", "trailing characters at line 1 column 49"},
        {R"(["q","m",1,null,"c","q",[],false,true,null,null x])", "expected `,` or `]` at line 1 column 49"},
        {R"(["q","m",1,null,"c","q",[],false,true,null,null,])", "trailing comma at line 1 column 49"},
        {R"(["q","m",1,null,"c","q",[],false,true,null,null)",
         "EOF while parsing a list at line 1 column 47"},
        {R"(["q","m",1,null,"c","q",[],false,true,null,null])", "read"},
        {R"(["q",null])", "invalid type: null, expected a string at line 1 column 9"},
        {question_with(), "read"},
        {question_with() + " \n\r\t ", "read"},
        {question_with() + " x", "trailing characters at line 1 column 133"},
        {question_with() + "{}", "trailing characters at line 1 column 132"},
        // Keys match byte for byte after their escapes are resolved.
        {R"({"typ\u0065":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
        {question_with(R"(,"Type":5,"TIMESTAMP":{"x":[1,{"y":null}]},"":"")"), "read"},
        // Values under undeclared keys are checked for syntax only: lone surrogates and huge numbers pass.
        {question_with(R"(,"x":["\udc00",1e999,{"k\ud800":[]}])"), "read"},
        {question_with(R"(,"x":[1,{"y":]}])"), "expected value at line 1 column 144"},
        {question_with(R"(,"x":"\q")"), "invalid escape at line 1 column 138"},
        {question_with(R"(,"x":01)"), "invalid number at line 1 column 137"},
        {question_with(R"(,"x":[1,])"), "trailing comma at line 1 column 139"},
    };
    // Each case is compared by its full text, position included.
    for (const auto& [text, expected] : cases) EXPECT_EQ(question_outcome(text), expected) << text;
}

TEST(ParseMessages, EachEntryReadsItsOwnRecordWhateverTheType) {
    // The wrong type for "type" is reported like any other field.
    EXPECT_EQ(notification_outcome(R"({"type":5})"),
              "invalid type: integer `5`, expected a string at line 1 column 9");
    EXPECT_EQ(notification_outcome(R"({"type":"notification","messageId":"n","timestamp":0,"title":"t"})"),
              "missing field `body` at line 1 column 65");

    // Each reader reads its own record whatever "type" says: a dismissal tagged "notification"
    // still reads.
    auto dismissal = parse_dismiss_notification_message(
        R"({"type":"notification","messageId":"d","timestamp":18446744073709551615,"notificationId":"n",)"
        R"("dismissedFrom":"pc"})");
    ASSERT_TRUE(dismissal) << dismissal.error().text();
    EXPECT_EQ(*dismissal,
              (DismissNotificationMessage{"notification", "d", 18446744073709551615u, "n", "pc"}));

    // Array form, with null standing for the absent optional context.
    auto notification = parse_notification_message("[\"notification\",\"n\",7,\"T\",\"B\",null]");
    ASSERT_TRUE(notification);
    EXPECT_EQ(*notification, (NotificationMessage{"notification", "n", 7, "T", "B", std::nullopt}));

    // An element of selectedValues is checked for type like a top-level field.
    EXPECT_EQ(outcome<&parse_answer_message>(R"({"type":"answer","selectedValues":[1]})"),
              "invalid type: integer `1`, expected a string at line 1 column 36");
}

TEST(WriteQuestionMessage, NormalisesOrderAbsenceAndEscapes) {
    // Keys in another order, nulls for optionals, an undeclared key, escapes rewritten.
    auto question = parse_question_message(
        R"({"questions":[{"options":[{"value":"v","label":"L","preview":"p"}],"question":"s","x":1},)"
        R"({"question":"t","header":"","options":[],"allowOther":false,"allowMultiple":null}],)"
        R"("timeout":null,"allowOther":false,"allowMultiple":true,"options":[{"label":"a","value":"b",)"
        R"("description":null}],"question":"\"\\\n\u0001\/\u007f\u00e9","context":"","repo":null,)"
        R"("timestamp":0,"messageId":"m","type":"question","extra":{"deep":[[]]}})");
    ASSERT_TRUE(question) << question.error().text();
    EXPECT_EQ(write_question_message(*question),
              R"({"type":"question","messageId":"m","timestamp":0,"repo":null,"context":"",)"
              R"("question":"\"\\\n\u0001/)"
              "\x7f\xC3\xA9"
              R"(","options":[{"label":"a","value":"b"}],"allowMultiple":true,"allowOther":false,)"
              R"("questions":[{"question":"s","options":[{"label":"L","value":"v","preview":"p"}]},)"
              R"({"question":"t","header":"","options":[],"allowOther":false}]})");

    // Filling every optional shows where each one lands once present.
    QuestionMessage full = *question;
    full.repo = RepoContext{"r", "main", std::nullopt};
    // A zero timeout and an empty questions list are still written, since present and absent are
    // kept apart.
    full.timeout = 0;
    full.questions = std::vector<SubQuestion>{};
    full.options[0].description = "d";
    const std::string written = write_question_message(full);
    EXPECT_EQ(
        written,
        R"({"type":"question","messageId":"m","timestamp":0,"repo":{"name":"r","branch":"main"},"context":"",)"
        R"("question":"\"\\\n\u0001/)"
        "\x7f\xC3\xA9"
        R"(","options":[{"label":"a","value":"b","description":"d"}],"allowMultiple":true,)"
        R"("allowOther":false,"timeout":0,"questions":[]})");
    // Reading the written text back must give an equal record.
    auto again = parse_question_message(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, full);
}

TEST(WriteAnswerMessage, LeavesOutAbsentOptionalsAndRoundTrips) {
    // Absent optionals, here otherText and subAnswers, are left out entirely.
    AnswerMessage skipped{"answer", "a", "q", 1, "laptop", {}, std::nullopt, true, std::nullopt};
    EXPECT_EQ(write_answer_message(skipped),
              R"({"type":"answer","messageId":"a","questionId":"q","timestamp":1,"respondedFrom":"laptop",)"
              R"("selectedValues":[],"skipped":true})");

    // An empty otherText is kept, as is the largest u64 timestamp.
    AnswerMessage batch{"answer",   "a", "q",   18446744073709551615u,   "",
                        {"x", "y"}, "",  false, std::vector<SubAnswer>{}};
    // In a sub-answer, absent otherText, skipped and selectedPreview are likewise omitted.
    batch.subAnswers->push_back(SubAnswer{0, "Which?", {}, std::nullopt, std::nullopt, "none", std::nullopt});
    batch.subAnswers->push_back(
        SubAnswer{1, "Why?", {"v"}, "because", false, "selection_with_context", "# p"});
    const std::string written = write_answer_message(batch);
    EXPECT_EQ(written,
              R"({"type":"answer","messageId":"a","questionId":"q","timestamp":18446744073709551615,)"
              R"("respondedFrom":"","selectedValues":["x","y"],"otherText":"","skipped":false,"subAnswers":[)"
              R"({"questionIndex":0,"questionText":"Which?","selectedValues":[],"responseType":"none"},)"
              R"({"questionIndex":1,"questionText":"Why?","selectedValues":["v"],"otherText":"because",)"
              R"("skipped":false,"responseType":"selection_with_context","selectedPreview":"# p"}]})");
    // The full batch must read back equal, sub-answers included.
    auto again = parse_answer_message(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, batch);
}

TEST(WriteDismissNotificationMessage, WritesAllFiveMembersInOrder) {
    // The dismissal record has no optionals, so all five members are always written, in
    // declaration order.
    EXPECT_EQ(write_dismiss_notification_message({"dismiss_notification", "d", 5, "n", "pc \"1\""}),
              R"({"type":"dismiss_notification","messageId":"d","timestamp":5,"notificationId":"n",)"
              R"("dismissedFrom":"pc \"1\""})");
}

TEST(BuildNotificationValue, OrdersMembersByKeyAndOmitsAbsentContext) {
    // Unlike the write functions, this builds a Value whose members print in key order.
    json::Value value = build_notification_value({"notification", "n", 42, "T", "B", std::nullopt});
    EXPECT_EQ(value.as_object().size(), 5u);
    // A caller may add members; "_wasEncrypted" sorts before the lower-case keys.
    value.as_object().emplace("_wasEncrypted", json::Value(true));
    EXPECT_EQ(
        json::write_value(value),
        R"({"_wasEncrypted":true,"body":"B","messageId":"n","timestamp":42,"title":"T","type":"notification"})");
    // An empty context is kept, distinct from an absent one.
    EXPECT_EQ(
        json::write_value(build_notification_value({"notification", "n", 42, "T", "B", ""})),
        R"({"body":"B","context":"","messageId":"n","timestamp":42,"title":"T","type":"notification"})");
}

TEST(ReadSubAnswerFromValue, ReadsObjectsAndSevenValueArraysWithoutPositions) {
    // Reading from a Value gives errors with no line or column, since no text is at hand. The
    // array form must have exactly 7 values: 6 is reported as too short, 8 as too many.
    const std::pair<std::string, std::string> cases[] = {
        {R"([{"questionIndex":2,"questionText":"t","selectedValues":["a"],"responseType":"r","skipped":null,"x":1}])",
         "read"},
        {R"([[0,"t",[],null,true,"r","p"]])", "read"},
        {R"([{"questionIndex":-1,"questionText":"t","selectedValues":[],"responseType":"r"}])",
         "invalid value: integer `-1`, expected u64"},
        // Members are judged in ascending key order: questionIndex before questionText.
        {R"([{"questionText":5,"questionIndex":1.5}])", "invalid type: floating point `1.5`, expected u64"},
        // Missing keys are named in declaration order.
        {R"([{"responseType":"r","selectedValues":[]}])", "missing field `questionIndex`"},
        {R"([{"questionIndex":0,"questionText":"t","selectedValues":[null],"responseType":"r"}])",
         "invalid type: null, expected a string"},
        {R"([[0,"t",[],null,null,"r"]])", "invalid length 6, expected struct SubAnswer with 7 elements"},
        {R"([[0,"t",[],null,null,"r",null,8]])", "invalid length 8, expected fewer elements in array"},
        {R"([[0,5,[],null,null,"r",null,8]])", "invalid type: integer `5`, expected a string"},
        {R"([{"questionIndex":0,"questionText":"t","selectedValues":[],"responseType":"r"},"x"])",
         "invalid type: string \"x\", expected struct SubAnswer"},
        {R"({"questionIndex":0})", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
    };
    for (const auto& [text, expected] : cases) {
        auto value = json::parse_value(text);
        ASSERT_TRUE(value) << text;
        auto list = read_sub_answer_list_from_value(*value);
        EXPECT_EQ(list ? "read" : list.error().text(), expected) << text;
        if (list) {
            EXPECT_FALSE(list->empty());
        }
    }
    // The array form reads in field order, null giving an absent optional.
    auto from_array = read_sub_answer_from_value(*json::parse_value(R"([3,"t",["v"],"o",false,"r",null])"));
    ASSERT_TRUE(from_array);
    EXPECT_EQ(*from_array, (SubAnswer{3, "t", {"v"}, "o", false, "r", std::nullopt}));
    // A one-element array fails at the first field, questionIndex, before its length is judged.
    EXPECT_EQ(read_sub_answer_from_array(json::Array{json::Value("x")}).error().text(),
              "invalid type: string \"x\", expected u64");
    // The same eight-element text fails on length when read directly from the array.
    const auto eight = json::parse_value(R"([0,"t",[],null,null,"r",null,8])")->as_array();
    EXPECT_EQ(read_sub_answer_from_array(eight).error().text(),
              "invalid length 8, expected fewer elements in array");
}

TEST(ParseQuestionMessage, PassesOverAMillionDeepUndeclaredArrayOnASmallStack) {
    constexpr std::size_t depth = 1'000'000;
    // One million opening brackets followed by as many closing ones.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    std::string good;
    std::string bad;
    run_on_small_stack([&] {
        good = question_outcome(question_with(",\"x\":" + deep));
        // The cut keeps every opening bracket but only 10 closing ones, so the question's closing
        // brace arrives where `,` or `]` is expected: 130 + 5 + 1000010 bytes precede it, placing
        // it at column 1000146.
        bad = question_outcome(question_with(",\"x\":" + deep.substr(0, depth + 10)));
    });
    EXPECT_EQ(good, "read");
    EXPECT_EQ(bad, "expected `,` or `]` at line 1 column 1000146");
}

}  // namespace

namespace {

TEST(RecordReaders, NamedEntriesReadInPlaceAndKnowTheirRecords) {
    using vorn::json::detail::Cursor;
    // Each record can name itself for error messages.
    EXPECT_EQ(vorn::describe_sub_question(), "struct SubQuestion");
    EXPECT_EQ(vorn::describe_config(), "struct VornConfig");
    // Key lookups give the field's declaration index and match case-sensitively, so "Type" finds
    // nothing.
    EXPECT_EQ(vorn::match_question_message_key("timeout"), 9u);
    EXPECT_EQ(vorn::match_question_message_key("Type"), std::nullopt);
    EXPECT_EQ(vorn::match_sub_answer_key("selectedPreview"), 6u);

    // Each reader leaves the place just after what it read.
    Cursor list(R"( [{"label":"a","value":"b"},["c","d",null,"p"]] , rest)");
    std::vector<vorn::DialogOption> options;
    ASSERT_TRUE(vorn::read_dialog_option_list(list, options));
    EXPECT_EQ(options, (std::vector<vorn::DialogOption>{{"a", "b", {}, {}}, {"c", "d", {}, "p"}}));
    // The reader stops right after the closing bracket and leaves the following white space
    // unread.
    EXPECT_EQ(std::string_view(list.p, list.end), " , rest");

    // null reads as an absent repo context, and the cursor stops on the next byte.
    Cursor repo("null]");
    std::optional<vorn::RepoContext> context;
    ASSERT_TRUE(vorn::read_optional_repo_context(repo, context));
    EXPECT_FALSE(context.has_value());
    EXPECT_EQ(*repo.p, ']');

    Cursor answers(R"([{"questionIndex":0,"questionText":"t","selectedValues":[]}])");
    std::vector<vorn::SubAnswer> sub_answers;
    // A failing reader returns false and leaves its error in the cursor, placed at the closing
    // brace.
    EXPECT_FALSE(vorn::read_sub_answer_list(answers, sub_answers));
    EXPECT_EQ(answers.error().text(), "missing field `responseType` at line 1 column 59");
}

}  // namespace
