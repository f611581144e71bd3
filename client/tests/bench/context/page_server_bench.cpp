// Serving one request of the embedded pages: look-up, brotli decoding, nonces and the policy header.
#include <benchmark/benchmark.h>

#include "shell/assets.hpp"

namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' https://ntfy.sh https://*";

// Fetches the asset table once, outside the timed loop, so each iteration measures only
// serve_request. Summing the body sizes gives the bytes-per-second figure, and DoNotOptimize keeps
// the unused response from being optimised away.
void serve(benchmark::State& state, const char* url) {
    const auto assets = vorn::shell::embedded_page_assets();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto response = vorn::shell::serve_request(assets, kPolicy, url, "vorn://localhost");
        bytes += response.body.size();
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// This request carries a query string, so this case also covers serving a page whose URL has
// parameters. The other three cases cover a second page and two scripts.
BENCHMARK_CAPTURE(serve, dialog_page, "vorn://localhost/index.html?question=%7B%7D&encrypted=false");
BENCHMARK_CAPTURE(serve, notifications_page, "vorn://localhost/notifications.html");
BENCHMARK_CAPTURE(serve, dialog_script, "vorn://localhost/dialog.js");
BENCHMARK_CAPTURE(serve, markdown_renderer, "vorn://localhost/marked.umd.min.js");

}  // namespace
