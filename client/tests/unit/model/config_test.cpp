/*
 * Tests loading of HOME/.vorn/config.json. The fixture points HOME at a fresh temporary folder and
 * writes the file raw; each test checks the loaded record, or the exact error text for each
 * failing step: not found, read, parse, empty topic. It also checks that the home folder falls
 * back to the password database, and how topic_url joins server and topic.
 */
#include "model/config.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/home.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::VornConfig;

// A complete valid record, used as the first loaded case and as the content of the linked file.
constexpr std::string_view valid_json =
    R"({"topicId":"t-1","ntfyUrl":"https://ntfy.example/","deviceName":"desk","soundEnabled":true,"encryptionKey":null})";

// A throwaway HOME for each test; the previous value comes back afterwards.
class ConfigFile : public testing::Test {
  protected:
    // HOME is saved before it is replaced, so TearDown can restore it. mkdtemp fills in XXXXXX in
    // place and returns null on failure, which stops the test before HOME changes.
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        char pattern[] = "/tmp/vorn-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
    }
    // HOME is unset again when there was none, so no test leaves it set for the next.
    void TearDown() override {
        if (saved_home_) {
            setenv("HOME", saved_home_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        fs::remove_all(home_);
    }

    fs::path folder() const { return fs::path(home_) / ".vorn"; }
    fs::path file() const { return folder() / "config.json"; }

    // Written in binary so bytes such as the lone 0xE9 or a byte-order mark reach the file
    // unchanged. create_directories does nothing when the folder already exists.
    void write(std::string_view text) const {
        fs::create_directories(folder());
        std::ofstream(file(), std::ios::binary) << text;
    }

    std::string home_;
    std::optional<std::string> saved_home_;
};

TEST_F(ConfigFile, LoadsTheRecordAsWritten) {
    // Accepted: undeclared keys, a topic of one space, trailing white space, and an array of the
    // five fields in order. encryptionKey is kept as given, unchecked.
    const std::pair<std::string_view, VornConfig> cases[] = {
        {valid_json, {"t-1", "https://ntfy.example/", "desk", true, std::nullopt}},
        // no key, any key text, a blank topic, undeclared keys, white space after the value
        {R"({"topicId":" ","ntfyUrl":"","deviceName":"","soundEnabled":false,"x":{"y":[1]}})"
         "\n\r\n\t ",
         {" ", "", "", false, std::nullopt}},
        {R"({"encryptionKey":"not hex","topicId":"t","ntfyUrl":"u","deviceName":"d","soundEnabled":false})",
         {"t", "u", "d", false, "not hex"}},
        {R"(["t","u","d",true,null])", {"t", "u", "d", true, std::nullopt}},
    };
    for (const auto& [text, expected] : cases) {
        write(text);
        const auto config = vorn::load_config();
        ASSERT_TRUE(config.has_value()) << text << "\n" << config.error();
        EXPECT_EQ(*config, expected) << text;
    }
}

TEST_F(ConfigFile, FollowsALinkToTheFile) {
    const fs::path elsewhere = fs::path(home_) / "real.json";
    std::ofstream(elsewhere) << valid_json;
    fs::create_directories(folder());
    fs::create_symlink(elsewhere, file());
    ASSERT_TRUE(vorn::load_config().has_value());

    // Once the target is gone, the dangling link reads as not found, not as a read failure.
    fs::remove(elsewhere);
    EXPECT_EQ(vorn::load_config().error(),
              "Config not found at " + file().string() + ". Run 'vorn init' to create one.");
}

TEST_F(ConfigFile, ReportsEachStepsFailure) {
    const std::string not_found =
        "Config not found at " + home_ + "/.vorn/config.json. Run 'vorn init' to create one.";
    EXPECT_EQ(vorn::load_config().error(), not_found);  // no .vorn folder at all
    fs::create_directories(folder());
    // A folder without the file gives the same text as no folder at all.
    EXPECT_EQ(vorn::load_config().error(), not_found);

    // A directory in the file's place gets past the not-found check and fails on reading, with the
    // OS message and its error number.
    fs::create_directories(file());
    EXPECT_EQ(vorn::load_config().error(), "Failed to read config: Is a directory (os error 21)");
    fs::remove(file());

    // A leading byte-order mark is not skipped, so parsing fails at column 1. A missing field is
    // reported at the end of the object. A four-element array is refused though five load. The
    // empty-topic check runs only after a successful parse.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{\"topicId\":\"caf\xE9\"}", "Failed to read config: stream did not contain valid UTF-8"},
        {"", "Failed to parse config: EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "Failed to parse config: expected value at line 1 column 1"},
        {"{\n  \"ntfyUrl\": \"u\",\n  \"deviceName\": \"d\",\n  \"soundEnabled\": true\n}",
         "Failed to parse config: missing field `topicId` at line 5 column 1"},
        {R"({"topicId":"a","topicId":"b","ntfyUrl":"u","deviceName":"d","soundEnabled":true})",
         "Failed to parse config: duplicate field `topicId` at line 1 column 24"},
        {R"({"topicId":"t","ntfyUrl":"u","deviceName":"d","soundEnabled":"true"})",
         "Failed to parse config: invalid type: string \"true\", expected a boolean at line 1 column 67"},
        {R"(["t","u","d",true])",
         "Failed to parse config: invalid length 4, expected struct VornConfig with 5 elements at line 1 "
         "column 18"},
        {R"({"topicId":"","ntfyUrl":"u","deviceName":"d","soundEnabled":true})",
         "Config is missing 'topicId'"},
    };
    for (const auto& [text, error] : cases) {
        write(text);
        const auto config = vorn::load_config();
        ASSERT_FALSE(config.has_value()) << text;
        EXPECT_EQ(config.error(), error) << text;
    }
}

TEST_F(ConfigFile, HomeFallsBackToThePasswordDatabase) {
    // The test needs a password entry for the current user to compare against.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // Both an empty HOME and an unset HOME fall back to the entry's home folder.
    for (bool unset : {false, true}) {
        if (unset) {
            unsetenv("HOME");
        } else {
            setenv("HOME", "", 1);
        }
        EXPECT_EQ(vorn::platform::home_folder(), std::string(entry->pw_dir));
    }
}

// Every trailing slash of the server is dropped before "/" and the topic, which is kept as is:
// "a/b/" keeps its slash, and an empty server or one made only of slashes gives "/t".
TEST(TopicUrl, DropsEveryTrailingSlashOfTheServerOnly) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"https://ntfy.example", "t", "https://ntfy.example/t"},
        {"https://ntfy.example///", "t", "https://ntfy.example/t"},
        {"http://127.0.0.1:8080/base/", "a/b/", "http://127.0.0.1:8080/base/a/b/"},
        {"", "t", "/t"},
        {"///", " ", "/ "},
    };
    for (const auto& [server, topic, url] : cases) {
        // Positional fields: topic, server, device name, sound, key.
        EXPECT_EQ(vorn::topic_url(VornConfig{topic, server, "d", false, std::nullopt}), url) << server;
    }
}

}  // namespace
