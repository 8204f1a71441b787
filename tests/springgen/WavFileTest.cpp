// The shipped WAV layout: RIFF/WAVE, JUNK (28 zero bytes), 16-byte PCM fmt, data; 80 header bytes.

#include "springgen/Catalogue.h"
#include "springgen/Generator.h"
#include "springgen/Wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace sg = quillon::springgen;

namespace {

// Walks from the highest byte down, so the byte at the lowest offset ends up least significant:
// bytes 0x10, 0x27 read as 0x2710 = 10000. The caller keeps bytes at 4 or less and the range
// inside b, as the indexing is unchecked.
std::uint32_t le (const std::vector<std::uint8_t>& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t> (i)];
    return v;
}

std::int32_t sample24 (const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Moves the 24-bit sign from bit 23 to bit 31, then shifts back as a signed value to spread
    // it: 0xE00000 becomes 0xE0000000, then -2097152.
    const std::uint32_t v = le (b, at, 3);
    return static_cast<std::int32_t> (v << 8) >> 8;
}

std::string tag (const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::string (b.begin() + static_cast<long> (at), b.begin() + static_cast<long> (at + 4));
}

TEST (WavFile, HeaderHasShippedChunkOrderAndSizes)
{
    sg::StereoResponse r;
    r.rate = 44100;
    r.left.assign (1000, 0.25f);
    r.right.assign (1000, -0.25f);
    const auto b = sg::encodeWav24 (r);

    // A frame is two 3-byte samples. This is an ASSERT because the reads below index up to byte
    // 85.
    ASSERT_EQ (b.size(), 80u + 1000u * 6u);
    EXPECT_EQ (tag (b, 0), "RIFF");
    // A RIFF size leaves out its own tag and size field: 6080 - 8 = 6072.
    EXPECT_EQ (le (b, 4, 4), b.size() - 8);
    EXPECT_EQ (tag (b, 8), "WAVE");
    EXPECT_EQ (tag (b, 12), "JUNK");
    EXPECT_EQ (le (b, 16, 4), 28u);
    for (std::size_t i = 20; i < 48; ++i)
        EXPECT_EQ (b[i], 0) << "JUNK byte " << i;
    EXPECT_EQ (tag (b, 48), "fmt ");
    EXPECT_EQ (le (b, 52, 4), 16u);
    EXPECT_EQ (le (b, 56, 2), 1u);       // PCM
    EXPECT_EQ (le (b, 58, 2), 2u);       // channels
    EXPECT_EQ (le (b, 60, 4), 44100u);
    EXPECT_EQ (le (b, 64, 4), 264600u);  // byte rate
    EXPECT_EQ (le (b, 68, 2), 6u);       // block align
    EXPECT_EQ (le (b, 70, 2), 24u);
    EXPECT_EQ (tag (b, 72), "data");
    EXPECT_EQ (le (b, 76, 4), 6000u);
    // 0.25 * 8388608 = 2097152. Left comes first in a frame, right three bytes later.
    EXPECT_EQ (sample24 (b, 80), 2097152);
    EXPECT_EQ (sample24 (b, 83), -2097152);
}

TEST (WavFile, SamplesRoundToNearestAndClip)
{
    sg::StereoResponse r;
    r.rate = 44100;
    // One 24-bit step. 0.6 of a step must round to 1, where truncation would give 0.
    const float step = 1.0f / 8388608.0f;
    r.left = { 0.0f, 0.6f * step, -0.6f * step, 1.0f, -1.0f, 1.5f };
    r.right = { 0.4f * step, 3.0f * step, -3.0f * step, 0.25f + 0.7f * step, -1.5f, -0.5f };
    const auto b = sg::encodeWav24 (r);
    // Each pair is left, right. 1.0 scales to 8388608, one above the largest 24-bit value, so it
    // clips, while -1.0 fits exactly.
    const std::int32_t want[][2] = { { 0, 0 }, { 1, 3 }, { -1, -3 }, { 8388607, 2097153 }, { -8388608, -8388608 },
                                     { 8388607, -4194304 } };
    for (std::size_t f = 0; f < r.left.size(); ++f) {
        EXPECT_EQ (sample24 (b, 80 + 6 * f), want[f][0]) << "frame " << f;
        EXPECT_EQ (sample24 (b, 83 + 6 * f), want[f][1]) << "frame " << f;
    }
}

TEST (WavFile, WriteUnitUsesCatalogueNameAndLength)
{
    // The shortest entry, with an apostrophe and spaces in its name.
    const auto& unit = sg::catalogue()[20];
    const std::string dir = ::testing::TempDir();
    ASSERT_TRUE (sg::writeUnit (unit, dir));
    std::ifstream in (dir + "/" + unit.fileName, std::ios::binary);
    ASSERT_TRUE (in.good()) << dir << "/" << unit.fileName;
    const std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    EXPECT_EQ (bytes.size(), 80u + 6u * static_cast<std::size_t> (unit.frames));
    EXPECT_EQ (le (bytes, 76, 4), 6u * static_cast<std::uint32_t> (unit.frames));
    // Rendering a second time must give the same bytes, so this also holds render to repeatable
    // output.
    EXPECT_EQ (bytes, sg::encodeWav24 (sg::render (unit)));
    std::remove ((dir + "/" + unit.fileName).c_str());
}

TEST (WavFile, OtherRateIsWrittenInTheHeader)
{
    sg::StereoResponse r;
    r.rate = 48000;
    r.left.assign (4, 0.0f);
    r.right.assign (4, 0.0f);
    const auto b = sg::encodeWav24 (r);
    EXPECT_EQ (le (b, 60, 4), 48000u);
    // 48000 * 6: the byte rate has to follow the sample rate.
    EXPECT_EQ (le (b, 64, 4), 288000u);
}

} // namespace
