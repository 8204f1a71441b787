#pragma once

#include "springgen/Generator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::springgen {

/** Bytes of the 80-byte header every shipped response starts with: RIFF/WAVE, a JUNK chunk of 28
    zero bytes, a 16-byte PCM fmt chunk (2 channels, 24 bits), then the data chunk header. */
constexpr int kWavHeaderBytes = 80;
constexpr int kJunkBytes = 28;
constexpr int kBytesPerFrame = 6;

/** Whole file: header plus interleaved 24-bit samples, each rounded from the float and clipped. */
std::vector<std::uint8_t> encodeWav24 (const StereoResponse& response);

/** Whole file: a 44-byte header and interleaved 32-bit float samples, exactly as rendered. */
std::vector<std::uint8_t> encodeWavFloat (const StereoResponse& response);

bool writeFile (const std::vector<std::uint8_t>& bytes, const std::string& path);

/** Renders the unit at the rate and writes it to dir/fileName. Returns false on an I/O error. */
bool writeUnit (const SpringUnit& unit, const std::string& dir, double rate = kFileRate);

} // namespace quillon::springgen
