// The embedded pages and the page server that answers every request of the application origin.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::shell {

struct PageResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type, Content-Security-Policy, …
    std::string body;
};

struct PageAssetSet;  // defined with the generated tables (PAGE_ASSETS and the script hashes)

// Answers one request: `url` is the full request address (for example
// "vorn://localhost/index.html?question=…"), `origin` the application origin ("vorn://localhost").
PageResponse serve_request(const PageAssetSet& assets, std::string_view policy, std::string_view url,
                           std::string_view origin);

}  // namespace vorn::shell
