// Window figures of the GTK shell on the embedded dialog page: time from a window build to its first paint
// (first and second window), total resident memory of the program and its WebKit processes with 1 and with
// 5 windows, and how many web processes serve them. Prints one line per figure.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/testing.hpp"

namespace {

using namespace std::chrono_literals;

// One process as read from /proc: its pid, the name from its status file and its resident memory
// in KiB, left at 0 when the status file has no VmRSS line.
struct Process {
    int pid;
    std::string name;
    long rss_kib;
};

// This process and every process below it, with their resident memory.
std::vector<Process> process_tree() {
    // Every pid with its parent is gathered in one pass first, so the tree walk below needs no
    // further reads of /proc.
    std::vector<std::pair<int, int>> parent_of;  // pid, ppid
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        // Non-numeric entries such as "self" give 0 from atoi and are skipped.
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name in parentheses may itself hold spaces or ')', so parsing starts after
        // the last ')', and close + 2 skips ") " to reach the state, then the parent pid.
        const auto close = line.rfind(')');
        std::istringstream rest(line.substr(close + 2));
        char state;
        int ppid;
        rest >> state >> ppid;
        parent_of.emplace_back(pid, ppid);
    }
    closedir(proc);
    std::vector<int> tree = {getpid()};
    // Breadth-first walk: tree grows while it is scanned, so an index is used rather than
    // iterators that push_back could invalidate, and each child found is in turn scanned for its
    // own children.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (auto [pid, ppid] : parent_of) {
            if (ppid == tree[i]) tree.push_back(pid);
        }
    }
    std::vector<Process> out;
    for (int pid : tree) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        Process p{pid, "", 0};
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Name:")) p.name = line.substr(6);
            // atol skips the padding after "VmRSS:" and stops at " kB".
            if (line.starts_with("VmRSS:")) p.rss_kib = std::atol(line.c_str() + 6);
        }
        out.push_back(p);
    }
    return out;
}

void report_memory(int windows) {
    long total = 0;
    int web_processes = 0;
    for (const auto& p : process_tree()) {
        total += p.rss_kib;
        // /proc shows at most 15 characters of a name: "WebKitWebProces".
        if (p.name.starts_with("WebKitWebProc")) ++web_processes;
        if (std::getenv("VORN_FIGURES_VERBOSE"))
            std::printf("  %d %s %ld KiB\n", p.pid, p.name.c_str(), p.rss_kib);
    }
    // Total is in KiB, so 204800 KiB prints as total_rss_mib=200.0.
    std::printf("windows=%d total_rss_mib=%.1f web_processes=%d\n", windows, total / 1024.0, web_processes);
}

vorn::shell::WindowSpec dialog(int n) {
    vorn::shell::WindowSpec params;
    params.label = "dialog-" + std::to_string(n);
    // The question in the query has n spliced into its message id, so each of the five windows
    // carries a different message under its own label.
    params.url = "index.html?question=%7B%22type%22%3A%22question%22%2C%22messageId%22%3A%22m" +
               std::to_string(n) +
               "%22%2C%22timestamp%22%3A1%2C%22repo%22%3Anull%2C%22context%22%3A%22%22%2C%22question%22%3A%"
               "22Go%3F%22%2C"
               "%22options%22%3A%5B%7B%22label%22%3A%22Yes%22%2C%22value%22%3A%22y%22%7D%5D%2C%"
               "22allowMultiple%22%3Afalse"
               "%2C%22allowOther%22%3Afalse%7D&encrypted=false";
    params.title = "VORN";
    params.width = 768;
    params.height = 768;
    return params;
}

void measure(vorn::shell::App& app) {
    for (int n = 1; n <= 5; ++n) {
        const auto start = std::chrono::steady_clock::now();
        // The first failed build ends the whole run, so later figures are not printed.
        if (auto built = app.build_window(dialog(n)); !built) {
            std::printf("build failed: %s\n", built.error().c_str());
            return;
        }
        // dialog(n) is built again only for its label; after 30s without a paint the time is still
        // printed, marked "(no paint)".
        const bool painted = vorn::shell::gtk::testing::wait_for_first_draw(app, dialog(n).label, 30s);
        const auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (n <= 2)
            std::printf("window=%d build_to_first_paint_ms=%.1f%s\n", n, ms, painted ? "" : " (no paint)");
        if (n == 1 || n == 5) {
            // The settling pause comes after ms is taken, so it is not part of the paint time.
            std::this_thread::sleep_for(2s);  // let the pages settle
            report_memory(n);
        }
    }
}

}  // namespace

int main() {
    auto context = vorn::shell::run_context_thread(vorn::shell::embedded_page_assets());
    if (!context) return 1;
    vorn::shell::Builder builder;
    // Measuring runs on a detached thread because the main thread must keep running the shell's
    // loop for windows to build and paint; stdout is flushed before exit so no figure is lost.
    builder.setup = [](vorn::shell::App& app) -> std::expected<void, std::string> {
        std::thread([&app] {
            measure(app);
            std::fflush(stdout);
            app.exit(0);
        }).detach();
        return {};
    };
    auto app = vorn::shell::gtk::build_app(std::move(builder), std::move(*context));
    if (!app) return 1;
    // Every run event is ignored; the measuring thread's exit ends the loop.
    vorn::shell::gtk::run_app(std::move(*app), [](vorn::shell::App&, vorn::shell::RunEvent&) {});
}
