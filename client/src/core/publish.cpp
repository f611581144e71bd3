/*
 * Builds one POST of the JSON to the topic URL, swaps in the sealed envelope when asked, then
 * waits only for the response head and turns its status into success or error text.
 */
#include "core/publish.hpp"

#include "core/http.hpp"
#include "model/crypto.hpp"

namespace vorn {

std::expected<void, std::string> publish_to_topic(const VornConfig& config, std::string_view json,
                                                  bool encrypt) {
    HttpRequest request{
        .method = "POST",
        .url = topic_url(config),
        .headers = {{"Content-Type", "application/json"}},
        .body = std::string(json),
    };
    if (encrypt) {
        // A reply to an encrypted message never goes out readable: without a key it does not go out.
        if (!config.encryptionKey) return std::unexpected(std::string(no_key_for_encrypted_reply));
        auto sealed = encrypt_message(json, *config.encryptionKey);
        if (!sealed) return std::unexpected(sealed.error());
        request.body = std::move(*sealed);
    }
    // Returning false from on_head ends the exchange once the status is known, and http_exchange
    // still gives back that head.
    HttpHandlers leave_body_unread;
    leave_body_unread.on_head = [](const HttpHead&) { return false; };
    auto head = http_exchange(request, leave_body_unread);
    // A transport failure passes the client's own error text through unchanged.
    if (!head) return std::unexpected(head.error());
    if (!is_success(head->status))
        return std::unexpected("ntfy publish failed: " + status_text(head->status));
    return {};
}

}  // namespace vorn
