#include <string>

#include "fuzz_check.hpp"
#include "model/crypto.hpp"
#include "model/utf8.hpp"

namespace {

vorn::VornConfig keyed_config() {
    vorn::VornConfig config;
    config.topicId = "t";
    config.encryptionKey = std::string(64, 'a');
    return config;
}

}  // namespace

// Any incoming text is either passed through unchanged, opened, or dropped; and a text sealed with the
// configured key is opened back to itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vorn::VornConfig config = keyed_config();
    const std::string_view text = as_text(data, size);
    if (auto unwrapped = vorn::unwrap_message(text, config); unwrapped && !unwrapped->was_encrypted)
        FUZZ_CHECK(unwrapped->text == text);

    auto sealed = vorn::encrypt_message(text, *config.encryptionKey);
    FUZZ_CHECK(sealed.has_value());
    auto opened = vorn::unwrap_message(*sealed, config);
    // Opening also requires the plaintext to be UTF-8: exactly such texts come back.
    FUZZ_CHECK(opened.has_value() == vorn::validate_utf8(text).has_value());
    if (opened) {
        FUZZ_CHECK(opened->was_encrypted);
        FUZZ_CHECK(opened->text == text);
    }
    return 0;
}
