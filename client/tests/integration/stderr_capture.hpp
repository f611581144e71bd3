// Standard error of the whole process captured to a file, read while the code under test still runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorn::testing {

using namespace std::chrono_literals;

// Standard error of the whole process goes to a file while this lives.
class StderrCapture {
  public:
    // Pending stderr text is flushed to the old target first. The original descriptor is kept in
    // `saved_`, and descriptor 2 is then pointed at the file. The extra descriptor is closed
    // because descriptor 2 now holds the file open. O_APPEND keeps writes from several threads at
    // the file's end.
    explicit StderrCapture(std::string path) : path_(std::move(path)) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_APPEND, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    // Flushing before `dup2` sends any buffered text into the file and not to the restored stream.
    ~StderrCapture() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    // The file is reread by path on every call, so each read sees everything written up to that
    // moment, even while the code under test keeps writing.
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text());
        // `getline` strips the line feed. A final piece without one still counts as a line.
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        // Counts only whole-line equality, not substrings.
        for (const std::string& l : lines()) n += l == line;
        return n;
    }
    std::size_t count_if(const std::function<bool(const std::string&)>& match) const {
        std::size_t n = 0;
        for (const std::string& l : lines()) n += match(l);
        return n;
    }
    // Waits until at least `times` lines satisfy `match`.
    bool wait_for(const std::function<bool(const std::string&)>& match, std::size_t times = 1,
                  std::chrono::milliseconds timeout = 30s) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Polls every 10 ms. A last check after the deadline counts a match that arrives just in
        // time, and a zero timeout still checks once.
        while (std::chrono::steady_clock::now() < deadline) {
            if (count_if(match) >= times) return true;
            std::this_thread::sleep_for(10ms);
        }
        return count_if(match) >= times;
    }
    bool wait_for_line(const std::string& line, std::size_t times = 1,
                       std::chrono::milliseconds timeout = 30s) const {
        return wait_for([&](const std::string& l) { return l == line; }, times, timeout);
    }

  private:
    std::string path_;
    int saved_ = -1;
};

}  // namespace vorn::testing
