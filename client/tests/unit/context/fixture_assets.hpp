// A small page asset set made in a test: the given files brotli-compressed, with the given global hashes.
#pragma once

#include <brotli/encode.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "shell/assets.hpp"

namespace vorn::shell {

inline std::string brotli(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// Files given as (key, content); a content of "<corrupt>" is stored as a stream that does not decode.
using Files = std::vector<std::pair<std::string, std::string>>;

class Fixture {
  public:
    explicit Fixture(Files files, std::vector<ScriptHash> global = {}) : global_(std::move(global)) {
        std::sort(files.begin(), files.end());
        for (auto& [key, content] : files) {
            keys_.push_back(key);
            packed_.push_back(content == "<corrupt>" ? std::string("\x1b\xff\xff\xff garbage", 13)
                                                     : brotli(content));
            sizes_.push_back(content.size());
        }
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            assets_.push_back(
                PageAsset{keys_[i],
                          {reinterpret_cast<const std::uint8_t*>(packed_[i].data()), packed_[i].size()},
                          sizes_[i]});
        }
    }
    PageAssetSet set() const { return PageAssetSet{assets_, global_, {}}; }

  private:
    std::vector<std::string> keys_;
    std::vector<std::string> packed_;
    std::vector<std::size_t> sizes_;
    std::vector<PageAsset> assets_;
    std::vector<ScriptHash> global_;
};

}  // namespace vorn::shell
