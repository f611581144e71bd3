// Reading typical message texts into records: the strict table-driven reader against nlohmann::json and
// RapidJSON (parse into a document, then copy into the record), on the same texts in one run. Also the
// time to pass over an undeclared array nested 10^5 and 10^6 deep on a thread with a 256 KiB stack.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "model/messages.hpp"
#include "peers.hpp"

namespace {

// Concatenates `piece` `times` times; a count of zero gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Builds one option object whose text includes markdown. With `with_preview`, it also adds a
// preview holding escaped newlines and a fenced code block repeated twice, which makes batch
// questions much longer than single ones.
std::string option(int i, bool with_preview) {
    std::string text = R"({"label":"Option )" + std::to_string(i) +
                       R"( with **bold** text","value":"option-)" + std::to_string(i) +
                       R"(","description":"What choosing option )" + std::to_string(i) +
                       R"( means for the deployment, in one sentence or two.")";
    if (with_preview)
        text += R"(,"preview":"## Preview )" + std::to_string(i) + R"(\n\n```ts\n)" +
                repeat(R"(export const region = \"eu-central-1\"; // kept in sync with infra\n)", 2) +
                R"(```\n")";
    return text + "}";
}

// Joins `count` options into a JSON array, putting a comma before every option except the first.
std::string options(int count, bool with_preview) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + option(i, with_preview);
    return text + "]";
}

// Shared opening of both question texts, left open after the context member so each builder
// appends its own remaining keys and the closing brace.
const std::string kHead =
    R"({"type":"question","messageId":"7d0c1f7e-5b4e-4a39-9a57-0c4f1d2e3b4a","timestamp":1734000000000,)"
    R"("repo":{"name":"payments-api","branch":"feature/regions","remoteUrl":"git@example.com:team/payments-api.git"},)"
    R"("context":"The migration touches **three** services.\n\n- api\n- worker\n- scheduler\n\nRollback is manual.",)";

std::string single_question() {
    return kHead + R"("question":"Which region should the new cluster run in?","options":)" +
           options(4, false) + R"(,"allowMultiple":false,"allowOther":true,"timeout":300})";
}

// A batch question: the top-level question and options are empty, and five sub-questions each
// carry four options with previews, so most of the text sits in the nested array.
std::string batch_question() {
    std::string subs = "[";
    for (int i = 0; i < 5; ++i)
        subs += std::string(i ? "," : "") + R"({"question":"Step )" + std::to_string(i) +
                R"(: pick the configuration to apply","header":"Step )" + std::to_string(i) +
                R"(","options":)" + options(4, true) + R"(,"allowMultiple":false})";
    return kHead + R"("question":"","options":[],"allowMultiple":false,"allowOther":false,"questions":)" +
           subs + "]}";
}

// An answer whose top-level selectedValues is empty; its five sub-answers each hold two selected
// values, free text and a preview.
std::string answer_with_sub_answers() {
    std::string subs = "[";
    for (int i = 0; i < 5; ++i)
        subs += std::string(i ? "," : "") + R"({"questionIndex":)" + std::to_string(i) +
                R"(,"questionText":"Step )" + std::to_string(i) +
                R"(: pick the configuration to apply","selectedValues":["option-1","option-3"],)"
                R"("otherText":"Apply after the freeze ends.","responseType":"selection_with_context",)"
                R"("selectedPreview":"## Preview 1\n\nexport const region = \"eu-central-1\";"})";
    return R"({"type":"answer","messageId":"0b6f6f2a-8d51-4a4e-bf0e-5f3c7c1d9e21",)"
           R"("questionId":"7d0c1f7e-5b4e-4a39-9a57-0c4f1d2e3b4a","timestamp":1734000012345,)"
           R"("respondedFrom":"desk-linux","selectedValues":[],"skipped":false,"subAnswers":)" +
           subs + "]}";
}

// 64 KiB of values the record does not declare, nested a few levels, before the declared keys.
std::string question_with_undeclared_values() {
    std::string extra = R"({"trace":[)";
    // Appends spans until the text reaches at least 64 KiB. The last span can push it somewhat
    // past that size before the closing brackets are added.
    for (int i = 0; extra.size() < 64 * 1024; ++i)
        extra +=
            std::string(i ? "," : "") + R"({"span":)" + std::to_string(i) +
            R"(,"name":"step \"quoted\" \u00e9","ok":true,"cost":12.5e-3,"tags":[null,false,[1,2,[3,{"k":"v"}]]]})";
    extra += "]}";
    // `substr(1)` drops the question's opening brace, so the undeclared "meta" member becomes the
    // first key and the reader must skip all of it before any declared key.
    return R"({"meta":)" + extra + "," + single_question().substr(1);
}

const std::string kSingle = single_question();
const std::string kBatch = batch_question();
const std::string kAnswer = answer_with_sub_answers();
const std::string kUndeclared = question_with_undeclared_values();

// Times one reader on one text. A fresh record per iteration makes every read start from an empty
// record, and `text` is held by value so each registered benchmark owns its copy.
template <class Record, class Read>
void run(benchmark::State& state, std::string text, Read read) {
    for (auto _ : state) {
        Record record;
        // A failed read marks the benchmark as errored and stops it at once, so no timing is
        // reported for a reader that cannot handle the text.
        if (!read(text, record)) {
            state.SkipWithError("text did not read");
            return;
        }
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

// Adapts a parser that returns an optional-like record to the same bool(text, record) signature
// the peer readers use, moving the result into `out` only on success.
template <class Record, auto Parse>
bool vorn_read(std::string_view text, Record& out) {
    auto record = Parse(text);
    if (!record) return false;
    out = std::move(*record);
    return true;
}

// Passing over an undeclared array nested `depth` levels, timed on a thread whose stack is 256 KiB (a reader
// with one call per level would crash here).
void undeclared_depth(benchmark::State& state) {
    const auto depth = static_cast<std::size_t>(state.range(0));
    struct Job {
        std::string text;
        double seconds = 0;
        bool read = false;
    } job;
    // For a depth of 100000, this places 200000 bracket characters under "x" ahead of the usual
    // question keys, so the read must skip the whole nesting and still yield a record.
    job.text =
        R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "," + single_question().substr(1);
    for (auto _ : state) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // With a 256 KiB stack, a million levels leave well under one byte per level, so the
        // reader cannot be recursing once per level.
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        // Captureless, so the lambda converts to the plain function pointer pthread_create needs.
        // It writes its results into the shared Job, which the main thread reads only after
        // pthread_join.
        auto body = [](void* arg) -> void* {
            auto* j = static_cast<Job*>(arg);
            const auto start = std::chrono::steady_clock::now();
            j->read = vorn::parse_question_message(j->text).has_value();
            j->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return nullptr;
        };
        // Without the thread there is nothing to time, so the run aborts instead of reporting a
        // result.
        if (pthread_create(&thread, &attr, body, &job) != 0) std::abort();
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        if (!job.read) {
            state.SkipWithError("deep text did not read");
            return;
        }
        // Under UseManualTime, only the parse measured inside the thread is recorded; thread
        // creation and join are left out.
        state.SetIterationTime(job.seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job.text.size()));
}

// Checks each text against all three readers before registering anything. A mismatch ends the
// process with status 1 before any benchmark runs.
template <class Record>
void register_readers(const char* name, const std::string& text, bool (*vorn)(std::string_view, Record&),
                      bool (*rapidjson)(std::string_view, Record&),
                      bool (*nlohmann)(std::string_view, Record&)) {
    const std::pair<const char*, bool (*)(std::string_view, Record&)> readers[] = {
        {"vorn", vorn}, {"rapidjson", rapidjson}, {"nlohmann", nlohmann}};
    // The comparison is fair only if all three build the same record from the text.
    Record expected;
    for (const auto& [who, read] : readers) {
        Record record;
        // The first reader, vorn, only has to succeed and becomes the reference. Each later reader
        // must also succeed and build a record equal to it, which requires Record to support ==.
        if (!read(text, record) || (who != readers[0].first && !(record == expected))) {
            std::fprintf(stderr, "%s: %s does not read the same record\n", name, who);
            std::exit(1);
        }
        if (who == readers[0].first) expected = record;
    }
    // Registers one benchmark per reader under "name/reader", passing the text and the reader's
    // function pointer through to run.
    for (const auto& [who, read] : readers)
        benchmark::RegisterBenchmark((std::string(name) + "/" + who).c_str(), run<Record, decltype(read)>,
                                     text, read);
}

}  // namespace

// Benchmarks are registered by hand rather than through macros, so the equality checks run first.
// benchmark::Initialize comes after registration and before the run.
int main(int argc, char** argv) {
    register_readers<vorn::QuestionMessage>("single_question", kSingle,
                                            vorn_read<vorn::QuestionMessage, vorn::parse_question_message>,
                                            peers::rapidjson_question, peers::nlohmann_question);
    register_readers<vorn::QuestionMessage>("batch_question", kBatch,
                                            vorn_read<vorn::QuestionMessage, vorn::parse_question_message>,
                                            peers::rapidjson_question, peers::nlohmann_question);
    register_readers<vorn::AnswerMessage>("answer_sub_answers", kAnswer,
                                          vorn_read<vorn::AnswerMessage, vorn::parse_answer_message>,
                                          peers::rapidjson_answer, peers::nlohmann_answer);
    register_readers<vorn::QuestionMessage>("question_64k_undeclared", kUndeclared,
                                            vorn_read<vorn::QuestionMessage, vorn::parse_question_message>,
                                            peers::rapidjson_question, peers::nlohmann_question);
    // Arg values are nesting depths, read back through state.range(0).
    benchmark::RegisterBenchmark("undeclared_depth", undeclared_depth)
        ->Arg(100'000)
        ->Arg(1'000'000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
