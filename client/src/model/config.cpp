/*
 * Finds the configuration file under the home folder, reads it whole, requires UTF-8, parses it
 * and requires a nonempty topic id, turning each failure into a text for the user. A small owning
 * wrapper closes the file descriptor on every return from the reader. The topic URL used for
 * subscribing and publishing is then built from the parsed record.
 */
#include "model/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/utf8.hpp"
#include "platform/home.hpp"
#include "platform/system_error.hpp"

namespace vorn {

namespace {

// Owns one descriptor and closes it when the wrapper leaves scope. Copying is deleted so no second
// owner can close it twice, and a negative value, such as a failed open returns, is never closed.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string join_path(std::string folder, std::string_view name) {
    // The separator is added only when it is missing, so folders "a" and "a" plus separator both
    // join with "b" into a, separator, b. An empty folder gives the separator followed by the
    // name.
    if (folder.empty() || folder.back() != platform::path_separator) folder += platform::path_separator;
    folder += name;
    return folder;
}

// The whole file as text; the error is the system's message with its code, or the UTF-8 complaint.
std::expected<std::string, std::string> read_text_file(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(platform::system_error_text(errno));
    std::string text;
    struct stat info {};
    // The size is only a reservation hint. If fstat fails or the file is empty, the loop simply
    // grows the string as it reads.
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0)
        text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        // A read cut short by a signal is retried; any other failure returns the system's text.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(platform::system_error_text(errno));
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // UTF-8 is checked once the whole file is in memory, so a sequence split across two reads is
    // judged as a whole.
    if (!validate_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace

std::expected<VornConfig, std::string> load_config() {
    const auto home = platform::home_folder();
    if (!home) return std::unexpected(std::string("Could not determine home directory"));
    const std::string path = join_path(join_path(*home, ".vorn"), "config.json");

    struct stat info {};
    // This check comes before reading so a missing file gets the hint to run 'vorn init'. Any stat
    // failure, not only absence, takes this branch.
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected("Config not found at " + path + ". Run 'vorn init' to create one.");
    }
    const auto text = read_text_file(path);
    if (!text) return std::unexpected("Failed to read config: " + text.error());

    auto config = parse_config(*text);
    if (!config) return std::unexpected("Failed to parse config: " + config.error().text());
    // Parsing on its own lets an empty topic id through. This check is the only one on content;
    // the other strings may be empty.
    if (config->topicId.empty()) return std::unexpected(std::string("Config is missing 'topicId'"));
    return std::move(*config);
}

std::string topic_url(const VornConfig& config) {
    std::string_view base = config.ntfyUrl;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string url(base);
    url += '/';
    url += config.topicId;
    return url;
}

}  // namespace vorn
