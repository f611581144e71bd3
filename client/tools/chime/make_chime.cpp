// Writes the notification chime as a C++ source file holding the complete WAV file as a constant byte
// array: three tones (523, 659 and 784 Hz) of 7350 samples each, 16-bit mono at 44.1 kHz, amplitude
// 0.3 of full scale, no envelope.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// At 44100 samples per second, 7350 samples last one sixth of a second, so the three tones
// together make half a second and 44100 data bytes.
constexpr std::uint32_t sample_rate = 44100;
constexpr std::uint32_t samples_per_tone = 7350;
constexpr double amplitude = 9830.1;  // 0.3 * 32767
constexpr double tones[] = {523.0, 659.0, 784.0};

// Writes little-endian, low byte first, as the WAV header and the samples require; put_u32 does
// the same over four bytes.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Copies exactly four characters and never the terminating null of the literal.
void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

std::vector<std::uint8_t> make_wav() {
    // 3 tones × 7350 samples × 2 bytes = 44100; the RIFF size below adds the 36 header bytes that
    // follow that field, giving 44136, and the whole file is 44144 bytes.
    const std::uint32_t data_bytes = samples_per_tone * 3 * 2;
    std::vector<std::uint8_t> wav;
    put_tag(wav, "RIFF");
    put_u32(wav, 36 + data_bytes);
    put_tag(wav, "WAVE");
    put_tag(wav, "fmt ");
    put_u32(wav, 16);
    put_u16(wav, 1);  // integer PCM
    put_u16(wav, 1);  // mono
    put_u32(wav, sample_rate);
    put_u32(wav, sample_rate * 2);  // byte rate
    put_u16(wav, 2);                // block align
    put_u16(wav, 16);               // bits per sample
    put_tag(wav, "data");
    put_u32(wav, data_bytes);
    for (const double frequency : tones) {
        for (std::uint32_t n = 0; n < samples_per_tone; ++n) {
            // n restarts at 0 for every tone, so each tone begins at phase zero.
            const double phase = 2.0 * std::numbers::pi * frequency * n / sample_rate;
            const auto sample = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
            // Casting the signed sample to uint16 keeps its two's-complement bits, so -1 is
            // written as 0xFF 0xFF.
            put_u16(wav, static_cast<std::uint16_t>(sample));
        }
    }
    return wav;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_chime OUTPUT.cpp\n";
        return 2;
    }
    const std::vector<std::uint8_t> wav = make_wav();
    std::string text =
        "// Generated at build time by client/tools/chime/make_chime.cpp.\n"
        "#include \"core/notification_sound.hpp\"\n\n"
        "namespace vorn {\n\n"
        "constinit const std::array<std::uint8_t, " +
        std::to_string(wav.size()) + "> NOTIFICATION_SOUND = {\n";
    for (std::size_t i = 0; i < wav.size(); ++i) {
        text += std::to_string(wav[i]);
        // Writes 24 values per output line; the comma after the last byte is allowed in a C++
        // initializer list.
        text += (i + 1) % 24 == 0 ? ",\n" : ",";
    }
    text += "\n};\n\n}  // namespace vorn\n";
    // Binary mode keeps the newlines as written.
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    // Closing flushes first, so a failed write shows up in the stream state checked next.
    out.close();
    if (!out) {
        std::cerr << "make_chime: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
