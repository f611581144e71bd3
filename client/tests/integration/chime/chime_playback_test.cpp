// The chime played for real into a PulseAudio null sink, recorded from its monitor and measured.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/chime.hpp"
#include "stderr_capture.hpp"

extern char** environ;

namespace vorn::testing {
namespace {

constexpr double stored_peak = 9830.0 / 32768.0;

std::string run_and_read(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// A private sound server with one null sink, for the life of the test.
class ChimePlayback : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorn-chime-XXXXXX";
        dir_ = mkdtemp(pattern);
        for (const char* sub : {"/pulse", "/xdg", "/home"}) std::filesystem::create_directories(dir_ + sub);
        setenv("PULSE_RUNTIME_PATH", (dir_ + "/pulse").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/xdg").c_str(), 1);
        setenv("HOME", (dir_ + "/home").c_str(), 1);
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_SINK");
        unsetenv("XRDP_SESSION");
        unsetenv("SSH_CONNECTION");
    }

    void TearDown() override {
        if (daemon_started_) stop_daemon();
        std::filesystem::remove_all(dir_);
    }

    // Ends the daemon and waits for it: one still shutting down writes into its runtime folder again, so
    // the folder would outlive the test.
    void stop_daemon() const {
        pid_t daemon = 0;
        std::ifstream(dir_ + "/pulse/pid") >> daemon;
        std::system("pulseaudio --kill 2>/dev/null");
        if (daemon <= 0) return;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (kill(daemon, 0) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(daemon, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // `sinks` loads the outputs, in the order the server lists them; the first is the server's default.
    void start_daemon(const std::string& sinks = "--load=\"module-null-sink sink_name=test_sink\"") {
        const int rc = std::system(("pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n " +
                                    sinks + " --load=module-native-protocol-unix 2>/dev/null")
                                       .c_str());
        ASSERT_EQ(rc, 0) << "the PulseAudio daemon did not start";
        daemon_started_ = true;
    }

    // Plays one chime on this thread while parec records the sink's monitor; the recording's peak as a
    // fraction of full scale, measured by sox.
    std::optional<double> recorded_peak() {
        const std::string raw = dir_ + "/recording.raw";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const char* argv[] = {"parec",          "-d",           "test_sink.monitor", "--raw",
                              "--format=s16le", "--rate=44100", "--channels=1",      nullptr};
        pid_t recorder = 0;
        const int spawned =
            posix_spawnp(&recorder, "parec", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return std::nullopt;
        // The sound starts only once the recorder is connected to the monitor, however long that takes.
        const bool connected = recording_is(true);
        if (connected) {
            play_notification_sound();
            std::this_thread::sleep_for(500ms);  // the monitor delivers the tail
        }
        kill(recorder, SIGTERM);
        waitpid(recorder, nullptr, 0);
        // The daemon has let go of this recorder before the next one is waited for.
        if (!connected || !recording_is(false)) return std::nullopt;

        const std::string stat =
            run_and_read("sox -t raw -r 44100 -e signed -b 16 -c 1 " + raw + " -n stat 2>&1");
        const std::size_t at = stat.find("Maximum amplitude:");
        if (at == std::string::npos) return std::nullopt;
        return std::stod(stat.substr(at + 18));
    }

    // True once the daemon has (or no longer has) a recording stream, a source output, within ten seconds.
    static bool recording_is(bool present) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            if (run_and_read("pactl list short source-outputs 2>/dev/null").empty() != present) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::string dir_;
    bool daemon_started_ = false;
};

TEST_F(ChimePlayback, PlaysAtFourTenthsOfTheStoredAmplitudeAndAQuarterWhenRemote) {
    start_daemon();
    StderrCapture capture(dir_ + "/stderr.txt");
    const std::optional<double> local = recorded_peak();
    ASSERT_TRUE(local);
    RecordProperty("local_peak", std::to_string(*local));
    EXPECT_NEAR(*local, 0.4 * stored_peak, 0.004);

    setenv("SSH_CONNECTION", "10.0.0.1 50000 10.0.0.2 22", 1);
    const std::optional<double> remote = recorded_peak();
    ASSERT_TRUE(remote);
    RecordProperty("remote_peak", std::to_string(*remote));
    EXPECT_NEAR(*remote, 0.25 * stored_peak, 0.004);
    EXPECT_EQ(capture.text(), "");
}

// A default output that exists but cannot be opened: the chime goes to the first output in the server's list
// that opens, and when none does, the one line.
TEST_F(ChimePlayback, FallsBackToTheFirstListedOutputThatOpens) {
    // The server's default, listed first, takes only compressed audio, so no sample stream opens on it. Two
    // outputs that open follow; the recording is made on the first of them.
    start_daemon(
        "--load=\"module-null-sink sink_name=compressed_only formats=ac3-iec61937\" "
        "--load=\"module-null-sink sink_name=test_sink\" --load=\"module-null-sink sink_name=last_sink\"");
    ASSERT_EQ(run_and_read("pactl get-default-sink"), "compressed_only\n");
    struct Case {
        const char* default_output;
        const char* pulse_sink;  // the client's own default, which overrides the server's
    };
    const Case cases[] = {
        {"the server's default refuses the stream", nullptr},
        {"the client's default names no sink", "no_such_sink"},
    };
    {
        StderrCapture capture(dir_ + "/stderr.txt");
        for (const auto& c : cases) {
            if (c.pulse_sink) setenv("PULSE_SINK", c.pulse_sink, 1);
            const std::optional<double> peak = recorded_peak();
            ASSERT_TRUE(peak) << c.default_output;
            EXPECT_NEAR(*peak, 0.4 * stored_peak, 0.004) << c.default_output;
        }
        EXPECT_EQ(capture.text(), "");
    }

    for (const std::string sink : {"test_sink", "last_sink"}) {
        const std::string index =
            run_and_read("pactl list short modules | awk -F'\\t' '$3 == \"sink_name=" + sink +
                         "\" { printf \"%s\", $1 }'");
        ASSERT_FALSE(index.empty()) << sink;
        ASSERT_EQ(std::system(("pactl unload-module " + index).c_str()), 0) << sink;
    }
    StderrCapture capture(dir_ + "/stderr-none-opens.txt");
    play_notification_sound();
    EXPECT_EQ(capture.text(), "Failed to open audio output\n");
}

TEST_F(ChimePlayback, WithoutASoundServerPrintsOneLine) {
    setenv("PULSE_SERVER", ("unix:" + dir_ + "/no-such-server").c_str(), 1);
    StderrCapture capture(dir_ + "/stderr.txt");
    play_notification_sound();
    EXPECT_EQ(capture.text(), "Failed to open audio output\n");

    // Started on threads of their own: the caller goes on at once, and each chime fails on its own.
    start_chime();
    start_chime();
    EXPECT_TRUE(capture.wait_for_line("Failed to open audio output", 3));
}

}  // namespace
}  // namespace vorn::testing
