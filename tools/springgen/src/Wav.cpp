/*
 * Turns a stereo response into the bytes of a RIFF/WAVE file in memory, then writes those bytes to
 * disk. Both encoders append the header and then interleaved left/right samples through the same
 * little-endian helpers, so the order of calls is the file layout. Chunk sizes are computed from
 * the frame count up front and never patched afterwards. writeUnit chains render, the 24-bit
 * encoder and writeFile.
 */
#include "springgen/Wav.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quillon::springgen {

namespace {

// Reads exactly four characters, so a shorter chunk id needs its trailing space, as in "fmt ".
void put (std::vector<std::uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<std::uint8_t> (tag[i]));
}

void putLE (std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<std::uint8_t> ((v >> (8 * i)) & 0xffu));
}

// Full scale is asymmetric: 1.0 scales to 8388608, one above the 24-bit maximum, and is clamped to
// 8388607, while -1.0 fits exactly as -8388608.
std::int32_t toPcm24 (float sample)
{
    const double scaled = std::round (static_cast<double> (sample) * 8388608.0);
    if (scaled >= 8388607.0)
        return 8388607;
    if (scaled <= -8388608.0)
        return -8388608;
    return static_cast<std::int32_t> (scaled);
}

} // namespace

std::vector<std::uint8_t> encodeWav24 (const StereoResponse& response)
{
    // The left channel sets the frame count, so right must hold at least as many samples.
    const auto frames = static_cast<std::uint32_t> (response.left.size());
    const std::uint32_t dataBytes = frames * kBytesPerFrame;
    const auto rate = static_cast<std::uint32_t> (std::lround (response.rate));

    std::vector<std::uint8_t> out;
    out.reserve (kWavHeaderBytes + dataBytes);
    put (out, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence the 8. kWavHeaderBytes must equal
    // everything written before the samples, 52 + kJunkBytes here.
    putLE (out, dataBytes + kWavHeaderBytes - 8, 4);
    put (out, "WAVE");
    put (out, "JUNK");
    putLE (out, kJunkBytes, 4);
    out.insert (out.end(), kJunkBytes, 0);
    put (out, "fmt ");
    putLE (out, 16, 4);
    putLE (out, 1, 2);                       // PCM
    putLE (out, 2, 2);                       // channels
    putLE (out, rate, 4);
    putLE (out, rate * kBytesPerFrame, 4);   // byte rate
    putLE (out, kBytesPerFrame, 2);          // block align
    putLE (out, 24, 2);
    put (out, "data");
    putLE (out, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The unsigned cast keeps the two's complement bits, so the low three bytes of -1 go out
        // as ff ff ff.
        putLE (out, static_cast<std::uint32_t> (toPcm24 (response.left[i])), 3);
        putLE (out, static_cast<std::uint32_t> (toPcm24 (response.right[i])), 3);
    }
    return out;
}

std::vector<std::uint8_t> encodeWavFloat (const StereoResponse& response)
{
    constexpr std::uint32_t bytesPerFrame = 8;
    const auto frames = static_cast<std::uint32_t> (response.left.size());
    const std::uint32_t dataBytes = frames * bytesPerFrame;
    const auto rate = static_cast<std::uint32_t> (std::lround (response.rate));

    std::vector<std::uint8_t> out;
    out.reserve (44 + dataBytes);
    put (out, "RIFF");
    // 36 is the 44-byte header less the first 8 bytes.
    putLE (out, dataBytes + 36, 4);
    put (out, "WAVE");
    put (out, "fmt ");
    putLE (out, 16, 4);
    putLE (out, 3, 2);                       // IEEE float
    putLE (out, 2, 2);                       // channels
    putLE (out, rate, 4);
    putLE (out, rate * bytesPerFrame, 4);    // byte rate
    putLE (out, bytesPerFrame, 2);           // block align
    putLE (out, 32, 2);
    put (out, "data");
    putLE (out, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (const float sample : { response.left[i], response.right[i] }) {
            std::uint32_t bits = 0;
            // Copies the bit pattern; a cast would convert the value to an integer.
            std::memcpy (&bits, &sample, sizeof (bits));
            putLE (out, bits, 4);
        }
    }
    return out;
}

bool writeFile (const std::vector<std::uint8_t>& bytes, const std::string& path)
{
    std::FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write, and a failed final flush
    // also returns false.
    return std::fclose (f) == 0 && ok;
}

bool writeUnit (const SpringUnit& unit, const std::string& dir, double rate)
{
    return writeFile (encodeWav24 (render (unit, rate)), dir + "/" + unit.fileName);
}

} // namespace quillon::springgen
