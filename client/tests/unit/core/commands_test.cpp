/*
 * Tests the argument checks of the submit_answer and dismiss_notification commands, the shell's
 * dispatch of them by name, and the format of new message ids. The fixture points HOME at a fresh
 * empty folder for each test, so any call that passes argument checking fails with the "Config not
 * found" message built from that folder. This proves validation happens before the configuration
 * is read.
 */
#include "core/commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "shell/headless/headless.hpp"

namespace vorn {
namespace {

// Every call here stops before publishing; HOME points at an empty folder, so a call that got as far as the
// configuration says so.
class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorn-core-commands-XXXXXX";
        // mkdtemp replaces the XXXXXX in the local buffer with a unique name and creates the
        // folder; home_ copies the resulting path.
        home_ = mkdtemp(pattern);
        // The last argument of setenv replaces any existing HOME for the rest of the test.
        setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // The expected message is built from this test's folder, for example
    // "<home_>/.vorn/config.json".
    std::string config_not_found() const {
        return "Config not found at " + home_ + "/.vorn/config.json. Run 'vorn init' to create one.";
    }

    std::string home_;
};

// Each case fixes the fields before the one it breaks. The errors show the fields checked in the
// order questionId, selectedValues, otherText, skipped, subAnswers, encrypted, each message naming
// the field and the command.
TEST_F(Commands, ArgumentErrorsNameKeyAndCommandBeforeTheConfigurationIsRead) {
    struct Case {
        std::string args;
        std::string error;
    };
    const std::string prefix = "invalid argument ";
    const std::vector<Case> cases = {
        {"{}", "`questionId` of command `submit_answer`: missing field `questionId`"},
        {R"({"questionId":5})",
         "`questionId` of command `submit_answer`: invalid type: integer `5`, expected a string"},
        {R"({"questionId":null,"selectedValues":[],"skipped":false})",
         "`questionId` of command `submit_answer`: invalid type: null, expected a string"},
        {R"({"questionId":"q","selectedValues":"x"})",
         "`selectedValues` of command `submit_answer`: invalid type: string \"x\", expected a sequence"},
        {R"({"questionId":"q","selectedValues":["a",1]})",
         "`selectedValues` of command `submit_answer`: invalid type: integer `1`, expected a string"},
        {R"({"questionId":"q","selectedValues":[],"otherText":false})",
         "`otherText` of command `submit_answer`: invalid type: boolean `false`, expected a string"},
        {R"({"questionId":"q","selectedValues":[]})",
         "`skipped` of command `submit_answer`: missing field `skipped`"},
        {R"({"questionId":"q","selectedValues":[],"skipped":"true"})",
         "`skipped` of command `submit_answer`: invalid type: string \"true\", expected a boolean"},
        {R"({"questionId":"q","selectedValues":[],"skipped":true,"subAnswers":5})",
         "`subAnswers` of command `submit_answer`: invalid type: integer `5`, expected a sequence"},
        {R"({"questionId":"q","selectedValues":[],"skipped":true,"subAnswers":[{"questionText":"t"}]})",
         "`subAnswers` of command `submit_answer`: missing field `questionIndex`"},
        {R"({"questionId":"q","selectedValues":[],"skipped":true,"encrypted":"yes"})",
         "`encrypted` of command `submit_answer`: invalid type: string \"yes\", expected a boolean"},
    };
    // Every expected error is the common prefix plus the field-specific text, so none of these
    // calls reaches the configuration.
    for (const Case& c : cases) EXPECT_EQ(submit_answer(c.args), std::unexpected(prefix + c.error)) << c.args;

    EXPECT_EQ(dismiss_notification("{}"),
              std::unexpected(prefix + "`notificationId` of command `dismiss_notification`: missing field "
                                       "`notificationId`"));
    EXPECT_EQ(dismiss_notification(R"({"notificationId":"n","encrypted":1})"),
              std::unexpected(prefix + "`encrypted` of command `dismiss_notification`: invalid type: integer "
                                       "`1`, expected a boolean"));
}

// Null values for otherText, subAnswers and encrypted are accepted, and the unknown key is
// ignored. Reaching the configuration error proves the arguments parsed.
TEST_F(Commands, NullOptionalsAreAcceptedAndTheConfigurationIsReadAnew) {
    EXPECT_EQ(submit_answer(R"({"questionId":"q","selectedValues":[],"otherText":null,"skipped":true,)"
                            R"("subAnswers":null,"encrypted":null,"unknownKey":[1,{}]})"),
              std::unexpected(config_not_found()));
    EXPECT_EQ(dismiss_notification(R"({"notificationId":"n"})"), std::unexpected(config_not_found()));
}

TEST_F(Commands, ShellCallsReachTheCommandsByExactName) {
    // The headless app routes named calls to dispatch_command with the link opener off.
    auto app = shell::headless::HeadlessApp::create(
        shell::Builder{.link_opener = false, .command_handler = dispatch_command, .setup = {}});
    EXPECT_EQ(app->call_command("dismiss_notification", R"({"notificationId":"n"})"),
              std::unexpected(config_not_found()));
    EXPECT_EQ(app->call_command("submit_answer", R"({"questionId":"q","selectedValues":[]})"),
              std::unexpected(std::string(
                  "invalid argument `skipped` of command `submit_answer`: missing field `skipped`")));
    // The command name is matched exactly, so a change in letter case is reported as an unknown
    // command.
    EXPECT_EQ(app->call_command("Submit_answer", "{}"),
              std::unexpected(std::string("unknown command `Submit_answer`")));
}

TEST(MessageId, RandomVersionFourUuidText) {
    // Lowercase hex with version digit 4 and variant digit 8, 9, a or b; two ids taken in a row
    // must also differ.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string first = *new_message_id();
    const std::string second = *new_message_id();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace vorn
