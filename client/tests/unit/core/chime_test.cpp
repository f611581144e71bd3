/*
 * Tests the embedded notification sound byte by byte, its decoding into samples, the decoder's
 * refusals of malformed or non-16-bit input, gain scaling with rounding and clamping, and
 * remote-session detection driven by an environment lookup function. The header offsets follow the
 * standard 44-byte RIFF/WAVE layout read as little-endian words.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/notification_sound.hpp"
#include "core/wav.hpp"
#include "platform/remote_session.hpp"

namespace vorn {
namespace {

// Assembles a little-endian 32-bit word starting at byte offset at, beginning from the highest
// byte. For example, bytes 10 00 00 00 give 16.
std::uint32_t u32_at(std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | NOTIFICATION_SOUND[at + static_cast<std::size_t>(i)];
    return v;
}

// The sizes fit together: 44144 bytes are 44 header bytes plus 44100 data bytes. The RIFF size
// 44136 is the total minus 8, and the byte rate is 44100 samples × 2 bytes = 88200.
TEST(NotificationSound, IsTheExactWavFile) {
    ASSERT_EQ(NOTIFICATION_SOUND.size(), 44144u);
    EXPECT_EQ(std::memcmp(NOTIFICATION_SOUND.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32_at(4), 44136u);
    EXPECT_EQ(std::memcmp(NOTIFICATION_SOUND.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32_at(16), 16u);
    EXPECT_EQ(u32_at(20), 1u | (1u << 16));  // PCM, mono
    EXPECT_EQ(u32_at(24), 44100u);
    EXPECT_EQ(u32_at(28), 88200u);
    EXPECT_EQ(u32_at(32), 2u | (16u << 16));  // block align 2, 16 bits
    EXPECT_EQ(std::memcmp(NOTIFICATION_SOUND.data() + 36, "data", 4), 0);
    EXPECT_EQ(u32_at(40), 44100u);
}

TEST(NotificationSound, DecodesToThreeTonesWithoutEnvelope) {
    auto sound = decode_wav(NOTIFICATION_SOUND);
    ASSERT_TRUE(sound) << sound.error();
    EXPECT_EQ(sound->sample_rate, 44100u);
    EXPECT_EQ(sound->channels, 1);
    const std::vector<std::int16_t>& s = sound->samples;
    // 44100 data bytes at 2 bytes per sample give 22050 samples.
    ASSERT_EQ(s.size(), 22050u);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 732);
    // Samples 7350 and 14700 are zero, which places the tone boundaries at every 22050 / 3 = 7350
    // samples.
    EXPECT_EQ(s[7350], 0);
    EXPECT_EQ(s[14700], 0);
    EXPECT_EQ(s.back(), -7912);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 9830);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), -9830);
    // The second tone starts at its own phase 0 at 659 Hz: round(9830.1 * sin(2*pi*659/44100)).
    EXPECT_EQ(s[7351], 922);
}

// Four inputs must fail: the first 11 bytes only, and format code 3 at byte 20 instead of 1. The
// other two are a data length raised past the file's end and a file cut off at 36 bytes, before
// the data chunk.
TEST(DecodeWav, RefusesWhatIsNotSixteenBitPcm) {
    std::vector<std::uint8_t> wav(NOTIFICATION_SOUND.begin(), NOTIFICATION_SOUND.end());
    EXPECT_FALSE(decode_wav(std::span(wav).first(11)));
    std::vector<std::uint8_t> float_format = wav;
    float_format[20] = 3;
    EXPECT_FALSE(decode_wav(float_format));
    std::vector<std::uint8_t> too_long = wav;
    // The data length 44100 is 0xAC44 in bytes 40–41. Setting both bytes to 0xFF claims 65535
    // bytes where only 44100 follow.
    too_long[40] = 0xFF;  // data chunk claims more than the file holds
    too_long[41] = 0xFF;
    EXPECT_FALSE(decode_wav(too_long));
    std::vector<std::uint8_t> no_data(wav.begin(), wav.begin() + 36);
    EXPECT_FALSE(decode_wav(no_data));
}

// With gain 0.4: 732 becomes 292.8 and rounds to 293, 1 becomes 0.4 and rounds to 0, and 32767
// becomes 13106.8 and rounds to 13107. With gain 2.0, ±20000 clamps to the 16-bit limits.
TEST(ApplyGain, ScalesRoundsAndClamps) {
    std::vector<std::int16_t> samples = {9830, -9830, 732, 1, -32768, 32767};
    apply_gain(samples, 0.4);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{3932, -3932, 293, 0, -13107, 13107}));
    std::vector<std::int16_t> loud = {20000, -20000};
    apply_gain(loud, 2.0);
    EXPECT_EQ(loud, (std::vector<std::int16_t>{32767, -32768}));
}

// A session counts as remote when XRDP_SESSION or SSH_CONNECTION is set to a non-empty value.
// SSH_CLIENT and DISPLAY alone do not count.
TEST(RemoteSession, XrdpOrSshSetAndNotEmpty) {
    struct Case {
        std::map<std::string, std::string> env;
        bool remote;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{{"XRDP_SESSION", ""}}, false},
        {{{"SSH_CONNECTION", ""}, {"XRDP_SESSION", ""}}, false},
        {{{"XRDP_SESSION", "1"}}, true},
        {{{"SSH_CONNECTION", "10.0.0.1 5000 10.0.0.2 22"}}, true},
        {{{"SSH_CONNECTION", ""}, {"XRDP_SESSION", "yes"}}, true},
        {{{"SSH_CLIENT", "10.0.0.1 5000 22"}, {"DISPLAY", ":10"}}, false},
    };
    for (const Case& c : cases) {
        const bool remote =
            platform::is_remote_session([&](std::string_view name) -> std::optional<std::string> {
                auto it = c.env.find(std::string(name));
                if (it == c.env.end()) return std::nullopt;
                return it->second;
            });
        // Printing the environment size helps tell the failing case apart.
        EXPECT_EQ(remote, c.remote) << c.env.size();
    }
}

}  // namespace
}  // namespace vorn
