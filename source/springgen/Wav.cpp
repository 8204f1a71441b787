/*
 * Encodes a stereo response as a whole WAV file in memory, then writes the bytes to disk. Both
 * encoders build the header first, sized from the left channel, and append interleaved left and
 * right samples to the same vector. Only the 24-bit form scales, rounds and clips; the float form
 * keeps the bit patterns.
 */
#include "springgen/Wav.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quillon::springgen {

namespace {

void put (std::vector<std::uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<std::uint8_t> (tag[i]));
}

void putLE (std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    // Low byte first: 0x0102 in 2 bytes gives 02 01.
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<std::uint8_t> ((v >> (8 * i)) & 0xffu));
}

std::int32_t toPcm24 (float sample)
{
    // Full scale is 2^23: 0.5 gives 4194304, while 1.0 gives 8388608, one past the largest 24-bit
    // value, and is held at 8388607.
    const double scaled = std::round (static_cast<double> (sample) * 8388608.0);
    if (scaled >= 8388607.0)
        return 8388607;
    if (scaled <= -8388608.0)
        return -8388608;
    return static_cast<std::int32_t> (scaled);
}

} // namespace

namespace {

/** RIFF/WAVE up to the start of the samples: an optional JUNK chunk, a 16-byte fmt chunk for two
    channels, the data chunk header. */
std::vector<std::uint8_t> header (const StereoResponse& response, std::uint32_t junkBytes, std::uint32_t formatTag,
                                  std::uint32_t bitsPerSample)
{
    const std::uint32_t bytesPerFrame = 2 * bitsPerSample / 8;
    const auto frames = static_cast<std::uint32_t> (response.left.size());
    const std::uint32_t dataBytes = frames * bytesPerFrame;
    const auto rate = static_cast<std::uint32_t> (std::lround (response.rate));
    // 12 bytes of RIFF/WAVE, 24 of fmt and 8 of data header make 44; 28 junk bytes with their own
    // 8-byte chunk header bring it to 80.
    const std::uint32_t headerBytes = 44 + (junkBytes > 0 ? 8 + junkBytes : 0);

    std::vector<std::uint8_t> out;
    out.reserve (headerBytes + dataBytes);
    put (out, "RIFF");
    // The RIFF size leaves out its own tag and size field: one 24-bit frame gives 6 + 80 - 8 = 78.
    putLE (out, dataBytes + headerBytes - 8, 4);
    put (out, "WAVE");
    if (junkBytes > 0) {
        put (out, "JUNK");
        putLE (out, junkBytes, 4);
        out.insert (out.end(), junkBytes, 0);
    }
    put (out, "fmt ");
    putLE (out, 16, 4);
    putLE (out, formatTag, 2);
    putLE (out, 2, 2);                       // channels
    putLE (out, rate, 4);
    putLE (out, rate * bytesPerFrame, 4);    // byte rate
    putLE (out, bytesPerFrame, 2);           // block align
    putLE (out, bitsPerSample, 2);
    put (out, "data");
    putLE (out, dataBytes, 4);
    return out;
}

} // namespace

std::vector<std::uint8_t> encodeWav24 (const StereoResponse& response)
{
    static_assert (kWavHeaderBytes == 44 + 8 + kJunkBytes && kBytesPerFrame == 6);
    auto out = header (response, kJunkBytes, 1, 24);   // PCM
    // The right channel must be at least as long as the left, whose length sets the loop and the
    // header's sizes.
    for (size_t i = 0; i < response.left.size(); ++i) {
        putLE (out, static_cast<std::uint32_t> (toPcm24 (response.left[i])), 3);
        putLE (out, static_cast<std::uint32_t> (toPcm24 (response.right[i])), 3);
    }
    return out;
}

std::vector<std::uint8_t> encodeWavFloat (const StereoResponse& response)
{
    auto out = header (response, 0, 3, 32);   // IEEE float
    for (size_t i = 0; i < response.left.size(); ++i) {
        for (const float sample : { response.left[i], response.right[i] }) {
            std::uint32_t bits = 0;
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
    // Closed before ok is looked at, so a short write still releases the file; buffered bytes may
    // fail to be written only at this point.
    return std::fclose (f) == 0 && ok;
}

bool writeUnit (const SpringUnit& unit, const std::string& dir, double rate)
{
    return writeFile (encodeWav24 (render (unit, rate)), dir + "/" + unit.fileName);
}

} // namespace quillon::springgen
